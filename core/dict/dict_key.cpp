/*
 * Folds a word to its lookup key: pure ASCII is lower-cased byte by byte; other text is decoded,
 * lower-cased, stripped of combining marks and shifted from katakana to hiragana.
 */
#include "core/dict/dict_key.h"

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::core {

std::string dictKey(std::string_view word) {
  std::string out;
  if (IsAsciiText(word)) {
    out = word;
    for (char& c : out) c = static_cast<char>(ToLower(static_cast<char32_t>(c)));
    return out;
  }
  out.reserve(word.size());
  for (char32_t r : ToRunes(word)) {
    r = ToLower(r);
    if (r >= 0x0300 && r <= 0x036F) continue;
    if (r >= 0x30A1 && r <= 0x30F6) r -= 0x60;
    AppendUtf8(out, r);
  }
  return out;
}

}  // namespace qs::core
