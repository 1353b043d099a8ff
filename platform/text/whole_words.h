// Tokens as a reader means them where the word breaker cuts too finely: a Japanese stem with its
// kana inflection, the longest Chinese dictionary word around the pointer, and recognised
// sentences whose space the recogniser dropped. Pure; any thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/text/tokens.h"

namespace qs::platform {

// Whether a text is a word of the installed dictionaries. Called on the capturing thread, so it
// must be thread-safe and quick. Empty: no dictionary is asked.
using WordCheck = std::function<bool(std::u32string_view word)>;

// The longest Chinese dictionary word tried.
inline constexpr int kMaxDictWordRunes = 8;

// The Japanese token holding the index: a word holding kanji with the hiragana words after it
// when together they end as a verb or adjective does (読み|ま|した), else the word itself.
// words are the word breaker's words of the text in order; none holds the index: empty span.
core::Span JoinInflection(std::u32string_view text, const std::vector<core::Span>& words, int index);

// The longest dictionary word of Han runes that holds the whole word, else the word.
core::Span LongestDictionaryWord(std::u32string_view text, const core::Span& word, const WordCheck& isWord);

// Where a space belongs in a recognised line: after a period that ends a lower-case word and is
// followed by a capital letter ("dog.Pack"). Rune indices of the runes after those periods.
std::vector<int> MissingSentenceSpaces(std::u32string_view text);

}  // namespace qs::platform
