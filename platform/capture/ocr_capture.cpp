#include "platform/capture/ocr_capture.h"

#include <filesystem>

#include "core/tokens.h"
#include "core/utf8.h"
#include "platform/text/whole_words.h"
#include "platform/text/word_picking.h"
#include "ppocr/engine.h"

namespace qs::platform {

using core::Fail;

ppocr::Line withSentenceSpaces(const ppocr::Line& l) {
  std::u32string text = core::ToRunes(l.Text);
  if (text.size() != l.Chars.size()) return l;
  std::vector<int> at = missingSentenceSpaces(text);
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
    const ppocr::Line l = withSentenceSpaces(read);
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

Result<Capture> OCRCapture::recognizePick(const Shot& shot, const Rect& region, double x, double y,
                                          std::chrono::steady_clock::time_point start) {
  auto read = recognizeIn(shot, region);
  if (!read) return Fail(read.error());
  auto picked = pickWordAt(read->Lines, x, y, isWord_, read->Area);
  Capture c;
  std::optional<core::Error> err;
  if (picked) {
    c = picked->C;
    c.Clipped = paragraphClipped(read->Lines, picked->Line, c.Paragraph, read->Area);
  } else {
    err = picked.error();
  }
  if (auto hook = hook_.load()) {
    (*hook)(OCRDebug{shot.rgba(), shot.Frame, x, y, read->Lines, c, err,
                     std::chrono::steady_clock::now() - start});
  }
  last_.store(
      std::make_shared<const Recognition>(Recognition{shot, x, y, read->Lines, c, err, clock_.Now()}));
  if (err) return Fail(*err);
  return c;
}

Result<OCRCaptureResult> OCRCapture::recognizeAt(bool wide, double x, double y) {
  auto start = std::chrono::steady_clock::now();
  if (!wide) {
    auto shot = shots_->Grab(x, y, 450, 200);
    if (!shot) return Fail(shot.error());
    auto first = recognizePick(*shot, {x - 360, y - 48, 720, 96}, x, y, start);
    if (!first) return Fail(first.error());
    Shot s = *shot;
    Capture firstC = *first;
    Refine refine = [this, s, firstC, x, y]() -> Refined {
      auto whole = recognizePick(s, Rect{}, x, y, std::chrono::steady_clock::now());
      if (!whole) return {firstC, whole.error()};
      if (whole->Token == firstC.Token) return {*whole, std::nullopt};
      return {firstC, std::nullopt};
    };
    return OCRCaptureResult{std::move(*first), std::move(refine)};
  }
  auto shot = shots_->Grab(x, y, 630, 400);
  if (!shot) return Fail(shot.error());
  auto first = recognizePick(*shot, {x - 450, y - 200, 900, 400}, x, y, start);
  if (!first) return Fail(first.error());
  if (first->Clipped) {
    if (auto whole = recognizePick(*shot, Rect{}, x, y, start))
      return OCRCaptureResult{std::move(*whole), {}};
  }
  return OCRCaptureResult{std::move(*first), {}};
}

Result<Capture> OCRCapture::CaptureOCR(double x, double y) {
  auto r = recognizeAt(false, x, y);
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

 private:
  std::unique_ptr<ppocr::Engine> e_;
};
}  // namespace

OCRCapture::EngineLoader EngineFromDirs(std::string libDir, std::string modelDir) {
  return [libDir, modelDir]() -> Result<std::shared_ptr<TextRecognizer>> {
    auto e = ppocr::Engine::Open(libDir, modelDir);
    if (!e) return Fail(e.error());
    return std::make_shared<EngineRecognizer>(std::move(*e));
  };
}

OCRCapture::EngineLoader EngineFromResources(std::string resources) {
  return [resources]() {
    return EngineFromDirs(OCRLibraryDir(resources), (std::filesystem::path(resources) / "ocr").string())();
  };
}

}  // namespace qs::platform
