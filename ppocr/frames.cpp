#include "ppocr/frames.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qs::ppocr {

void MendFrames(Line& line, const Image& img, const LineInk& ink) {
  auto& ch = line.Chars;
  if (ch.size() < 3) return;
  if (std::u32string_view(U"[(|").find(ch.front().Rune) == std::u32string_view::npos ||
      std::u32string_view(U"])|").find(ch.back().Rune) == std::u32string_view::npos)
    return;
  const Box& r = ink.Clip;
  const int h = r.Dy();
  // The columns between the two marks, and how far past their outer sides an edge may run: the
  // characters' spans are the recogniser's estimate and a frame's corners are rounded.
  const int from = static_cast<int>(std::ceil(ch.front().X1)),
            to = static_cast<int>(std::floor(ch.back().X0));
  if (to - from < 2) return;
  const int reach = std::max(2, h / 2);
  const int left = std::max(0, static_cast<int>(std::floor(ch.front().X0)) - reach),
            right = std::min(img.Width, static_cast<int>(std::ceil(ch.back().X1)) + reach);
  // A frame is often drawn fainter than its label.
  const int faint = std::max(6, ink.Contrast / 16);
  auto inked = [&](int x, int y) {
    return InkDistance(img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x), ink.Bg) >=
           faint;
  };
  // Whether row y holds one run of ink over every column between the marks that ends inside
  // [left, right).
  auto edge = [&](int y) {
    for (int x = from; x < to; ++x)
      if (!inked(x, y)) return false;
    int a = from, b = to;
    while (a > 0 && inked(a - 1, y)) --a;
    while (b < img.Width && inked(b, y)) ++b;
    return a >= left && b <= right;
  };
  const int middle = (r.MinY + r.MaxY) / 2;
  bool above = false, below = false;
  for (int y = std::max(0, r.MinY - h / 2); y < middle && !above; ++y) above = edge(y);
  for (int y = std::min(img.Height, r.MaxY + h / 2) - 1; y > middle && !below; --y) below = edge(y);
  if (!above || !below) return;
  size_t b = 1, e = ch.size() - 1;
  while (b < e && ch[b].Rune == U' ') ++b;
  while (e > b && ch[e - 1].Rune == U' ') --e;
  if (b == e) return;
  ch = std::vector<Char>(ch.begin() + static_cast<std::ptrdiff_t>(b),
                         ch.begin() + static_cast<std::ptrdiff_t>(e));
  TextFromChars(line);
}

}  // namespace qs::ppocr
