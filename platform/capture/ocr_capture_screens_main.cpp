// The recognised capture on real screenshots with the real models: windows from
// ppocr/testdata/screens put back where they stood on a black 1920x1080 screen, read at points
// over their words by a lookup and its context, and by a double and a triple tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/ocr_capture.h"
#include "platform/screen/dpi.h"
#include "ppocr/testdata/screens.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using ppocr::testing::kHarbourText;
using ppocr::testing::LoadScreen;
using ppocr::testing::Screen;

// A screenshot of a window drawn at (X, Y) of a black screen, shot as the X11 source shoots it:
// moved onto the screen where a shot would reach past its edge.
class PlacedScreen : public ShotSource {
 public:
  PlacedScreen(Screen window, int x, int y) : w_(std::move(window)), x_(x), y_(y) {}
  Result<Shot> Grab(double cx, double cy, double hw, double hh) override {
    MonitorLayout screen;
    screen.Monitors.push_back({{0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, 96});
    const int x0 = static_cast<int>(cx) - static_cast<int>(hw),
              y0 = static_cast<int>(cy) - static_cast<int>(hh);
    const PxRect r =
        OntoScreens(screen, {x0, y0, x0 + 2 * static_cast<int>(hw), y0 + 2 * static_cast<int>(hh)});
    Shot s;
    s.Width = r.Right - r.Left, s.Height = r.Bottom - r.Top, s.Stride = s.Width * 4;
    s.Fmt = ppocr::Format::BGRA;
    s.Frame = {double(r.Left), double(r.Top), double(s.Width), double(s.Height)};
    auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.Stride) * s.Height, 0);
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x) {
        uint8_t* p = pix->data() + static_cast<size_t>(y) * s.Stride + 4 * x;
        p[3] = 255;
        const int wx = r.Left + x - x_, wy = r.Top + y - y_;
        if (wx < 0 || wy < 0 || wx >= w_.W || wy >= w_.H) continue;
        std::memcpy(p, &w_.Pix[static_cast<size_t>(wy) * w_.Stride + 4 * static_cast<size_t>(wx)], 3);
      }
    s.Pix = pix;
    return s;
  }

 private:
  static constexpr int kWidth = 1920, kHeight = 1080;
  Screen w_;
  int x_, y_;
};

class CaptureOnScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* build = std::getenv("QS_BUILD_DIR");
    const std::string dir = build ? build : ".";
    if (!fs::exists(fs::path(dir) / "ocr" / "rec.bin") ||
        !fs::exists(fs::path(dir) / "ncnn" / "libncnn.so")) {
      missing_ = "models or runtime not built in " + dir;
      return;
    }
    auto e = EngineFromDirs((fs::path(dir) / "ncnn").string(), (fs::path(dir) / "ocr").string())();
    if (!e) {
      missing_ = e.error().Message();
      return;
    }
    engine_ = *e;
  }
  void SetUp() override {
    if (!engine_) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << missing_;
      GTEST_SKIP() << missing_;
    }
  }
  void ReadWholeFromEitherEnd(const Screen& window);
  OCRCapture::EngineLoader Loader() const {
    return [e = engine_]() -> Result<std::shared_ptr<TextRecognizer>> { return e; };
  }

  static inline std::shared_ptr<TextRecognizer> engine_;
  static inline std::string missing_;
};

// xterm in DejaVu Sans Mono 12 at the screen's top left, two paragraphs of two lines each, lines
// running 680 DIP from x 43, the screen's edge 43 DIP left of them, and the cursor's cell below
// them, filled or, once the window has lost the focus, outlined: wherever on the lines the
// pointer stands, a lookup's context, a double tap's sentence and a triple tap's paragraph read
// them whole, every word of them and nothing of the cursor.
TEST_F(CaptureOnScreens, TerminalLinesAreReadWholeFromEitherEnd) {
  for (const char* name : {"xterm_road_dejavu12", "xterm_road_dejavu12_unfocused"}) {
    SCOPED_TRACE(name);
    ReadWholeFromEitherEnd(LoadScreen(name));
  }
}

void CaptureOnScreens::ReadWholeFromEitherEnd(const Screen& window) {
  ASSERT_GT(window.W, 0);
  auto shots = std::make_shared<PlacedScreen>(window, 32, 32);
  const std::string first = kHarbourText[0] + " " + kHarbourText[1],
                    second = kHarbourText[2] + " " + kHarbourText[3];
  const std::string harbour = "The old sailor repaired his boat near the quiet harbour.",
                    paint = "Fresh paint covered the wooden deck, and the ropes were coiled beside the mast.",
                    catchSentence = kHarbourText[2], money = kHarbourText[3];
  const struct {
    int X, Y;
    const char* Word;
    const std::string& Sentence;
    const std::string& Paragraph;
  } cases[] = {
      {98, 72, "old", harbour, first},
      {558, 72, "harbour", harbour, first},
      {698, 72, "paint", paint, first},
      {78, 92, "covered", paint, first},
      {683, 92, "mast", paint, first},
      {68, 132, "Every", catchSentence, second},
      {268, 132, "fishermen", catchSentence, second},
      {698, 132, "catch", catchSentence, second},
      {83, 152, "Children", money, second},
      {400, 152, "while", money, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Word) + " at " + std::to_string(c.X) + "," + std::to_string(c.Y));
    OCRCapture lookup(Loader(), shots);
    auto r = lookup.RecognizeAt(core::Context::Background(), false, c.X, c.Y);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->C.Token, c.Word);
    ASSERT_TRUE(r->Refinement);
    auto context = r->Refinement();
    ASSERT_FALSE(context.Err) << context.Err->Message();
    EXPECT_EQ(context.C.Sentence, c.Sentence);
    EXPECT_EQ(context.C.Paragraph, c.Paragraph);
    // The taps of a multi-tap as the program takes them: the lookup's page goes on to the
    // sentence, and on to the paragraph for a third tap.
    OCRCapture taps(Loader(), shots);
    ASSERT_TRUE(taps.RecognizeAt(core::Context::Background(), false, c.X, c.Y));
    auto d = taps.RecognizeAt(core::Context::Background(), true, c.X, c.Y);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->C.Sentence, c.Sentence);
    ASSERT_TRUE(d->Refinement);
    auto t = d->Refinement();
    ASSERT_FALSE(t.Err) << t.Err->Message();
    EXPECT_EQ(t.C.Paragraph, c.Paragraph);
  }
}

}  // namespace
}  // namespace qs::platform
