/*
 * Converts between UTF-8 bytes and runes with a strict decoder: overlong forms, surrogates, values
 * above U+10FFFF and cut-off sequences decode to U+FFFD one byte at a time, and counting and
 * validation reuse that same decoder.
 */
#include "core/base/utf8.h"

#include <algorithm>

namespace qs::core {

namespace {

// Decodes one rune at s[i]; sets len to the bytes consumed (at least 1).
char32_t DecodeAt(std::string_view s, size_t i, size_t& len) {
  auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t r;
  char32_t min;
  // C0, C1 and F5 to FF can only begin overlong or out-of-range sequences, and a lone continuation
  // byte begins nothing, so they fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacementChar;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text fails here; len stays 1, so "\xE4\xB8" gives two
    // U+FFFD, one for each byte.
    if (i + k >= s.size()) return kReplacementChar;
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kReplacementChar;
    r = (r << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 would decode to 0, which is below 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kReplacementChar;
  len = need + 1;
  return r;
}

}  // namespace

bool IsAsciiText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string ToRunes(std::string_view utf8) {
  std::u32string out;
  // Each rune takes at least one byte, so the byte count bounds the rune count.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t len;
    out.push_back(DecodeAt(utf8, i, len));
    i += len;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t r) {
  // Unencodable values become U+FFFD so the output stays well-formed UTF-8.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string FromRunes(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (char32_t r : runes) AppendUtf8(out, r);
  return out;
}

size_t RuneCount(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) {
    size_t len;
    DecodeAt(utf8, i, len);
    i += len;
  }
  return n;
}

bool ValidUtf8(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    size_t len;
    // A U+FFFD is accepted only when its three bytes EF BF BD were really in the text; one made by
    // the decoder marks a bad byte.
    if (DecodeAt(utf8, i, len) == kReplacementChar && !(len == 3 && utf8.substr(i, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace qs::core
