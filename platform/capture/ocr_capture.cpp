#include "platform/capture/ocr_capture.h"

#include <filesystem>

#include "core/tokens.h"
#include "core/utf8.h"
#include "platform/text/whole_words.h"
#include "platform/text/word_picking.h"
#include "ppocr/engine.h"

namespace qs::platform {

using core::Fail;

ppocr::Image Shot::Img() const {
  return {Pix ? Pix->data() : nullptr, Pix ? Pix->size() : 0, Width, Height, Stride, Fmt};
}

Shot Shot::rgba() const {
  if (Fmt == ppocr::Format::RGBA) return *this;
  auto out = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(Width) * Height * 4);
  for (int y = 0; y < Height; ++y) {
    const uint8_t* src = Pix->data() + static_cast<size_t>(y) * Width * 4;
    uint8_t* dst = out->data() + static_cast<size_t>(y) * Width * 4;
    for (int x = 0; x < Width; ++x, src += 4, dst += 4) {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
    }
  }
  Shot s = *this;
  s.Pix = std::move(out);
  s.Stride = Width * 4;
  s.Fmt = ppocr::Format::RGBA;
  return s;
}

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
  int x0 = 0, x1 = shot.Width, y0 = 0, y1 = shot.Height;
  if (!region.Empty()) {
    x0 = std::clamp(static_cast<int>((region.X - shot.Frame.X) * sx), 0, shot.Width);
    x1 = std::clamp(static_cast<int>((region.X + region.W - shot.Frame.X) * sx), x0, shot.Width);
    y0 = std::clamp(static_cast<int>((region.Y - shot.Frame.Y) * sy), 0, shot.Height);
    y1 = std::clamp(static_cast<int>((region.Y + region.H - shot.Frame.Y) * sy), y0, shot.Height);
  }
  ppocr::Image img = shot.Img();
  std::vector<uint8_t> crop;
  if (x0 != 0 || y0 != 0 || x1 != shot.Width || y1 != shot.Height) {
    const int w = x1 - x0, h = y1 - y0;
    crop.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      std::copy_n(img.Pix + static_cast<size_t>(y0 + y) * img.Stride + 4 * static_cast<size_t>(x0),
                  static_cast<size_t>(w) * 4, crop.data() + static_cast<size_t>(y) * w * 4);
    }
    img = {crop.data(), crop.size(), w, h, w * 4, shot.Fmt};
  }
  auto engine = Engine();
  if (!engine) return Fail(engine.error());
  auto lines = (*engine)->Recognize(img);
  if (!lines) return Fail(lines.error());
  const double ox = x0 / sx + shot.Frame.X, oy = y0 / sy + shot.Frame.Y;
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
  std::vector<uint8_t> copy(static_cast<size_t>(img.Width) * img.Height * 4);
  for (int y = 0; y < img.Height; ++y) {
    const uint8_t* src = img.Pix + static_cast<size_t>(y) * img.Stride;
    uint8_t* dst = copy.data() + static_cast<size_t>(y) * img.Width * 4;
    for (int x = 0; x < img.Width; ++x, src += 4, dst += 4) {
      if (img.Fmt == ppocr::Format::BGRA)
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      else
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      dst[3] = src[3];
    }
  }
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
