#include <algorithm>
#include <string>
#include <string_view>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "platform/capture/ocr_capture.h"
#include "platform/capture/ocr_page.h"
#include "platform/text/word_picking.h"

// Reading outward from the pointer's row, line by line, until the sentence or the paragraph is
// whole, and on to a wider or larger shot while the text runs past the one read.

namespace qs::platform {

using core::Fail;

namespace {

// The runes of a text without its spaces, for comparing a row with a sentence that joined rows.
std::u32string Squashed(const std::string& s) {
  std::u32string out;
  for (char32_t r : core::ToRunes(s))
    if (!core::IsSpace(r)) out.push_back(r);
  return out;
}

bool EndsSentence(const std::u32string& row) {
  return !row.empty() && std::u32string_view(U".!?。！？…").find(row.back()) != std::u32string_view::npos;
}

constexpr int kSentenceRows = 12;  // rows read each way for a sentence at most
constexpr int kParagraphRows = 6;  // and for the paragraph around it
// DIP half heights of the band of a shot detected first for the context (the shot's full width,
// a few lines each way) and then of the region (the full width again).
constexpr double kBandHalfH = 96, kRegionHalfH = 200;
Rect Band(const Shot& s, double y) {
  return {s.Frame.X, y - kBandHalfH, s.Frame.W, 2 * kBandHalfH};
}
Rect Region(const Shot& s, double y) {
  return {s.Frame.X, y - kRegionHalfH, s.Frame.W, 2 * kRegionHalfH};
}

}  // namespace

OCRCapture::Around OCRCapture::readAround(OCRPage& p, TextRecognizer& e, double x, double y, Reach reach,
                                          const core::Context& ctx,
                                          std::chrono::steady_clock::time_point start) {
  const Shot& shot = p.S;
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  const double px = (x - shot.Frame.X) * sx;
  const auto rows = p.Rows();
  const int r0 = p.RowAt(rows, x, y);
  int x0 = static_cast<int>(px), x1 = static_cast<int>(px) + 1;
  if (r0 >= 0) {
    for (int i : rows[r0]) x0 = std::min(x0, p.Boxes[i].MinX), x1 = std::max(x1, p.Boxes[i].MaxX);
  }
  auto readRow = [&](int r) { return p.ReadRow(e, rows[r], x0, x1, ctx); };
  const Rect area{p.Area.X0 / sx + shot.Frame.X, p.Area.Y0 / sy + shot.Frame.Y, (p.Area.X1 - p.Area.X0) / sx,
                  (p.Area.Y1 - p.Area.Y0) / sy};
  auto pick = [&](int u, int d, std::vector<OCRLine>& lines) {
    std::vector<int> boxes;
    if (u >= 0)
      for (int r = u; r <= d; ++r) boxes.insert(boxes.end(), rows[r].begin(), rows[r].end());
    lines = MapLines(p.ReadLines(boxes), sx, sy, shot.Frame.X, shot.Frame.Y);
    return pickWordAt(lines, x, y, isWord_, area);
  };

  // A row a line's height or more inside the area detected has its neighbour in the area too:
  // nothing stands there, so the text does not go on past the edge.
  auto span = [&](int r) { return p.Span(rows[r]); };
  const bool screenTop = p.EdgeTop && p.Area.Y0 == 0, screenBottom = p.EdgeBottom && p.Area.Y1 == shot.Height;
  auto nearTop = [&](int r) { return !screenTop && span(r).MinY - p.Area.Y0 < 3 * span(r).Dy() / 2; };
  auto nearBottom = [&](int r) { return !screenBottom && p.Area.Y1 - span(r).MaxY < 3 * span(r).Dy() / 2; };
  Around out{Fail(ErrNoWord())};
  auto cutAtSide = [&](int r) { return p.CutAtSide(rows[r]); };
  if (r0 >= 0) out.RowCut = cutAtSide(r0);
  if (r0 >= 0) {
    const int mine = std::max(0, static_cast<int>(px)), at = reach == Reach::Row ? mine : -1;
    if (auto st = p.ReadRow(e, rows[r0], x0, x1, ctx, at, mine); !st) return {Fail(st.error())};
  }
  int u = r0, d = r0;
  std::vector<OCRLine> lines;
  auto picked = pick(u, d, lines);
  const int last = static_cast<int>(rows.size()) - 1;
  // Rows are read outward while the sentence, then the paragraph, runs on past the rows read:
  // it starts with the top row's start or ends with the bottom row's end.
  while (picked && reach != Reach::Row) {
    const bool sentence = !picked->C.Sentence.empty() && u > r0 - kSentenceRows && d < r0 + kSentenceRows;
    if (!sentence && reach == Reach::Sentence) break;
    const std::u32string text = Squashed(sentence ? picked->C.Sentence : picked->C.Paragraph);
    if (!sentence && (r0 - u >= kParagraphRows && d - r0 >= kParagraphRows)) break;
    const std::u32string top = Squashed(p.RowText(rows[u])), bottom = Squashed(p.RowText(rows[d]));
    const size_t kt = std::min<size_t>(top.size(), 8), kb = std::min<size_t>(bottom.size(), 8);
    bool up = kt > 0 && text.compare(0, kt, top, 0, kt) == 0;
    bool down = kb > 0 && text.size() >= kb &&
                text.compare(text.size() - kb, kb, bottom, bottom.size() - kb, kb) == 0;
    if (sentence && EndsSentence(bottom)) down = false;
    if (!sentence) up = up && r0 - u < kParagraphRows, down = down && d - r0 < kParagraphRows;
    if ((up && u == 0 && nearTop(u)) || (down && d == last && nearBottom(d)))
      out.WantsMore = out.Vertically = true;
    up = up && u > 0, down = down && d < last;
    if (!up && !down) {
      if (!sentence || reach == Reach::Sentence) break;
      // The sentence is whole; the paragraph decides from here on.
      const std::u32string para = Squashed(picked->C.Paragraph);
      bool pu = u > 0 && r0 - u < kParagraphRows && para.compare(0, kt, top, 0, kt) == 0;
      bool pd = d < last && d - r0 < kParagraphRows && para.size() >= kb &&
                para.compare(para.size() - kb, kb, bottom, bottom.size() - kb, kb) == 0;
      if ((u == 0 && nearTop(u) && para.compare(0, kt, top, 0, kt) == 0) ||
          (d == last && nearBottom(d) && para.size() >= kb &&
           para.compare(para.size() - kb, kb, bottom, bottom.size() - kb, kb) == 0))
        out.WantsMore = out.Vertically = true;
      if (!pu && !pd) break;
      up = pu, down = pd;
    }
    if (up) {
      if (auto st = readRow(--u); !st) return {Fail(st.error())};
    }
    if (down) {
      if (auto st = readRow(++d); !st) return {Fail(st.error())};
    }
    picked = pick(u, d, lines);
  }
  // A row read that was cut at a side.
  if (picked && reach != Reach::Row) {
    for (int r = u; r <= d; ++r)
      if (cutAtSide(r)) out.WantsMore = out.Sideways = true;
  }
  if (picked && reach == Reach::Context) {
    // The rows beside the text, for the lines before and after the word's: a row read already
    // outside the paragraph is one.
    const std::u32string para = Squashed(picked->C.Paragraph);
    auto inside = [&](int r) { return para.find(Squashed(p.RowText(rows[r]))) != std::u32string::npos; };
    bool more = false;
    if (u > 0 && inside(u)) {
      if (auto st = readRow(--u); !st) return {Fail(st.error())};
      more = true;
    }
    if (d < last && inside(d)) {
      if (auto st = readRow(++d); !st) return {Fail(st.error())};
      more = true;
    }
    if (more) picked = pick(u, d, lines);
  }
  Capture c;
  std::optional<core::Error> err;
  if (picked) {
    c = picked->C;
    c.Clipped = out.WantsMore || paragraphClipped(lines, picked->Line, c.Paragraph, area);
    out.ClippedVertically = paragraphClipped(lines, picked->Line, c.Paragraph, area, false);
    out.C = c;
  } else {
    err = picked.error();
    out.C = Fail(*err);
  }
  // The diagnostics show every line read on the page, not only those the pick looked at.
  std::vector<int> all(p.Boxes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  report(p, x, y, MapLines(p.ReadLines(all), sx, sy, shot.Frame.X, shot.Frame.Y), c, err, start);
  return out;
}

Result<Capture> OCRCapture::readWide(std::shared_ptr<OCRPage>& page, TextRecognizer& e, double x, double y,
                                     Reach reach, bool regrab, const core::Context& ctx,
                                     std::chrono::steady_clock::time_point start) {
  std::unique_lock lock(page->Mu);
  auto widen = [&](bool larger) {
    auto wider = page->Widened();
    wider->Larger = larger;
    lock.unlock();
    replacePage(page, wider);
    page = wider;
    lock = std::unique_lock(page->Mu);
  };
  // A row the lookup's strip cut at its side mostly runs past its shot too: the wider one taken
  // with it is read from the start.
  if (!page->Wider.empty() && page->RowCut) widen(page->Larger);
  // The band around the pointer first; the region, then the whole shot, when the text runs on
  // above or below it; a wider shot when it runs past the shot's side, a larger one when it runs
  // past its top or bottom (the band is as wide as the shot). The pointer's row cut at the band's
  // side is read from a wider shot at hand before anything is read here: none of it would stay.
  for (;;) {
    const PixelBox region = PixelsOf(page->S, Region(page->S, y)), band = PixelsOf(page->S, Band(page->S, y));
    if (!page->Whole() && !SameArea(page->Area, region) && !SameArea(page->Area, band)) {
      if (auto st = page->Detect(e, band, ctx); !st) return Fail(st.error());
    }
    if (page->Wider.empty()) break;
    const auto rows = page->Rows();
    const int r = page->RowAt(rows, x, y);
    if (r < 0 || !page->CutAtSide(rows[r])) break;
    widen(page->Larger);
  }
  const PixelBox whole{0, 0, page->S.Width, page->S.Height};
  const PixelBox region = PixelsOf(page->S, Region(page->S, y));
  const PixelBox band = PixelsOf(page->S, Band(page->S, y));
  auto around = readAround(*page, e, x, y, reach, ctx, start);
  // A paragraph the area cuts short is read further for a triple tap only (regrab); a lookup's
  // context goes past the band only for text running on at its edge. One cut at a side only is
  // read no further above or below.
  const bool clippedCounts = reach == Reach::Context && (regrab || page->Larger);
  auto more = [&] { return around.C && (around.WantsMore || (clippedCounts && around.C->Clipped)); };
  auto vertically = [&] {
    return around.C && (around.Vertically || (clippedCounts && around.ClippedVertically));
  };
  if (more() && vertically() && SameArea(page->Area, band) && !SameArea(region, whole)) {
    if (auto st = page->Detect(e, region, ctx); !st) return Fail(st.error());
    around = readAround(*page, e, x, y, reach, ctx, start);
  }
  if (!around.C) return Fail(around.C.error());
  if (!more()) return std::move(*around.C);
  Capture first = *around.C;
  auto superseded = [](const core::Error& err) { return err.Is(core::ErrorKind::Canceled); };
  if (!page->Whole() && vertically()) {
    if (auto st = page->Detect(e, whole, ctx); !st) {
      if (superseded(st.error())) return Fail(st.error());
      return first;
    }
    around = readAround(*page, e, x, y, reach, ctx, start);
    if (!around.C) return superseded(around.C.error()) ? Fail(around.C.error()) : Result<Capture>(first);
    first = *around.C;
    if (!more()) return first;
  }
  // The text goes on past the shot. A wider one taken with it serves lines cut at a side; a
  // larger one is taken only when regrab, for text running on above or below a shot not as tall.
  const bool taller = regrab && vertically() && page->S.Frame.H < 2 * kTallHalfH;
  const bool kept = !page->Wider.empty() && around.Sideways && !taller;
  if (!kept && !taller) return first;
  if (kept) {
    widen(page->Larger || regrab);
  } else {
    auto shot = shots_->Grab(x, y, kWidestHalfW, kTallHalfH);
    if (!shot) return first;
    auto bigger = page->Onto(PartAround(*shot, x, y, kWideHalfW, kTallHalfH), kWideHalfW, kTallHalfH);
    bigger->Wider = {{*shot, kWidestHalfW, kTallHalfH}};
    bigger->At = clock_.Now();
    bigger->Larger = true;
    lock.unlock();
    replacePage(page, bigger);
    page = bigger;
  }
  if (lock.owns_lock()) lock.unlock();
  // Detected as the first one was: its band first, the whole of it only when the text needs it.
  auto read = readWide(page, e, x, y, reach, kept && regrab, ctx, start);
  if (read) return read;
  if (superseded(read.error())) return Fail(read.error());
  return first;
}

}  // namespace qs::platform
