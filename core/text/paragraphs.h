// Paragraphs rebuilt from display lines (wrapped by the application, framed by a terminal,
// broken by list markers and prompts), keeping for every rune its offset in the source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

struct Paragraph {
  std::u32string Text;
  // For each rune of Text its rune offset in the source, or -1 for a space put between lines.
  std::vector<int> Map;

  // The position of the first rune whose source offset is at least the offset; the last
  // position when there is none (0 for an empty paragraph).
  int Index(int offset) const;
  bool operator==(const Paragraph&) const = default;
};

// The paragraph around the index by the reflow rule: lines join only when the upper one fills
// its width as a wrapped line does (or ends in a joining comma, hyphen, slash or bracket).
std::optional<Paragraph> ParagraphAt(std::u32string_view text, int index);

// The paragraph around the index by the block rule, for text laid out by recognition: lines
// join unless a blank line, a list item or a prompt separates them.
std::optional<Paragraph> LaidOutParagraphAt(std::u32string_view text, int index);

// Every non-empty paragraph of the text by the block rule, in order.
std::vector<Paragraph> LaidOutParagraphs(std::u32string_view text);

}  // namespace qs::core
