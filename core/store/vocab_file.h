// "vocab.json": the vocabulary book as one JSON object indented by one space, words sorted by
// word key, times in RFC 3339 with the local offset.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/vocab_entry.h"

namespace qs::core {

struct VocabBook {
  std::map<std::string, VocabEntry> Words;  // by word key
  std::map<std::string, DayStat> Days;      // by local date "2026-03-08"
  bool operator==(const VocabBook&) const = default;
};

// Bytes past the end of a text that the reader may read when told the text is padded.
inline constexpr size_t kJSONPadding = 64;

std::string EncodeVocabFile(const VocabBook& book);
// Nothing when the text is not JSON of that shape; a later duplicate word replaces an earlier.
// A `padded` text is followed by kJSONPadding readable bytes and is read in place, not copied.
std::optional<VocabBook> DecodeVocabFile(std::string_view text, bool padded = false);

}  // namespace qs::core
