// Opens arbitrary bytes as a cache file, then stores into it: opening never fails, and the next
// opening finds every entry the cache held, the new one included, with a small limit so that
// stores compact too. A store too long for a line stays out of the file without hiding others.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/utf8.h"
#include "core/store/cache.h"

namespace {

// A folder of its own in memory where there is one, removed when the run ends.
struct Folder {
  std::string path;
  Folder() {
    std::error_code ec;
    path = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    path += "/qs-cache-fuzz-XXXXXX";
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qs::core;
  static const Folder folder;
  static const std::string path = folder.path + "/explain.jsonl";
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(in.data(), static_cast<std::streamsize>(size));
  const size_t limit = size == 0 ? 3 : 1 + data[0] % 8;
  auto c = OpenCache(path, limit);
  const bool huge = size > 0 && data[0] == 0xff;
  if (huge) c->Put(std::string(200 * 1024, '\x01'), "", {"huge"});
  const std::string text(in.substr(size / 2));
  c->Put(text, "p", {"fuzz", text});
  auto again = OpenCache(path, limit);
  const size_t unwritten = huge && c->Get({"huge"}) ? 1 : 0;
  if (again->Len() + unwritten != c->Len()) std::abort();
  const auto e = again->Get({"fuzz", text});
  if (!e || e->Provider != "p" || (ValidUtf8(text) && e->Text != text)) std::abort();
  if (huge && again->Get({"huge"})) std::abort();
  return 0;
}
