#include "core/text/tokens.h"

#include "core/base/unicode.h"

namespace qs::core {
namespace {

bool InCjkRange(char32_t r) {
  return (r >= 0x2E80 && r <= 0x9FFF) || (r >= 0xAC00 && r <= 0xD7AF) || (r >= 0xF900 && r <= 0xFAFF) ||
         (r >= 0xFF00 && r <= 0xFFEF) || (r >= 0x20000 && r <= 0x2FA1F);
}

bool IsJoiner(char32_t r) {
  return r == U'\'' || r == U'-' || r == U'.' || r == U'_' || r == 0x2019;
}

// A leading hyphen stays so that a suffix written as -ing remains a token.
bool TrimmedAtStart(char32_t r) {
  return r == U'.' || r == U'\'' || r == 0x2019 || r == U'_';
}
bool TrimmedAtEnd(char32_t r) {
  return TrimmedAtStart(r) || r == U'-';
}

bool IsAsciiLetter(char32_t r) {
  return (r | 0x20) >= U'a' && (r | 0x20) <= U'z';
}

}  // namespace

bool IsTokenRune(char32_t r) {
  if (r < 0x80) return IsAsciiLetter(r) || (r >= U'0' && r <= U'9') || IsJoiner(r);
  if (IsJoiner(r)) return true;
  return (IsLetter(r) || IsDigit(r)) && !InCjkRange(r);
}

namespace {

// The token of the maximal run of token runes [start, end), if it survives trimming.
std::optional<Span> TokenOfRun(std::u32string_view text, size_t start, size_t end) {
  while (start < end && TrimmedAtStart(text[start])) ++start;
  while (end > start && TrimmedAtEnd(text[end - 1])) --end;
  for (size_t k = start; k < end; ++k) {
    if (text[k] < 0x80 ? IsAsciiLetter(text[k]) : IsLetter(text[k])) {
      return Span{static_cast<int>(start), static_cast<int>(end),
                  std::u32string(text.substr(start, end - start))};
    }
  }
  return std::nullopt;
}

// The token of the run that holds position i (which must be a token rune).
std::optional<Span> TokenAround(std::u32string_view text, size_t i) {
  size_t start = i, end = i;
  while (start > 0 && IsTokenRune(text[start - 1])) --start;
  while (end < text.size() && IsTokenRune(text[end])) ++end;
  return TokenOfRun(text, start, end);
}

}  // namespace

std::vector<Span> Tokens(std::u32string_view text) {
  std::vector<Span> out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!IsTokenRune(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && IsTokenRune(text[i])) ++i;
    if (auto t = TokenOfRun(text, start, i)) out.push_back(std::move(*t));
  }
  return out;
}

// Tokens never overlap, so only the runs at the index and just before it can answer.
std::optional<Span> TokenAt(std::u32string_view text, int index) {
  if (index < 0 || static_cast<size_t>(index) > text.size()) return std::nullopt;
  const size_t i = static_cast<size_t>(index);
  if (i < text.size() && IsTokenRune(text[i])) {
    auto t = TokenAround(text, i);
    if (t && t->Start <= index && index < t->End) return t;
  }
  if (i > 0 && IsTokenRune(text[i - 1])) {
    auto t = TokenAround(text, i - 1);
    if (t && t->End == index) return t;
  }
  return std::nullopt;
}

}  // namespace qs::core
