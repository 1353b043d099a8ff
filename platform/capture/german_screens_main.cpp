// German text on real screenshots, read with the real models and spelt back against the
// German-English dictionary the build makes: xterm (DejaVu Sans Mono 14) and FeatherPad showing
// the same lines. What the models cannot read (ö, Ö, Ä, ß; ü and ä read as u and a) comes back
// where the dictionary knows exactly one spelling; a word it knows as read, and an English line,
// stay as read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/dict_file.h"
#include "core/german_spelling.h"
#include "platform/capture/ocr_capture.h"
#include "ppocr/testdata/screens.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using ppocr::testing::LoadScreen;

class GermanOnScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* build = std::getenv("QS_BUILD_DIR");
    const fs::path dir = build ? build : ".";
    if (!fs::exists(dir / "ocr" / "rec.bin") || !fs::exists(dir / "ncnn" / "libncnn.so")) {
      missing_ = "models or runtime not built in " + dir.string();
      return;
    }
    auto d = core::OpenDict((dir / "dicts" / "freedict-de-en.qsd").string());
    if (!d) {
      missing_ = "no German dictionary (run tools/prepare_data.sh): " + d.error().Message();
      return;
    }
    auto e = EngineFromDirs((dir / "ncnn").string(), (dir / "ocr").string())();
    if (!e) {
      missing_ = e.error().Message();
      return;
    }
    engine_ = *e;
    dict_.emplace(std::move(*d));
  }
  static void TearDownTestSuite() {
    dict_.reset();
    engine_.reset();
  }
  void SetUp() override {
    if (!engine_) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << missing_;
      GTEST_SKIP() << missing_;
    }
  }
  static bool headword(std::string_view w) {
    auto r = dict_->Lookup(w);
    return r && r->Main && core::SpeltAsHeadword(r->Main->Word, w);
  }
  static std::vector<std::string> Read(const char* name) {
    const auto screen = LoadScreen(name);
    OCRCapture ocr([e = engine_]() -> Result<std::shared_ptr<TextRecognizer>> { return e; }, nullptr);
    auto lines = ocr.RecognizeImage(screen.Img());
    std::vector<std::string> out;
    if (lines)
      for (const auto& l : *lines) out.push_back(l.Text);
    return out;
  }

  static inline std::shared_ptr<TextRecognizer> engine_;
  static inline std::optional<core::Dict> dict_;
  static inline std::string missing_;
};

// Each shot's lines of text as the models read them and as they must come out. Kept as read:
// "Bus", "Kasse", "Fluss", "halt", "schon" and "Apfel" are headwords as read; "ol" would be the
// noun "Öl", which has its capital; "iber" is ü read as i, which no spelling puts back; "fur" is
// in an English line.
TEST_F(GermanOnScreens, LinesComeBackWithTheirUmlautsAndEszett) {
  using Lines = std::vector<std::pair<std::string, std::string>>;  // as read, spelt back
  const Lines terminal = {
      {"GruBe aus Munchen: suBe Apfel, Ol und Brotchen.", "Grüße aus München: süße Apfel, Öl und Brötchen."},
      {"Die StraBe ist schon, aber der Fluss ist groBer.",
       "Die Straße ist schon, aber der Fluss ist größer."},
      {"Der Bus halt vor der Kasse, und die Madchen warten.",
       "Der Bus halt vor der Kasse, und die Mädchen warten."},
      {"Er fahrt über die Brucke zur Tur des Schlosses.", "Er fährt über die Brücke zur Tür des Schlosses."},
      {"The fox has soft fur and runs for the forest.", "The fox has soft fur and runs for the forest."},
  };
  const Lines editor = {
      {"GruBe aus Munchen: suBe Apfel, ol und Brotchen.", "Grüße aus München: süße Apfel, ol und Brötchen."},
      terminal[1],
      terminal[2],
      {"Er fahrt iber die Brucke zur Tur des Schlosses.", "Er fährt iber die Brücke zur Tür des Schlosses."},
      terminal[4],
  };
  for (const auto& [shot, want] :
       {std::pair{"xterm_german_lines", terminal}, {"featherpad_german_lines", editor}}) {
    SCOPED_TRACE(shot);
    // The editor's menus, tab and status bar are read too: only the lines of the text count.
    Lines got;
    for (const auto& l : Read(shot)) {
      for (const auto& w : want)
        if (l.substr(0, 3) == w.first.substr(0, 3)) got.push_back({l, core::RestoreGermanText(l, headword)});
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace qs::platform
