// How alike two texts are, ignoring white space: the live translation window skips a pass when
// the recognised text barely changed.
#pragma once

#include <cstddef>
#include <string_view>

namespace qs::core {

// 1 - edit distance / length of the longer text, over the runes without white space; two
// empty texts are alike (1).
double Similarity(std::u32string_view a, std::u32string_view b);

// Levenshtein distance of two rune strings: insertion, deletion and substitution each cost 1.
size_t EditDistance(std::u32string_view a, std::u32string_view b);

}  // namespace qs::core
