// Recognition accuracy on rendered lines with the real models: English word accuracy, Chinese
// character accuracy, and every character's extent overlapping its glyph.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/utf8.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"

namespace qs::ppocr {
namespace {

namespace fs = std::filesystem;
using testing::RenderLines;
using testing::Style;

const char* kEnglish[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Please keep your receipt for future reference.",
    "Meanwhile, the committee postponed its decision.",
    "She bought three apples, two pears and a melon.",
    "Open the settings window to change the hotkey.",
    "Every morning he walks to the station at eight.",
    "This function returns an error when the file is missing.",
    "Reading books broadens the mind and sharpens wit.",
};

const char* kChinese[] = {
    "今天天气很好，我们去公园散步。", "请在设置窗口中修改快捷键。", "这本书讲述了一个动人的故事。",
    "他每天早上八点去车站上班。",     "学习外语需要耐心和坚持。",   "会议决定推迟到下周再讨论。",
};

const char* kFonts[] = {"Noto Sans CJK SC", "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
const int kSizes[] = {13, 14, 16, 18, 20};

std::vector<std::u32string> Words(const std::string& s) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (char32_t r : core::ToRunes(s)) {
    if (r == U' ') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur.push_back(r);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

template <class Seq>
size_t EditDistance(const Seq& a, const Seq& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

class Accuracy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* build = std::getenv("QS_BUILD_DIR");
    std::string dir = build ? build : ".";
    if (!fs::exists(fs::path(dir) / "ocr" / "rec.bin") ||
        !fs::exists(fs::path(dir) / "ncnn" / "libncnn.so")) {
      missing_ = "models or runtime not built in " + dir;
      return;
    }
    auto e = Engine::Open((fs::path(dir) / "ncnn").string(), (fs::path(dir) / "ocr").string());
    if (!e) {
      missing_ = e.error().Message();
      return;
    }
    engine_ = std::move(*e);
  }
  void SetUp() override {
    if (!engine_) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << missing_;
      GTEST_SKIP() << missing_;
    }
  }

  // Recognises each line alone; returns (errors, total) and checks extents on exact lines.
  std::pair<size_t, size_t> Score(const std::string& text, const Style& st, bool words) {
    auto r = RenderLines({text}, st, 24 + st.PixelSize * static_cast<int>(core::RuneCount(text)),
                         st.PixelSize * 3);
    auto lines = engine_->Recognize(r.View());
    EXPECT_TRUE(lines) << lines.error().Message();
    std::string got;
    const Line* only = nullptr;
    if (lines) {
      for (const auto& l : *lines) got += (got.empty() ? "" : " ") + l.Text;
      if (lines->size() == 1) only = &(*lines)[0];
    }
    size_t err, total;
    if (words) {
      err = EditDistance(Words(got), Words(text)), total = Words(text).size();
    } else {
      err = EditDistance(core::ToRunes(got), core::ToRunes(text)), total = core::RuneCount(text);
    }
    if (err > 0) {
      std::cout << "[" << st.Font << " " << st.PixelSize << (st.Dark ? " dark" : "") << "] want \"" << text
                << "\" got \"" << got << "\"\n";
    } else if (only != nullptr) {
      const auto& glyphs = r.Lines[0].Glyphs;
      EXPECT_EQ(only->Chars.size(), glyphs.size());
      for (size_t i = 0; i < std::min(glyphs.size(), only->Chars.size()); ++i) {
        if (glyphs[i].Rune == U' ') continue;
        EXPECT_TRUE(only->Chars[i].X0 < glyphs[i].X1 && only->Chars[i].X1 > glyphs[i].X0)
            << text << " rune " << i << " [" << only->Chars[i].X0 << "," << only->Chars[i].X1 << "] vs ["
            << glyphs[i].X0 << "," << glyphs[i].X1 << "]";
      }
    }
    return {err, total};
  }

  static inline std::unique_ptr<Engine> engine_;
  static inline std::string missing_;
};

TEST_F(Accuracy, EnglishWords) {
  size_t err = 0, total = 0, k = 0;
  for (const char* text : kEnglish) {
    for (const char* font : kFonts) {
      Style st{font, kSizes[k % 5], (k / 2) % 2 == 1};
      ++k;
      auto [e, t] = Score(text, st, true);
      err += e, total += t;
    }
  }
  double acc = 1.0 - static_cast<double>(err) / total;
  std::printf("English word accuracy %.4f (%zu of %zu words wrong)\n", acc, err, total);
  EXPECT_GE(acc, 0.995);
}

TEST_F(Accuracy, ChineseCharacters) {
  size_t err = 0, total = 0, k = 0;
  for (const char* text : kChinese) {
    for (const char* font : {"Noto Sans CJK SC", "Noto Serif CJK SC"}) {
      for (bool dark : {false, true}) {
        Style st{font, kSizes[k % 5], dark};
        ++k;
        auto [e, t] = Score(text, st, false);
        err += e, total += t;
      }
    }
  }
  double acc = 1.0 - static_cast<double>(err) / total;
  std::printf("Chinese character accuracy %.4f (%zu of %zu wrong)\n", acc, err, total);
  EXPECT_GE(acc, 0.995);
}

}  // namespace
}  // namespace qs::ppocr
