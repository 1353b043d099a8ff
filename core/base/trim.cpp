#include "core/base/trim.h"

#include "core/base/unicode.h"

namespace qs::core {

namespace {

// Decodes the rune that starts at i (or ends just before `end` when backwards); 0 when the
// bytes there are not a space we know, so an invalid byte is never trimmed.
size_t SpaceLenAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return IsSpace(c) ? 1 : 0;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t r = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    r = (r << 6) | (d & 0x3F);
  }
  return IsSpace(r) ? len : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = SpaceLenAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last rune.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    size_t n = SpaceLenAt(s, i);
    if (n == 0 || i + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace qs::core
