// A recognised capture without the engine, for tests of the windows that show recognitions:
// every shot is one grey picture and every strip recognises as the given lines (pixels of the
// image it is handed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/utf8.h"
#include "platform/capture/ocr_capture.h"

namespace qs::app::testing {

struct FakeLine {
  std::string text;
  int x, y, h;  // each rune 10 px wide
};

class FakeRecognizer : public platform::TextRecognizer {
 public:
  std::vector<FakeLine> lines;
  core::Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override {
    std::vector<ppocr::Line> out;
    for (const auto& s : lines) {
      ppocr::Line l;
      l.Text = s.text;
      const int n = static_cast<int>(core::RuneCount(s.text));
      l.Bounds = {s.x, s.y, s.x + 10 * n, s.y + s.h};
      if (l.Bounds.MaxX > img.Width || l.Bounds.MaxY > img.Height) continue;
      int i = 0;
      for (char32_t r : core::ToRunes(s.text)) {
        l.Chars.push_back({r, double(s.x + 10 * i), double(s.x + 10 * (i + 1))});
        ++i;
      }
      out.push_back(std::move(l));
    }
    return out;
  }
};

class GreyShots : public platform::ShotSource {
 public:
  core::Result<platform::Shot> Grab(double cx, double cy, double hw, double hh) override {
    platform::Shot s;
    s.Width = static_cast<int>(2 * hw), s.Height = static_cast<int>(2 * hh), s.Stride = s.Width * 4;
    s.Pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.Stride) * s.Height, uint8_t(200));
    s.Fmt = ppocr::Format::RGBA;
    s.Frame = {cx - hw, cy - hh, 2 * hw, 2 * hh};
    return s;
  }
};

// A capture over the fakes; "lantern" lies under the centre of every lookup strip.
struct FakeOCR {
  explicit FakeOCR(const core::Clock& clock = core::SystemClock()) : clock(clock) {
    engine->lines = {{"a paper lantern", 250, 30, 36}};
  }
  const core::Clock& clock;
  std::shared_ptr<FakeRecognizer> engine = std::make_shared<FakeRecognizer>();
  std::shared_ptr<platform::OCRCapture> ocr = std::make_shared<platform::OCRCapture>(
      [e = engine]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return e; },
      std::make_shared<GreyShots>(), clock);
};

}  // namespace qs::app::testing
