// Feeds arbitrary bytes to OpenDict as a file and looks words up in whatever opens.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dict/dict_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("dict_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  auto dict = qs::core::OpenDict("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (!dict) return 0;
  // The tail of the input doubles as a word, so the fuzzer can steer lookups to its own keys.
  std::string tail(reinterpret_cast<const char*>(data) + (size > 12 ? size - 12 : 0), size > 12 ? 12 : size);
  for (const std::string& word : {std::string("cats"), std::string("食べました"), std::string("학교에서"),
                                  std::string("--Polish"), std::string("ice-cream"), std::string(""), tail}) {
    (void)dict->Lookup(word);
    (void)dict->Get(word);
  }
  (void)dict->Len();
  return 0;
}
