// The normalised key under which a word is stored in and looked up from a dictionary file.
// Writer and reader must share this one rule.
#pragma once

#include <string>
#include <string_view>

namespace qs::core {

// Lower case, combining diacritical marks (U+0300..U+036F) removed, katakana turned into the
// matching hiragana. Precomposed accented letters stay as they are.
std::string dictKey(std::string_view word);

}  // namespace qs::core
