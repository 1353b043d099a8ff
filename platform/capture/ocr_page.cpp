/*
 * Keeps one screenshot's recognition state in shot pixels: the area last detected, the boxes found
 * there, and each box's reading, with Lines always index-aligned to Boxes. Take records the point
 * and which shot sides are screen edges. Detect fills Boxes and carries readings over. Rows, RowAt
 * and Span group boxes into rows and find the pointer's. ReadRow reads boxes on demand, and
 * ReadLines and RowText turn them into text. Onto and Widened move complete readings onto another
 * shot by shifting coordinates, so a wider or larger shot need not read them again.
 */
#include "platform/capture/ocr_page.h"

#include <algorithm>
#include <cmath>

#include "platform/capture/superseded.h"
#include "ppocr/row_merge.h"

namespace qs::platform {

using core::Fail;

namespace {

// Boxes from two detections count as one when every side is within 2 pixels, e.g. {10,20,110,40}
// and {11,19,112,41}. This lets Detect keep a reading for a box that moved slightly.
bool SameBox(const ppocr::Box& a, const ppocr::Box& b) {
  return std::abs(a.MinX - b.MinX) <= 2 && std::abs(a.MinY - b.MinY) <= 2 && std::abs(a.MaxX - b.MaxX) <= 2 &&
         std::abs(a.MaxY - b.MaxY) <= 2;
}

}  // namespace

// Exact equality, unlike SameBox: areas compared here come from PixelsOf on the same shot.
bool SameArea(const PixelBox& a, const PixelBox& b) {
  return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1;
}

// sx and sy are pixels per DIP, and the new Frame converts the pixel crop back to DIP. For
// example, with a 2000-pixel shot over 1000 DIP (sx=2), a crop at X0=400 starts 200 DIP right of
// the old frame. The copy's rows are taken as packed, at 4 bytes a pixel.
Shot Within(const Shot& s, const Rect& r) {
  const PixelBox box = PixelsOf(s, r);
  // A rectangle covering the whole shot returns the shot itself, sharing its pixels without a
  // copy.
  if (SameArea(box, PixelBox{0, 0, s.Width, s.Height})) return s;
  const double sx = s.Width / s.Frame.W, sy = s.Height / s.Frame.H;
  Shot out = s;
  out.Width = box.X1 - box.X0, out.Height = box.Y1 - box.Y0, out.Stride = out.Width * 4;
  out.Pix = std::make_shared<const std::vector<uint8_t>>(CopyPixels(s.Img(), box, s.Fmt, false));
  out.Frame = {s.Frame.X + box.X0 / sx, s.Frame.Y + box.Y0 / sy, out.Width / sx, out.Height / sy};
  return out;
}

Shot PartAround(const Shot& s, double x, double y, double hw, double hh) {
  // The start of a span of 2*half centred on at, kept inside [lo, lo+size]. max makes an oversized
  // span start at lo. Example: frame 0..1920, at=1800, half=450 gives clamp(1350, 0, 1020) = 1020,
  // so the part runs 1020..1920.
  auto start = [](double at, double half, double lo, double size) {
    return std::clamp(at - half, lo, std::max(lo, lo + size - 2 * half));
  };
  return Within(s, {start(x, hw, s.Frame.X, s.Frame.W), start(y, hh, s.Frame.Y, s.Frame.H), 2 * hw, 2 * hh});
}

// A side is an edge when the shot's frame stops more than half a DIP short of what was asked
// there. For example, x=100 and hw=450 ask from -350; Frame.X=0 > -349.5, so EdgeLeft.
void OCRPage::Take(const Shot& shot, double x, double y, double hw, double hh) {
  S = shot, X = x, Y = y;
  EdgeLeft = S.Frame.X > x - hw + 0.5, EdgeTop = S.Frame.Y > y - hh + 0.5;
  EdgeRight = S.Frame.X + S.Frame.W < x + hw - 0.5, EdgeBottom = S.Frame.Y + S.Frame.H < y + hh - 0.5;
}

bool OCRPage::Whole() const {
  return SameArea(Area, PixelBox{0, 0, S.Width, S.Height});
}

// dx and dy place this shot's origin inside the new one, using this shot's scale. Only complete
// readings move; unread and partial boxes are dropped. Only the characters' X0 and X1 are shifted.
// The new page keeps its default Area, so its first Detect always runs and can match these boxes
// by SameBox.
std::shared_ptr<OCRPage> OCRPage::Onto(const Shot& shot, double hw, double hh) const {
  auto out = std::make_shared<OCRPage>();
  out->Take(shot, X, Y, hw, hh);
  const double sx = S.Width / S.Frame.W, sy = S.Height / S.Frame.H;
  const int dx = static_cast<int>(std::lround((S.Frame.X - shot.Frame.X) * sx));
  const int dy = static_cast<int>(std::lround((S.Frame.Y - shot.Frame.Y) * sy));
  for (size_t i = 0; i < Boxes.size(); ++i) {
    if (!Lines[i] || Lines[i]->Partial) continue;
    const ppocr::Box& b = Boxes[i];
    ppocr::Line l = Lines[i]->L;
    l.Bounds = {b.MinX + dx, b.MinY + dy, b.MaxX + dx, b.MaxY + dy};
    for (auto& c : l.Chars) c.X0 += dx, c.X1 += dx;
    out->Boxes.push_back(l.Bounds);
    out->Lines.emplace_back(Reading{std::move(l)});
  }
  return out;
}

// Needs a non-empty Wider. Each call takes the front shot and passes the rest on, so repeated
// calls step outward one shot at a time.
std::shared_ptr<OCRPage> OCRPage::Widened() const {
  const Taken& t = Wider.front();
  auto out = Onto(PartAround(t.S, X, Y, t.HalfW, t.HalfH), t.HalfW, t.HalfH);
  out->Wider.assign(Wider.begin() + 1, Wider.end());
  out->At = At;
  out->Larger = Larger;
  return out;
}

// Asking again for the area last detected costs nothing. Cancellation is checked only before
// starting. The area is copied into its own buffer, so the recogniser works at origin 0,0, and
// shift moves its boxes back into shot pixels.
core::Status OCRPage::Detect(TextRecognizer& e, const PixelBox& area, const core::Context& ctx) {
  if (SameArea(area, Area)) return {};
  if (ctx.Done()) return Fail(ErrSuperseded());
  const int w = area.X1 - area.X0, h = area.Y1 - area.Y0;
  std::vector<uint8_t> copy = CopyPixels(S.Img(), area, S.Fmt, false);
  const ppocr::Image img{copy.data(), copy.size(), w, h, w * 4, S.Fmt};
  std::vector<ppocr::Box> boxes;
  std::vector<std::optional<Reading>> lines;
  auto shift = [&](ppocr::Box b) {
    return ppocr::Box{b.MinX + area.X0, b.MinY + area.Y0, b.MaxX + area.X0, b.MaxY + area.Y0};
  };
  if (e.Staged()) {
    auto found = e.Detect(img);
    if (!found) return Fail(found.error());
    for (const auto& b : *found) boxes.push_back(shift(b));
    lines.resize(boxes.size());
    // When several old boxes match a new one, the last match wins.
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = 0; j < Boxes.size(); ++j)
        if (Lines[j] && SameBox(boxes[i], Boxes[j])) lines[i] = Lines[j];
    }
  } else {
    // Every line read at once: each stands as its own box.
    auto read = e.Recognize(img);
    if (!read) return Fail(read.error());
    for (auto& l : *read) {
      l.Bounds = shift(l.Bounds);
      for (auto& c : l.Chars) c.X0 += area.X0, c.X1 += area.X0;
      boxes.push_back(l.Bounds);
      lines.emplace_back(Reading{std::move(l)});
    }
  }
  // Old boxes not found again lose their readings.
  Area = area, Boxes = std::move(boxes), Lines = std::move(lines);
  return {};
}

// Boxes are sorted by vertical centre (MinY+MaxY avoids halving), stably, so equal centres keep
// detection order. A box joins the current row when its overlap with the row's span is at least
// half the shorter height. For example, with a span of 100..120, a box at 112..134 overlaps by 8
// (16 < 20) and starts a new row, while one at 108..130 overlaps by 12 and joins.
std::vector<std::vector<int>> OCRPage::Rows() const {
  std::vector<int> order(Boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return Boxes[a].MinY + Boxes[a].MaxY < Boxes[b].MinY + Boxes[b].MaxY;
  });
  std::vector<std::vector<int>> rows;
  std::vector<ppocr::Box> spans;
  for (int i : order) {
    const ppocr::Box& b = Boxes[i];
    if (!rows.empty()) {
      const ppocr::Box& r = spans.back();
      int overlap = std::min(r.MaxY, b.MaxY) - std::max(r.MinY, b.MinY);
      if (2 * overlap >= std::min(r.Dy(), b.Dy())) {
        rows.back().push_back(i);
        spans.back() = r.Union(b);
        continue;
      }
    }
    rows.push_back({i});
    spans.push_back(b);
  }
  return rows;
}

// The DIP point becomes shot pixels, and each box is widened by 4 DIP. Among boxes holding the
// point, the one whose vertical centre is nearest decides the row; ties keep the first found.
int OCRPage::RowAt(const std::vector<std::vector<int>>& rows, double x, double y) const {
  const double sx = S.Width / S.Frame.W, sy = S.Height / S.Frame.H;
  const double px = (x - S.Frame.X) * sx, py = (y - S.Frame.Y) * sy, slack = 4 * sy;
  int r0 = -1;
  double best = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int i : rows[r]) {
      const ppocr::Box& b = Boxes[i];
      if (py < b.MinY - slack || py > b.MaxY + slack || px < b.MinX - slack || px > b.MaxX + slack) continue;
      double d = std::abs((b.MinY + b.MaxY) / 2.0 - py);
      if (r0 < 0 || d < best) r0 = static_cast<int>(r), best = d;
    }
  }
  return r0;
}

ppocr::Box OCRPage::Span(const std::vector<int>& row) const {
  // Needs a non-empty row, which every row from Rows() is.
  ppocr::Box b = Boxes[row[0]];
  for (int i : row) b = b.Union(Boxes[i]);
  return b;
}

// The detector often loses the part of a word the edge cuts, and the box then starts or ends up
// to about its height from the edge (a line that merely starts near the edge is seldom closer).
bool OCRPage::CutAtSide(const std::vector<int>& row) const {
  const ppocr::Box b = Span(row);
  const int slack = std::max(kCutEdge, b.Dy());
  // A side that is the screen's edge, and that the area reaches, is never cut. For example, with
  // area X0=0 not at the screen edge, MinX=15 and Dy=20, 15 < 20 counts as cut.
  const bool left = !(EdgeLeft && Area.X0 == 0) && b.MinX - Area.X0 < slack;
  const bool right = !(EdgeRight && Area.X1 == S.Width) && Area.X1 - b.MaxX < slack;
  return left || right;
}

core::Status OCRPage::ReadRow(TextRecognizer& e, const std::vector<int>& row, int x0, int x1,
                              const core::Context& ctx, int atX, int forX) {
  for (int i : row) {
    const ppocr::Box& b = Boxes[i];
    const int reach = 3 * b.Dy();
    // Skipped: boxes already read, except partial ones when no partial read is asked (they are
    // read whole), and boxes more than three heights beyond [x0, x1).
    if ((Lines[i] && !(Lines[i]->Partial && atX < 0)) || b.MaxX < x0 - reach || b.MinX > x1 + reach) continue;
    if (ctx.Done()) return Fail(ErrSuperseded());
    // Without staging, Detect already read every line.
    if (!e.Staged()) continue;
    const bool at = atX >= 0 && atX >= b.MinX && atX < b.MaxX;
    const bool mine = forX >= 0 && forX >= b.MinX && forX < b.MaxX;
    // ReadAt takes precedence over ReadFor, and ReadFor over Read.
    auto l = at ? e.ReadAt(S.Img(), b, atX) : mine ? e.ReadFor(S.Img(), b) : e.Read(S.Img(), b);
    if (!l) return Fail(l.error());
    const bool part = at && (l->Bounds.MinX > b.MinX || l->Bounds.MaxX < b.MaxX);
    // A whole reading takes the detected box's bounds, so SameBox and Onto work on detector
    // coordinates.
    if (!part) l->Bounds = b;
    Lines[i] = Reading{std::move(*l), part};
  }
  return {};
}

// Unread boxes and readings without characters are left out before MergeRows.
std::vector<ppocr::Line> OCRPage::ReadLines(const std::vector<int>& rowBoxes) const {
  std::vector<ppocr::Line> out;
  for (int i : rowBoxes)
    if (Lines[i] && !Lines[i]->L.Chars.empty()) out.push_back(Lines[i]->L);
  return ppocr::MergeRows(std::move(out));
}

std::string OCRPage::RowText(const std::vector<int>& row) const {
  std::string text;
  for (const auto& l : ReadLines(row)) text += (text.empty() ? "" : " ") + l.Text;
  return text;
}

}  // namespace qs::platform
