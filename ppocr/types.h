// Images handed to the recognition engine and the lines it gives back, in image pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qs::ppocr {

enum class Format { RGBA = 0, BGRA = 1 };

// Pixel (x, y) is the four bytes at y * Stride + 4x; Stride >= 4 * Width.
struct Image {
  const uint8_t* Pix = nullptr;
  size_t Size = 0;  // bytes at Pix
  int Width = 0, Height = 0, Stride = 0;
  Format Fmt = Format::BGRA;
};

// An integer rectangle, maxima exclusive.
struct Box {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  int Dx() const { return MaxX - MinX; }
  int Dy() const { return MaxY - MinY; }
  Box Union(const Box& o) const;
  bool operator==(const Box&) const = default;
};

// The horizontal extent of one rune of a line.
struct Char {
  char32_t Rune = 0;
  double X0 = 0, X1 = 0;
  bool operator==(const Char&) const = default;
};

struct Line {
  std::string Text;
  Box Bounds;
  std::vector<Char> Chars;  // one per rune of Text
};

}  // namespace qs::ppocr
