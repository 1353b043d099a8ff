// The line under a rune index with its nearest non-blank neighbours, the context a word
// explanation is given besides its sentence.
#pragma once

#include <string>
#include <string_view>

namespace qs::core {

struct LineAround {
  std::u32string Line;  // the line holding the index, right-trimmed
  std::u32string Prev;  // nearest earlier non-blank line, right-trimmed; empty when none
  std::u32string Next;  // nearest later non-blank line, right-trimmed; empty when none
  int Column = 0;       // the index's rune offset within its line
  bool operator==(const LineAround&) const = default;
};

// An index on a line feed belongs to the line it ends; an index past the text gives empty
// lines and column 0.
LineAround LineContext(std::u32string_view text, int index);

}  // namespace qs::core
