// Cloze cards: a sentence with one word blanked out, for reviewing a word in the sentence the
// user met it in.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qs::core {

// The sentence with the first clean occurrence of word (else the first one inside a longer
// word) replaced by "____", together with an inflected ending; case is ignored. False with
// the sentence unchanged when the word does not occur or is empty.
std::pair<std::string, bool> Cloze(std::string_view sentence, std::string_view word);

}  // namespace qs::core
