// The Japanese second reading with the real models, on screenshots of a real xterm (DejaVu Sans
// Mono with Noto Sans Mono CJK JP for wide characters, 12 pt) and of mousepad, taken under
// tools/with_display.sh: Japanese lines come out whole with their kana, other lines as the main
// recogniser reads them, and the engine reads as before without the Japanese files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ppocr/engine.h"
#include "ppocr/row_merge.h"
#include "ppocr/testdata/screens.h"

namespace qs::ppocr {
namespace {

namespace fs = std::filesystem;

using testing::LoadScreen;
using testing::Screen;

std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.Text);
  return out;
}

// The lines read box by box, as a capture reads them.
std::vector<std::string> ReadBoxByBox(Engine& e, const Image& img) {
  auto boxes = e.DetectBoxes(img);
  EXPECT_TRUE(boxes) << boxes.error().Message();
  std::vector<Line> read;
  for (const auto& b : boxes ? *boxes : std::vector<Box>{}) {
    auto l = e.ReadLine(img, b);
    EXPECT_TRUE(l) << l.error().Message();
    if (l && !l->Chars.empty()) read.push_back(std::move(*l));
  }
  return Texts(MergeRows(std::move(read)));
}

std::vector<std::string> Read(Engine& e, const Image& img) {
  auto lines = e.Recognize(img);
  EXPECT_TRUE(lines) << lines.error().Message();
  return lines ? Texts(*lines) : std::vector<std::string>{};
}

const std::vector<std::string> kJapanese = {
    "彼女は昨日その本を読みました。",
    "コーヒーを飲みながらニュースを見ます。",
    "東京駅でタクシーに乗りました。",
};

class Japanese : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* build = std::getenv("QS_BUILD_DIR");
    const fs::path dir = fs::path(build ? build : ".");
    ocr_ = dir / "ocr", lib_ = dir / "ncnn";
    for (const char* f : {"rec.bin", "rec_ja.bin", "dict_ja.json"}) {
      if (!fs::exists(ocr_ / f)) missing_ = (ocr_ / f).string() + " not built (tools/prepare_data.sh)";
    }
    if (!fs::exists(lib_ / "libncnn.so")) missing_ = "no libncnn.so in " + lib_.string();
    if (!missing_.empty()) return;
    // The main models alone, and with a Japanese key set one key short of its model.
    tmp_ = fs::temp_directory_path() / ("qs_japanese_" + std::to_string(::getpid()));
    fs::create_directories(tmp_ / "without");
    fs::create_directories(tmp_ / "mismatched");
    for (const char* f : {"det.param", "det.bin", "rec.param", "rec.bin", "dict.json"}) {
      fs::create_symlink(ocr_ / f, tmp_ / "without" / f);
      fs::create_symlink(ocr_ / f, tmp_ / "mismatched" / f);
    }
    for (const char* f : {"rec_ja.param", "rec_ja.bin"})
      fs::create_symlink(ocr_ / f, tmp_ / "mismatched" / f);
    std::ifstream in(ocr_ / "dict_ja.json");
    auto keys = nlohmann::json::parse(in);
    keys.erase(keys.size() - 1);
    std::ofstream(tmp_ / "mismatched" / "dict_ja.json") << keys.dump();
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!tmp_.empty()) fs::remove_all(tmp_, ec);
  }
  void SetUp() override {
    if (!missing_.empty()) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << missing_;
      GTEST_SKIP() << missing_;
    }
  }
  static std::unique_ptr<Engine> Open(const fs::path& models) {
    auto e = Engine::Open(lib_.string(), models.string());
    EXPECT_TRUE(e) << models << ": " << e.error().Message();
    return e ? std::move(*e) : nullptr;
  }

  static inline fs::path ocr_, lib_, tmp_;
  static inline std::string missing_;
};

TEST_F(Japanese, LinesAreReadWithTheirKana) {
  auto e = Open(ocr_);
  ASSERT_TRUE(e);
  for (const char* name : {"xterm_japanese", "mousepad_japanese"}) {
    SCOPED_TRACE(name);
    const Screen s = LoadScreen(name);
    ASSERT_GT(s.W, 0);
    EXPECT_EQ(Read(*e, s.Img()), kJapanese);
    EXPECT_EQ(ReadBoxByBox(*e, s.Img()), kJapanese);
  }
}

// Chinese, English and German lines read the same with the Japanese model as without it.
TEST_F(Japanese, OtherLinesAreLeftToTheMainRecogniser) {
  auto with = Open(ocr_), without = Open(tmp_ / "without");
  ASSERT_TRUE(with && without);
  const struct {
    const char* Name;
    std::vector<std::string> Want;  // the first lines (a cursor's block below may read as a mark)
  } cases[] = {
      {"xterm_chinese_english",
       {"我们明天去北京看望老朋友。", "The old sailor repaired his boat near the quiet harbour."}},
      {"xterm_german", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    const auto got = Read(*with, s.Img());
    EXPECT_EQ(got, Read(*without, s.Img()));
    EXPECT_EQ(ReadBoxByBox(*with, s.Img()), ReadBoxByBox(*without, s.Img()));
    ASSERT_GE(got.size(), c.Want.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.Want.size()), c.Want);
  }
}

// The Japanese model goes again at the end of a capture in which it read no line better (an
// empty box made it load), and stays from a capture that read Japanese to the next.
TEST_F(Japanese, TheModelStaysOnlyWhileItReadsLinesBetter) {
  auto e = Open(ocr_);
  ASSERT_TRUE(e);
  // An empty box, as a rule or a frame gives, loads nothing.
  std::vector<uint8_t> white(400 * 40 * 4, 255);
  const Image blank{white.data(), white.size(), 400, 40, 400 * 4, Format::RGBA};
  ASSERT_TRUE(e->ReadLine(blank, Box{10, 10, 390, 30}));
  EXPECT_FALSE(e->SecondModelLoaded());
  const Screen s = LoadScreen("xterm_japanese");
  ASSERT_GT(s.W, 0);
  EXPECT_EQ(Read(*e, s.Img()), kJapanese);
  e->Release();
  EXPECT_TRUE(e->SecondModelLoaded());
  EXPECT_EQ(Read(*e, s.Img()), kJapanese);
  e->Release();
  EXPECT_TRUE(e->SecondModelLoaded());
  // A capture with no Japanese line in it.
  e->Release();
  EXPECT_FALSE(e->SecondModelLoaded());
}

// A capture reads the line under the pointer with ReadLineAt and the lines around it with
// ReadLine. The Japanese model stays past the capture only when the pointer's own line was
// Japanese: a reader of English or Chinese whose screen shows Japanese lines around the word does
// not keep it, though those lines still read whole.
TEST_F(Japanese, OnlyAJapaneseLineUnderThePointerKeepsTheModel) {
  auto probe = Open(tmp_ / "without");
  ASSERT_TRUE(probe);
  const Screen mixed = LoadScreen("xterm_chinese_english"), ja = LoadScreen("xterm_japanese");
  ASSERT_GT(mixed.W, 0);
  ASSERT_GT(ja.W, 0);
  // The box of a screen that the main recogniser alone reads with holds in it.
  auto boxOf = [&](const Screen& s, const std::string& holds) -> std::optional<Box> {
    auto boxes = probe->DetectBoxes(s.Img());
    for (const auto& b : boxes ? *boxes : std::vector<Box>{}) {
      auto l = probe->ReadLine(s.Img(), b);
      if (l && l->Text.find(holds) != std::string::npos) return b;
    }
    return std::nullopt;
  };
  const auto english = boxOf(mixed, "sailor"), chinese = boxOf(mixed, "北京"), japanese = boxOf(ja, "彼女");
  ASSERT_TRUE(english && chinese && japanese);
  const struct {
    const char* Name;
    const Screen* Pointed;
    Box At;
    bool Around;  // the Japanese lines read around it
    bool Kept;
    bool Whole = false;  // the line under the pointer read whole, as a double tap reads it
  } cases[] = {
      {"English under the pointer, Japanese around", &mixed, *english, true, false},
      {"Chinese under the pointer, Japanese around", &mixed, *chinese, true, false},
      {"English under the pointer alone", &mixed, *english, false, false},
      {"Japanese under the pointer", &ja, *japanese, false, true},
      {"Japanese under the pointer and around", &ja, *japanese, true, true},
      {"Japanese under the pointer read whole", &ja, *japanese, false, true, true},
      {"English under the pointer read whole, Japanese around", &mixed, *english, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto e = Open(ocr_);
    ASSERT_TRUE(e);
    auto at = c.Whole ? e->ReadLine(c.Pointed->Img(), c.At, true)
                      : e->ReadLineAt(c.Pointed->Img(), c.At, (c.At.MinX + c.At.MaxX) / 2);
    ASSERT_TRUE(at) << at.error().Message();
    if (c.Pointed == &ja) {
      EXPECT_NE(at->Text.find("読み"), std::string::npos) << at->Text;
    }
    if (c.Around) {
      EXPECT_EQ(ReadBoxByBox(*e, ja.Img()), kJapanese);
    }
    e->Release();
    EXPECT_EQ(e->SecondModelLoaded(), c.Kept);
    // The next capture, of an English line alone, lets it go.
    ASSERT_TRUE(e->ReadLineAt(mixed.Img(), *english, (english->MinX + english->MaxX) / 2));
    e->Release();
    EXPECT_FALSE(e->SecondModelLoaded());
  }
}

// A whole image (a region) is read outside any capture: the model stays after one that it read
// better and goes after the next one it did not, with or without a capture's end between them.
TEST_F(Japanese, AWholeImageKeepsTheModelOnlyWhenItReadsItBetter) {
  const Screen ja = LoadScreen("xterm_japanese"), mixed = LoadScreen("xterm_chinese_english");
  ASSERT_GT(ja.W, 0);
  ASSERT_GT(mixed.W, 0);
  const struct {
    const char* Name;
    std::vector<const Screen*> Read;  // nullptr: a capture's end
    bool Kept;
  } cases[] = {
      {"Japanese", {&ja}, true},
      {"Japanese twice", {&ja, &ja}, true},
      {"Japanese, then Chinese and English", {&ja, &mixed}, false},
      {"Japanese, a capture's end, then Chinese and English", {&ja, nullptr, &mixed}, false},
      {"Chinese and English, then Japanese", {&mixed, &ja}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto e = Open(ocr_);
    ASSERT_TRUE(e);
    for (const Screen* s : c.Read) {
      if (s == nullptr) {
        e->Release();
        continue;
      }
      auto lines = e->Recognize(s->Img());
      ASSERT_TRUE(lines) << lines.error().Message();
      if (s == &ja) {
        EXPECT_EQ(Texts(*lines), kJapanese);
      }
    }
    EXPECT_EQ(e->SecondModelLoaded(), c.Kept);
  }
}

// A one-off reading (a region translated once) lets the model go whatever it read, and a later
// Japanese reading loads it again.
TEST_F(Japanese, ADroppedModelGoesAndLoadsAgainForTheNextJapaneseLine) {
  const Screen ja = LoadScreen("xterm_japanese");
  ASSERT_GT(ja.W, 0);
  auto e = Open(ocr_);
  ASSERT_TRUE(e);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto lines = e->Recognize(ja.Img());
    ASSERT_TRUE(lines) << lines.error().Message();
    EXPECT_EQ(Texts(*lines), kJapanese);
    EXPECT_TRUE(e->SecondModelLoaded());
    e->DropSecondModel();
    EXPECT_FALSE(e->SecondModelLoaded());
  }
}

// Without the Japanese files, or with a key set that does not match its model, the engine opens
// and reads with the main recogniser alone.
TEST_F(Japanese, WithoutAUsableJapaneseModelTheEngineReadsAsBefore) {
  for (const char* variant : {"without", "mismatched"}) {
    SCOPED_TRACE(variant);
    auto e = Open(tmp_ / variant);
    ASSERT_TRUE(e);
    const Screen s = LoadScreen("xterm_japanese");
    ASSERT_GT(s.W, 0);
    const auto got = Read(*e, s.Img());
    ASSERT_EQ(got.size(), kJapanese.size());
    // The main key set's only kana is の: the other kana are lost.
    EXPECT_NE(got, kJapanese);
    EXPECT_NE(got[0].find("の本"), std::string::npos) << got[0];
    EXPECT_EQ(got[0].find("読み"), std::string::npos) << got[0];
  }
}

}  // namespace
}  // namespace qs::ppocr
