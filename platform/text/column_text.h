// Rebuilding reading order from recognised geometry: the text column around a line, joined with
// line breaks and blank lines between paragraphs. Pure; lines are referred to by index.
#pragma once

#include <string>
#include <vector>

#include "platform/text/ocr_lines.h"

namespace qs::platform {

// The median height of the lines overlapping the seed horizontally; 0 when there is none.
double typicalHeight(const std::vector<OCRLine>& lines, int seed);
// The height at which the running width, in height order, reaches half of the total.
double weightedMedianHeight(const std::vector<OCRLine>& lines, const std::vector<int>& set);
// The seed's column, ordered by vertical centre.
std::vector<int> growColumn(const std::vector<OCRLine>& lines, int seed);

struct ColumnText {
  std::string Text;
  std::vector<int> Starts;  // rune offset of each line's text, -1 for lines outside it
};
// A line cut by the left or right edge of the area read (DIP; empty: none) is not joined with the
// line before or after it: the words between them were never read.
ColumnText ocrText(const std::vector<OCRLine>& lines, int seed, const Rect& area = {});

// Han, Hiragana, Katakana or Hangul.
bool isWideRune(char32_t r);

}  // namespace qs::platform
