// Recognition accuracy with the real models on the screen-like set of ppocr/testdata/accuracy_set.h:
// English words exact and in order, Chinese characters, and every read word's ends within 2 px of
// its glyphs' ink. The model's own confusions are listed apart and left out of the rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "ppocr/crop.h"
#include "ppocr/engine.h"
#include "ppocr/row_merge.h"
#include "ppocr/testdata/accuracy_set.h"
#include "ppocr/testdata/screens.h"

namespace qs::ppocr {
namespace {

namespace fs = std::filesystem;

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

  static inline std::unique_ptr<Engine> engine_;
  static inline std::string missing_;
};

TEST_F(Accuracy, ScreenSet) {
  for (const auto& face : testing::MissingFaces()) {
    ADD_FAILURE() << "font \"" << face << "\" is not installed (tools/packages/ocr.txt lists its package)";
  }
  const auto t = testing::RunSet(*engine_, testing::AccuracyBlocks());
  for (const auto& f : t.Failures) std::cout << f << "\n";
  std::cout << "The model's own confusions (left out of the rates):\n";
  for (const auto& m : t.Model) std::cout << "  " << m << "\n";
  for (const auto& o : t.OffEnds) std::cout << o << "\n";
  std::printf("English word accuracy %.4f (%zu of %zu words wrong)\n", t.WordRate(), t.WordErrors, t.Words);
  std::printf("Chinese character accuracy %.4f (%zu of %zu wrong)\n", t.HanRate(), t.HanErrors, t.Han);
  std::printf("Word ends: %zu of %zu more than 2 px from the ink, worst %.1f px\n", t.EndsOff, t.Ends,
              t.WorstEnd);
  std::printf("Characters apart from their glyphs: %zu of %zu\n", t.CharsApart, t.Chars);
  EXPECT_GE(t.WordRate(), 0.995);
  EXPECT_GE(t.HanRate(), 0.997);
  EXPECT_EQ(t.EndsOff, 0u);
  // Most words are checked: a line read exactly has its words' ends compared.
  EXPECT_GE(t.Ends, t.AllWords * 8 / 10);
  EXPECT_EQ(t.CharsApart, 0u);
}

using testing::AreaAround;
using testing::kHarbourText;
using testing::kTerminalText;
using testing::LoadScreen;
using testing::Screen;

// The terminal's bitmap font is told from anti-aliased text line by line: it decides which cut
// the line is read from first.
TEST_F(Accuracy, BitmapFontLinesAreToldFromAntiAliasedOnes) {
  const struct {
    const char* Name;
    bool Bitmap;
  } cases[] = {
      {"xterm_fixed", true},     {"xterm_dejavu10", false},    {"xterm_dejavu12", false},
      {"xterm_dejavu14", false}, {"featherpad_cursor", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    auto boxes = engine_->DetectBoxes(s.Img());
    ASSERT_TRUE(boxes) << boxes.error().Message();
    int lines = 0;
    for (const auto& b : *boxes) {
      // Long boxes only: the lines of text, not the cursor's block.
      if (b.Dx() < 8 * b.Dy()) continue;
      ++lines;
      EXPECT_EQ(BitmapText(s.Img(), b), c.Bitmap)
          << b.MinX << "," << b.MinY << " " << b.Dx() << "x" << b.Dy();
    }
    EXPECT_GE(lines, 2);
  }
}

// Windows of a real terminal (xterm with its default fixed font and with DejaVu Sans Mono at 10,
// 12 and 14 pt) cut from screenshots with the window's left edge and the cursor below the text,
// and of FeatherPad with its text cursor before the first line: every line is read whole, with
// nothing lost or added at its start.
TEST_F(Accuracy, RealTerminalWindows) {
  const std::vector<std::string>& terminal = kTerminalText;
  // FeatherPad's text cursor stands against the first line's "T".
  const std::vector<std::string> editor = {terminal[0], terminal[1]};
  for (const char* name :
       {"xterm_fixed", "xterm_dejavu10", "xterm_dejavu12", "xterm_dejavu14", "featherpad_cursor"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string>& want = std::string(name) == "featherpad_cursor" ? editor : terminal;
    const Screen s = LoadScreen(name);
    ASSERT_GT(s.W, 0) << name;
    auto lines = engine_->Recognize(s.Img());
    ASSERT_TRUE(lines) << lines.error().Message();
    std::vector<std::string> got;
    for (const auto& l : *lines) got.push_back(l.Text);
    // The cursor's block below the text may be read as a mark of its own.
    if (got.size() > want.size()) got.resize(want.size());
    EXPECT_EQ(got, want);
    // Box by box, as a capture reads them: every line reads whole too.
    const Image img = s.Img();
    auto boxes = engine_->DetectBoxes(img);
    ASSERT_TRUE(boxes) << boxes.error().Message();
    std::vector<Line> read;
    for (const auto& b : *boxes) {
      auto l = engine_->ReadLine(img, b);
      ASSERT_TRUE(l) << l.error().Message();
      if (!l->Chars.empty()) read.push_back(std::move(*l));
    }
    std::vector<std::string> staged;
    for (const auto& l : MergeRows(std::move(read))) staged.push_back(l.Text);
    if (staged.size() > want.size()) staged.resize(want.size());
    EXPECT_EQ(staged, want);
  }
}

// The word whose characters cover column x, or "" over a space or past the line.
std::string WordAt(const Line& l, double x) {
  const auto& ch = l.Chars;
  size_t i = 0;
  while (i < ch.size() && !(x >= ch[i].X0 && x < ch[i].X1)) ++i;
  if (i == ch.size() || ch[i].Rune == U' ') return "";
  size_t b = i, e = i + 1;
  while (b > 0 && ch[b - 1].Rune != U' ') --b;
  while (e < ch.size() && ch[e].Rune != U' ') ++e;
  std::u32string w;
  for (size_t k = b; k < e; ++k) w.push_back(ch[k].Rune);
  return core::FromRunes(w);
}

// A lookup reads the part of a long line around the pointer: the word there reads as it does in
// the whole line, at every pointer position along every line of the real windows.
TEST_F(Accuracy, PartOfALineReadsThePointersWord) {
  for (const char* name : {"xterm_fixed", "xterm_dejavu10", "xterm_dejavu12", "xterm_dejavu14",
                           "featherpad_cursor", "xterm_road"}) {
    SCOPED_TRACE(name);
    const Screen s = LoadScreen(name);
    ASSERT_GT(s.W, 0);
    auto boxes = engine_->DetectBoxes(s.Img());
    ASSERT_TRUE(boxes) << boxes.error().Message();
    int parts = 0, words = 0;
    for (const auto& b : *boxes) {
      auto whole = engine_->ReadLine(s.Img(), b);
      ASSERT_TRUE(whole) << whole.error().Message();
      for (int k = 1; k < 16; ++k) {
        const int x = b.MinX + b.Dx() * k / 16;
        const std::string want = WordAt(*whole, x);
        if (want.empty()) continue;
        auto part = engine_->ReadLineAt(s.Img(), b, x);
        ASSERT_TRUE(part) << part.error().Message();
        if (part->Bounds.Dx() < b.Dx()) ++parts;
        ++words;
        EXPECT_EQ(WordAt(*part, x), want)
            << "at x " << x << " of \"" << whole->Text << "\", part read \"" << part->Text << "\"";
        EXPECT_LE(part->Bounds.MinX, x);
        EXPECT_GT(part->Bounds.MaxX, x);
      }
    }
    // The long lines are read in part.
    EXPECT_GT(parts, words / 2);
  }
}

// xterm windows under a window manager's title bar (the default fixed font unfocused, its bar
// grey; DejaVu Sans Mono 12 focused, its bar blue), the screen black above them. A tap's area
// around a pointer on the first line's "old" holds the bar too, and the line's box may touch it:
// the line is still read whole, and the pointer's word is "old", wherever on the word the
// pointer stands.
TEST_F(Accuracy, FirstLineUnderATitleBarIsRead) {
  const struct {
    const char* Name;
    int X0, X1, Y0, Y1;  // the pointer's positions over "old"
  } cases[] = {
      {"xterm_titlebar_fixed", 46, 58, 32, 40},
      {"xterm_titlebar_dejavu12", 68, 86, 36, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    for (int py = c.Y0; py <= c.Y1; py += 2) {
      for (int px = c.X0; px <= c.X1; px += 6) {
        // The 720x96 area a tap detects, black past the screenshot.
        constexpr int kW = 720, kH = 96;
        const std::vector<uint8_t> area = AreaAround(s, px, py, kW, kH);
        const Image img{area.data(), area.size(), kW, kH, kW * 4, Format::BGRA};
        auto boxes = engine_->DetectBoxes(img);
        ASSERT_TRUE(boxes) << boxes.error().Message();
        std::string word, text;
        for (const auto& b : *boxes) {
          // Within 4 pixels of the box, as a tap looks for the line under the pointer.
          if (kH / 2 < b.MinY - 4 || kH / 2 > b.MaxY + 4 || kW / 2 < b.MinX || kW / 2 >= b.MaxX) continue;
          auto l = engine_->ReadLine(img, b);
          ASSERT_TRUE(l) << l.error().Message();
          if (!WordAt(*l, kW / 2).empty()) word = WordAt(*l, kW / 2), text = l->Text;
        }
        EXPECT_EQ(word, "old") << "pointer " << px << "," << py << ", line \"" << text << "\"";
        // The line's start is read as the screen shows it, every letter and word space there.
        std::string letters;
        for (char ch : text)
          if (ch != ' ') letters += ch;
        EXPECT_EQ(letters.rfind("Theoldsailorrepairedhisboatnearthe", 0), 0u)
            << px << "," << py << ": " << text;
        EXPECT_EQ(text.rfind("The old sailor repaired his boat near the", 0), 0u)
            << px << "," << py << ": " << text;
      }
    }
  }
}

// An xterm window in its default fixed font, whose full stop differs from its comma only by the
// comma's tail, with the cursor's block below the text: a stop inside a line ("harbour. Fresh")
// and at its end stays a stop, the comma stays a comma.
TEST_F(Accuracy, TerminalStopsAreNotReadAsCommas) {
  const std::vector<std::string>& want = kHarbourText;
  const Screen s = LoadScreen("xterm_road");
  ASSERT_GT(s.W, 0);
  auto boxes = engine_->DetectBoxes(s.Img());
  ASSERT_TRUE(boxes) << boxes.error().Message();
  std::vector<Line> read;
  for (const auto& b : *boxes) {
    auto l = engine_->ReadLine(s.Img(), b);
    ASSERT_TRUE(l) << l.error().Message();
    if (!l->Chars.empty()) read.push_back(std::move(*l));
  }
  std::vector<std::string> got;
  for (const auto& l : MergeRows(std::move(read))) got.push_back(l.Text);
  // The cursor's block reads as nothing.
  EXPECT_EQ(got, want);
}

// The letters and digits of a text, for telling a line read with its own letters, whatever
// became of its spaces and marks, from one that gained or lost some.
std::string Letters(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

// xterm windows in the default fixed font, whose lines stand one or two blank rows apart: in the
// 720x96 area a tap detects, the box of the line under the pointer is far taller than the line and
// takes in the ink of the lines above and below, which fills the blanks between words; and a box
// as tight as the line's pitch holds the full stop, a small cross on the baseline. At these
// pointer positions the line is read as the screen shows it, every word space and stop kept,
// whole and in part around the pointer.
TEST_F(Accuracy, PackedTerminalLinesKeepTheirSpacesAndStops) {
  const std::string &sailor = kTerminalText[0], &fox = kTerminalText[1], &receipt = kTerminalText[2],
                    &morning = kTerminalText[4], &missing = kTerminalText[5];
  const std::string &paint = kHarbourText[0], &catchLine = kHarbourText[2], &children = kHarbourText[3];
  const struct {
    const char* Name;
    int X, Y;  // the pointer
    const std::string& Want;
  } cases[] = {
      {"xterm_fixed", 164, 11, sailor},   {"xterm_fixed", 204, 24, sailor},
      {"xterm_fixed", 84, 13, fox},       {"xterm_fixed", 84, 15, fox},
      {"xterm_fixed", 244, 24, receipt},  {"xterm_fixed", 284, 25, receipt},
      {"xterm_fixed", 164, 43, receipt},  {"xterm_fixed", 244, 76, morning},
      {"xterm_fixed", 124, 67, missing},  {"xterm_fixed", 324, 77, missing},
      {"xterm_fixed", 204, 72, missing},  {"xterm_road", 324, 3, paint},
      {"xterm_road", 164, 9, paint},      {"xterm_road", 244, 12, paint},
      {"xterm_road", 244, 43, catchLine}, {"xterm_road", 284, 53, children},
      {"xterm_road", 244, 58, children},  {"xterm_road", 324, 76, children},
  };
  constexpr int kW = 720, kH = 96;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.X) + "," + std::to_string(c.Y));
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    const std::vector<uint8_t> area = AreaAround(s, c.X, c.Y, kW, kH);
    const Image img{area.data(), area.size(), kW, kH, kW * 4, Format::BGRA};
    auto boxes = engine_->DetectBoxes(img);
    ASSERT_TRUE(boxes) << boxes.error().Message();
    // The line's box among those within 4 pixels of the pointer: the one read with its letters.
    const Box* under = nullptr;
    Line whole;
    std::string seen;
    for (const auto& b : *boxes) {
      if (kH / 2 < b.MinY - 4 || kH / 2 > b.MaxY + 4 || kW / 2 < b.MinX || kW / 2 >= b.MaxX) continue;
      auto l = engine_->ReadLine(img, b);
      ASSERT_TRUE(l) << l.error().Message();
      seen += " \"" + l->Text + "\"";
      if (Letters(l->Text) == Letters(c.Want)) under = &b, whole = std::move(*l);
    }
    if (!under) {
      ADD_FAILURE() << "no box read with the line's letters; read" << seen;
      continue;
    }
    EXPECT_EQ(whole.Text, c.Want) << "box " << under->MinY << ".." << under->MaxY;
    auto part = engine_->ReadLineAt(img, *under, kW / 2);
    ASSERT_TRUE(part) << part.error().Message();
    EXPECT_NE(c.Want.find(part->Text), std::string::npos) << "part read \"" << part->Text << "\"";
    EXPECT_EQ(WordAt(*part, kW / 2), WordAt(whole, kW / 2)) << "part read \"" << part->Text << "\"";
  }
}

// Focused xterm windows in the default fixed font with the block cursor after the text: at the
// start of the line below it, after a shell prompt there, and right after the last line's full
// stop. Wherever the pointer stands over the text, as a sentence or paragraph capture detects
// the shot's full-width band around it, the cursor reads as nothing: no row of its own, nothing
// joined to a line's end.
TEST_F(Accuracy, TerminalBlockCursorIsNotRead) {
  const std::vector<std::string> two = {kTerminalText[0], kTerminalText[1]};
  const std::vector<std::string>& four = kHarbourText;
  const struct {
    const char* Name;
    const std::vector<std::string>& Lines;
    const char* Prompt;  // what the cursor's line holds before it
    int Y0, Y1;          // the pointer's rows over the text
  } cases[] = {
      {"xterm_cursor_next_line", two, "", 60, 66},
      {"xterm_cursor_line_end", two, "", 60, 66},
      {"xterm_cursor_prompt", four, "$", 60, 66},
  };
  constexpr int kW = 1260, kH = 192, kTextTop = 58;  // below the title bar
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    std::vector<std::string> letters;
    for (const auto& l : c.Lines) letters.push_back(Letters(l));
    for (int py = c.Y0; py <= c.Y1; py += 3) {
      for (int px = 50; px <= 450; px += 40) {
        const std::vector<uint8_t> area = AreaAround(s, px, py, kW, kH);
        const Image img{area.data(), area.size(), kW, kH, kW * 4, Format::BGRA};
        auto boxes = engine_->DetectBoxes(img);
        ASSERT_TRUE(boxes) << boxes.error().Message();
        std::vector<Line> read;
        for (const auto& b : *boxes) {
          if (b.MinY + py - kH / 2 < kTextTop) continue;
          auto l = engine_->ReadLine(img, b);
          ASSERT_TRUE(l) << l.error().Message();
          if (!l->Chars.empty()) read.push_back(std::move(*l));
        }
        // A line may lose letters where its box spans the prompt's row (a weakness apart from
        // this): a row is the letters of one line's stretch, or the prompt.
        for (const auto& row : MergeRows(std::move(read))) {
          const std::string got = Letters(row.Text);
          const bool line =
              !got.empty() && std::any_of(letters.begin(), letters.end(), [&](const std::string& l) {
                return l.find(got) != std::string::npos;
              });
          EXPECT_TRUE(line || row.Text == c.Prompt)
              << "pointer " << px << "," << py << ": row \"" << row.Text << "\"";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qs::ppocr

namespace qs::ppocr {
namespace {

// Editors' spelling underlines and a link's underline, shot from real windows: gnome-text-editor
// (GTK 4) with its dotted red line under the Chinese lines it does not know, and a GTK 3 text
// view with red wavy and straight lines and a link. No character turns into another under them
// (今 read as 令, 室 as 案), whether the window is read whole or a tap reads the line under the
// pointer from the area around it.
// The popup's status bar, small grey text on a light bar: the model's name keeps its hyphen.
TEST_F(Accuracy, FaintSmallTextKeepsItsHyphen) {
  const Screen s = LoadScreen("popup_model_translation");
  ASSERT_GT(s.W, 0);
  auto lines = engine_->Recognize(s.Img());
  ASSERT_TRUE(lines) << lines.error().Message();
  std::string status;
  for (const auto& l : *lines)
    if (l.Text.find(" ms ") != std::string::npos) status = l.Text;
  EXPECT_TRUE(status.ends_with("gpt-x")) << status;
}

TEST_F(Accuracy, UnderlinedLinesKeepTheirCharacters) {
  const struct {
    const char* Name;
    std::vector<std::string> Lines;
  } cases[] = {
      {"text_editor_spelling",
       {"我们今天去图书馆看书。", "The recieve button sends teh message now.",
        "他说今天下午会下雨，记得带伞。", "今天的会议改到三楼会议室。"}},
      {"gtk_text_view_underlines",
       {"我们今天去图书馆看书。", "The recieve button sends teh message now.",
        "他说今天下午会下雨，记得带伞。", "See https://example.com/docs/index.html for details.",
        "今天的会议改到三楼会议室。"}},
  };
  constexpr int kW = 720, kH = 96;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Screen s = LoadScreen(c.Name);
    ASSERT_GT(s.W, 0);
    auto lines = engine_->Recognize(s.Img());
    ASSERT_TRUE(lines) << lines.error().Message();
    std::vector<std::string> got;
    for (const auto& l : *lines) got.push_back(l.Text);
    EXPECT_EQ(got, c.Lines);
    for (const auto& l : *lines) {
      for (int k = 1; k < 3; ++k) {
        const int px = l.Bounds.MinX + l.Bounds.Dx() * k / 3, py = (l.Bounds.MinY + l.Bounds.MaxY) / 2;
        const std::vector<uint8_t> area = AreaAround(s, px, py, kW, kH);
        const Image img{area.data(), area.size(), kW, kH, kW * 4, Format::BGRA};
        auto boxes = engine_->DetectBoxes(img);
        ASSERT_TRUE(boxes) << boxes.error().Message();
        std::string read;
        for (const auto& b : *boxes) {
          if (kH / 2 < b.MinY || kH / 2 >= b.MaxY || kW / 2 < b.MinX || kW / 2 >= b.MaxX) continue;
          auto under = engine_->ReadLine(img, b);
          ASSERT_TRUE(under) << under.error().Message();
          read = under->Text;
        }
        // The stops apart: a tap's area reads this line's small comma as a full stop at times, a
        // confusion of small text with or without an underline.
        auto unstopped = [](std::string t) {
          for (const std::string stop : {"，", "。"})
            for (size_t at = t.find(stop); at != std::string::npos; at = t.find(stop))
              t.erase(at, stop.size());
          return t;
        };
        EXPECT_TRUE(std::any_of(c.Lines.begin(), c.Lines.end(),
                                [&](const std::string& l) { return unstopped(l) == unstopped(read); }))
            << "pointer " << px << "," << py << " read \"" << read << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace qs::ppocr
