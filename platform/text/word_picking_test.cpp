// Word picking among recognised lines and in plain text, clipping and segmentation.
#include "platform/text/word_picking.h"

#include <gtest/gtest.h>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "platform/text/word_segmenter.h"

namespace qs::platform {
namespace {

using core::ToRunes;

// A line whose runes are laid out evenly (wide runes twice as wide) with words from Tokens.
OCRLine Laid(const std::string& text, double x, double y, double h, double runeW = 10) {
  OCRLine l;
  l.Text = text;
  double cx = x;
  std::u32string r = ToRunes(text);
  for (char32_t c : r) {
    double w = c > 0x2E80 ? 2 * runeW : runeW;
    l.Runes.push_back({cx, y, w, h});
    cx += w;
  }
  l.R = {x, y, cx - x, h};
  for (const auto& t : core::Tokens(r)) {
    Rect b = l.Runes[t.Start];
    for (int i = t.Start; i < t.End; ++i) b = b.Union(l.Runes[i]);
    l.Words.push_back({core::FromRunes(t.Text), b});
  }
  return l;
}

TEST(PickWordAt, ReachOfLinesAndWords) {
  std::vector<OCRLine> lines = {Laid("hello brave world", 100, 100, 20)};
  struct Case {
    double x, y;
    const char* want;  // empty: no word
  } cases[] = {
      {125, 110, "hello"}, {125, 97, "hello"}, {125, 95, ""},  // 3 DIP above the top reaches, 5 does not
      {151, 110, "hello"},                                     // 1 DIP right of the word's box
      {273, 110, "world"},  // past the last word, still in the line's reach
      {290, 110, ""},
  };
  for (const auto& c : cases) {
    auto lc = lines;
    auto p = pickWordAt(lc, c.x, c.y);
    if (*c.want == 0) {
      ASSERT_FALSE(p) << c.x << "," << c.y;
      EXPECT_EQ(p.error().Message(), kErrNoWordText);
      EXPECT_TRUE(p.error().Is(core::ErrorKind::NoWord));
    } else {
      ASSERT_TRUE(p) << c.x << "," << c.y;
      EXPECT_EQ(p->C.Token, c.want);
      EXPECT_EQ(p->C.Method, "OCR");
    }
  }
}

TEST(NearestBox, ByDistance) {
  std::vector<Rect> boxes = {{0, 0, 50, 10}, {60, 0, 40, 10}, {200, 0, 0, 10}};
  auto box = [&](int i) { return boxes[i]; };
  EXPECT_EQ(nearestBox(3, box, 101), 1);
  EXPECT_EQ(nearestBox(3, box, 110), 1);  // 10 past the last box, by distance
  EXPECT_EQ(nearestBox(3, box, 113), -1);
  EXPECT_EQ(nearestBox(3, box, 55), 0);    // equal distance: the earlier
  EXPECT_EQ(nearestBox(3, box, 200), -1);  // zero-width boxes never count
}

TEST(PickWordAt, NearerCentreWinsAndNeighbours) {
  std::vector<OCRLine> lines = {Laid("below line", 100, 124, 20), Laid("above line", 100, 100, 20),
                                Laid("far away", 900, 112, 20)};
  auto p = pickWordAt(lines, 110, 122);  // 12 from the upper centre, 12 from the lower one
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Line, "above line");  // a tie goes to the higher line
  EXPECT_EQ(p->Line, 0);
  EXPECT_EQ(lines[0].Text, "above line");  // reordered by top edge
  EXPECT_EQ(p->C.NextLine, "below line");
  EXPECT_EQ(p->C.PrevLine, "");
  auto q = pickWordAt(lines, 110, 130);
  EXPECT_EQ(q->C.Line, "below line");
  EXPECT_EQ(q->C.PrevLine, "above line");
}

TEST(PickWordAt, SentenceFromFirstOccurrence) {
  std::vector<OCRLine> lines = {Laid("Cats sleep. Dogs bark at cats.", 0, 0, 20)};
  auto p = pickWordAt(lines, 255, 10);  // the second "cats"
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "cats");
  EXPECT_EQ(p->C.Sentence, "Dogs bark at cats.");
  EXPECT_EQ(p->C.Paragraph, "Cats sleep. Dogs bark at cats.");
}

// A terminal's rows 13 px apart whose detected boxes are 16 px high, so that neighbours overlap:
// the empty row between two paragraphs still parts them.
TEST(PickWordAt, AnEmptyRowPartsParagraphsWhoseBoxesOverlap) {
  std::vector<OCRLine> lines = {
      Laid("The old sailor repaired his boat near the quiet harbour. Fresh paint", 0, 0, 16, 6),
      Laid("covered the wooden deck, and the ropes were coiled beside the mast.", 0, 13, 16, 6),
      Laid("Every morning the fishermen gather at the market to sell their catch.", 0, 39, 16, 6),
      Laid("Children watch the boats return while their parents count the money.", 0, 52, 16, 6),
  };
  auto p = pickWordAt(lines, 6 * 14 + 3, 21);  // "wooden"
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "wooden");
  EXPECT_EQ(
      p->C.Paragraph,
      "The old sailor repaired his boat near the quiet harbour. Fresh paint covered the wooden deck, and "
      "the ropes were coiled beside the mast.");
  auto q = pickWordAt(lines, 6 * 2 + 3, 47);  // "Every"
  ASSERT_TRUE(q);
  EXPECT_EQ(q->C.Paragraph,
            "Every morning the fishermen gather at the market to sell their catch. Children watch the boats "
            "return while their parents count the money.");
}

TEST(PickWordAt, SegmentedWordRect) {
  std::vector<OCRLine> lines = {Laid("東京に行きます", 0, 0, 20)};
  auto p = pickWordAt(lines, 10, 10);  // over 東
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "東京");
  EXPECT_EQ(p->C.WordRect, (Rect{0, 0, 40, 20}));
}

TEST(WordAt, Scripts) {
  EXPECT_EQ(core::FromRunes(wordAt(U"hello world", 7)->Text), "world");
  EXPECT_EQ(core::FromRunes(wordAt(U"我们今天去学校", 5)->Text), "学校");
  EXPECT_FALSE(wordAt(U"   ", 1));
  auto seg = segmentWordAt(U"東京に行きます", 100, core::LookupLang("ja"));  // clamped to the last rune
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->End, 7);
  EXPECT_FALSE(segmentWordAt(U"", 0, core::LookupLang("ja")));
  EXPECT_FALSE(segmentWordAt(U"学校。", 2, core::LookupLang("zh-Hans")));
}

TEST(FromText, ColumnsAndLines) {
  std::u32string text = U"First line here.\nThe quick brown fox jumps.\n\nNext paragraph.";
  auto p = fromText(text, 27, "UIA");  // in "brown"
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "brown");
  EXPECT_EQ(p->C.Line, "The quick brown fox jumps.");
  EXPECT_EQ(p->C.PrevLine, "First line here.");
  EXPECT_EQ(p->C.NextLine, "Next paragraph.");
  EXPECT_EQ(p->C.Method, "UIA");
  EXPECT_EQ(text.substr(p->Start, p->End - p->Start), U"brown");
  EXPECT_FALSE(fromText(U"   ", 1, "UIA"));
}

TEST(ClipAround, Windows) {
  std::u32string text;
  while (text.size() < 5000) text += U"word" + std::u32string(1, U'0' + text.size() % 10) + U" ";
  text.resize(5000);
  auto c = clipAround(text, 100, 3000);
  EXPECT_EQ(c.Offset, 100);
  EXPECT_EQ(c.Text, text.substr(0, c.Text.size()));
  EXPECT_LE(c.Text.size(), 3000u);
  EXPECT_TRUE(core::IsSpace(c.Text.back()));  // the cut last word is dropped
  auto same = clipAround(U"short", 2, 3000);
  EXPECT_EQ(same.Text, U"short");

  auto t = trimEdges(U"lour = blue next word", true, false, 14);
  EXPECT_EQ(t.Text, U"next word");
  EXPECT_EQ(t.Offset, 2);
  auto back = trimEdges(U"abc def ghi", true, true, 1);  // the offset inside the cut word wins
  EXPECT_EQ(back.Text, U"abc def ");
  EXPECT_EQ(back.Offset, 1);
}

TEST(ParagraphClipped, Edges) {
  std::vector<OCRLine> lines = {Laid("first line of it", 50, 20, 20), Laid("last line of it", 50, 70, 20)};
  Rect area{0, 0, 400, 100};
  EXPECT_TRUE(paragraphClipped(lines, 0, "first line of it last line of it", area));  // 10 above the bottom
  Rect roomy{0, -100, 400, 300};
  EXPECT_FALSE(paragraphClipped(lines, 0, "first line of it last line of it", roomy));
  EXPECT_FALSE(paragraphClipped(lines, 0, "", area));
  EXPECT_FALSE(paragraphClipped(lines, -1, "x", area));
  // A line at the area's side: clipped there, not above or below.
  Rect narrow{55, -100, 400, 300};
  EXPECT_TRUE(paragraphClipped(lines, 0, "first line of it last line of it", narrow));
  EXPECT_FALSE(paragraphClipped(lines, 0, "first line of it last line of it", narrow, false));
  EXPECT_TRUE(paragraphClipped(lines, 0, "first line of it last line of it", area, false));
}

}  // namespace
}  // namespace qs::platform
