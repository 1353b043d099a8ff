#include "platform/capture/ocr_capture.h"

#include <cmath>

#include "core/base/heap.h"
#include "core/base/utf8.h"
#include "core/text/tokens.h"
#include "platform/capture/ocr_page.h"
#include "platform/text/whole_words.h"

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
    : engine_(std::move(loader)), shots_(std::move(shots)), clock_(clock) {}

Result<std::shared_ptr<TextRecognizer>> OCRCapture::Engine() {
  return engine_.Get();
}

Result<RegionRead> OCRCapture::recognizeIn(const Shot& shot, const Rect& region) {
  const double sx = shot.Width / shot.Frame.W, sy = shot.Height / shot.Frame.H;
  const PixelBox box = region.Empty() ? PixelBox{0, 0, shot.Width, shot.Height} : PixelsOf(shot, region);
  ppocr::Image img = shot.Img();
  std::vector<uint8_t> crop;
  if (box.X0 != 0 || box.Y0 != 0 || box.X1 != shot.Width || box.Y1 != shot.Height) {
    const int w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    const size_t at = static_cast<size_t>(box.Y0) * img.Stride + 4 * static_cast<size_t>(box.X0);
    const size_t rows = static_cast<size_t>(h) * img.Stride;
    if (img.Pix != nullptr && at + rows <= img.Size) {
      // The region's rows are read where they are, with the shot's stride: a full display's
      // copy was 8 MB more held through the whole recognition.
      img = {img.Pix + at, rows, w, h, img.Stride, shot.Fmt};
    } else {
      crop = CopyPixels(img, box, shot.Fmt, false);
      img = {crop.data(), crop.size(), w, h, w * 4, shot.Fmt};
    }
  }
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  auto lines = (*engine)->Recognize(img);
  if (!lines) return Fail(lines.error());
  const double ox = box.X0 / sx + shot.Frame.X, oy = box.Y0 / sy + shot.Frame.Y;
  return RegionRead{MapLines(*lines, sx, sy, ox, oy), Rect{ox, oy, img.Width / sx, img.Height / sy}};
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

namespace {

constexpr double kSamePoint = 3;  // DIP
// DIP half sizes of the strip a lookup detects first, 720x96 around the pointer.
constexpr double kStripHalfW = 360, kStripHalfH = 48;
constexpr auto kPageReuse = std::chrono::seconds(2);

}  // namespace

std::shared_ptr<OCRPage> OCRCapture::reusablePage(double x, double y) {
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

void OCRCapture::replacePage(const std::shared_ptr<OCRPage>& old, std::shared_ptr<OCRPage> now) {
  std::lock_guard lock(pageMu_);
  if (page_ == old) page_ = std::move(now);
}

void OCRCapture::report(const OCRPage& p, double x, double y, const std::vector<OCRLine>& lines,
                        const Capture& c, const std::optional<core::Error>& err,
                        std::chrono::steady_clock::time_point start) {
  if (auto hook = hook_.load()) {
    (*hook)(OCRDebug{p.S.rgba(), p.S.Frame, x, y, lines, c, err, std::chrono::steady_clock::now() - start});
  }
  last_.store(std::make_shared<const Recognition>(Recognition{p.S, x, y, lines, c, err, clock_.Now()}));
}

core::ContextPtr OCRCapture::newerCapture(const core::ContextPtr& ctx) {
  auto [later, cancel] = core::Context::WithCancel(ctx);
  std::lock_guard lock(refineMu_);
  if (cancelRefine_) cancelRefine_();
  cancelRefine_ = std::move(cancel);
  return later;
}

Result<OCRCaptureResult> OCRCapture::RecognizeAt(const core::ContextPtr& ctx, bool wide, double x, double y) {
  auto start = std::chrono::steady_clock::now();
  // The refinements stop once a newer capture began or the capture's context is done.
  core::ContextPtr later = newerCapture(ctx);
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  std::shared_ptr<TextRecognizer> e = *engine;
  struct Released {
    TextRecognizer& e;
    ~Released() { e.Release(); }
  } released{*e};

  // A single tap reads the screen afresh; the later taps of a multi-tap go on from its page.
  std::shared_ptr<OCRPage> page = wide ? reusablePage(x, y) : nullptr;
  auto fresh = [&]() -> core::Status {
    auto shot = shots_->Grab(x, y, kWidestHalfW, kTallHalfH);
    if (!shot) return Fail(shot.error());
    page = std::make_shared<OCRPage>();
    page->Take(PartAround(*shot, x, y, kWideHalfW, kTallHalfH), x, y, kWideHalfW, kTallHalfH);
    page->Wider = {{*shot, kWidestHalfW, kTallHalfH}};
    page->At = clock_.Now();
    std::lock_guard lock(pageMu_);
    page_ = page;
    return {};
  };
  if (!wide) {
    // The shot is taken wider at the sides than the lookup reads, now while nothing of ours is on
    // the screen: the context reads on from it where a line runs past the lookup's shot, from a
    // part of it first, which costs less to detect.
    auto shot = shots_->Grab(x, y, kWidestHalfW, kReadHalfH);
    if (!shot) return Fail(shot.error());
    page = std::make_shared<OCRPage>();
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
              *ctx);
          !st)
        return Fail(st.error());
    }
    auto first = readAround(*page, *e, x, y, Reach::Row, *ctx, start);
    if (!first.C) return Fail(first.C.error());
    Capture firstC = *first.C;
    page->RowCut = first.RowCut;
    lock.unlock();
    // The lines around the word's row read on the shot taken for it: the first pick's row is read
    // again only when the larger detection cut it otherwise. The sentence alone is read on by
    // itself too, for the explanation that waits for it; the whole context goes on from its rows.
    // One reader for both, so the context goes on from the page the sentence widened to.
    auto reach = std::make_shared<std::function<Refined(Reach)>>(
        [this, page, e, firstC, x, y, later](Reach r) mutable -> Refined {
          auto t0 = std::chrono::steady_clock::now();
          Released released{*e};
          auto around = readWide(page, *e, x, y, r, false, *later, t0);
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
  auto sentence = readWide(page, *e, x, y, Reach::Sentence, true, *ctx, start);
  if (!sentence) return Fail(sentence.error());
  Capture firstC = *sentence;
  Refine refine = [this, page, e, firstC, x, y, later]() mutable -> Refined {
    auto t0 = std::chrono::steady_clock::now();
    Released released{*e};
    // A new shot only while nothing of ours is on the screen: a refinement run once the popup
    // shows reads the shots taken before it, or the popup's own text would come out.
    auto para = readWide(page, *e, x, y, Reach::Context, tScreenClear, *later, t0);
    if (!para) return {firstC, para.error()};
    return {*para, std::nullopt};
  };
  return OCRCaptureResult{std::move(firstC), std::move(refine)};
}

Result<Capture> OCRCapture::CaptureOCR(double x, double y) {
  auto r = RecognizeAt(core::Context::Background(), false, x, y);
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

}  // namespace qs::platform
