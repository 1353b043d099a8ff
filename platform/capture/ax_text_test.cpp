#include "platform/capture/ax_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/utf8.h"
#include "platform/capture/app_names.h"

namespace qs::platform {
namespace {

using core::FromRunes;
using core::ToRunes;

TEST(AXParagraph, CutsAtLineFeedsAfterNormalisingBreaks) {
  const std::string longLine(120, 'x');
  struct Case {
    std::string text;
    int offset;
    std::string want;
    int wantOffset;
  };
  std::vector<Case> cases = {
      {"one two\r\nthree four\rfive", 11, "three four", 2},
      {"one two\r\nthree four\rfive", 0, "one two", 0},
      {"one two\nthree", 13, "three", 5},  // end of text
      {"a\n\nb", 2, "", 0},                // an empty line
      {"a\nb\n", 0, "a", 0},               // a final line feed is no blank line
      // Short lines that a blank line sets apart may be one paragraph wrapped by hand.
      {"one two\r\nthree four\r\n\r\nfive", 11, "one two\nthree four", 10},
      {"one\n\ntwo\nthree", 7, "two\nthree", 2},
      {"one\n \ntwo", 0, "one", 0},
      // A line longer than a hand-wrapped one is a paragraph the widget wraps itself.
      {longLine + "\nshort\n\nnext", 3, longLine, 3},
      {"short\n" + longLine + "\n\nnext", 2, "short", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = ParagraphAround(ToRunes(c.text), c.offset);
    EXPECT_EQ(FromRunes(p.Text), c.want);
    EXPECT_EQ(p.Offset, c.wantOffset);
  }
  // An element that is one paragraph breaks its lines inside it.
  auto p = ParagraphAround(ToRunes("one two\nthree four\nfive"), 11, true);
  EXPECT_EQ(FromRunes(p.Text), "one two\nthree four\nfive");
  EXPECT_EQ(p.Offset, 11);
}

// A plain text file in an editor, its lines broken by hand: the sentence and paragraph run on
// over the line feeds where the lines read as wrapped prose, and stop where they do not.
TEST(AXParagraph, HandWrappedLinesJoinWhereTheyReadAsOneParagraph) {
  const std::string text =
      "The old sailor repaired his boat near the quiet harbour. Fresh paint\n"
      "covered the wooden deck, and the ropes were coiled beside the mast.\n"
      "\n"
      "Name: Alice\n"
      "Age: 30\n";
  // Each line a paragraph, as a text view holds them: nothing sets them apart.
  const std::string lines =
      "The quick brown fox jumps over the lazy dog. It sleeps now.\nSecond paragraph here.\n";
  const std::string first =
      "The old sailor repaired his boat near the quiet harbour. Fresh paint covered the "
      "wooden deck, and the ropes were coiled beside the mast.";
  const struct {
    std::string word;
    std::string sentence, paragraph, prev, next;
  } cases[] = {
      {"paint", "Fresh paint covered the wooden deck, and the ropes were coiled beside the mast.", first, "",
       "covered the wooden deck, and the ropes were coiled beside the mast."},
      {"covered", "Fresh paint covered the wooden deck, and the ropes were coiled beside the mast.", first,
       "The old sailor repaired his boat near the quiet harbour. Fresh paint", ""},
      {"harbour", "The old sailor repaired his boat near the quiet harbour.", first, "",
       "covered the wooden deck, and the ropes were coiled beside the mast."},
      {"Alice", "Name: Alice", "Name: Alice", "", "Age: 30"},
  };
  const std::u32string runes = ToRunes(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const int at = static_cast<int>(ToRunes(text.substr(0, text.find(c.word))).size()) + 1;
    auto got = AXCaptureFromText(ParagraphAround(runes, at));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Token, c.word);
    EXPECT_EQ(got->Sentence, c.sentence);
    EXPECT_EQ(got->Paragraph, c.paragraph);
    EXPECT_EQ(got->PrevLine, c.prev);
    EXPECT_EQ(got->NextLine, c.next);
  }
  auto own = AXCaptureFromText(ParagraphAround(ToRunes(lines), 10));
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_EQ(own->Paragraph, "The quick brown fox jumps over the lazy dog. It sleeps now.");
}

TEST(AXParagraph, KeepsAtMost3000RunesAroundTheOffset) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "word ";  // 10000 runes, one paragraph
  auto runes = ToRunes(text);
  auto p = ParagraphAround(runes, 5002);
  EXPECT_LE(p.Text.size(), 3000u);
  EXPECT_GT(p.Text.size(), 2900u);
  ASSERT_GE(p.Offset, 0);
  EXPECT_EQ(p.Text.substr(p.Offset - 2, 4), U"word");
  auto c = AXCaptureFromText(p);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Token, "word");
  EXPECT_EQ(c->Method, "UIA");
}

TEST(AXParagraph, NoWordAtOffset) {
  auto c = AXCaptureFromText(ParagraphAround(ToRunes("   "), 1));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "光标处没有词");
}

TEST(WordBox, FourPixelsOfSlack) {
  PxRect box{100, 50, 140, 70};
  EXPECT_TRUE(NearWordBox(box, {144, 60}));
  EXPECT_FALSE(NearWordBox(box, {145, 60}));
  EXPECT_TRUE(NearWordBox(box, {96, 46}));
  EXPECT_FALSE(NearWordBox(box, {120, 75}));
}

TEST(FrontmostApp, NamesFromExecutablePath) {
  struct Case {
    std::string path, name, lower;
  };
  std::vector<Case> cases = {
      {"/usr/bin/kitty", "kitty", "kitty"},
      {"/opt/WezTerm/wezterm-gui", "wezterm-gui", "wezterm-gui"},
      {"/usr/lib/firefox-esr/Firefox-ESR.bin", "Firefox-ESR", "firefox-esr"},
      {"/home/u/.local/bin/tool", "tool", "tool"},
  };
  for (auto& c : cases) {
    auto n = AppNamesFromPath(c.path);
    EXPECT_EQ(n.Name, c.name);
    EXPECT_EQ(n.Lower, c.lower);
  }
}

}  // namespace
}  // namespace qs::platform

namespace qs::platform {
namespace {

// A text laid out in lines of fixed cells: the lines of the text, each character one cell wide (two
// for a wide one), the line feed a cell after its line's last character; some characters without
// a box.
struct Layout {
  std::u32string text;
  int cell = 10, lineHeight = 20, gap = 0, left = 100, top = 50;
  std::vector<int> boxless;
  mutable int asked = 0;
  std::optional<PxRect> box(int i) const {
    ++asked;
    if (std::ranges::find(boxless, i) != boxless.end()) return std::nullopt;
    int line = 0, x = left;
    for (int j = 0; j < i; ++j) {
      if (text[j] == U'\n') {
        ++line, x = left;
      } else {
        x += text[j] > 0x2000 ? 2 * cell : cell;
      }
    }
    const int w = text[i] > 0x2000 ? 2 * cell : cell;
    const int y = top + line * (lineHeight + gap);
    return PxRect{x, y, x + w, y + lineHeight};
  }
};

TEST(AXOffsetFromBoxes, FindsTheCharacterByHalving) {
  Layout plain;
  plain.text = U"The old sailor\nrepaired his boat\n\nnear the harbour";
  Layout spaced = plain;
  spaced.gap = 6;
  Layout wide;
  wide.text = U"我们今天去图书馆\n日本語です";
  Layout gaps = plain;
  gaps.boxless = {4, 5, 14};
  struct Case {
    const char* name;
    const Layout& l;
    PxPoint p;
    std::optional<int> want;
  } cases[] = {
      {"first character", plain, {101, 51}, 0},
      {"inside the first line", plain, {145, 60}, 4},
      {"second line", plain, {175, 75}, 22},
      {"last character", plain, {255, 110}, 49},
      {"right of a line: its last character", plain, {400, 60}, 14},
      {"left of a line: its first", plain, {20, 75}, 15},
      {"the empty line: its line feed", plain, {150, 95}, 33},
      {"above the text", plain, {120, 40}, std::nullopt},
      {"below the text", plain, {120, 200}, std::nullopt},
      {"between two lines", spaced, {120, 73}, std::nullopt},
      {"second line, lines apart", spaced, {175, 80}, 22},
      {"wide characters", wide, {165, 55}, 3},
      {"wide, second line", wide, {125, 72}, 10},
      {"over characters without a box: the next with one", gaps, {145, 60}, 6},
      {"before a boxless run", gaps, {135, 60}, 3},
  };
  for (const auto& c : cases) {
    c.l.asked = 0;
    const int count = static_cast<int>(c.l.text.size());
    auto got = OffsetFromBoxes(
        count, [&](int i) { return c.l.box(i); }, c.p);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_LE(c.l.asked, 4 * 3 * 7) << c.name;
  }
}

TEST(AXOffsetFromBoxes, AsksFewBoxesOfALongText) {
  // 2000 lines of 40 characters, 10 by 20 pixels each.
  const int perLine = 40, count = 2000 * perLine;
  int asked = 0;
  auto box = [&](int i) -> std::optional<PxRect> {
    ++asked;
    const int x = 100 + (i % perLine) * 10, y = 50 + (i / perLine) * 20;
    return PxRect{x, y, x + 10, y + 20};
  };
  EXPECT_EQ(OffsetFromBoxes(count, box, {165, 50 + 1234 * 20 + 3}), 1234 * perLine + 6);
  EXPECT_LE(asked, 4 * 20 + 4 * 6);
}

}  // namespace
}  // namespace qs::platform
