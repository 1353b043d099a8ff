// Showing a word inside a text: the rich-text spans that highlight it, and the word search
// behind them (case-insensitive, whole words first). Also the cut of long texts for display.
// Positions are runes. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/ui/style.h"
#include "toolkit/view/element.h"

namespace qs::app {

// The text with one occurrence of the word in the highlight style: one plain span when the
// word is not found, else before (plain), the match, after (plain); the outer two may be empty.
std::vector<ui::Span> highlightSpans(std::string_view text, std::string_view word, const Palette& p);

// The first whole-word match of word in text (neighbours that are not word runes), else the
// first match of any kind, else -1. Case-insensitive per rune.
int findWord(std::u32string_view text, std::u32string_view word);
bool runesEqualFold(std::u32string_view a, std::u32string_view b);
// Han, Hiragana, Katakana or Hangul: such neighbours do not join a word.
bool isWideRune(char32_t r);

// The text when it has at most n runes, else its first n runes and "…".
std::string shorten(std::string_view text, size_t n);

}  // namespace qs::app
