/*
 * Breaks a word into lower-cased parts. Runs of letters and digits form fields, and all other
 * runes separate them. Each field is cut where case or digit-ness changes, and parts without a
 * letter are dropped.
 */
#include "core/text/word_parts.h"

#include "core/base/unicode.h"

namespace qs::core {
namespace {

// In Latin-1 only 0 to 9 count as digits (superscripts are numbers, not digits).
bool IsPartDigit(char32_t r) {
  return r <= 0xFF ? (r >= U'0' && r <= U'9') : IsDigit(r);
}

// i must be at least 1, since the rune before it is read.
bool StartsPart(std::u32string_view field, size_t i) {
  char32_t prev = field[i - 1], cur = field[i];
  if (IsLower(prev) && IsUpper(cur)) return true;  // fileName
  if (IsUpper(prev) && IsUpper(cur) && i + 1 < field.size() && IsLower(field[i + 1])) {
    return true;  // XMLParser: the last capital starts the word
  }
  // A change between digit and non-digit starts a part: UTF8Reader becomes UTF, 8 and Reader, and
  // 8 is later dropped as it holds no letter.
  return IsPartDigit(prev) != IsPartDigit(cur);  // utf8
}

// Parts of digits only add nothing; the others are lower-cased by full case mapping, which may
// change their length.
void AddPart(std::u32string_view part, std::vector<std::u32string>& out) {
  for (char32_t r : part) {
    if (IsLetter(r)) {
      out.push_back(ToLowerFull(part));
      return;
    }
  }
}

}  // namespace

std::vector<std::u32string> SplitParts(std::u32string_view word) {
  std::vector<std::u32string> out;
  size_t i = 0;
  while (i < word.size()) {
    // Runes that are neither letter nor digit, such as _ and -, only separate fields.
    if (!IsLetter(word[i]) && !IsPartDigit(word[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < word.size() && (IsLetter(word[i]) || IsPartDigit(word[i]))) ++i;
    std::u32string_view field = word.substr(start, i - start);
    size_t partStart = 0;
    for (size_t k = 1; k < field.size(); ++k) {
      if (StartsPart(field, k)) {
        AddPart(field.substr(partStart, k - partStart), out);
        partStart = k;
      }
    }
    AddPart(field.substr(partStart), out);
  }
  return out;
}

}  // namespace qs::core
