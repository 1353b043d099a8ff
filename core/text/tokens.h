// Word tokens of space-delimited text, for the capture layer: the word under the pointer and
// the words of a recognised line. Han, kana, Hangul and full-width forms never form tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

// A rune range [Start, End) of a text with its runes.
struct Span {
  int Start = 0;
  int End = 0;
  std::u32string Text;
  bool operator==(const Span&) const = default;
};

// A letter or decimal digit outside the CJK and full-width ranges, or one of ' - . _ ’.
bool IsTokenRune(char32_t r);

// The tokens of the text, in order.
std::vector<Span> Tokens(std::u32string_view text);

// The token holding the index, else the token ending right at it (the pointer just after a
// word); none when neither exists.
std::optional<Span> TokenAt(std::u32string_view text, int index);

}  // namespace qs::core
