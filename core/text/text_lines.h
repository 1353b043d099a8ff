// Lines of a captured text and display cells of its runes, shared by the token, column and
// paragraph cutters. Positions are rune offsets into the whole text.
#pragma once

#include <string_view>
#include <vector>

namespace qs::core {

// One line of a text split at line feeds. Runes views the caller's text and has its trailing
// carriage returns removed; Length is the line's full rune count, carriage returns included.
struct TextLine {
  std::u32string_view Runes;
  int Start = 0;
  int Length = 0;
};

std::vector<TextLine> SplitLines(std::u32string_view text);

// A wide rune fills two display cells: Han, kana, Hangul, full-width forms and CJK punctuation.
bool IsWide(char32_t r);
// Display cells of the runes: wide runes 2, every other rune 1.
int DisplayWidth(std::u32string_view runes);

// True when the runes hold nothing but white space.
bool IsBlank(std::u32string_view runes);
// The runes without trailing blanks, tabs and carriage returns.
std::u32string_view TrimRightBlanks(std::u32string_view runes);

}  // namespace qs::core
