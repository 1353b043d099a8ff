// German text on real screenshots, read with the real models and spelt back against the
// German-English dictionary the build makes, alone and with the machine's Hunspell German word
// forms beside it: xterm (DejaVu Sans Mono 14) and FeatherPad showing the same lines. What the
// models cannot read (ö, Ö, Ä, ß; ü and ä read as u and a) comes back where exactly one spelling
// is known; a word known as read, and an English line, stay as read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/dict/dict_file.h"
#include "core/dict/german_spelling.h"
#include "platform/capture/ocr_capture.h"
#include "platform/text/german_word_forms.h"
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
  // The lines of a shot that begin as the wanted ones do, each as read and spelt back; an
  // editor's menus, tab and status bar are read too.
  using Lines = std::vector<std::pair<std::string, std::string>>;  // as read, spelt back
  static Lines SpeltBack(const char* shot, const Lines& want, const core::HeadwordCheck& known) {
    Lines got;
    for (const auto& l : Read(shot)) {
      for (const auto& w : want)
        if (l.substr(0, 3) == w.first.substr(0, 3)) got.push_back({l, core::RestoreGermanText(l, known)});
    }
    return got;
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
// noun "Öl", which has its capital; "fur" is in an English line.
TEST_F(GermanOnScreens, LinesComeBackWithTheirUmlautsAndEszett) {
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
      {"Er fahrt uber die Brucke zur Tur des Schlosses.", "Er fährt über die Brücke zur Tür des Schlosses."},
      terminal[4],
  };
  for (const auto& [shot, want] :
       {std::pair{"xterm_german_lines", terminal}, {"featherpad_german_lines", editor}}) {
    SCOPED_TRACE(shot);
    EXPECT_EQ(SpeltBack(shot, want, headword), want);
  }
}

// With Hunspell's German word forms beside the dictionary: "wurde" is a past tense, not the only
// headword spelling "würde"; "grüßt" and "Jürgen" are known though the dictionary keys neither.
// Kept as read for the same reason: "fahrt" (ihr fahrt), though the line means "fährt", and
// "Apfel", "Tochter", "Vogel", "schonen", words as read.
TEST_F(GermanOnScreens, WordFormsKeepTheirSpellingAndGiveTheirs) {
  bool installed = false;
  for (const auto& d : HunspellDirs()) installed = installed || fs::exists(fs::path(d) / "de_DE.dic");
  if (!installed) {
    if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "no Hunspell German dictionary (hunspell-de-de)";
    GTEST_SKIP() << "no Hunspell German dictionary";
  }
  const core::HeadwordCheck forms = GermanWordForms();
  const core::HeadwordCheck known = [&](std::string_view w) { return headword(w) || forms(w); };
  const Lines terminal = {
      {"Am Samstag fahrt Jurgen mit dem Bus in die Stadt. An der StraBe",
       "Am Samstag fahrt Jürgen mit dem Bus in die Stadt. An der Straße"},
      {"am Fluss kauft er suBe Apfel, frisches Ol und Brotchen fur seine",
       "am Fluss kauft er süße Apfel, frisches Öl und Brötchen für seine"},
      {"Tochter. An der Kasse gruBt ihn die Verkäuferin freundlich, denn er",
       "Tochter. An der Kasse grüßt ihn die Verkäuferin freundlich, denn er"},
      {"kommt jede Woche. Später gehen sie über die Brucke zum groBen Schloss,",
       "kommt jede Woche. Später gehen sie über die Brücke zum großen Schloss,"},
      {"wo die Kinder im Garten spielen und die Vogel singen. Das Schloss",
       "wo die Kinder im Garten spielen und die Vogel singen. Das Schloss"},
      {"wurde vor vielen Jahren gebaut. Abends trinkt die Familie Tee in der",
       "wurde vor vielen Jahren gebaut. Abends trinkt die Familie Tee in der"},
      {"warmen Kuche und erzählt von der schonen Reise nach Munchen.",
       "warmen Küche und erzählt von der schonen Reise nach München."},
  };
  const Lines editor = {
      terminal[0],
      terminal[1],
      {"Tochter. An der Kasse gruBt ihn die Verkauferin freundlich, denn er",
       "Tochter. An der Kasse grüßt ihn die Verkäuferin freundlich, denn er"},
      {"kommt jede Woche. Spater gehen sie uber die Brucke zum groBen Schloss,",
       "kommt jede Woche. Später gehen sie über die Brücke zum großen Schloss,"},
      // "vögel" is a form too (of a verb), and the lookup keys it as "Vögel".
      {"wo die Kinder im Garten spielen und die vogel singen. Das Schloss",
       "wo die Kinder im Garten spielen und die vögel singen. Das Schloss"},
      terminal[5],
      {"warmen Kuche und erzahlt von der schonen Reise nach Muinchen.",
       "warmen Küche und erzählt von der schonen Reise nach München."},
  };
  for (const auto& [shot, want] :
       {std::pair{"xterm_german_paragraph", terminal}, {"featherpad_german_paragraph", editor}}) {
    SCOPED_TRACE(shot);
    EXPECT_EQ(SpeltBack(shot, want, known), want);
  }
}

}  // namespace
}  // namespace qs::platform
