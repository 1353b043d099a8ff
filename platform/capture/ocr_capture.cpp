#include "platform/capture/ocr_capture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/base/heap.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/text/tokens.h"
#include "platform/text/whole_words.h"
#include "platform/text/word_picking.h"
#include "ppocr/engine.h"
#include "ppocr/row_merge.h"

namespace qs::platform {

using core::Fail;

ppocr::Line WithSentenceSpaces(const ppocr::Line& l) {
  std::u32string text = core::ToRunes(l.Text);
  if (text.size() != l.Chars.size()) return l;
  std::vector<int> at = MissingSentenceSpaces(text);
  if (at.empty()) return l;
  ppocr::Line out = l;
  // From the back, so the earlier positions stay put; the space takes no width.
  for (auto it = at.rbegin(); it != at.rend(); ++it) {
    text.insert(text.begin() + *it, U' ');
    double x = out.Chars[*it - 1].X1;
    out.Chars.insert(out.Chars.begin() + *it, ppocr::Char{U' ', x, x});
  }
  out.Text = core::FromRunes(text);
  return out;
}

std::vector<OCRLine> MapLines(const std::vector<ppocr::Line>& lines, double sx, double sy, double ox,
                              double oy) {
  auto map = [&](double x0, double y0, double x1, double y1) {
    return Rect{x0 / sx + ox, y0 / sy + oy, (x1 - x0) / sx, (y1 - y0) / sy};
  };
  std::vector<OCRLine> out;
  out.reserve(lines.size());
  for (const auto& read : lines) {
    const ppocr::Line l = WithSentenceSpaces(read);
    OCRLine o;
    o.Text = l.Text;
    const auto& b = l.Bounds;
    o.R = map(b.MinX, b.MinY, b.MaxX, b.MaxY);
    for (const auto& c : l.Chars) o.Runes.push_back(map(c.X0, b.MinY, c.X1, b.MaxY));
    for (const auto& t : core::Tokens(core::ToRunes(l.Text))) {
      if (t.End > static_cast<int>(l.Chars.size()) || t.End <= t.Start) continue;
      o.Words.push_back(
          {core::FromRunes(t.Text), map(l.Chars[t.Start].X0, b.MinY, l.Chars[t.End - 1].X1, b.MaxY)});
    }
    out.push_back(std::move(o));
  }
  return out;
}

OCRCapture::OCRCapture(EngineLoader loader, std::shared_ptr<ShotSource> shots, const core::Clock& clock)
    : loader_(std::move(loader)), shots_(std::move(shots)), clock_(clock) {}

Result<std::shared_ptr<TextRecognizer>> OCRCapture::Engine() {
  // One attempt per process: a failed load is reported on every use, never retried.
  std::call_once(loadOnce_, [&] {
    auto e = loader_();
    if (e)
      engine_ = *e;
    else
      loadErr_ = e.error();
  });
  if (loadErr_) return Fail(*loadErr_);
  return engine_;
}

Result<RegionRead> OCRCapture::recognizeIn(const Shot& shot, const Rect& region) {
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  const PixelBox box = region.Empty() ? PixelBox{0, 0, shot.Width, shot.Height} : PixelsOf(shot, region);
  ppocr::Image img = shot.Img();
  std::vector<uint8_t> crop;
  if (box.X0 != 0 || box.Y0 != 0 || box.X1 != shot.Width || box.Y1 != shot.Height) {
    const int w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    crop = CopyPixels(img, box, shot.Fmt, false);
    img = {crop.data(), crop.size(), w, h, w * 4, shot.Fmt};
  }
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  auto lines = (*engine)->Recognize(img);
  if (!lines) return Fail(lines.error());
  const double ox = box.X0 / sx + shot.Frame.X, oy = box.Y0 / sy + shot.Frame.Y;
  return RegionRead{MapLines(*lines, sx, sy, ox, oy), Rect{ox, oy, img.Width / sx, img.Height / sy}};
}

namespace {

thread_local const std::function<bool()>* tStop = nullptr;

}  // namespace

bool StopAsked() {
  return tStop != nullptr && (*tStop)();
}

namespace {

core::Error ErrSuperseded() {
  return core::Error(kErrSupersededText);
}

bool SameBox(const ppocr::Box& a, const ppocr::Box& b) {
  return std::abs(a.MinX - b.MinX) <= 2 && std::abs(a.MinY - b.MinY) <= 2 && std::abs(a.MaxX - b.MaxX) <= 2 &&
         std::abs(a.MaxY - b.MaxY) <= 2;
}

bool SameArea(const PixelBox& a, const PixelBox& b) {
  return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1;
}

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
constexpr double kSamePoint = 3;   // DIP
constexpr int kCutEdge = 2;        // shot pixels between a cut box and the edge that cut it
constexpr auto kPageReuse = std::chrono::seconds(2);
// DIP half sizes of the shots around the pointer: a lookup reads 900x400 of one as wide as a
// full-HD screen, 1260 wide first for lines that run past its part; a multi-tap's larger shot is
// twice as tall.
constexpr double kReadHalfW = 450, kReadHalfH = 200, kWideHalfW = 630, kWidestHalfW = 960, kTallHalfH = 400;
// DIP half sizes of the strip a lookup detects first, 720x96 around the pointer.
constexpr double kStripHalfW = 360, kStripHalfH = 48;
// DIP half heights of the band of a shot detected first for the context (the shot's full width,
// a few lines each way) and then of the region (the full width again).
constexpr double kBandHalfH = 96, kRegionHalfH = 200;
Rect Band(const Shot& s, double y) {
  return {s.Frame.X, y - kBandHalfH, s.Frame.W, 2 * kBandHalfH};
}
Rect Region(const Shot& s, double y) {
  return {s.Frame.X, y - kRegionHalfH, s.Frame.W, 2 * kRegionHalfH};
}

// The part of a shot within a DIP rectangle, in the shot's own format.
Shot Within(const Shot& s, const Rect& r) {
  const PixelBox box = PixelsOf(s, r);
  if (SameArea(box, PixelBox{0, 0, s.Width, s.Height})) return s;
  const double sx = s.Width / s.Frame.W, sy = s.Height / s.Frame.H;
  Shot out = s;
  out.Width = box.X1 - box.X0, out.Height = box.Y1 - box.Y0, out.Stride = out.Width * 4;
  out.Pix = std::make_shared<const std::vector<uint8_t>>(CopyPixels(s.Img(), box, s.Fmt, false));
  out.Frame = {s.Frame.X + box.X0 / sx, s.Frame.Y + box.Y0 / sy, out.Width / sx, out.Height / sy};
  return out;
}

// The part of a shot of DIP half sizes around a point, moved inside the shot where it would reach
// past a side: a shot moved onto the screen at its edge holds the screen's side of the point.
Shot PartAround(const Shot& s, double x, double y, double hw, double hh) {
  auto start = [](double at, double half, double lo, double size) {
    return std::clamp(at - half, lo, std::max(lo, lo + size - 2 * half));
  };
  return Within(s, {start(x, hw, s.Frame.X, s.Frame.W), start(y, hh, s.Frame.Y, s.Frame.H), 2 * hw, 2 * hh});
}

}  // namespace

StopWhen::StopWhen(std::function<bool()> stop) : stop_(std::move(stop)), prev_(tStop) {
  tStop = &stop_;
}

StopWhen::~StopWhen() {
  tStop = prev_;
}

namespace {

thread_local bool tScreenClear = false;

}  // namespace

ScreenClear::ScreenClear() : prev_(tScreenClear) {
  tScreenClear = true;
}

ScreenClear::~ScreenClear() {
  tScreenClear = prev_;
}

Result<std::vector<ppocr::Box>> TextRecognizer::Detect(const ppocr::Image&) {
  return Fail("这个识别器不能分步识别");
}

Result<ppocr::Line> TextRecognizer::Read(const ppocr::Image&, const ppocr::Box&) {
  return Fail("这个识别器不能分步识别");
}

Result<ppocr::Line> TextRecognizer::ReadAt(const ppocr::Image& img, const ppocr::Box& box, int) {
  return Read(img, box);
}

// One screenshot's recognition as far as it went: the area detected, its boxes and the lines
// read so far, in shot pixels.
struct OCRCapture::Page {
  std::mutex Mu;
  Shot S;
  PixelBox Area;  // detected; empty before the first detection
  // A box's line as far as it was read.
  struct Reading {
    ppocr::Line L;
    // Only the part around the pointer: enough for a single tap's word, read whole when a later
    // step needs the line.
    bool Partial = false;
  };
  std::vector<ppocr::Box> Boxes;
  std::vector<std::optional<Reading>> Lines;
  double X = 0, Y = 0;
  core::Clock::TimePoint At;
  // Sides of the shot that are the screen's edges (it was asked for beyond them): no text goes
  // on past those.
  bool EdgeLeft = false, EdgeTop = false, EdgeRight = false, EdgeBottom = false;
  bool Larger = false;  // the larger shot a multi-tap took when the text ran past the first
  // A part of a shot: the DIP half sizes around the point, cut only when a line needs it.
  struct Taken {
    Shot S;
    double HalfW = 0, HalfH = 0;
  };
  // Parts of the shot taken with this one, each reaching further at the sides, for lines that
  // run past it: a lookup's at the tap (taken later, they could show our own popup over the text).
  std::vector<Taken> Wider;
  bool RowCut = false;  // the strip read first cut the pointer's row at a side

  void Take(const Shot& shot, double x, double y, double hw, double hh) {
    S = shot, X = x, Y = y;
    EdgeLeft = S.Frame.X > x - hw + 0.5, EdgeTop = S.Frame.Y > y - hh + 0.5;
    EdgeRight = S.Frame.X + S.Frame.W < x + hw - 0.5, EdgeBottom = S.Frame.Y + S.Frame.H < y + hh - 0.5;
  }

  bool Whole() const { return SameArea(Area, PixelBox{0, 0, S.Width, S.Height}); }

  // A page on another shot around the same point, with the lines read whole here that its
  // detection may find again.
  std::shared_ptr<Page> Onto(const Shot& shot, double hw, double hh) const {
    auto out = std::make_shared<Page>();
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

  // A page on the next wider shot, going on from the lines read here.
  std::shared_ptr<Page> Widened() const {
    const Taken& t = Wider.front();
    auto out = Onto(PartAround(t.S, X, Y, t.HalfW, t.HalfH), t.HalfW, t.HalfH);
    out->Wider.assign(Wider.begin() + 1, Wider.end());
    out->At = At;
    out->Larger = Larger;
    return out;
  }

  // Detects an area of the shot; lines already read for a box found again are kept.
  // A capture told to stop starts no detection: one runs to its end.
  core::Status Detect(TextRecognizer& e, const PixelBox& area, const std::function<bool()>& stop) {
    if (SameArea(area, Area)) return {};
    if (stop()) return Fail(ErrSuperseded());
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
    Area = area, Boxes = std::move(boxes), Lines = std::move(lines);
    return {};
  }

  // The boxes grouped into rows, top to bottom.
  std::vector<std::vector<int>> Rows() const {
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

  // The row under the DIP point: the one whose boxes hold its height, the nearest centre first;
  // -1 when there is none.
  int RowAt(const std::vector<std::vector<int>>& rows, double x, double y) const {
    const double sx = S.Width / S.Frame.W, sy = S.Height / S.Frame.H;
    const double px = (x - S.Frame.X) * sx, py = (y - S.Frame.Y) * sy, slack = 4 * sy;
    int r0 = -1;
    double best = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int i : rows[r]) {
        const ppocr::Box& b = Boxes[i];
        if (py < b.MinY - slack || py > b.MaxY + slack || px < b.MinX - slack || px > b.MaxX + slack)
          continue;
        double d = std::abs((b.MinY + b.MaxY) / 2.0 - py);
        if (r0 < 0 || d < best) r0 = static_cast<int>(r), best = d;
      }
    }
    return r0;
  }

  ppocr::Box Span(const std::vector<int>& row) const {
    ppocr::Box b = Boxes[row[0]];
    for (int i : row) b = b.Union(Boxes[i]);
    return b;
  }

  // A row that reaches the left or right edge of the area runs on past it: its box was cut there.
  // The detector often loses the part of a word the edge cuts, and the box then starts or ends up
  // to about its height from the edge (a line that merely starts near the edge is seldom closer).
  bool CutAtSide(const std::vector<int>& row) const {
    const ppocr::Box b = Span(row);
    const int slack = std::max(kCutEdge, b.Dy());
    const bool left = !(EdgeLeft && Area.X0 == 0) && b.MinX - Area.X0 < slack;
    const bool right = !(EdgeRight && Area.X1 == S.Width) && Area.X1 - b.MaxX < slack;
    return left || right;
  }

  // Reads the boxes of a row that stand within reach of the columns [x0, x1). With atX (not -1),
  // the box holding that column may be read only in part around it (a single tap's word first);
  // the box holding forX (not -1) is read whole as the one the capture is for.
  core::Status ReadRow(TextRecognizer& e, const std::vector<int>& row, int x0, int x1,
                       const std::function<bool()>& stop, int atX = -1, int forX = -1) {
    for (int i : row) {
      const ppocr::Box& b = Boxes[i];
      const int reach = 3 * b.Dy();
      if ((Lines[i] && !(Lines[i]->Partial && atX < 0)) || b.MaxX < x0 - reach || b.MinX > x1 + reach)
        continue;
      if (stop()) return Fail(ErrSuperseded());
      if (!e.Staged()) continue;
      const bool at = atX >= 0 && atX >= b.MinX && atX < b.MaxX;
      const bool mine = forX >= 0 && forX >= b.MinX && forX < b.MaxX;
      auto l = at ? e.ReadAt(S.Img(), b, atX) : mine ? e.ReadFor(S.Img(), b) : e.Read(S.Img(), b);
      if (!l) return Fail(l.error());
      const bool part = at && (l->Bounds.MinX > b.MinX || l->Bounds.MaxX < b.MaxX);
      if (!part) l->Bounds = b;
      Lines[i] = Reading{std::move(*l), part};
    }
    return {};
  }

  std::vector<ppocr::Line> ReadLines(const std::vector<int>& rowBoxes) const {
    std::vector<ppocr::Line> out;
    for (int i : rowBoxes)
      if (Lines[i] && !Lines[i]->L.Chars.empty()) out.push_back(Lines[i]->L);
    return ppocr::MergeRows(std::move(out));
  }

  std::string RowText(const std::vector<int>& row) const {
    std::string text;
    for (const auto& l : ReadLines(row)) text += (text.empty() ? "" : " ") + l.Text;
    return text;
  }
};

std::shared_ptr<OCRCapture::Page> OCRCapture::reusablePage(double x, double y) {
  std::lock_guard lock(pageMu_);
  if (!page_ || std::abs(page_->X - x) > kSamePoint || std::abs(page_->Y - y) > kSamePoint ||
      clock_.Now() - page_->At > kPageReuse)
    return nullptr;
  return page_;
}

void OCRCapture::ReleaseAll() {
  if (auto engine = Engine()) (*engine)->ReleaseAll();
  // The model's weights and the reading's blobs lay between blocks that stay.
  core::GiveHeapBack();
}

void OCRCapture::ForgetPage() {
  std::lock_guard lock(pageMu_);
  page_.reset();
}

void OCRCapture::replacePage(const std::shared_ptr<Page>& old, std::shared_ptr<Page> now) {
  std::lock_guard lock(pageMu_);
  if (page_ == old) page_ = std::move(now);
}

void OCRCapture::report(const Page& p, double x, double y, const std::vector<OCRLine>& lines,
                        const Capture& c, const std::optional<core::Error>& err,
                        std::chrono::steady_clock::time_point start) {
  if (auto hook = hook_.load()) {
    (*hook)(OCRDebug{p.S.rgba(), p.S.Frame, x, y, lines, c, err, std::chrono::steady_clock::now() - start});
  }
  last_.store(std::make_shared<const Recognition>(Recognition{p.S, x, y, lines, c, err, clock_.Now()}));
}

OCRCapture::Around OCRCapture::readAround(Page& p, TextRecognizer& e, double x, double y, Reach reach,
                                          const std::function<bool()>& stop,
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
  auto readRow = [&](int r) { return p.ReadRow(e, rows[r], x0, x1, stop); };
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
    if (auto st = p.ReadRow(e, rows[r0], x0, x1, stop, at, mine); !st) return {Fail(st.error())};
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

Result<Capture> OCRCapture::readWide(std::shared_ptr<Page>& page, TextRecognizer& e, double x, double y,
                                     Reach reach, bool regrab, const std::function<bool()>& stop,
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
      if (auto st = page->Detect(e, band, stop); !st) return Fail(st.error());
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
  auto around = readAround(*page, e, x, y, reach, stop, start);
  // A paragraph the area cuts short is read further for a triple tap only (regrab); a lookup's
  // context goes past the band only for text running on at its edge. One cut at a side only is
  // read no further above or below.
  const bool clippedCounts = reach == Reach::Context && (regrab || page->Larger);
  auto more = [&] { return around.C && (around.WantsMore || (clippedCounts && around.C->Clipped)); };
  auto vertically = [&] {
    return around.C && (around.Vertically || (clippedCounts && around.ClippedVertically));
  };
  if (more() && vertically() && SameArea(page->Area, band) && !SameArea(region, whole)) {
    if (auto st = page->Detect(e, region, stop); !st) return Fail(st.error());
    around = readAround(*page, e, x, y, reach, stop, start);
  }
  if (!around.C) return Fail(around.C.error());
  if (!more()) return std::move(*around.C);
  Capture first = *around.C;
  auto superseded = [](const core::Error& err) { return err.Message() == kErrSupersededText; };
  if (!page->Whole() && vertically()) {
    if (auto st = page->Detect(e, whole, stop); !st) {
      if (superseded(st.error())) return Fail(st.error());
      return first;
    }
    around = readAround(*page, e, x, y, reach, stop, start);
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
  auto read = readWide(page, e, x, y, reach, kept && regrab, stop, start);
  if (read) return read;
  if (superseded(read.error())) return Fail(read.error());
  return first;
}

Result<OCRCaptureResult> OCRCapture::RecognizeAt(bool wide, double x, double y) {
  auto start = std::chrono::steady_clock::now();
  const uint64_t gen = ++generation_;
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  std::shared_ptr<TextRecognizer> e = *engine;
  auto stopped = [] { return StopAsked(); };
  struct Released {
    TextRecognizer& e;
    ~Released() { e.Release(); }
  } released{*e};

  // A single tap reads the screen afresh; the later taps of a multi-tap go on from its page.
  std::shared_ptr<Page> page = wide ? reusablePage(x, y) : nullptr;
  auto fresh = [&]() -> core::Status {
    auto shot = shots_->Grab(x, y, kWidestHalfW, kTallHalfH);
    if (!shot) return Fail(shot.error());
    page = std::make_shared<Page>();
    page->Take(PartAround(*shot, x, y, kWideHalfW, kTallHalfH), x, y, kWideHalfW, kTallHalfH);
    page->Wider = {{*shot, kWidestHalfW, kTallHalfH}};
    page->At = clock_.Now();
    std::lock_guard lock(pageMu_);
    page_ = page;
    return {};
  };
  // The refinement stops once a newer capture began or its own thread is told to.
  auto newer = [this, gen] { return generation_.load() != gen || StopAsked(); };
  if (!wide) {
    // The shot is taken wider at the sides than the lookup reads, now while nothing of ours is on
    // the screen: the context reads on from it where a line runs past the lookup's shot, from a
    // part of it first, which costs less to detect.
    auto shot = shots_->Grab(x, y, kWidestHalfW, kReadHalfH);
    if (!shot) return Fail(shot.error());
    page = std::make_shared<Page>();
    page->Take(PartAround(*shot, x, y, kReadHalfW, kReadHalfH), x, y, kReadHalfW, kReadHalfH);
    page->Wider = {{*shot, kWideHalfW, kReadHalfH}, {*shot, kWidestHalfW, kReadHalfH}};
    page->At = clock_.Now();
    {
      std::lock_guard pl(pageMu_);
      page_ = page;
    }
    std::unique_lock lock(page->Mu);
    if (page->Area.X1 == 0) {
      if (auto st = page->Detect(
              *e, PixelsOf(page->S, {x - kStripHalfW, y - kStripHalfH, 2 * kStripHalfW, 2 * kStripHalfH}),
              stopped);
          !st)
        return Fail(st.error());
    }
    auto first = readAround(*page, *e, x, y, Reach::Row, stopped, start);
    if (!first.C) return Fail(first.C.error());
    Capture firstC = *first.C;
    page->RowCut = first.RowCut;
    lock.unlock();
    // The lines around the word's row read on the shot taken for it: the first pick's row is read
    // again only when the larger detection cut it otherwise. The sentence alone is read on by
    // itself too, for the explanation that waits for it; the whole context goes on from its rows.
    // One reader for both, so the context goes on from the page the sentence widened to.
    auto reach = std::make_shared<std::function<Refined(Reach)>>(
        [this, page, e, firstC, x, y, newer](Reach r) mutable -> Refined {
          auto t0 = std::chrono::steady_clock::now();
          Released released{*e};
          auto around = readWide(page, *e, x, y, r, false, newer, t0);
          if (!around) return {firstC, around.error()};
          if (around->Token == firstC.Token) return {*around, std::nullopt};
          return {firstC, std::nullopt};
        });
    Refine refine = [reach] { return (*reach)(Reach::Context); };
    Refine sentence = [reach] { return (*reach)(Reach::Sentence); };
    return OCRCaptureResult{std::move(firstC), std::move(refine), std::move(sentence)};
  }
  if (!page) {
    if (auto st = fresh(); !st) return Fail(st.error());
  }
  // The sentence first, the paragraph as its refinement: a double tap needs no more, a third
  // tap goes on from the lines read.
  auto sentence = readWide(page, *e, x, y, Reach::Sentence, true, stopped, start);
  if (!sentence) return Fail(sentence.error());
  Capture firstC = *sentence;
  Refine refine = [this, page, e, firstC, x, y, newer]() mutable -> Refined {
    auto t0 = std::chrono::steady_clock::now();
    Released released{*e};
    // A new shot only while nothing of ours is on the screen: a refinement run once the popup
    // shows reads the shots taken before it, or the popup's own text would come out.
    auto para = readWide(page, *e, x, y, Reach::Context, tScreenClear, newer, t0);
    if (!para) return {firstC, para.error()};
    return {*para, std::nullopt};
  };
  return OCRCaptureResult{std::move(firstC), std::move(refine)};
}

Result<Capture> OCRCapture::CaptureOCR(double x, double y) {
  auto r = RecognizeAt(false, x, y);
  if (!r) return Fail(r.error());
  return r->C;
}

std::optional<OCRDebug> OCRCapture::LastOCR(std::chrono::nanoseconds maxAge) const {
  auto rec = last_.load();
  if (!rec || clock_.Now() - rec->At > maxAge) return std::nullopt;
  return OCRDebug{rec->Image.rgba(), rec->Image.Frame, rec->X, rec->Y, rec->Lines, rec->Picked, rec->Err, {}};
}

void OCRCapture::SetWordCheck(WordCheck isWord) {
  isWord_ = std::move(isWord);
}

void OCRCapture::SetOCRDebug(OCRDebugHook hook) {
  hook_.store(hook ? std::make_shared<const OCRDebugHook>(std::move(hook)) : nullptr);
}

core::Status OCRCapture::WarmUpOCR() {
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  std::vector<uint8_t> blank(64 * 32 * 4, 0);
  auto r = (*engine)->Recognize({blank.data(), blank.size(), 64, 32, 64 * 4, ppocr::Format::RGBA});
  if (!r) return Fail(r.error());
  return {};
}

Result<std::vector<OCRLine>> OCRCapture::RecognizeImage(const ppocr::Image& img) {
  // A tight RGBA copy with its origin at (0, 0).
  std::vector<uint8_t> copy = CopyPixels(img, {0, 0, img.Width, img.Height}, ppocr::Format::RGBA, false);
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  auto lines = (*engine)->Recognize(
      {copy.data(), copy.size(), img.Width, img.Height, img.Width * 4, ppocr::Format::RGBA});
  if (!lines) return Fail(lines.error());
  return MapLines(*lines, 1, 1, 0, 0);
}

std::string OCRLibraryDir(const std::string& resources) {
  namespace fs = std::filesystem;
  for (const char* sub : {"linux-amd64", "linux"}) {
    if (fs::is_directory(fs::path(resources) / sub)) return (fs::path(resources) / sub).string();
  }
  return resources;
}

namespace {
class EngineRecognizer : public TextRecognizer {
 public:
  explicit EngineRecognizer(std::unique_ptr<ppocr::Engine> e) : e_(std::move(e)) {}
  Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override { return e_->Recognize(img); }
  bool Staged() const override { return true; }
  Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img) override { return e_->DetectBoxes(img); }
  Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box) override {
    return e_->ReadLine(img, box);
  }
  Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) override {
    return e_->ReadLine(img, box, true);
  }
  Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x) override {
    return e_->ReadLineAt(img, box, x);
  }
  void Release() override { e_->Release(); }
  void ReleaseAll() override {
    e_->DropSecondModel();
    e_->Release();
  }

 private:
  std::unique_ptr<ppocr::Engine> e_;
};
}  // namespace

OCRCapture::EngineLoader EngineFromDirs(std::string libDir, std::string modelDir) {
  return [libDir, modelDir]() -> Result<std::shared_ptr<TextRecognizer>> {
    auto e = ppocr::Engine::Open(libDir, modelDir);
    if (!e) return Fail(e.error());
    return RecognizerOf(std::move(*e));
  };
}

std::shared_ptr<TextRecognizer> RecognizerOf(std::unique_ptr<ppocr::Engine> engine) {
  return std::make_shared<EngineRecognizer>(std::move(engine));
}

OCRCapture::EngineLoader EngineFromResources(std::string resources) {
  return [resources]() {
    return EngineFromDirs(OCRLibraryDir(resources), (std::filesystem::path(resources) / "ocr").string())();
  };
}

}  // namespace qs::platform
