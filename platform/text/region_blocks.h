// Grouping the recognised lines of a screen region into paragraph blocks with their colours,
// for translation painted over the source. Pure computation on the calling task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/ocr_lines.h"
#include "ppocr/types.h"

namespace qs::platform {

struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  bool operator==(const RGBA&) const = default;
};

struct Block {
  std::string Text;
  Rect R;            // union of its lines' rectangles, DIP
  double LineH = 0;  // median height of its lines, DIP
  RGBA Bg, Fg;
};

// Blocks in the order made, colours not yet set.
std::vector<Block> regionBlocks(const std::vector<OCRLine>& lines);
std::string BlocksText(const std::vector<Block>& blocks);

// Reads pixels of an image whose frame (DIP) it covers.
struct PixelSource {
  const ppocr::Image& img;
  Rect frame;
  RGBA at(int x, int y) const;
};

// Background from the border around the block, text colour from the inner pixels farthest from it.
void BlockColors(const PixelSource& src, Block& b);

}  // namespace qs::platform
