#include "ppocr/crop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace qs::ppocr {

namespace {

Box Grow(const Box& b, int dx, int dy) {
  return {b.MinX - dx, b.MinY - dy, b.MaxX + dx, b.MaxY + dy};
}

Box Intersect(const Box& a, const Box& b) {
  Box r{std::max(a.MinX, b.MinX), std::max(a.MinY, b.MinY), std::min(a.MaxX, b.MaxX),
        std::min(a.MaxY, b.MaxY)};
  r.MaxX = std::max(r.MaxX, r.MinX), r.MaxY = std::max(r.MaxY, r.MinY);
  return r;
}

// The median colour of the rectangle's outline: a line's box is unclipped past its ink on every
// side, so its outline is the background.
void Background(const Image& img, const Box& r, uint8_t* bg) {
  std::vector<uint8_t> ch[3];
  auto add = [&](int x, int y) {
    const uint8_t* p = img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x);
    for (int c = 0; c < 3; ++c) ch[c].push_back(p[c]);
  };
  for (int x = r.MinX; x < r.MaxX; ++x) add(x, r.MinY), add(x, r.MaxY - 1);
  for (int y = r.MinY + 1; y + 1 < r.MaxY; ++y) add(r.MinX, y), add(r.MaxX - 1, y);
  for (int c = 0; c < 3; ++c) {
    auto mid = ch[c].begin() + static_cast<std::ptrdiff_t>(ch[c].size() / 2);
    std::nth_element(ch[c].begin(), mid, ch[c].end());
    bg[c] = ch[c].empty() ? 255 : *mid;
  }
  // A box that touches a title bar or a window's frame has much of its outline in their colour.
  // The line's background fills most of the box: when the outline's colour does not, the
  // colour most of the box holds is the background instead.
  if (r.Dx() < 3 || r.Dy() < 3) return;
  std::vector<uint16_t> bins(32768, 0);
  long near = 0, all = 0;
  auto bin = [](const uint8_t* p) { return (p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10; };
  for (int y = r.MinY + 1; y + 1 < r.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX + 1; x + 1 < r.MaxX; ++x) {
      const uint8_t* p = row + 4 * x;
      ++all;
      if (InkDistance(p, bg) <= 24) ++near;
      uint16_t& n = bins[bin(p)];
      if (n < UINT16_MAX) ++n;
    }
  }
  if (all == 0 || near * 10 >= all * 4) return;
  const int best = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  for (int y = r.MinY + 1; y + 1 < r.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX + 1; x + 1 < r.MaxX; ++x) {
      if (bin(row + 4 * x) != best) continue;
      std::copy(row + 4 * x, row + 4 * x + 3, bg);
      return;
    }
  }
}

// A line's rows in a box r that may take in the lines above and below: Keep, the rows to read
// it from, and Top..Bottom, its own band of inked rows. Rows count as inked by pixels far from bg
// by more than threshold, leaving out columns inked nearly all the way down (a window's edge).
// The runs of inked rows cut by r's top or bottom are the lines above and below, unless the run
// holds the most ink (the line's own); the blank rows between the band and such a neighbour stay
// in Keep, and so does a run within r, as the dots over a row of "i". A terminal's block cursor
// on the next line may touch the line's descenders: rows at r's edge inked in one and the same
// filled span, a cell's width, are a cursor's and not the line's.
struct Band {
  Box Keep;
  int Top = 0, Bottom = -1;
};

Band OwnBand(const Image& img, const Box& r, const uint8_t* bg, int threshold) {
  Band band{r, r.MinY, r.MaxY - 1};
  const int w = r.Dx(), h = r.Dy();
  if (w < 1 || h < 5) return band;
  std::vector<uint8_t> on(static_cast<size_t>(w) * h);
  std::vector<int> colInk(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row =
        img.Pix + static_cast<size_t>(r.MinY + y) * img.Stride + 4 * static_cast<size_t>(r.MinX);
    for (int x = 0; x < w; ++x) {
      const uint8_t v = InkDistance(row + 4 * x, bg) > threshold;
      on[static_cast<size_t>(y) * w + x] = v, colInk[x] += v;
    }
  }
  auto counted = [&](int x) { return colInk[x] * 20 < h * 19; };
  std::vector<long> rowInk(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (counted(x)) rowInk[y] += on[static_cast<size_t>(y) * w + x];
  struct Run {
    int Top, Bottom;
    long Ink;
  };
  std::vector<Run> runs;
  for (int y = 0; y < h; ++y) {
    if (rowInk[y] == 0) continue;
    if (runs.empty() || runs.back().Bottom + 1 < y) runs.push_back({y, y, 0});
    runs.back().Bottom = y, runs.back().Ink += rowInk[y];
  }
  if (runs.empty()) return band;
  size_t own = 0;
  for (size_t i = 1; i < runs.size(); ++i)
    if (runs[i].Ink > runs[own].Ink) own = i;
  int keepTop = 0, keepEnd = h;
  if (own > 0 && runs.front().Top == 0) keepTop = runs.front().Bottom + 1;
  if (own + 1 < runs.size() && runs.back().Bottom == h - 1) keepEnd = runs.back().Top;
  int top = runs[own].Top, bottom = runs[own].Bottom;
  // The one filled span of counted columns that row y holds, or false.
  auto span = [&](int y, int* x0, int* x1) {
    *x0 = -1, *x1 = -1;
    for (int x = 0; x < w; ++x) {
      if (!counted(x) || !on[static_cast<size_t>(y) * w + x]) continue;
      if (*x0 >= 0 && *x1 + 1 < x) return false;
      if (*x0 < 0) *x0 = x;
      *x1 = x;
    }
    return *x0 >= 0;
  };
  // Rows at the band's end from `from` in direction dir holding one and the same filled span.
  auto cursorRows = [&](int from, int dir) {
    int x0, x1, a, b, k = 0;
    if (!span(from, &x0, &x1) || x1 - x0 < 1 || 4 * (x1 - x0 + 1) > w) return 0;
    for (int y = from; y >= top && y <= bottom && span(y, &a, &b) && a == x0 && b == x1; y += dir) ++k;
    return k >= 2 && k < bottom - top + 1 ? k : 0;
  };
  if (bottom == h - 1) {
    const int k = cursorRows(bottom, -1);
    if (k > 0) bottom -= k, keepEnd = bottom + 1;
  }
  if (top == 0) {
    const int k = cursorRows(top, 1);
    if (k > 0) top += k, keepTop = top;
  }
  while (bottom > top && rowInk[bottom] == 0) --bottom;
  while (top < bottom && rowInk[top] == 0) ++top;
  band.Keep = {r.MinX, r.MinY + keepTop, r.MaxX, r.MinY + keepEnd};
  band.Top = r.MinY + top, band.Bottom = r.MinY + bottom;
  return band;
}

// The first row of an underline at the bottom of the line's rows in r (a spelling checker's
// wavy or dotted line, a link's straight one), or r.MaxY when there is none. An underline is a
// band of at most a few rows below every other ink of the line, a blank or nearly blank row
// under the glyphs (at most half as inked as the band, a tenth with strong ink), that runs on with no blank
// wider than a dot's spacing under at least two line heights, half of it inked or more; the glyphs' own
// bottom row has blanks between them, or stems above it.
int UnderlineTop(const Image& img, const Box& r, const uint8_t* bg, int threshold) {
  const int w = r.Dx(), h = r.Dy();
  if (w < 8 || h < 6) return r.MaxY;
  std::vector<uint8_t> on(static_cast<size_t>(w) * h);
  // Strong: the row between glyphs and underline may hold the faint edges of the glyphs' feet,
  // where a serif face's bottom stroke has its stems.
  std::vector<int> rowInk(static_cast<size_t>(h), 0), rowStrong(static_cast<size_t>(h), 0);
  int contrast = 0;
  auto rowAt = [&](int y) {
    return img.Pix + static_cast<size_t>(r.MinY + y) * img.Stride + 4 * static_cast<size_t>(r.MinX);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) contrast = std::max(contrast, InkDistance(rowAt(y) + 4 * x, bg));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = InkDistance(rowAt(y) + 4 * x, bg);
      rowInk[y] += on[static_cast<size_t>(y) * w + x] = d > threshold;
      rowStrong[y] += d > contrast / 2;
    }
  }
  int bottom = h - 1;
  while (bottom >= 0 && rowInk[bottom] == 0) --bottom;
  if (bottom < 3) return r.MaxY;
  const int thickest = std::max(3, h / 6), blankRun = std::max(3, h / 5);
  std::vector<uint8_t> cover(static_cast<size_t>(w), 0);
  for (int t = 1; t <= thickest && bottom - t >= 0; ++t) {
    const int y = bottom - t + 1;
    for (int x = 0; x < w; ++x) cover[x] = cover[x] || on[static_cast<size_t>(y) * w + x];
    // The longest stretch of the band's columns with no blank wider than a dot's spacing: a
    // spelling checker underlines word by word.
    int best = 0, bestInked = 0, first = -1, last = -1, inked = 0, run = 0;
    for (int x = 0; x <= w; ++x) {
      if (x < w && !cover[x]) {
        ++run;
        continue;
      }
      if (x == w || (first >= 0 && run > blankRun)) {
        if (first >= 0 && last - first + 1 > best) best = last - first + 1, bestInked = inked;
        first = -1, inked = 0;
      }
      if (x == w) break;
      if (first < 0) first = x;
      last = x, run = 0, ++inked;
    }
    if (best < 2 * h || bestInked * 20 < best * 9) continue;
    const int above = bottom - t;
    long textInk = 0, lineInk = 0;
    for (int k = 0; k < above; ++k) textInk += rowInk[k];
    for (int k = above + 1; k <= bottom; ++k) lineInk += rowInk[k];
    const long covered = std::count(cover.begin(), cover.end(), 1);
    if (rowInk[above] * 2 <= covered && rowStrong[above] * 10 <= covered && textInk >= 3 * lineInk)
      return r.MinY + above;
  }
  return r.MaxY;
}

}  // namespace

CropRule DefaultCropRule() {
  return {2, true, 0.3, 0.3, true, true, true, 1.3, true, 0.96};
}

namespace {

// A detected box on its way to a cut, in the order of its stages: the background and the ink's
// threshold, the rows copied (frame rows, neighbouring lines, the line's own band, an
// underline), the ink columns (with the small marks beside the box), the edge columns (a
// cursor, a window's edge), the padded source box, and the pixels.
struct Cut {
  Cut(const Image& img, const Box& box, const CropRule& rule);
  void TrimRows();
  void FindInk();
  void KeepMarksBeside(const std::vector<int>& colTop, const std::vector<int>& colBottom);
  void ClearEdges();
  void ClearBlockCursor(int from, int dir);
  void ClearFullColumns(int from, int to, int dir);
  void ClearTextCursor(int from, int dir);
  Box Source();
  void Paint(const Box& source, Crop* out) const;

  bool Inked(int x, int y) const {
    return InkDistance(Img.Pix + static_cast<size_t>(y) * Img.Stride + 4 * static_cast<size_t>(x), Bg) >
           Threshold;
  }
  // Whether column i of Scan holds ink in row y.
  bool InkAt(int i, int y) const { return Inked(Scan.MinX + i, y); }

  const Image& Img;
  const Box& Detected;
  const CropRule& Rule;
  const Box Whole;
  const Box Taken;  // the box and its image margin, within the image
  const Box Inner;  // the box alone, within the image
  uint8_t Bg[4] = {255, 255, 255, 255};
  int Threshold = 0;
  Box Copy;  // the image pixels copied into the cut
  // Fitted to the ink, the cut may reach past the box's sides for ink that continues the line:
  // the detector's box can end inside a small last glyph such as a full stop.
  bool Fit = false;
  int Reach = 0;
  Box Scan;                     // the columns searched for ink
  std::vector<uint8_t> InkCol;  // one per column of Scan
  std::vector<uint8_t> Edge;    // columns painted over in the background colour
  int InkMinY = 0, InkMaxY = -1;
};

Cut::Cut(const Image& img, const Box& box, const CropRule& rule)
    : Img(img),
      Detected(box),
      Rule(rule),
      Whole{0, 0, img.Width, img.Height},
      Taken(Intersect(Grow(box, rule.ImageMargin, rule.ImageMargin), Whole)),
      Inner(Intersect(box, Whole)) {
  if (Taken.Dx() > 0 && Taken.Dy() > 0) Background(img, Taken, Bg);
  // Ink: pixels far enough from the background, the threshold scaled by the line's contrast so
  // that faint anti-aliased edges count on grey text as on black.
  int contrast = 0;
  for (int y = Inner.MinY; y < Inner.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = Inner.MinX; x < Inner.MaxX; ++x) contrast = std::max(contrast, InkDistance(row + 4 * x, Bg));
  }
  Threshold = std::max(16, contrast / 10);
  Copy = Taken;
}

void Cut::TrimRows() {
  auto inkRow = [&](int y) {
    for (int x = Taken.MinX; x < Taken.MaxX; ++x) {
      if (Inked(x, y)) return true;
    }
    return false;
  };
  // A row inked nearly all along at the cut's top or bottom is the edge of a title bar or a
  // frame the box touches, never text (letters stand apart): it is left out of the cut.
  auto fullRow = [&](int y) {
    int inked = 0;
    for (int x = Taken.MinX; x < Taken.MaxX; ++x) inked += Inked(x, y);
    return inked * 20 >= Taken.Dx() * 19;
  };
  const int mid = (Inner.MinY + Inner.MaxY) / 2;
  while (Copy.MinY < mid && fullRow(Copy.MinY)) ++Copy.MinY;
  while (Copy.MaxY - 1 > mid && fullRow(Copy.MaxY - 1)) --Copy.MaxY;
  // Ink cut by the top or bottom edge and apart from the line's middle is a neighbouring line's.
  if (Rule.Isolate && Copy.Dy() > 2) {
    const Box edges = Copy;
    int y = edges.MinY;
    while (y < mid && inkRow(y)) ++y;
    if (y > edges.MinY && y < mid) Copy.MinY = y;
    y = edges.MaxY - 1;
    while (y > mid && inkRow(y)) --y;
    if (y < edges.MaxY - 1 && y > mid) Copy.MaxY = y + 1;
  }
  if (Rule.OwnRows) Copy = OwnBand(Img, Copy, Bg, Threshold).Keep;
  // An underline under the line turns the characters it touches into others (a stroke read at
  // their foot): it is left out of the cut.
  Copy.MaxY = UnderlineTop(Img, Copy, Bg, Threshold);
}

void Cut::FindInk() {
  Fit = Rule.Background && Rule.FitInk;
  Reach = Fit ? Detected.Dy() / 2 : 0;
  Scan = Intersect(Grow(Detected, Rule.ImageMargin + Reach, Rule.ImageMargin), Whole);
  InkCol.assign(static_cast<size_t>(std::max(Scan.Dx(), 0)), 0);
  std::vector<int> colTop, colBottom;  // ink rows of the columns outside the box
  if (Reach > 0) colTop.assign(InkCol.size(), Copy.MaxY), colBottom.assign(InkCol.size(), Copy.MinY - 1);
  InkMinY = Copy.MaxY, InkMaxY = Copy.MinY - 1;
  for (int y = Copy.MinY; y < Copy.MaxY; ++y) {
    bool any = false;
    for (int x = Scan.MinX; x < Scan.MaxX; ++x) {
      if (!Inked(x, y)) continue;
      const size_t i = static_cast<size_t>(x - Scan.MinX);
      InkCol[i] = 1;
      if (x >= Taken.MinX && x < Taken.MaxX) {
        any = true;
      } else if (Reach > 0) {
        colTop[i] = std::min(colTop[i], y), colBottom[i] = std::max(colBottom[i], y);
      }
    }
    if (any) InkMinY = std::min(InkMinY, y), InkMaxY = std::max(InkMaxY, y);
  }
  if (Reach > 0) KeepMarksBeside(colTop, colBottom);
}

// Outside the box, keep only small marks (a full stop, a comma) a small gap from the line's ink:
// a frame, a cursor or an icon beside the text is taller.
void Cut::KeepMarksBeside(const std::vector<int>& colTop, const std::vector<int>& colBottom) {
  const int gap = std::max(2, Detected.Dy() / 4), lo = Taken.MinX - Scan.MinX, hi = Taken.MaxX - Scan.MinX;
  const int n = static_cast<int>(InkCol.size()), small = std::max(1, (InkMaxY - InkMinY + 1) / 2);
  int last = -1, first = n;
  for (int x = lo; x < hi; ++x) {
    if (InkCol[x]) first = std::min(first, x), last = x;
  }
  auto mark = [&](int x) { return colBottom[x] - colTop[x] < small; };
  if (last < 0) {
    std::fill(InkCol.begin(), InkCol.end(), 0);
    return;
  }
  for (int x = hi; x < n; ++x) {
    if (!InkCol[x]) continue;
    if (x - last - 1 > gap || !mark(x)) {
      std::fill(InkCol.begin() + x, InkCol.end(), 0);
      break;
    }
    last = x;
  }
  for (int x = lo - 1; x >= 0; --x) {
    if (!InkCol[x]) continue;
    if (first - x - 1 > gap || !mark(x)) {
      std::fill(InkCol.begin(), InkCol.begin() + x + 1, 0);
      break;
    }
    first = x;
  }
}

// A column inked over every row of the cut at the line's start or end is a window's edge, the
// dark beyond the screen or a frame, never a letter (the detector's box reaches well above and
// below the glyphs): it is left out of the ink and painted over. A cursor's cell is told first:
// an outlined one's sides are such columns, and without them its top and bottom would be read.
void Cut::ClearEdges() {
  Edge.assign(InkCol.size(), 0);
  if (Taken.Dy() <= 4) return;
  const int n = static_cast<int>(InkCol.size());
  ClearBlockCursor(0, 1);
  ClearBlockCursor(n - 1, -1);
  ClearFullColumns(0, n, 1);
  ClearFullColumns(n - 1, -1, -1);
  ClearTextCursor(0, 1);
  ClearTextCursor(n - 1, -1);
}

// A terminal's block cursor at the line's start or end, or alone in a box of its own: a cell
// filled, or outlined when its window is not focused, standing apart from the rest of the ink
// and about half as wide as it is tall. A letter has rounded or open corners, serifs or uneven
// columns; a bar ("I", "l", "|") is far narrower and a square mark ("■", "□", a full stop) about
// as wide as it is tall.
void Cut::ClearBlockCursor(int from, int dir) {
  const int n = static_cast<int>(InkCol.size());
  int i = from;
  while (i >= 0 && i < n && !InkCol[i]) i += dir;
  if (i < 0 || i >= n) return;
  // The cell's rows: its first column's run of ink, followed past the cut's rows, which the
  // detector's box may cut it at: an outlined cell's box may hold little more than its lower
  // half.
  const int ext = std::max(2, Detected.Dy());
  int top = Copy.MinY;
  while (top < Copy.MaxY && !InkAt(i, top)) ++top;
  int bottom = top;
  while (bottom + 1 < std::min(Img.Height, Copy.MaxY + ext) && InkAt(i, bottom + 1)) ++bottom;
  while (top > std::max(0, Copy.MinY - ext) && InkAt(i, top - 1)) --top;
  const int h = bottom - top + 1;
  if (h < 6 || 2 * h < Detected.Dy()) return;
  // A column's ink rows within the cell, or -1 when it has ink beside the cell in the cut or
  // just above or below the cell.
  auto rows = [&](int k, bool* ends) {
    for (int y = Copy.MinY; y < Copy.MaxY; ++y)
      if ((y < top || y > bottom) && InkAt(k, y)) return -1;
    if ((top > 0 && InkAt(k, top - 1)) || (bottom + 1 < Img.Height && InkAt(k, bottom + 1))) return -1;
    int count = 0;
    for (int y = top; y <= bottom; ++y) count += InkAt(k, y);
    *ends = InkAt(k, top) && InkAt(k, bottom);
    return count;
  };
  bool ends = false;
  if (rows(i, &ends) != h) return;
  // Its columns: all full (filled), or full at its two sides with only the top and bottom rows
  // inked between them (outlined).
  int j = i + dir, open = 0;
  bool closed = false;
  while (j >= 0 && j < n && InkCol[j]) {
    const int count = rows(j, &ends);
    if (count == h && open == 0) {
      j += dir;
    } else if (count == h) {
      closed = true, j += dir;
      break;
    } else if (count == 2 && ends && std::abs(j - i) == open + 1) {
      ++open, j += dir;
    } else {
      break;
    }
  }
  if ((j >= 0 && j < n && InkCol[j]) || (open > 0 && !closed)) return;
  const int w = std::abs(j - i);
  if (10 * w < 3 * h || 10 * w > 8 * h) return;
  for (int k = i; k != j; k += dir) InkCol[k] = 0, Edge[k] = 1;
}

// The columns from `from` on, up to the first that is not inked over every row of the box and
// its margin.
void Cut::ClearFullColumns(int from, int to, int dir) {
  auto tall = [&](int x) {
    int rows = 0;
    for (int y = Taken.MinY; y < Taken.MaxY; ++y) rows += Inked(x, y);
    return rows * 20 >= Taken.Dy() * 19;
  };
  for (int i = from; i != to; i += dir) {
    if (!InkCol[i]) continue;
    if (!tall(Scan.MinX + i)) break;
    InkCol[i] = 0, Edge[i] = 1;
  }
}

// A text cursor at the line's start or end: a column or two inked in one run that reaches past
// the ink beside it both above and below. A letter as tall ("l", "I") stands on the baseline,
// and a bracket's serifs reach as far as its bar.
void Cut::ClearTextCursor(int from, int dir) {
  const int n = static_cast<int>(InkCol.size());
  auto span = [&](int i, int* top, int* bottom) {
    *top = -1, *bottom = -1;
    bool ended = false;
    for (int y = Copy.MinY; y < Copy.MaxY; ++y) {
      if (!InkAt(i, y)) {
        ended = *top >= 0;
        continue;
      }
      if (ended) return false;
      if (*top < 0) *top = y;
      *bottom = y;
    }
    return *top >= 0;
  };
  int i = from;
  while (i >= 0 && i < n && !InkCol[i]) i += dir;
  int top, bottom;
  if (i < 0 || i >= n || !span(i, &top, &bottom) || 2 * (bottom - top + 1) < Detected.Dy()) return;
  int j = i + dir, t2, b2;
  const bool twoWide = j >= 0 && j < n && InkCol[j] && span(j, &t2, &b2) && t2 == top && b2 == bottom;
  if (twoWide) j += dir;
  int nearTop = Copy.MaxY, nearBottom = Copy.MinY - 1;
  for (int k = j, c = 0; k >= 0 && k < n && c < 2 * Detected.Dy(); k += dir, ++c) {
    if (!InkCol[k]) continue;
    for (int y = Copy.MinY; y < Copy.MaxY; ++y) {
      if (InkAt(k, y)) nearTop = std::min(nearTop, y), nearBottom = std::max(nearBottom, y);
    }
  }
  const int past = std::max(1, (bottom - top + 1) / 10);
  if (nearBottom < nearTop || top > nearTop - past || bottom < nearBottom + past) return;
  for (int k = i; k != j; k += dir) InkCol[k] = 0, Edge[k] = 1;
}

// The image pixels the cut stands for: the box (or its ink with FitInk) grown by the margin and
// the padding; the box and its margin without Background. Fitting also narrows Copy to the ink.
Box Cut::Source() {
  if (!Rule.Background) return Taken;
  Box base = Detected;
  auto first = std::find(InkCol.begin(), InkCol.end(), 1);
  if (Fit && first != InkCol.end()) {
    auto last = std::find(InkCol.rbegin(), InkCol.rend(), 1);
    base = {Scan.MinX + static_cast<int>(first - InkCol.begin()), InkMinY,
            Scan.MaxX - static_cast<int>(last - InkCol.rbegin()), InkMaxY + 1};
    Copy = Intersect(Grow(base, Rule.ImageMargin, Rule.ImageMargin),
                     Box{Scan.MinX, Copy.MinY, Scan.MaxX, Copy.MaxY});
  }
  const int h = base.Dy();
  return Grow(base, Rule.ImageMargin + static_cast<int>(std::lround(Rule.PadX * h)),
              Rule.ImageMargin + static_cast<int>(std::lround(Rule.PadY * h)));
}

void Cut::Paint(const Box& source, Crop* out) const {
  out->Source = source;
  out->Width = std::max(source.Dx(), 1), out->Height = std::max(source.Dy(), 1);
  out->Pix.resize(static_cast<size_t>(out->Width) * out->Height * 4);
  for (size_t i = 0; i < out->Pix.size(); i += 4) std::copy(Bg, Bg + 4, out->Pix.begin() + i);
  for (int y = Copy.MinY; y < Copy.MaxY; ++y) {
    const uint8_t* from = Img.Pix + static_cast<size_t>(y) * Img.Stride + 4 * static_cast<size_t>(Copy.MinX);
    uint8_t* to =
        out->Pix.data() + (static_cast<size_t>(y - source.MinY) * out->Width + (Copy.MinX - source.MinX)) * 4;
    std::copy(from, from + 4 * static_cast<size_t>(Copy.Dx()), to);
  }
  for (int x = Copy.MinX; x < Copy.MaxX; ++x) {
    if (x < Scan.MinX || x >= Scan.MaxX || !Edge[x - Scan.MinX]) continue;
    for (int y = Copy.MinY; y < Copy.MaxY; ++y) {
      uint8_t* to =
          out->Pix.data() + (static_cast<size_t>(y - source.MinY) * out->Width + (x - source.MinX)) * 4;
      std::copy(Bg, Bg + 4, to);
    }
  }
  out->InputWidth = RecInputWidth(static_cast<int>(std::lround(out->Width * Rule.StretchX)), out->Height);
  if (Rule.CapAtBox) out->InputWidth = std::min(out->InputWidth, RecInputWidth(Taken.Dx(), Taken.Dy()));
  out->InkCol.assign(static_cast<size_t>(out->Width), 0);
  for (int x = Copy.MinX; x < Copy.MaxX; ++x) out->InkCol[x - source.MinX] = InkCol[x - Scan.MinX];
}

}  // namespace

void CutCrop(const Image& img, const Box& box, const CropRule& rule, Crop* out) {
  Cut cut(img, box, rule);
  cut.TrimRows();
  cut.FindInk();
  cut.ClearEdges();
  cut.Paint(cut.Source(), out);
}

int InkDistance(const uint8_t* p, const uint8_t* bg) {
  return std::max({std::abs(p[0] - bg[0]), std::abs(p[1] - bg[1]), std::abs(p[2] - bg[2])});
}

std::optional<LineInk> MeasureInk(const Image& img, const Box& box) {
  LineInk ink;
  ink.Clip = Intersect(box, Box{0, 0, img.Width, img.Height});
  const Box& r = ink.Clip;
  if (r.Dx() < 3 || r.Dy() < 3) return std::nullopt;
  Background(img, r, ink.Bg);
  for (int y = r.MinY; y < r.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX; x < r.MaxX; ++x)
      ink.Contrast = std::max(ink.Contrast, InkDistance(row + 4 * x, ink.Bg));
  }
  if (ink.Contrast < 64) return std::nullopt;
  return ink;
}

bool BitmapText(const Image& img, const Box& box) {
  auto ink = MeasureInk(img, box);
  return ink && BitmapText(img, *ink);
}

bool BitmapText(const Image& img, const LineInk& line) {
  const Box& r = line.Clip;
  const uint8_t* bg = line.Bg;
  const int contrast = line.Contrast;
  // Anti-aliased glyphs have grey edges around every stroke, most of their ink at small sizes; a
  // bitmap font has none but where a cursor or a frame cut by the box blends in.
  long ink = 0, partial = 0;
  const int low = std::max(16, contrast / 10), high = contrast * 4 / 5;
  for (int y = r.MinY; y < r.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX; x < r.MaxX; ++x) {
      const int d = InkDistance(row + 4 * x, bg);
      if (d <= low) continue;
      ++ink;
      if (d < high) ++partial;
    }
  }
  return ink > 0 && partial * 10 < ink;
}

namespace {

// One flag per column of [x0, x1) of the ink's line: 1 where it holds ink.
std::vector<uint8_t> InkedColumns(const Image& img, const LineInk& ink, int x0, int x1) {
  const int threshold = std::max(16, ink.Contrast / 10), n = std::max(x1 - x0, 0);
  std::vector<uint8_t> inked(static_cast<size_t>(n), 0);
  for (int y = ink.Clip.MinY; y < ink.Clip.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x0);
    for (int i = 0; i < n; ++i)
      if (!inked[i] && InkDistance(row + 4 * i, ink.Bg) > threshold) inked[i] = 1;
  }
  return inked;
}

// The narrowest blank run between ink taken for a word space: at least a quarter of the line's
// height, and past most of the line's blank runs, which stand between letters (a monospaced
// font leaves wide blanks beside its narrow letters).
int WordGap(const std::vector<uint8_t>& inked, const LineInk& ink) {
  std::vector<int> runs;
  int run = 0;
  bool seen = false;
  for (uint8_t on : inked) {
    if (!on) {
      ++run;
      continue;
    }
    if (seen && run > 0) runs.push_back(run);
    seen = true, run = 0;
  }
  int gap = std::max(3, ink.Clip.Dy() / 4);
  if (!runs.empty()) {
    auto at = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() * 7 / 10);
    std::nth_element(runs.begin(), at, runs.end());
    gap = std::max(gap, *at + 2);
  }
  return gap;
}

}  // namespace

bool SpansWordGap(const Image& img, const LineInk& ink, double x0, double x1) {
  const auto inked = InkedColumns(img, ink, ink.Clip.MinX, ink.Clip.MaxX);
  const int gap = WordGap(inked, ink);
  const int from = std::max(0, static_cast<int>(std::floor(x0)) - ink.Clip.MinX);
  const int to = std::min(ink.Clip.Dx(), static_cast<int>(std::ceil(x1)) - ink.Clip.MinX);
  int run = 0;
  bool seen = false;
  for (int i = from; i < to; ++i) {
    if (!inked[i]) {
      ++run;
      continue;
    }
    if (seen && run >= gap) return true;
    seen = true, run = 0;
  }
  return false;
}

Box WordWindow(const Image& img, const LineInk& ink, int x, int reach) {
  const Box& r = ink.Clip;
  const int n = r.Dx();
  const auto inked = InkedColumns(img, ink, r.MinX, r.MaxX);
  const int gap = WordGap(inked, ink);
  const int at = std::clamp(x, r.MinX, r.MaxX - 1) - r.MinX;
  // The column to cut at in the first wide enough blank run from `from` on in direction dir, or -1.
  auto cut = [&](int from, int dir) {
    for (int i = from; i >= 0 && i < n; i += dir) {
      if (inked[i]) continue;
      int a = i, b = i;
      while (a > 0 && !inked[a - 1]) --a;
      while (b + 1 < n && !inked[b + 1]) ++b;
      // A blank run that reaches the line's end is the margin past its last word.
      if (b - a + 1 >= gap && a > 0 && b + 1 < n) {
        const int mid = (a + b) / 2;
        return dir < 0 ? std::min(mid, from) : std::max(mid, from);
      }
      i = dir < 0 ? a : b;
    }
    return -1;
  };
  const int left = at - reach > 0 ? cut(at - reach, -1) : -1;
  const int right = at + reach < n - 1 ? cut(at + reach, 1) : -1;
  const Box window{left < 0 ? r.MinX : r.MinX + left, r.MinY, right < 0 ? r.MaxX : r.MinX + right + 1,
                   r.MaxY};
  if (window.Dx() * 10 >= n * 7) return r;
  return window;
}

namespace {
bool StopLike(const Char& c) {
  return c.Rune == U',' || c.Rune == U'+';
}
}  // namespace

void MendStops(Line& line, const Image& img, const Box& box) {
  if (std::none_of(line.Chars.begin(), line.Chars.end(), StopLike)) return;
  if (auto ink = MeasureInk(img, box)) MendStops(line, img, *ink);
}

void MendStops(Line& line, const Image& img, const LineInk& lineInk) {
  auto& ch = line.Chars;
  if (std::none_of(ch.begin(), ch.end(), StopLike)) return;
  const Box& r = lineInk.Clip;
  const uint8_t* bg = lineInk.Bg;
  const int contrast = lineInk.Contrast;
  const int threshold = contrast / 2;
  // The line's own rows, apart from the lines above and below that its box takes in.
  const Band band = OwnBand(img, r, bg, std::max(16, contrast / 10));
  auto ink = [&](int x, int y) {
    return x >= r.MinX && x < r.MaxX && y >= r.MinY && y < r.MaxY &&
           InkDistance(img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x), bg) >
               threshold;
  };
  for (auto& c : ch) {
    if (StopLike(c)) {
      // The marks (8-connected ink) standing in the comma's columns; the one nearest its middle
      // and small is read. A comma's tail runs down to the left of its head; a full stop's ink
      // is as far right at its bottom as at its top.
      const int x0 = static_cast<int>(std::floor(c.X0)), x1 = static_cast<int>(std::ceil(c.X1));
      const double mid = (c.X0 + c.X1) / 2;
      std::vector<uint8_t> seen(static_cast<size_t>(x1 - x0 + 1) * r.Dy(), 0);
      bool found = false, stop = false;
      double nearest = 0;
      for (int sx = x0; sx <= x1; ++sx) {
        for (int sy = r.MinY; sy < r.MaxY; ++sy) {
          const size_t si = static_cast<size_t>(sy - r.MinY) * (x1 - x0 + 1) + (sx - x0);
          if (seen[si] || !ink(sx, sy)) continue;
          std::vector<std::pair<int, int>> stack{{sx, sy}}, pix;
          seen[si] = 1;
          bool wide = false;
          while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            pix.push_back({x, y});
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (!ink(nx, ny)) continue;
                if (nx < x0 || nx > x1) {
                  wide = true;  // reaches past the comma's columns: part of a letter
                  continue;
                }
                const size_t ni = static_cast<size_t>(ny - r.MinY) * (x1 - x0 + 1) + (nx - x0);
                if (!seen[ni]) seen[ni] = 1, stack.push_back({nx, ny});
              }
          }
          int top = r.MaxY, bottom = r.MinY - 1, left = x1, right = x0;
          for (auto [x, y] : pix)
            top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
            right = std::max(right, x);
          const int h = bottom - top + 1, w = right - left + 1;
          if (wide || 2 * h > r.Dy()) continue;
          const double d = std::abs((left + right + 1) / 2.0 - mid);
          if (found && d >= nearest) continue;
          double topX = 0, bottomX = 0;
          int nt = 0, nb = 0;
          for (auto [x, y] : pix) {
            if (y == top) topX += x, ++nt;
            if (y == bottom) bottomX += x, ++nb;
          }
          found = true, nearest = d;
          stop = h <= 2 * w + 1 && bottomX / nb >= topX / nt - 0.25;
          // This font's full stop is a small cross on the baseline, read as a plus at times: a
          // plus stands across the middle of the letters, and is larger.
          if (c.Rune == U'+')
            stop = stop && w <= 2 * h + 1 && 2 * top > band.Top + band.Bottom &&
                   3 * std::max(w, h) <= band.Bottom - band.Top + 1;
        }
      }
      if (found && stop) c.Rune = U'.';
    }
  }
  TextFromChars(line);
}

void TextFromChars(Line& line) {
  std::u32string text;
  for (const auto& c : line.Chars) text.push_back(c.Rune);
  line.Text = core::FromRunes(text);
}

void FitWordEnds(Line& line, const std::vector<uint8_t>& ink, int x0, int bearing) {
  auto& ch = line.Chars;
  if (ch.empty() || ink.empty()) return;
  const int end = x0 + static_cast<int>(ink.size());
  auto inkAt = [&](int x) { return x >= x0 && x < end && ink[x - x0] != 0; };
  auto mid = [&](size_t i) { return (ch[i].X0 + ch[i].X1) / 2; };

  // The cut holds this line's ink alone: its outermost ink columns are the line's ends.
  auto first = std::find(ink.begin(), ink.end(), 1);
  if (first == ink.end()) return;
  const size_t last = ch.size() - 1;
  ch[0].X0 = x0 + static_cast<int>(first - ink.begin());
  ch[last].X1 = end - static_cast<int>(std::find(ink.rbegin(), ink.rend(), 1) - ink.rbegin());
  if (ch[0].X1 <= ch[0].X0) ch[0].X1 = ch[0].X0 + 1;
  if (ch[last].X0 >= ch[last].X1) ch[last].X0 = ch[last].X1 - 1;
  for (size_t i = 1; i < last; ++i) {
    if (ch[i].Rune != U' ' || ch[i - 1].Rune == U' ') continue;
    size_t j = i;
    while (j < last && ch[j].Rune == U' ') ++j;
    if (ch[j].Rune == U' ') break;
    // The widest blank run between the characters beside the space is the word gap: gaps
    // inside a word are narrower.
    int bestStart = 0, bestLen = 0, runStart = 0, runLen = 0;
    for (int x = static_cast<int>(std::ceil(mid(i - 1))), stop = static_cast<int>(std::floor(mid(j)));
         x <= stop; ++x) {
      if (inkAt(x)) {
        runLen = 0;
        continue;
      }
      if (runLen++ == 0) runStart = x;
      if (runLen > bestLen) bestStart = runStart, bestLen = runLen;
    }
    if (bestLen == 0) continue;
    const int keep = std::clamp((bestLen - 1) / 2, 0, bearing);
    bestStart += keep, bestLen -= 2 * keep;
    ch[i - 1].X1 = bestStart;
    ch[j].X0 = bestStart + bestLen;
    for (size_t k = i; k < j; ++k) ch[k].X0 = bestStart, ch[k].X1 = bestStart + bestLen;
    i = j;
  }
}

namespace {
bool BarLike(char32_t r) {
  return r == U'I' || r == U'l' || r == U'1' || r == U'|';
}

// The words of one or two bar-like characters standing alone, at least one not read as a bar.
std::vector<std::pair<size_t, size_t>> BarWords(const std::vector<Char>& ch) {
  const size_t n = ch.size();
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; i < n;) {
    if (ch[i].Rune == U' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && ch[j].Rune != U' ') ++j;
    if (j - i <= 2 &&
        std::all_of(ch.begin() + static_cast<std::ptrdiff_t>(i), ch.begin() + static_cast<std::ptrdiff_t>(j),
                    [](const Char& c) { return BarLike(c.Rune); }) &&
        std::any_of(ch.begin() + static_cast<std::ptrdiff_t>(i), ch.begin() + static_cast<std::ptrdiff_t>(j),
                    [](const Char& c) { return c.Rune != U'|'; }))
      words.push_back({i, j});
    i = j;
  }
  return words;
}

void MendBars(Line& line, const Image& img, const LineInk& lineInk,
              const std::vector<std::pair<size_t, size_t>>& words) {
  auto& ch = line.Chars;
  const Box& r = lineInk.Clip;
  const int threshold = lineInk.Contrast / 2;
  const Band band = OwnBand(img, r, lineInk.Bg, std::max(16, lineInk.Contrast / 10));
  // The lowest inked row in a character's columns, inside the line's own rows; -1 for none.
  auto bottom = [&](const Char& c) {
    const int x0 = std::max(r.MinX, static_cast<int>(std::ceil(c.X0))),
              x1 = std::min(r.MaxX, static_cast<int>(std::floor(c.X1)));
    for (int y = band.Bottom; y >= band.Top; --y) {
      const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
      for (int x = x0; x < x1; ++x)
        if (InkDistance(row + 4 * static_cast<size_t>(x), lineInk.Bg) > threshold) return y;
    }
    return -1;
  };
  // The baseline: where most letters and digits without a descender end.
  std::vector<int> feet;
  const std::u32string_view descending = U"gjpqy,;|()[]{}$@Q";
  for (const auto& c : ch) {
    if (c.Rune == U' ' || c.Rune >= 0x2E80 || descending.find(c.Rune) != std::u32string_view::npos) continue;
    if (const int b = bottom(c); b >= 0) feet.push_back(b);
  }
  if (feet.size() < 5) return;
  std::nth_element(feet.begin(), feet.begin() + static_cast<std::ptrdiff_t>(feet.size() / 2), feet.end());
  const int baseline = feet[feet.size() / 2];
  const int below = std::max(1, (band.Bottom - band.Top + 1) / 8);
  bool changed = false;
  for (auto [i, j] : words) {
    bool bar = true;
    for (size_t k = i; k < j && bar; ++k) bar = bottom(ch[k]) >= baseline + below;
    if (!bar) continue;
    for (size_t k = i; k < j; ++k) ch[k].Rune = U'|';
    changed = true;
  }
  if (!changed) return;
  TextFromChars(line);
}

}  // namespace

void MendBars(Line& line, const Image& img, const Box& box) {
  const auto words = BarWords(line.Chars);
  if (words.empty()) return;
  if (auto ink = MeasureInk(img, box)) MendBars(line, img, *ink, words);
}

void MendBars(Line& line, const Image& img, const LineInk& ink) {
  const auto words = BarWords(line.Chars);
  if (!words.empty()) MendBars(line, img, ink, words);
}

}  // namespace qs::ppocr
