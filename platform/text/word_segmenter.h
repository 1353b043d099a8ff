// Word breaking for languages written without spaces, over ICU's word break iterator, one per
// language, created on first use and kept. Any thread may call it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/text/languages.h"
#include "core/text/tokens.h"

namespace qs::platform {

// The word at a rune index (clamped into the text); none for an empty text, a space or
// punctuation, or when no iterator could be made for the language.
std::optional<core::Span> segmentWordAt(std::u32string_view text, int index, const core::Language& lang);

// Every word of the text in order (spaces and punctuation left out); empty when no iterator could
// be made for the language.
std::vector<core::Span> SegmentWords(std::u32string_view text, const core::Language& lang);

}  // namespace qs::platform
