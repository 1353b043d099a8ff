/*
 * Cuts recognised lines into paragraph blocks, column by column, and picks each block's background
 * and text colour from a captured image. regionBlocks repeatedly seeds a column at the leftmost
 * line of the topmost row, reads it with ocrText, splits that text with LaidOutParagraphs, and
 * maps each paragraph back to lines through Starts. It then drops the column's lines and starts
 * over on the rest. BlockColors works afterwards on a finished block, turning its DIP rectangle
 * into image pixels through PixelSource.
 */
#include "platform/text/region_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/base/utf8.h"
#include "core/text/paragraphs.h"
#include "platform/text/column_text.h"

namespace qs::platform {

namespace {

double VOverlap(const OCRLine& a, const OCRLine& b) {
  return std::min(a.R.Y + a.R.H, b.R.Y + b.R.H) - std::max(a.R.Y, b.R.Y);
}

RGBA ChannelMedian(std::vector<RGBA> v) {
  RGBA m;
  auto median = [&](auto get) {
    std::vector<uint8_t> c;
    c.reserve(v.size());
    for (const auto& p : v) c.push_back(get(p));
    std::sort(c.begin(), c.end());
    return c[c.size() / 2];
  };
  m.R = median([](const RGBA& p) { return p.R; });
  m.G = median([](const RGBA& p) { return p.G; });
  m.B = median([](const RGBA& p) { return p.B; });
  return m;
}

}  // namespace

std::vector<Block> regionBlocks(const std::vector<OCRLine>& all) {
  std::vector<Block> blocks;
  std::vector<OCRLine> rest = all;
  // The loop ends because growColumn always returns the seed, so each round removes at least one
  // line.
  while (!rest.empty()) {
    // Sorted again each round because rest shrinks; the stable sort keeps input order among equal
    // tops.
    std::stable_sort(rest.begin(), rest.end(),
                     [](const OCRLine& a, const OCRLine& b) { return a.R.Y < b.R.Y; });
    int seed = 0;
    // The seed is the leftmost line of the first row, meaning lines overlapping rest[0] vertically
    // by more than half the smaller height. The scan stops at the first line outside that row.
    // Example: tops 0 at x 500 and x 0 make the x 0 line the seed.
    for (size_t k = 1; k < rest.size(); ++k) {
      if (!(VOverlap(rest[0], rest[k]) > 0.5 * std::min(rest[0].R.H, rest[k].R.H))) break;
      if (rest[k].R.X < rest[seed].R.X) seed = static_cast<int>(k);
    }
    ColumnText ct = ocrText(rest, seed);
    for (const auto& para : core::LaidOutParagraphs(core::ToRunes(ct.Text))) {
      int first = -1, last = -1;
      // The non-negative entries of para.Map are read as rune offsets into ct.Text; first and last
      // bound them.
      for (int m : para.Map) {
        if (m < 0) continue;
        if (first < 0 || m < first) first = m;
        last = std::max(last, m);
      }
      std::vector<int> members;
      for (size_t i = 0; i < rest.size(); ++i) {
        int s = ct.Starts[i];
        // A line is a member when its rune range [s, s + count) meets [first, last]. Lines outside
        // the column have s = -1 and never match.
        if (s >= 0 && s <= last && first < s + static_cast<int>(core::RuneCount(rest[i].Text))) {
          members.push_back(static_cast<int>(i));
        }
      }
      if (members.empty()) continue;
      Block b;
      b.Text = core::FromRunes(para.Text);
      b.R = rest[members[0]].R;
      std::vector<double> hs;
      for (int i : members) {
        b.R = b.R.Union(rest[i].R);
        hs.push_back(rest[i].R.H);
      }
      std::sort(hs.begin(), hs.end());
      // The upper median: with an even count the higher of the two middle heights is taken.
      b.LineH = hs[hs.size() / 2];
      blocks.push_back(std::move(b));
    }
    // Recomputes the same column that ocrText read. Lines that ocrText left out of the text as too
    // short are in it too, so they are removed here and never form a block of their own.
    std::vector<int> col = growColumn(rest, seed);
    std::set<int> gone(col.begin(), col.end());
    std::vector<OCRLine> next;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (!gone.contains(static_cast<int>(i))) next.push_back(std::move(rest[i]));
    }
    rest = std::move(next);
  }
  return blocks;
}

std::string BlocksText(const std::vector<Block>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i].Text;
  }
  return out;
}

RGBA PixelSource::at(int x, int y) const {
  // Four bytes per pixel at Stride bytes per row; x and y must lie inside the image.
  const uint8_t* p = img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x);
  // Any format other than BGRA is read in R, G, B byte order; alpha is always 255.
  if (img.Fmt == ppocr::Format::BGRA) return {p[2], p[1], p[0], 255};
  return {p[0], p[1], p[2], 255};
}

void BlockColors(const PixelSource& src, Block& b) {
  // The scale from DIP within frame to image pixels; frame must have nonzero width and height.
  const double sx = src.img.Width / src.frame.W, sy = src.img.Height / src.frame.H;
  auto px = [&](double x) { return std::clamp(static_cast<int>((x - src.frame.X) * sx), 0, src.img.Width); };
  auto py = [&](double y) { return std::clamp(static_cast<int>((y - src.frame.Y) * sy), 0, src.img.Height); };
  // The sampled ring lies 3 DIP outside the block's rectangle, clamped to the image.
  int x0 = px(b.R.X - 3), x1 = px(b.R.X + b.R.W + 3), y0 = py(b.R.Y - 3), y1 = py(b.R.Y + b.R.H + 3);
  // A clamped box under 2 pixels either way (a block wholly outside the image clamps to zero
  // width) gets white on black defaults.
  if (x1 - x0 < 2 || y1 - y0 < 2) {
    b.Bg = {255, 255, 255, 255};
    b.Fg = {0, 0, 0, 255};
    return;
  }
  std::vector<RGBA> border;
  // The step keeps the border at about 400 samples: the top and bottom rows plus the left and
  // right columns, every s pixels.
  int s = std::max(1, ((x1 - x0) + (y1 - y0)) / 200);
  for (int x = x0; x < x1; x += s) border.push_back(src.at(x, y0)), border.push_back(src.at(x, y1 - 1));
  for (int y = y0; y < y1; y += s) border.push_back(src.at(x0, y)), border.push_back(src.at(x1 - 1, y));
  // A per-channel median, so text strokes touching the ring barely move it. The result can be a
  // colour that no single pixel has.
  b.Bg = ChannelMedian(border);

  int ix0 = px(b.R.X), ix1 = px(b.R.X + b.R.W), iy0 = py(b.R.Y), iy1 = py(b.R.Y + b.R.H);
  // The step gives an inner grid of about 4000 samples. Example: 180x40 pixels is 7200, and
  // sqrt(7200/4000) = 1.34 gives a step of 1.
  int t = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(ix1 - ix0) * (iy1 - iy0) / 4000)));
  struct Sample {
    RGBA c;
    int dist;
  };
  std::vector<Sample> inner;
  for (int y = iy0; y < iy1; y += t) {
    for (int x = ix0; x < ix1; x += t) {
      RGBA c = src.at(x, y);
      inner.push_back({c, std::abs(c.R - b.Bg.R) + std::abs(c.G - b.Bg.G) + std::abs(c.B - b.Bg.B)});
    }
  }
  std::stable_sort(inner.begin(), inner.end(),
                   [](const Sample& a, const Sample& c) { return a.dist > c.dist; });
  // The farthest tenth of the samples is used as text colour only when even its nearest one
  // differs from the background by at least 80 (summed channel difference); their mean is Fg.
  size_t n = std::max<size_t>(1, inner.size() / 10);
  if (!inner.empty() && inner[std::min(n, inner.size()) - 1].dist >= 80) {
    long r = 0, g = 0, bl = 0;
    size_t k = std::min(n, inner.size());
    for (size_t i = 0; i < k; ++i) r += inner[i].c.R, g += inner[i].c.G, bl += inner[i].c.B;
    b.Fg = {static_cast<uint8_t>(r / static_cast<long>(k)), static_cast<uint8_t>(g / static_cast<long>(k)),
            static_cast<uint8_t>(bl / static_cast<long>(k)), 255};
    return;
  }
  // Otherwise Fg is near-black or near-white from the background's luma. Example: 250,250,250
  // gives 250 > 140 and dark text, while 20,20,30 gives 21 and light text.
  int lum = (299 * b.Bg.R + 587 * b.Bg.G + 114 * b.Bg.B) / 1000;
  b.Fg = lum > 140 ? RGBA{20, 20, 20, 255} : RGBA{240, 240, 240, 255};
}

}  // namespace qs::platform
