// Loads arbitrary bytes as "settings.json": loading never fails, and the settings it gives come
// back unchanged from their own saved text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/store/settings.h"

namespace {

// A file in memory, so a run never touches the disk.
void Replace(int fd, const void* data, size_t size) {
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("settings.json", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Replace(fd, data, size);
  const qs::core::Settings s = qs::core::LoadSettings(path, qs::core::DefaultSettings());
  const std::string text = s.Encode();
  Replace(fd, text.data(), text.size());
  if (!(qs::core::LoadSettings(path, qs::core::DefaultSettings()) == s)) std::abort();
  return 0;
}
