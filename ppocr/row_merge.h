// Merging recognised boxes that lie on one visual row into one line.
#pragma once

#include <vector>

#include "ppocr/types.h"

namespace qs::ppocr {

// Rows ordered by vertical centre; a lone glyph beside text stays apart when it does not fit.
std::vector<Line> MergeRows(std::vector<Line> lines);

}  // namespace qs::ppocr
