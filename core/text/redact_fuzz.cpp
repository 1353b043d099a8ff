// Masking its own result changes nothing, for any text; and a masked text is never longer than
// the mark allows. An input whose first byte is odd is read as a list of fragments that the
// rules care about, so that their meetings come up far sooner than from random bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/redact.h"

namespace {

constexpr std::array<std::string_view, 40> kFragments = {
    "AKIA",
    "AAAAAAAA",
    "aaaaaaaa",
    "sk-",
    "0123456789",
    "abcdef",
    "abc123",
    "://",
    "@",
    ":",
    "/",
    "=",
    " ",
    "\n",
    "_",
    "-",
    ".",
    "+",
    "Authorization:",
    " Basic ",
    " Bearer ",
    "password",
    "token",
    "api_key",
    "eyJ",
    "[已打码]",
    "已打码",
    "-----BEGIN RSA PRIVATE KEY-----",
    "x",
    "Z9",
    "http",
    "AIza",
    "ghp_",
    "xoxb-",
    "\"",
    "'",
    "?",
    "#",
    "%",
    "中",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (size > 0 && (data[0] & 1)) {
    for (size_t i = 1; i < size; ++i) text += kFragments[data[i] % kFragments.size()];
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  std::string once = qs::core::Redact(text);
  if (qs::core::Redact(once) != once) std::abort();
  if (once.size() > text.size() * 11 + 16) std::abort();
  return 0;
}
