#include "toolkit/widgets/long_text.h"

namespace qs::ui {

namespace {

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// A break after the character ending at `end` (exclusive): a space, or one of the Chinese
// full stop, comma, enumeration comma, semicolon, colon, question and exclamation marks.
bool breakAfter(std::string_view text, size_t end) {
  char last = text[end - 1];
  if (last == ' ' || last == '\t') return true;
  static constexpr std::string_view kMarks[] = {"。", "，", "、", "；", "：", "？", "！"};
  for (std::string_view m : kMarks)
    if (end >= m.size() && text.substr(end - m.size(), m.size()) == m) return true;
  return false;
}

}  // namespace

std::vector<size_t> LongTextBlocks(std::string_view text, size_t block) {
  std::vector<size_t> ends;
  size_t start = 0;
  while (text.size() - start > block) {
    const size_t limit = start + block;
    size_t end = 0;
    // A line break in the window ends the block right after it.
    if (size_t nl = text.rfind('\n', limit - 1); nl != std::string_view::npos && nl >= start) end = nl + 1;
    for (size_t at = limit; !end && at > start + block / 2; --at)
      if (!continuation(static_cast<unsigned char>(text[at])) && breakAfter(text, at)) end = at;
    if (!end) {
      end = limit;
      while (end > start + 1 && continuation(static_cast<unsigned char>(text[end]))) --end;
    }
    ends.push_back(end);
    start = end;
  }
  ends.push_back(text.size());
  return ends;
}

Ref LongText(Frame& f, std::string_view text, const Style& textStyle, const Style& column) {
  if (text.size() <= kLongTextBlock) return f.text(text, textStyle);
  return f.column(column, [&] {
    size_t start = 0;
    for (size_t end : LongTextBlocks(text)) {
      std::string_view part = text.substr(start, end - start);
      // A block that ends in a line break shows it as the column's line end.
      if (part.ends_with('\n')) part.remove_suffix(1);
      f.text(part, textStyle);
      start = end;
    }
  });
}

}  // namespace qs::ui
