// Column text, paragraph breaks and region blocks on synthetic recognised lines.
#include <gtest/gtest.h>

#include "platform/text/column_text.h"
#include "platform/text/region_blocks.h"

namespace qs::platform {
namespace {

// Only Text and R are set; the column and block code reads nothing else.
OCRLine L(std::string text, double x, double y, double w, double h) {
  OCRLine l;
  l.Text = std::move(text);
  l.R = {x, y, w, h};
  return l;
}

std::string Column(const std::vector<OCRLine>& lines, int seed = 0) {
  return ocrText(lines, seed).Text;
}

// Within a paragraph lines join with "\n", and paragraphs are separated by "\n\n".
TEST(ColumnText, ParagraphBreaks) {
  struct Case {
    const char* name;
    std::vector<OCRLine> lines;
    const char* want;
  } cases[] = {
      {"wrapped lines join",
       {L("the first line of a paragraph that runs", 0, 0, 400, 20),
        L("on to the next line", 0, 26, 190, 20)},
       "the first line of a paragraph that runs\non to the next line"},
      {"a wide gap breaks",
       {L("first line of text here and more words", 0, 0, 400, 20), L("second line", 0, 26, 400, 20),
        L("third line after a gap", 0, 71, 400, 20)},
       "first line of text here and more words\nsecond line\n\nthird line after a gap"},
      {"an indented line breaks",
       {L("a full line of body text in the column", 0, 0, 400, 20), L("indented start", 30, 26, 370, 20)},
       "a full line of body text in the column\n\nindented start"},
      {"an indented first line belongs to what follows",
       {L("last line of a paragraph", 0, 0, 400, 20), L("indented first line of the next", 30, 26, 370, 20),
        L("the rest of that paragraph goes on", 0, 52, 400, 20)},
       "last line of a paragraph\n\nindented first line of the next\nthe rest of that paragraph goes on"},
      {"a heading breaks",
       {L("Heading Title", 0, 0, 300, 30), L("body text under the heading that is long", 0, 36, 400, 20)},
       "Heading Title\n\nbody text under the heading that is long"},
      {"boxes of a few pixels more or less height stay together",
       {L("Every morning the fishermen gather at the market to sell their catch.", 44, 127, 684, 16),
        L("Children watch the boats return while their parents count the money.", 42, 144, 680, 23)},
       "Every morning the fishermen gather at the market to sell their catch.\nChildren watch the boats "
       "return "
       "while their parents count the money."},
      {"centred lines stay together",
       {L("a centred title line", 100, 0, 200, 20), L("and a longer centred subtitle", 60, 26, 280, 20)},
       "a centred title line\nand a longer centred subtitle"},
      {"a short line before a word that would fit breaks",
       {L("a long line that fills the whole column width", 0, 0, 400, 20), L("short end", 0, 26, 250, 20),
        L("Next paragraph starts here and runs on", 0, 52, 400, 20)},
       "a long line that fills the whole column width\nshort end\n\nNext paragraph starts here and runs on"},
  };
  for (const auto& c : cases) EXPECT_EQ(Column(c.lines), c.want) << c.name;
}

// A line counts as cut when the area's side is closer to it than max(4, 20). Example: a right side
// at 402 is 2 from the first line's edge, while one at 420 is exactly 20 and not cut.
TEST(ColumnText, LinesCutByTheAreaStandAlone) {
  std::vector<OCRLine> lines = {L("the first line of a paragraph that runs", 0, 0, 400, 20),
                                L("on to the next line", 0, 26, 190, 20)};
  struct Case {
    const char* name;
    Rect area;
    const char* want;
  } cases[] = {
      {"no area", {}, "the first line of a paragraph that runs\non to the next line"},
      {"room on both sides",
       {-20, -20, 440, 80},
       "the first line of a paragraph that runs\non to the next line"},
      {"the first line cut on the right",
       {-20, -20, 422, 80},
       "the first line of a paragraph that runs\n\non to the next line"},
      {"the second line cut on the left",
       {-2, -20, 440, 80},
       "the first line of a paragraph that runs\n\non to the next line"},
      {"the first line's last word lost where the right side cut it",
       {-20, -20, 412, 80},
       "the first line of a paragraph that runs\n\non to the next line"},
      {"the second line's first word lost where the left side cut it",
       {-15, -20, 440, 80},
       "the first line of a paragraph that runs\n\non to the next line"},
  };
  for (const auto& c : cases) EXPECT_EQ(ocrText(lines, 0, c.area).Text, c.want) << c.name;
}

// The right line at x 600 lies outside the left column's reach, which is 0..200 widened by 50 on
// each side, so it gets Start -1. "left two" starts at 9, after "left one\n".
TEST(ColumnText, StartsAndSideColumns) {
  std::vector<OCRLine> lines = {L("left one", 0, 0, 200, 20), L("right one", 600, 0, 200, 20),
                                L("left two", 0, 26, 200, 20)};
  auto ct = ocrText(lines, 0);
  EXPECT_EQ(ct.Text, "left one\nleft two");
  EXPECT_EQ(ct.Starts, (std::vector<int>{0, -1, 9}));
  EXPECT_EQ(growColumn(lines, 1), (std::vector<int>{1}));
  EXPECT_DOUBLE_EQ(typicalHeight(lines, 0), 20);
}

// The left column's first line wins the top row at x 0, so its block comes first. Its rectangle
// spans 0..46 in y: 26 + 20.
TEST(RegionBlocks, ColumnsInOrder) {
  std::vector<OCRLine> lines = {
      L("right column first line", 500, 0, 300, 20), L("left column first line", 0, 0, 300, 20),
      L("left column second line", 0, 26, 300, 20), L("right column second line", 500, 26, 300, 20)};
  auto blocks = regionBlocks(lines);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Text, "left column first line left column second line");
  EXPECT_EQ(blocks[0].R, (Rect{0, 0, 300, 46}));
  EXPECT_DOUBLE_EQ(blocks[0].LineH, 20);
  EXPECT_EQ(blocks[1].Text, "right column first line right column second line");
  EXPECT_EQ(BlocksText(blocks), blocks[0].Text + "\n\n" + blocks[1].Text);
  EXPECT_TRUE(regionBlocks({}).empty());
}

// A BGRA pixel buffer. Fill paints [x0,x1)×[y0,y1) with bytes in B, G, R order, as PixelSource::at
// expects for Format::BGRA.
struct Canvas {
  int w, h;
  std::vector<uint8_t> pix;
  Canvas(int w, int h, RGBA bg) : w(w), h(h), pix(static_cast<size_t>(w) * h * 4) { Fill(0, 0, w, h, bg); }
  void Fill(int x0, int y0, int x1, int y1, RGBA c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = &pix[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = c.B, p[1] = c.G, p[2] = c.R, p[3] = 255;
      }
  }
  ppocr::Image View() const { return {pix.data(), pix.size(), w, h, w * 4, ppocr::Format::BGRA}; }
};

// The frame equals the image, so the scale is 1. The white border ring gives Bg, and the strokes
// cover 3200 of the 7200 inner pixels, so the farthest tenth is all stroke colour.
TEST(RegionBlocks, Colours) {
  Canvas light(200, 100, {255, 255, 255});
  light.Fill(20, 20, 180, 40, {30, 30, 60});  // "text" strokes filling much of the block
  auto img = light.View();
  Block b;
  b.R = {10, 10, 180, 40};
  BlockColors({img, {0, 0, 200, 100}}, b);
  EXPECT_EQ(b.Bg, (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(b.Fg, (RGBA{30, 30, 60, 255}));

  // A uniform image has no sample 80 away, so the luma fallback applies. b keeps its earlier
  // rectangle.
  Canvas plain(200, 100, {250, 250, 250});
  auto img2 = plain.View();
  BlockColors({img2, {0, 0, 200, 100}}, b);
  EXPECT_EQ(b.Fg, (RGBA{20, 20, 20, 255}));
  Canvas dark(200, 100, {20, 20, 30});
  auto img3 = dark.View();
  BlockColors({img3, {0, 0, 200, 100}}, b);
  EXPECT_EQ(b.Bg, (RGBA{20, 20, 30, 255}));
  EXPECT_EQ(b.Fg, (RGBA{240, 240, 240, 255}));
  Block tiny;
  // Both x bounds clamp to 200, so the width is 0 and the defaults are used.
  tiny.R = {500, 500, 10, 10};  // outside the image: clamped to nothing
  BlockColors({img3, {0, 0, 200, 100}}, tiny);
  EXPECT_EQ(tiny.Bg, (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(tiny.Fg, (RGBA{0, 0, 0, 255}));
}

}  // namespace
}  // namespace qs::platform
