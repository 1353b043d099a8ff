// Sentences of a paragraph, in Western and CJK punctuation, for the sentence of a capture.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/text/tokens.h"

namespace qs::core {

// Sentence spans in order; each begins at a non-space rune and includes its closing
// punctuation and quotes. Abbreviations (Dr., e.g.), initials (J.) and numbers (3.50) do not
// end a sentence.
std::vector<Span> Sentences(std::u32string_view text);

// The first sentence ending after the index (so an index between two sentences gives the
// following one); the last sentence when the index lies past all; none without sentences.
std::optional<Span> SentenceAt(std::u32string_view text, int index);

}  // namespace qs::core
