// Parts of a compound, snake-case or camel-case word, looked up one by one when the whole
// word is missing from a dictionary: getJSONValue gives get, json, value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

// The lower-cased parts of the word that hold a letter, in order.
std::vector<std::u32string> SplitParts(std::u32string_view word);

}  // namespace qs::core
