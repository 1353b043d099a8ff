// Masking its own result changes nothing, for any text; and a masked text is never longer than
// the mark allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string once = qs::core::Redact(in);
  if (qs::core::Redact(once) != once) std::abort();
  if (once.size() > size * 11 + 16) std::abort();
  return 0;
}
