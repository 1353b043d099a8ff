// Downloads one dictionary from a loopback server whose answer comes from the input: a status,
// a range, a length or none, and the body (or, in raw mode, the whole answer as bytes). Whatever
// it sends, the part file never outgrows the catalogue's size, no temporary file is left, and
// an installed file is never larger than the decompression bound.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/dict/dict_download.h"
#include "core/testing/fuzz_server.h"

namespace {

namespace fs = std::filesystem;

struct Answer {
  bool raw = false;
  int status = 200;
  bool chunked = false;
  std::string contentRange;
  std::string body;
};

qs::core::testing::FuzzServer<Answer>& Server() {
  static qs::core::testing::FuzzServer<Answer> server([](const Answer& a, qs::core::testing::ServerConn& c) {
    if (a.raw) {
      // Raw bytes have no length the client could trust: the close ends them.
      c.Write(a.body);
      return c.Close();
    }
    qs::core::HTTPHeaders headers;
    if (!a.contentRange.empty()) headers.emplace_back("Content-Range", a.contentRange);
    // A 204 has no body. Bytes sent after one stay on the pooled connection and are read as the
    // head of the next answer, and the client then waits out its idle limit for a body that
    // never comes: a server fault, not the client's.
    if (a.status == 204) {
      c.Write(qs::core::testing::ServerConn::Head(a.status, headers) + "\r\n");
      return;
    }
    if (!a.chunked) return c.Reply(a.status, a.body, headers);
    c.StartChunked(a.status, headers);
    for (size_t i = 0; i < a.body.size(); i += 512) c.Chunk(std::string_view(a.body).substr(i, 512));
    c.EndChunked();
  });
  return server;
}

// The dictionaries folder of the run, removed when it ends.
const fs::path& Folder() {
  struct Dir {
    fs::path path = fs::temp_directory_path() / ("qs-download-fuzz-" + std::to_string(::getpid()));
    ~Dir() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

int64_t FileSize(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0], sizes = data[1], part = data[2], rangeByte = data[3];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);

  // The catalogue's sizes: unknown, a few bytes, about the body's length, or large.
  const int64_t bodyLen = static_cast<int64_t>(rest.size());
  const int64_t sizeChoices[] = {0, 7, bodyLen, bodyLen / 2 + 1};
  const int64_t installedChoices[] = {0, 16, 4096, 1 << 20};
  qs::core::CatalogDict entry;
  entry.Info.ID = "fz";
  entry.Info.Version = "1";
  entry.File = "f.qsd.gz";
  entry.Size = sizeChoices[sizes & 3];
  entry.InstalledSize = installedChoices[(sizes >> 2) & 3];

  fs::remove_all(Folder());
  fs::create_directories(Folder());
  const fs::path partPath = Folder() / "fz-1.qsd.gz.part";
  if (part % 4 != 0) {
    std::ofstream(partPath, std::ios::binary) << rest.substr(0, std::min<size_t>(part % 64, rest.size()));
  }
  const int64_t partBefore = FileSize(partPath);
  {
    Answer a;
    a.raw = mode & 0x80;
    const int statuses[] = {200, 206, 416, 404, 302, 500, 204, 200};
    a.status = statuses[mode & 7];
    a.chunked = mode & 8;
    const int64_t from = partBefore > 0 ? partBefore : 0;
    switch (rangeByte % 4) {
      case 0:
        a.contentRange.clear();
        break;
      case 1:
        a.contentRange = "bytes " + std::to_string(from) + "-" + std::to_string(from + bodyLen - 1) + "/" +
                         std::to_string(from + bodyLen);
        break;
      case 2:
        a.contentRange = "bytes */" + std::to_string(partBefore);
        break;
      default:
        a.contentRange = std::string(rest.substr(0, std::min<size_t>(rangeByte / 4, rest.size())));
        if (a.contentRange.find_first_of("\r\n") != std::string::npos) a.contentRange.clear();
    }
    a.body = std::string(rest);
    Server().Set(std::move(a));
  }

  auto st = qs::core::DownloadDict(qs::core::Context::Background(), Server().URL() + "/dicts/",
                                   Folder().string(), nullptr, entry);
  const int64_t partAfter = FileSize(partPath);
  if (entry.Size > 0 && partAfter > std::max(entry.Size, partBefore)) std::abort();
  if (fs::exists(Folder() / "fz.qsd.tmp")) std::abort();
  const int64_t installed = FileSize(Folder() / "fz.qsd");
  if (st && installed < 0) std::abort();
  if (!st && installed >= 0) std::abort();
  if (entry.InstalledSize > 0 && installed > entry.InstalledSize) std::abort();
  // Without an installed size the bound is the compressed size times the factor.
  const int64_t compressed = entry.Size > 0 ? entry.Size : std::max<int64_t>(partBefore, 0) + bodyLen;
  if (entry.InstalledSize == 0 && installed > 32 * compressed) std::abort();
  return 0;
}
