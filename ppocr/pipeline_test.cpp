// Detection cutting, CTC decoding, character extents, recognition crops and row merging on
// synthetic numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ppocr/crop.h"
#include "ppocr/detection.h"
#include "ppocr/recognition.h"
#include "ppocr/row_merge.h"

namespace qs::ppocr {
namespace {

TEST(Detection, InputSides) {
  EXPECT_EQ(DetInputSide(8), 32);
  EXPECT_EQ(DetInputSide(100), 128);
  EXPECT_EQ(DetInputSide(40), 64);
  EXPECT_EQ(DetInputSide(64), 64);
}

// An image larger than a full display is read in parts that stay within the pixel budget and
// cover it, each cut lying at least half the overlap inside both parts it parts; up to a full
// display, the image is one part scaled as before.
TEST(Detection, PartsOfLargeImages) {
  struct Case {
    int w, h;
    size_t columns, rows;
  } cases[] = {{736, 96, 1, 1},    {1024, 1024, 1, 1}, {1366, 768, 1, 1},
               {1920, 1080, 1, 1}, {2560, 1440, 2, 2}, {3840, 2160, 2, 4},
               {5120, 2880, 3, 4}, {8000, 40, 1, 1},   {300, 9000, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const DetAxis cols = DetColumns(c.w, c.h), rows = DetRows(c.w, c.h);
    EXPECT_EQ(cols.Spans.size(), c.columns);
    EXPECT_EQ(rows.Spans.size(), c.rows);
    EXPECT_LE(
        static_cast<long long>(cols.Spans[0].Input) * rows.Spans[0].Input,
        std::max<long long>(kDetPartPixels, static_cast<long long>(DetInputSide(c.w)) * DetInputSide(c.h) *
                                                (cols.Spans.size() * rows.Spans.size() == 1)));
    for (const auto* axis : {&cols, &rows}) {
      const int side = axis == &cols ? c.w : c.h;
      const auto& s = axis->Spans;
      if (s.size() == 1) {
        EXPECT_EQ(s[0], (DetSpan{0, side, DetInputSide(side), 0, DetInputSide(side)}));
        EXPECT_EQ(axis->Cells, DetInputSide(side));
        continue;
      }
      EXPECT_EQ(axis->Cells, side);
      EXPECT_EQ(s.front().OwnFrom, 0);
      EXPECT_EQ(s.back().OwnTo, side);
      EXPECT_EQ(s.back().From + s.back().Length, side);
      for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].Length % 32, 0);
        EXPECT_EQ(s[i].Input, s[i].Length);
        EXPECT_GE(s[i].From, 0);
        if (i + 1 < s.size()) {
          EXPECT_EQ(s[i].OwnTo, s[i + 1].OwnFrom);
          EXPECT_GE(s[i].From + s[i].Length - s[i].OwnTo, kDetPartOverlap / 2);
          EXPECT_GE(s[i + 1].OwnFrom - s[i + 1].From, kDetPartOverlap / 2);
        }
      }
    }
  }
}

struct MapFixture {
  int w, h;
  std::vector<float> cells;
  MapFixture(int w, int h) : w(w), h(h), cells(static_cast<size_t>(w) * h, 0.f) {}
  void Fill(int x0, int y0, int x1, int y1, float v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) cells[static_cast<size_t>(y) * w + x] = v;
  }
};

TEST(Detection, CutsUnclipsAndSorts) {
  MapFixture m(128, 64);
  m.Fill(10, 30, 49, 39, 0.9f);  // lower region, scanned later
  m.Fill(60, 5, 99, 14, 0.9f);   // upper region
  auto boxes = CutBoxes(m.cells.data(), m.w, m.h, 100.0 / 128, 40.0 / 64, 100, 40);
  ASSERT_EQ(boxes.size(), 2u);
  // Area 39*9 = 351, d = 351*1.4/(2*48) = 5.11875.
  const double d = 351 * 1.4 / 96;
  EXPECT_EQ(boxes[0], (Box{static_cast<int>((60 - d) * 100 / 128), static_cast<int>((5 - d) * 40 / 64),
                           static_cast<int>((100 + d) * 100 / 128), static_cast<int>((15 + d) * 40 / 64)}));
  EXPECT_EQ(boxes[1].MinY, static_cast<int>((30 - d) * 40 / 64));
}

TEST(Detection, DiscardsThinWeakAndTiny) {
  MapFixture m(64, 64);
  m.Fill(0, 0, 40, 0, 0.9f);      // one cell high: area 0
  m.Fill(5, 10, 30, 20, 0.3f);    // mean below 0.45
  m.Fill(50, 50, 52, 52, 0.21f);  // above the cell threshold but weak
  EXPECT_TRUE(CutBoxes(m.cells.data(), m.w, m.h, 1, 1, 64, 64).empty());
  MapFixture e(32, 32);
  e.Fill(0, 0, 31, 31, 0.2f);  // exactly 0.2 is not above the threshold
  EXPECT_TRUE(CutBoxes(e.cells.data(), e.w, e.h, 1, 1, 32, 32).empty());
  MapFixture c(64, 64);
  c.Fill(2, 2, 60, 12, 0.95f);  // clamped at the image's edges
  auto boxes = CutBoxes(c.cells.data(), c.w, c.h, 1, 1, 64, 64);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].MinX, 0);
  EXPECT_EQ(boxes[0].MaxX, 64);
}

TEST(Recognition, InputWidth) {
  EXPECT_EQ(RecInputWidth(200, 24), 400);
  EXPECT_EQ(RecInputWidth(10, 48), 16);
  // A 6-pixel rule across a wide screen does not ask for a 20,000-pixel input.
  EXPECT_LE(RecInputWidth(2500, 6), kRecMaxWidth);
  EXPECT_EQ(RecInputWidth(2500, 6), 6400);
  EXPECT_EQ(RecInputWidth(300, 6), 1200);
}

std::vector<float> Steps(const std::vector<int>& classes, int n) {
  std::vector<float> s(classes.size() * n, 0.f);
  for (size_t t = 0; t < classes.size(); ++t) s[t * n + classes[t]] = 1.f;
  return s;
}

TEST(Recognition, GreedyCTC) {
  auto s = Steps({0, 5, 5, 0, 5, 3, 3}, 8);
  EXPECT_EQ(DecodeCTC(s.data(), 8, 7, 8), (std::vector<Emit>{{5, 1, 2}, {5, 4, 4}, {3, 5, 6}}));
  // A class past the class list emits nothing, and repeats of it do not extend anything.
  auto t = Steps({2, 7, 7, 2}, 8);
  EXPECT_EQ(DecodeCTC(t.data(), 8, 4, 7), (std::vector<Emit>{{2, 0, 0}, {2, 3, 3}}));
  // Equal scores: the lowest index wins.
  std::vector<float> tie = {0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(DecodeCTC(tie.data(), 3, 1, 3).empty());
}

TEST(Recognition, ExtentsAndTrimmedSpaces) {
  std::vector<std::string> classes = {"", "a", "b", " "};
  Box box{100, 0, 200, 20};
  // " ab " over 10 steps: the spaces are dropped with their Chars.
  auto line = BuildLine({{3, 0, 0}, {1, 2, 3}, {2, 5, 6}, {3, 8, 9}}, classes, box, 10);
  EXPECT_EQ(line.Text, "ab");
  ASSERT_EQ(line.Chars.size(), 2u);
  // Centres: 105, 130, 160, 190 (step 10 px).
  EXPECT_DOUBLE_EQ(line.Chars[0].X0, (105 + 130) / 2.0);
  EXPECT_DOUBLE_EQ(line.Chars[0].X1, (130 + 160) / 2.0);
  EXPECT_DOUBLE_EQ(line.Chars[1].X1, (160 + 190) / 2.0);
  auto one = BuildLine({{1, 4, 5}}, classes, box, 10);
  ASSERT_EQ(one.Chars.size(), 1u);
  EXPECT_EQ(one.Chars[0].X0, 100);
  EXPECT_EQ(one.Chars[0].X1, 200);
  // A multi-rune class gives one Char per rune with the same extent.
  auto multi = BuildLine({{1, 0, 0}, {1, 9, 9}}, {"", "xy"}, box, 10);
  EXPECT_EQ(multi.Text, "xyxy");
  ASSERT_EQ(multi.Chars.size(), 4u);
  EXPECT_EQ(multi.Chars[0].X0, multi.Chars[1].X0);
  EXPECT_DOUBLE_EQ(multi.Chars[0].X0, 100);  // max(MinX, 105 - 45)
}

// A word space that lost to the blank but kept a fair share of a gap's steps comes back; beside
// Chinese characters, inside paths and flags, and below the share, gaps keep what was read.
TEST(Recognition, SpacesFromGaps) {
  const std::vector<std::string> classes = {"", "a", "b", ".", "/", ":", "-", "=", "天", ",", " "};
  const int n = static_cast<int>(classes.size()), space = n - 1;
  const auto cls = [&](const std::string& c) {
    return static_cast<int>(std::find(classes.begin(), classes.end(), c) - classes.begin());
  };
  struct Case {
    std::vector<std::string> chars;  // one a step, with a blank step between each two
    float gap;                       // the space's score on every blank step
    std::string want;
  } cases[] = {
      {{"a", "b"}, 0.3f, "a b"}, {{"a", "b"}, 0.15f, "ab"},  {{",", "a"}, 0.3f, ", a"},
      {{"=", "a"}, 0.3f, "= a"}, {{"a", "天"}, 0.4f, "a天"}, {{".", "/"}, 0.4f, "./"},
      {{"-", "a"}, 0.4f, "-a"},  {{"a", "."}, 0.4f, "a."},   {{"a", ":", " ", "/", "/", "b"}, 0.f, "a://b"},
  };
  for (const auto& c : cases) {
    const int T = static_cast<int>(2 * c.chars.size());
    std::vector<float> s(static_cast<size_t>(T) * n, 0.f);
    std::vector<Emit> emits;
    for (size_t i = 0; i < c.chars.size(); ++i) {
      const int t = static_cast<int>(2 * i);
      s[static_cast<size_t>(t) * n + cls(c.chars[i])] = 0.9f;
      s[static_cast<size_t>(t + 1) * n] = 1 - c.gap;
      s[static_cast<size_t>(t + 1) * n + space] = c.gap;
      emits.push_back({cls(c.chars[i]), t, t});
    }
    SpacesFromGaps(&emits, s.data(), n, space, classes);
    std::string text;
    for (const auto& e : emits) text += classes[e.Class];
    EXPECT_EQ(text, c.want) << c.chars[0] << " gap " << c.gap;
  }
}

TEST(Recognition, FullWidthCommasAfterChineseCharacters) {
  const std::vector<std::string> classes = {"", "a", "天", "，", ",", "1", " "};
  const int space = static_cast<int>(classes.size()) - 1;
  const struct {
    std::vector<std::string> Read;
    std::string Want;
  } cases[] = {
      {{"天", ",", " ", "a"}, "天，a"},
      {{"天", ",", "天"}, "天，天"},
      // After Latin text or a digit the comma is the reader's.
      {{"a", ",", " ", "a"}, "a, a"},
      {{"1", ",", "天"}, "1,天"},
      {{"天", " ", ",", "a"}, "天 ,a"},
  };
  for (const auto& c : cases) {
    std::vector<Emit> emits;
    for (const auto& r : c.Read) {
      const int t = static_cast<int>(emits.size());
      emits.push_back(
          {static_cast<int>(std::find(classes.begin(), classes.end(), r) - classes.begin()), t, t});
    }
    FullWidthCommas(&emits, space, classes);
    std::string text;
    for (const auto& e : emits) text += classes[e.Class];
    EXPECT_EQ(text, c.Want);
  }
}

// A grey image with dark bars as ink; Pixel reads back a crop's pixel.
struct Canvas {
  int w, h;
  std::vector<uint8_t> pix;
  Canvas(int w, int h) : w(w), h(h), pix(static_cast<size_t>(w) * h * 4, 200) {}
  void Bar(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) std::fill_n(&pix[(static_cast<size_t>(y) * w + x) * 4], 3, 20);
  }
  Image View() const { return {pix.data(), pix.size(), w, h, w * 4, Format::BGRA}; }
};

uint8_t Pixel(const Crop& c, int x, int y) {
  return c.Pix[(static_cast<size_t>(y - c.Source.MinY) * c.Width + (x - c.Source.MinX)) * 4];
}

TEST(Crop, PadsWithTheBackgroundAndDropsNeighbours) {
  Canvas img(100, 40);
  img.Bar(10, 14, 30, 26);  // the line's ink
  img.Bar(40, 16, 60, 24);
  img.Bar(12, 0, 50, 9);  // the line above reaching into the box
  const Box box{6, 8, 66, 32};
  Crop c;
  CutCrop(img.View(), box, {2, false, 0, 0, false, true, false, 1}, &c);
  EXPECT_EQ(c.Source, (Box{4, 6, 68, 34}));
  EXPECT_EQ(Pixel(c, 20, 7), 20);  // the neighbour stays in a plain cut
  ASSERT_EQ(c.InkCol.size(), 64u);
  EXPECT_EQ(c.InkCol[10 - 4], 1);
  EXPECT_EQ(c.InkCol[35 - 4], 1);  // a plain cut counts the neighbour's ink too

  CutCrop(img.View(), box, {2, true, 0.5, 0.25, false, true, true, 1}, &c);
  EXPECT_EQ(c.Source, (Box{6 - 14, 8 - 8, 66 + 14, 32 + 8}));
  EXPECT_EQ(Pixel(c, 20, 7), 200);  // painted over
  EXPECT_EQ(Pixel(c, 20, 20), 20);
  EXPECT_EQ(Pixel(c, -5, 20), 200);  // past the image's edge
  EXPECT_EQ(c.InkCol[35 - c.Source.MinX], 0) << "the neighbour's columns are not the line's ink";
  EXPECT_EQ(c.InkCol[12 - c.Source.MinX], 1);

  // Fitted to the ink: 20 px high, pads in ink heights.
  CutCrop(img.View(), box, {2, true, 0.5, 0.25, true, true, true, 1}, &c);
  EXPECT_EQ(c.Source, (Box{10 - 2 - 6, 14 - 2 - 3, 60 + 2 + 6, 26 + 2 + 3}));
  EXPECT_EQ(Pixel(c, 20, 12), 200);
}

TEST(Crop, FittedToTheInkTakesASmallMarkPastTheBoxButNotAFrame) {
  Canvas img(100, 40);
  img.Bar(10, 14, 30, 26);
  img.Bar(40, 16, 60, 24);
  img.Bar(60, 22, 63, 26);  // a full stop the detector's box ends before
  img.Bar(1, 10, 4, 30);    // a frame line as close on the left
  Crop c;
  CutCrop(img.View(), {6, 8, 58, 32}, {2, true, 0.5, 0.25, true, true, true, 1, false}, &c);
  EXPECT_EQ(c.Source, (Box{10 - 8, 14 - 5, 63 + 8, 26 + 5}));
  EXPECT_EQ(c.InkCol[61 - c.Source.MinX], 1);
  EXPECT_EQ(c.InkCol[2 - c.Source.MinX], 0);
  EXPECT_EQ(Pixel(c, 61, 24), 20);
  EXPECT_EQ(Pixel(c, 2, 20), 200);
}

TEST(Crop, WordEndsOnTheInk) {
  // "ab cd" read with ends a few pixels off; ink at 10-19, 21-29 (a gap inside the word), 36-49.
  std::vector<uint8_t> ink(60, 0);
  for (int x = 10; x < 30; ++x) ink[x] = x != 20;
  for (int x = 36; x < 50; ++x) ink[x] = 1;
  Line l;
  l.Text = "ab cd";
  l.Chars = {{U'a', 8, 18}, {U'b', 18, 27}, {U' ', 27, 33}, {U'c', 33, 40}, {U'd', 40, 46}};
  FitWordEnds(l, ink, 0);
  EXPECT_EQ(l.Chars[0].X0, 10);
  EXPECT_EQ(l.Chars[1].X1, 30);
  EXPECT_EQ(l.Chars[2], (Char{U' ', 30, 36}));
  EXPECT_EQ(l.Chars[3].X0, 36);
  EXPECT_EQ(l.Chars[4].X1, 50);
  EXPECT_EQ(l.Chars[1].X0, 18);  // inner ends stay
  // An offset column origin, and no ink at all leaves the line alone.
  Line m = l;
  FitWordEnds(m, std::vector<uint8_t>(60, 0), 100);
  EXPECT_EQ(m.Chars[0].X0, 10);
}

// A terminal's cell holds a blank column before its glyph: with a bearing each word keeps that
// much of a word gap, the space at least one column of it.
TEST(Crop, WordEndsKeepABearingOfTheGap) {
  const struct {
    int GapFrom, GapTo, Bearing;  // the blank run between the words, [from, to)
    double WordEnd, SpaceFrom, SpaceTo, NextFrom;
  } cases[] = {
      {30, 36, 0, 30, 30, 36, 36}, {30, 36, 1, 31, 31, 35, 35}, {30, 36, 2, 32, 32, 34, 34},
      {30, 32, 1, 30, 30, 32, 32},  // too narrow to share: the space keeps it all
      {30, 33, 1, 31, 31, 32, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.GapTo - c.GapFrom);
    std::vector<uint8_t> ink(60, 0);
    for (int x = 10; x < c.GapFrom; ++x) ink[x] = 1;
    for (int x = c.GapTo; x < 50; ++x) ink[x] = 1;
    Line l;
    l.Text = "ab cd";
    l.Chars = {{U'a', 8, 18}, {U'b', 18, 27}, {U' ', 27, 33}, {U'c', 33, 40}, {U'd', 40, 46}};
    FitWordEnds(l, ink, 0, c.Bearing);
    EXPECT_EQ(l.Chars[1].X1, c.WordEnd);
    EXPECT_EQ(l.Chars[2], (Char{U' ', c.SpaceFrom, c.SpaceTo}));
    EXPECT_EQ(l.Chars[3].X0, c.NextFrom);
    EXPECT_EQ(l.Chars[0].X0, 10);
    EXPECT_EQ(l.Chars[4].X1, 50);
  }
}

// Terminal lines a blank row or two apart: the plain cut of one with OwnRows keeps its own band's
// ink, and the lines above and below that its box takes in become the background.
TEST(Crop, OwnRowsLeaveOutTheNeighbouringLines) {
  Canvas img(100, 40);
  img.Bar(12, 0, 50, 9);    // the line above, cut by the box's top
  img.Bar(20, 11, 22, 12);  // a dot over an "i", a run of its own inside the box
  img.Bar(10, 14, 30, 26);  // the line's ink
  img.Bar(40, 16, 60, 24);
  img.Bar(36, 29, 64, 40);  // the line below, cut by the box's bottom
  img.Bar(4, 0, 5, 40);     // a window's edge down every row
  const Box box{6, 8, 66, 32};
  Crop c;
  CropRule rule{2, false, 0, 0, false, true, false, 1, false, 0};
  CutCrop(img.View(), box, rule, &c);
  EXPECT_EQ(Pixel(c, 20, 7), 20);
  EXPECT_EQ(Pixel(c, 40, 31), 20);
  rule.OwnRows = true;
  CutCrop(img.View(), box, rule, &c);
  EXPECT_EQ(c.Source, (Box{4, 6, 68, 34}));  // as tall as before
  EXPECT_EQ(Pixel(c, 20, 7), 200);
  EXPECT_EQ(Pixel(c, 40, 31), 200);
  EXPECT_EQ(Pixel(c, 62, 31), 200);
  EXPECT_EQ(Pixel(c, 20, 20), 20);
  EXPECT_EQ(Pixel(c, 50, 20), 20);
  EXPECT_EQ(Pixel(c, 21, 11), 20);
  EXPECT_EQ(c.InkCol[62 - c.Source.MinX], 0) << "the line below's columns are not the line's ink";
  EXPECT_EQ(c.InkCol[35 - c.Source.MinX], 0) << "nor the line above's";
  EXPECT_EQ(c.InkCol[12 - c.Source.MinX], 1);

  // A block cursor on the next line under the line's start, touching its lowest row.
  Canvas cur(100, 40);
  cur.Bar(10, 14, 30, 26);
  cur.Bar(40, 16, 60, 24);
  cur.Bar(12, 26, 18, 40);
  CutCrop(cur.View(), box, rule, &c);
  EXPECT_EQ(Pixel(c, 14, 30), 200);
  EXPECT_EQ(Pixel(c, 14, 25), 20);
}

// This terminal font's full stop is a small cross on the baseline, read as a plus at times; a
// plus across the middle of the letters stays one, and commas as before.
TEST(Crop, StopsReadAsPlusesAreMended) {
  Canvas img(120, 40);
  img.Bar(10, 10, 12, 24);  // a tall letter
  img.Bar(16, 14, 24, 24);  // letters of x-height, the baseline at row 23
  img.Bar(51, 22, 52, 25);  // the stop: a 3x3 cross on the baseline
  img.Bar(50, 23, 53, 24);
  img.Bar(62, 15, 63, 20);  // a plus: 5x5 across the middle
  img.Bar(60, 17, 65, 18);
  img.Bar(70, 14, 78, 24);
  Line l;
  l.Text = "ab+ +c";
  l.Chars = {{U'a', 9, 13}, {U'b', 15, 25}, {U'+', 48, 55}, {U' ', 55, 58}, {U'+', 58, 67}, {U'c', 69, 79}};
  MendStops(l, img.View(), Box{6, 6, 84, 30});
  EXPECT_EQ(l.Text, "ab. +c");
}

// A bar read as a letter comes back where its foot goes below the letters' feet; the pronoun
// "I", a digit and "l" inside a word, all on the baseline, stay as read.
TEST(Crop, BarsReadAsLettersAreMended) {
  Canvas img(200, 40);
  // Letters with the baseline at row 25: "ab I cd l1 ef | x1" with two bars reaching row 29.
  const std::vector<std::pair<int, int>> feet = {{10, 25}, {18, 25},  {30, 25},  {42, 25},
                                                 {50, 25}, {62, 29},  {70, 29},  {82, 25},
                                                 {90, 25}, {102, 29}, {114, 25}, {122, 25}};
  for (auto [x, y] : feet) img.Bar(x, 12, x + 5, y + 1);
  Line l;
  l.Text = "ab I cd lI ef l x1";
  const std::u32string runes = U"ab I cd lI ef l x1";
  // Every rune a 12-pixel cell from x 6: letters at 10, 18; spaces between.
  const std::vector<double> at = {8, 16, 24, 28, 36, 40, 48, 56, 60, 68, 76, 80, 88, 96, 100, 108, 112, 120};
  for (size_t i = 0; i < runes.size(); ++i)
    l.Chars.push_back({runes[i], at[i], i + 1 < at.size() ? at[i + 1] : 130});
  auto ink = MeasureInk(img.View(), Box{4, 6, 134, 34});
  ASSERT_TRUE(ink);
  MendBars(l, img.View(), *ink);
  EXPECT_EQ(l.Text, "ab I cd || ef | x1");
}

// Words of four 6-pixel letters 2 pixels apart, 8 pixels between words, on a line box 0..400.
TEST(Crop, WordWindowCutsAtWordGapsAroundThePointer) {
  const Box line{0, 10, 400, 30};
  auto words = [](Canvas& c, const std::vector<std::pair<int, int>>& spans, int letter) {
    for (auto [x0, x1] : spans)
      for (int x = x0; x < x1; x += letter + 2) c.Bar(x, 14, std::min(x + letter, x1), 26);
  };
  std::vector<std::pair<int, int>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({5 + 38 * i, 35 + 38 * i});
  Canvas spaced(400, 40), packed(400, 40), longWord(400, 40);
  words(spaced, ten, 6);
  words(packed, {{5, 377}}, 6);  // no word gaps, as in a line of Han characters
  // The fourth and fifth words as one long word across the left reach.
  words(longWord, {{5, 35}, {43, 73}, {81, 111}, {119, 225}, {233, 263}, {271, 301}, {309, 339}}, 6);
  const struct {
    const char* Name;
    const Canvas& Img;
    int X, Reach;
    Box Want;
  } cases[] = {
      // Cut in the middle of the gaps before the third word's end and after the seventh word.
      {"middle word", spaced, 195, 50, {114, 10, 267, 30}},
      {"near the start", spaced, 20, 50, {0, 10, 77, 30}},
      {"pointer past the box", spaced, -30, 50, {0, 10, 77, 30}},
      {"no gap to cut at", packed, 195, 50, line},
      {"most of the line", spaced, 195, 150, line},
      {"a long word whole", longWord, 200, 50, {114, 10, 267, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto ink = MeasureInk(c.Img.View(), line);
    ASSERT_TRUE(ink);
    EXPECT_EQ(WordWindow(c.Img.View(), *ink, c.X, c.Reach), c.Want);
  }
  // A word read across a word gap took two words for one; gaps inside a word and the blank
  // before its first letter do not count.
  auto ink = MeasureInk(spaced.View(), line);
  ASSERT_TRUE(ink);
  EXPECT_FALSE(SpansWordGap(spaced.View(), *ink, 190, 225));
  EXPECT_TRUE(SpansWordGap(spaced.View(), *ink, 195, 263));
  // Too faint to measure: nothing to cut by.
  Canvas faint(400, 40);
  EXPECT_FALSE(MeasureInk(faint.View(), line));
}

Line MakeLine(std::string text, Box b) {
  Line l;
  l.Text = text;
  l.Bounds = b;
  for (char c : text) l.Chars.push_back({static_cast<char32_t>(c), double(b.MinX), double(b.MaxX)});
  return l;
}

TEST(RowMerge, JoinsOneRow) {
  auto rows = MergeRows({MakeLine("world", {130, 10, 200, 30}), MakeLine("hello", {50, 10, 120, 30})});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text, "hello world");
  EXPECT_EQ(rows[0].Bounds, (Box{50, 10, 200, 30}));
  ASSERT_EQ(rows[0].Chars.size(), 11u);
  EXPECT_EQ(rows[0].Chars[5], (Char{U' ', 120, 130}));
}

TEST(RowMerge, IconsAndOverlaps) {
  struct Case {
    const char* name;
    std::vector<Line> in;
    size_t rows;
  } cases[] = {
      {"bullet beside text joins", {MakeLine("•", {40, 15, 46, 25}), MakeLine("item", {50, 10, 120, 30})}, 1},
      {"tall lone glyph stays apart",
       {MakeLine("口", {10, 5, 40, 35}), MakeLine("text", {45, 10, 120, 30})},
       2},
      {"far lone glyph stays apart",
       {MakeLine("x", {10, 10, 30, 30}), MakeLine("text", {45, 10, 120, 30})},
       2},
      {"deep overlap stays apart",
       {MakeLine("abc", {10, 10, 100, 30}), MakeLine("def", {40, 10, 100, 30})},
       2},
      {"other row", {MakeLine("abc", {10, 10, 100, 30}), MakeLine("def", {10, 40, 100, 60})}, 2},
      {"too far", {MakeLine("abc", {10, 10, 100, 30}), MakeLine("def", {141, 10, 200, 30})}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(MergeRows(c.in).size(), c.rows) << c.name;
  auto rows = MergeRows({MakeLine("b", {10, 40, 100, 60}), MakeLine("a", {10, 10, 100, 30})});
  EXPECT_EQ(rows[0].Text, "a");
}

}  // namespace
}  // namespace qs::ppocr

namespace qs::ppocr {
namespace {

// A Latin line's look-alikes of Chinese punctuation and Greek letters are read as the Latin
// characters under them; a line with Chinese characters keeps them.
TEST(Recognition, LatinLinesReadNoLookAlikes) {
  const std::vector<std::string> classes = {"", "(", "（", "a", "b", "c", "θ", "0", "丨", "|", "天", " "};
  const auto latin = LatinClasses(classes);
  EXPECT_EQ(latin, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1}));
  const int n = static_cast<int>(classes.size());
  // Steps: "（" over "(", a, b, "θ" over "0", "丨" over "|", c.
  const std::vector<std::pair<int, int>> steps = {{2, 1}, {3, 0}, {4, 0}, {6, 7}, {8, 9}, {5, 0}};
  std::vector<float> s(steps.size() * n, 0.f);
  for (size_t t = 0; t < steps.size(); ++t) {
    s[t * n + steps[t].first] = 0.6f;
    s[t * n + steps[t].second] = 0.3f;
  }
  const int T = static_cast<int>(steps.size());
  const auto plain = DecodeCTC(s.data(), n, T, n);
  EXPECT_TRUE(LatinLine(plain, classes));
  std::string text;
  for (const auto& e : DecodeCTC(s.data(), n, T, n, &latin)) text += classes[e.Class];
  EXPECT_EQ(text, "(ab0|c");
  // A Chinese character makes it a line of Chinese, whose full-width marks are its own.
  s[1 * n + 3] = 0, s[1 * n + 10] = 0.6f;
  EXPECT_FALSE(LatinLine(DecodeCTC(s.data(), n, T, n), classes));
}

// A spelling checker's dotted line and a link's straight one under the glyphs are left out of
// the cut; the glyphs' own feet, a serif's bottom row, stay.
TEST(Crop, UnderlineIsLeftOutOfTheCut) {
  for (const bool dotted : {true, false}) {
    SCOPED_TRACE(dotted ? "dotted" : "straight");
    Canvas img(120, 40);
    for (int x = 10; x < 100; x += 6) img.Bar(x, 10, x + 3, 24);  // glyphs, 3 px apart
    for (int x = 10; x < 100; x += dotted ? 4 : 1) img.Bar(x, 26, x + (dotted ? 2 : 1), 28);
    Crop c;
    CutCrop(img.View(), {6, 6, 104, 31}, DefaultCropRule(), &c);
    EXPECT_EQ(Pixel(c, 11, 26), 200);
    EXPECT_EQ(Pixel(c, 11, 23), 20);
  }
  // Glyphs with a foot across them and no underline: nothing goes.
  Canvas img(120, 40);
  for (int x = 10; x < 100; x += 9) img.Bar(x, 10, x + 2, 24), img.Bar(x, 22, x + 8, 24);
  Crop c;
  CutCrop(img.View(), {6, 6, 104, 31}, DefaultCropRule(), &c);
  EXPECT_EQ(Pixel(c, 14, 23), 20);
}

}  // namespace
}  // namespace qs::ppocr
