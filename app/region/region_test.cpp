/*
 * Tests for region translation, in two groups. The first checks the pure helpers: toolbar and
 * live-window placement, paragraph splitting, cover building, cover font sizing, cover painting
 * and the shot-to-bitmap conversion. The second drives the selector, the inline overlay, the live
 * watch and the live view through a headless host and test window. Each Shell struct owns a host,
 * the component under test and a test window that renders it, and records the component's
 * callbacks into vectors or counters so a test can assert on them. Each test builds its own shell,
 * so no state is shared between tests.
 */
#include "app/region/region.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <thread>

#include "toolkit/testing/test_window.h"
#include "toolkit/text/text_paint.h"

namespace qs::app {
namespace {

using core::Rect;

// Builds a block whose text is always "src", with a white background and black foreground unless
// given.
Block block(Rect r, double lineH, platform::RGBA bg = {255, 255, 255, 255},
            platform::RGBA fg = {0, 0, 0, 255}) {
  return Block{.Text = "src", .R = r, .LineH = lineH, .Bg = bg, .Fg = fg};
}

// A shot of one colour (RGBA) whose pixels are DIP.
Shot plainShot(Rect frame, uint8_t v = 200) {
  // The pixel size equals the frame's size truncated to int, at 4 bytes per pixel, and every byte
  // (alpha included) is v. For example, a 400×300 frame gives 480000 bytes.
  Shot s;
  s.Width = int(frame.W);
  s.Height = int(frame.H);
  s.Stride = s.Width * 4;
  s.Fmt = ppocr::Format::RGBA;
  s.Pix = std::make_shared<const std::vector<uint8_t>>(size_t(s.Stride) * size_t(s.Height), v);
  s.Frame = frame;
  return s;
}

// Expected values use an 8 gap and a 350×32 bar. In the first case the bar sits at 300 + 8 = 308
// and its right edge is at 500, so the frame grows to 200 + 8 + 32 = 240. In the second, 1060 + 40
// > 1080, so the bar goes above at 1000 − 40 = 960. In the third, a full-height selection puts the
// bar inside, at 1080 − 40. In the fourth, the bar clamps to x = 8 and widens the frame to 358.
TEST(RegionGeometry, ToolbarBesideTheSelectionInsideTheDisplay) {
  const Rect screen{0, 0, 1920, 1080};
  struct Case {
    Rect sel, bar, frame;
  } cases[] = {
      {{100, 100, 400, 200}, {150, 308, 350, 32}, {100, 100, 400, 240}},
      {{1700, 1000, 200, 60}, {1550, 960, 350, 32}, {1550, 960, 350, 100}},  // no room below
      {{100, 0, 600, 1080}, {350, 1040, 350, 32}, {100, 0, 600, 1080}},      // inside the selection
      {{0, 100, 100, 50}, {8, 158, 350, 32}, {0, 100, 358, 90}},
  };
  for (const auto& c : cases) {
    InlineGeometry g = inlineLayout(c.sel, screen);
    EXPECT_EQ(g.bar, c.bar) << c.sel.X << "," << c.sel.Y;
    EXPECT_EQ(g.frame, c.frame) << c.sel.X << "," << c.sel.Y;
  }
}

// The window is 92 high with 8 gaps. Below the first selection it sits at 940 + 8 = 948. 1040 + 8
// + 92 overflows 1080, so the second goes above at 980 − 100 = 880 and keeps the selection's 800
// width. The third clamps to 1920 − 8 − 360 = 1552. The full display ends at 1080 − 8 − 92 = 980.
TEST(RegionGeometry, LiveWindowUnderAboveOrAtTheBottom) {
  const Rect display{0, 0, 1920, 1080};
  const std::pair<Rect, Rect> cases[] = {
      {{100, 900, 200, 40}, {20, 948, 360, 92}},
      {{600, 980, 800, 60}, {600, 880, 800, 92}},
      {{1800, 100, 100, 30}, {1552, 138, 360, 92}},
      {{0, 0, 1920, 1080}, {8, 980, 1920, 92}},
  };
  for (const auto& [sel, want] : cases) EXPECT_EQ(liveLayout(sel, display), want) << sel.X << "," << sel.Y;
}

// A screen's shot is painted from its own pixels; one with see-through pixels or in RGBA is
// copied opaque, and a region off the shot is one pixel.
TEST(RegionBitmap, AScreensShotIsPaintedFromItsOwnPixels) {
  struct Case {
    const char* name;
    ppocr::Format fmt;
    uint8_t alpha;
    core::Rect region;
    bool own;
    int w, h;
  };
  const Case cases[] = {{"screen, whole", ppocr::Format::BGRA, 255, {100, 50, 8, 4}, true, 8, 4},
                        {"screen, part", ppocr::Format::BGRA, 255, {102, 51, 4, 2}, true, 4, 2},
                        {"see-through", ppocr::Format::BGRA, 0, {100, 50, 8, 4}, false, 8, 4},
                        {"RGBA", ppocr::Format::RGBA, 255, {100, 50, 8, 4}, false, 8, 4},
                        {"off the shot", ppocr::Format::BGRA, 255, {300, 300, 8, 4}, false, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shot shot;
    shot.Width = 8, shot.Height = 4, shot.Stride = 32, shot.Fmt = c.fmt, shot.Frame = {100, 50, 8, 4};
    auto px = std::make_shared<std::vector<uint8_t>>(32 * 4);
    // Every pixel is 7, 8, 9 followed by the case's alpha, so a copy shows up as alpha 255 where
    // the source had 0.
    for (size_t i = 0; i < px->size(); i += 4)
      (*px)[i] = 7, (*px)[i + 1] = 8, (*px)[i + 2] = 9, (*px)[i + 3] = c.alpha;
    shot.Pix = px;
    const ui::Bitmap b = shotBitmap(shot, c.region);
    ASSERT_TRUE(b.valid());
    EXPECT_EQ(b.width(), c.w);
    EXPECT_EQ(b.height(), c.h);
    const uint8_t* data = cairo_image_surface_get_data(b.surface());
    if (c.own) {
      // A surface over the shot's own memory starts at the region's offset. For the part case that
      // is (51 − 50)·32 + 4·(102 − 100) = 40 bytes in.
      EXPECT_EQ(data, px->data() + static_cast<size_t>(c.region.Y - 50) * 32 +
                          4 * static_cast<size_t>(c.region.X - 100));
    } else {
      // The bitmap's data lies outside the shot's vector, so it is a copy.
      EXPECT_TRUE(data < px->data() || data >= px->data() + px->size());
      EXPECT_EQ(data[3], 255) << "copied opaque";
    }
  }
}

// Lines made only of whitespace count as blank. Runs of them split paragraphs, each paragraph is
// trimmed, and empty paragraphs are dropped.
TEST(RegionCovers, ParagraphsSplitAtBlankLines) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"  one  ", {"one"}},
      {"a\nb", {"a\nb"}},
      {"a\n\nb", {"a", "b"}},
      {" a \n \t\n\n b \n\n\n", {"a", "b"}},
      {"a\n \nb\n\n \n", {"a", "b"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(paragraphs(text), want) << text;
}

// With three blocks, three paragraphs give one cover each, and while translating, two paragraphs
// give just two covers. Counts that don't fit give one cover over the blocks' union, 0..200 ×
// 0..100, coloured like the middle block, whose area of 8000 is the largest.
TEST(RegionCovers, OnePerBlockWhileTheyMatchElseOneOverAll) {
  const std::vector<Block> three = {block({0, 0, 100, 20}, 20), block({0, 30, 200, 40}, 20, {1, 2, 3, 255}),
                                    block({0, 80, 100, 20}, 20)};
  auto c = coversFor(three, "A\n\nB\n\nC", phaseDone);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1].Text, "B");
  EXPECT_EQ(c[2].R, three[2].R);

  c = coversFor(three, "A\n\nB", phaseTranslating);  // still streaming: the first two only
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].Text, "A");

  for (auto [text, phase] :
       {std::pair{"A\n\nB", phaseDone}, std::pair{"A\n\nB\n\nC\n\nD", phaseTranslating}}) {
    c = coversFor(three, text, phase);
    ASSERT_EQ(c.size(), 1u) << text;
    EXPECT_EQ(c[0].R, (Rect{0, 0, 200, 100}));
    EXPECT_EQ(c[0].Bg, (platform::RGBA{1, 2, 3, 255}));  // the largest block's colours
  }
  EXPECT_EQ(coversFor(three, "A\n\nB", phaseDone)[0].Text, "A\n\nB");
  EXPECT_TRUE(coversFor(three, "  ", phaseDone).empty());
  EXPECT_TRUE(coversFor({}, "A", phaseDone).empty());
}

// In the first call the median is 20 and a quarter of it is 5. 24 is 4 away and snaps to 20, while
// 15 is exactly 5 away and stays. In the second call the expected median is 14 and a quarter is
// 3.5, so 12 snaps and 30 stays.
TEST(RegionCovers, LineHeightsSnapToTheMedianWithinAQuarter) {
  auto c = coversFor({block({}, 15), block({}, 20), block({}, 24)}, "a\n\nb\n\nc", phaseDone);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].LineH, 15);  // 5 is not less than a quarter of 20
  EXPECT_EQ(c[2].LineH, 20);
  c = coversFor({block({}, 10), block({}, 12), block({}, 14), block({}, 30)}, "a\n\nb\n\nc\n\nd", phaseDone);
  EXPECT_EQ(c[1].LineH, 14);  // 12 is within 3.5 of the median 14
  EXPECT_EQ(c[3].LineH, 30);
}

// The cases bound the search: a small line height keeps its value, a large one stops at 40, and
// text that must wrap lands below 0.78 times the line height but not under 9.
TEST(RegionCovers, SizeSearchStartsFromTheLineHeightAndShrinksToFit) {
  EXPECT_EQ(coverFontSize("Hi", 200, 10, 10), 10);  // 0.78 x 10 is below the floor
  EXPECT_EQ(coverFontSize("Hi", 400, 60, 60), 40);  // capped
  const float small = coverFontSize(std::string(400, 'x') + " end", 60, 10, 20);
  EXPECT_GT(small, 8.5f);
  EXPECT_LE(small, 9);
  const float mid = coverFontSize("这是一段比较长的译文，需要换行才放得下", 120, 40, 30);
  EXPECT_LT(mid, 0.78f * 30);
  EXPECT_GE(mid, 9);
}

// A 300-character cover on a 200×100 black canvas grows from the block at 20,10 down to the area's
// bottom at 80, and only 3 px to its left, since 17 is painted but 16 is not.
TEST(RegionCovers, ACoverGrowsDownToTheWindowEdgeAndNoFurther) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  Block b = block({}, 20, {10, 200, 30, 255}, {250, 250, 250, 255});
  b.Text = std::string(300, 'w');
  paintCover(cr, 20, 10, 100, 20, {0, 0, 200, 80}, b);
  cairo_surface_flush(s);
  auto at = [&](int x, int y) {
    // The bytes are read as p[2], p[1], p[0] because cairo's ARGB32 is native-endian, which puts
    // blue first in memory on little-endian hosts.
    const uint8_t* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  const std::array<int, 3> black{0, 0, 0};
  EXPECT_NE(at(17, 78), black);  // grown below the block
  EXPECT_NE(at(122, 78), black);
  EXPECT_EQ(at(17, 85), black);  // but not past the area
  EXPECT_EQ(at(150, 20), black);
  EXPECT_EQ(at(16, 20), black);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The selector reports start and end of selecting into selecting, and each accepted drag with its
// mode into done.
struct SelectorShell {
  ui::HeadlessHost host;
  std::vector<bool> selecting;
  std::vector<std::pair<Rect, RegionMode>> done;
  RegionSelector sel{
      {.host = &host,
       .setSelecting = [this](bool on) { selecting.push_back(on); },
       .quitting = [] { return false; },
       .onDone = [this](const Shot&, const Rect& r, RegionMode m) { done.emplace_back(r, m); }}};
  ui::TestWindow w{host, [this](ui::Frame& f) { sel.view(f); }, {.w = 400, .h = 300}};

  SelectorShell() {
    // This first frame is the selector's fresh one, which ignores keys and clicks. It is spent
    // here so the tests' own events count.
    sel.show(plainShot({100, 50, 400, 300}), regionCopyText);
    w.frame();
  }
  // Each event gets its frame, as a pointer moving over the window does.
  void down(ui::Point p, ui::Button b = ui::Button::Left) {
    w.down(p, b);
    w.frame();
  }
  void move(ui::Point p) {
    w.move(p);
    w.frame();
  }
  void up(ui::Point p, ui::Button b = ui::Button::Left) {
    w.up(p, b);
    w.frame();
  }
  void drag(ui::Point a, ui::Point b) {
    down(a);
    // The drag passes through a point offset from the midpoint before reaching b, so it arrives as
    // a moving drag rather than a single jump.
    move({(a.x + b.x) / 2 + 4, (a.y + b.y) / 2 + 4});
    move(b);
    up(b);
  }
};

// A drag 5.9 wide or 5.9 high is rejected and leaves the selector open. Exactly 6×6 is accepted
// and offset by the shot's frame, so 20,30 becomes 120,80.
TEST(RegionSelector, ADragOfSixBySixIsTakenSmallerOnesLeaveItOpen) {
  SelectorShell t;
  EXPECT_EQ(t.selecting, std::vector<bool>{true});
  EXPECT_EQ(t.sel.window().frame(), (ui::Rect{100, 50, 400, 300}));
  EXPECT_TRUE(t.sel.window().visible());
  t.drag({10, 10}, {15.9f, 210});
  t.drag({10, 10}, {210, 15.9f});
  EXPECT_TRUE(t.done.empty());
  EXPECT_TRUE(t.sel.visible());
  t.drag({20, 30}, {26, 36});
  ASSERT_EQ(t.done.size(), 1u);
  EXPECT_EQ(t.done[0].first, (Rect{120, 80, 6, 6}));  // screen DIP
  EXPECT_EQ(t.done[0].second, regionCopyText);
  EXPECT_FALSE(t.sel.visible());
  EXPECT_FALSE(t.sel.window().visible());
  EXPECT_EQ(t.selecting, (std::vector<bool>{true, false}));
}

// Cancelling mid-drag hides the selector. The later left release then finds it not visible, so no
// selection comes of it.
TEST(RegionSelector, RightClickAndEscapeCancelWithoutASelection) {
  for (bool escape : {false, true}) {
    SelectorShell t;
    t.down({10, 10});
    t.move({100, 100});
    if (escape) {
      t.w.press(ui::keys::Escape);
    } else {
      t.down({100, 100}, ui::Button::Right);
      t.up({100, 100}, ui::Button::Right);
    }
    t.up({100, 100});
    EXPECT_TRUE(t.done.empty()) << escape;
    EXPECT_FALSE(t.sel.visible()) << escape;
    EXPECT_EQ(t.selecting, (std::vector<bool>{true, false})) << escape;
  }
}

// Counts visibility callbacks and records each rectangle handed on to the live view.
struct OverlayShell {
  ui::HeadlessHost host;
  int visibility = 0;
  std::vector<Rect> lives;
  InlineView v{{.host = &host,
                .visibilityChanged = [this] { ++visibility; },
                .quitting = [] { return false; },
                .onLive = [this](const Rect& r) { lives.push_back(r); }}};
  ui::TestWindow w{host, [this](ui::Frame& f) { v.view(f); }, {.w = 400, .h = 240}};
  std::string status() { return w.find("status")->text; }
};

// The frame is the selection plus 40 for the toolbar. The gen + 1 result is ignored. "Hello\n\n世界"
// is put on the clipboard once automatically and counted as 9 characters, newlines included.
// Clicking copy adds a second clipboard entry.
TEST(RegionOverlay, CopyModePutsTheTextOnTheClipboardAndCountsIt) {
  OverlayShell t;
  uint64_t gen = t.v.open(plainShot({0, 0, 1920, 1080}), true, {100, 100, 400, 200});
  EXPECT_EQ(t.v.frame, (Rect{100, 100, 400, 240}));
  EXPECT_EQ(t.visibility, 1);
  t.w.frame();
  EXPECT_EQ(t.status(), "正在识别…");
  t.v.showText(gen + 1, {}, "stale");  // an older overlay's result
  t.v.showText(gen, {block({110, 110, 100, 20}, 20)}, "Hello\n\n世界");
  t.w.frame();
  EXPECT_EQ(t.host.clipboardLog(), std::vector<std::string>{"Hello\n\n世界"});
  EXPECT_EQ(t.status(), "已识别 9 个字");
  EXPECT_FALSE(t.w.has("original"));
  EXPECT_FALSE(t.w.has("live"));
  EXPECT_EQ(t.w.find("copy")->text, "已复制");
  ASSERT_TRUE(t.w.click("copy"));
  EXPECT_EQ(t.host.clipboardLog().size(), 2u);
  ASSERT_TRUE(t.w.click("close"));
  EXPECT_FALSE(t.v.visible);
  EXPECT_EQ(t.visibility, 2);
}

// The translation is trimmed per paragraph before copying, so " 一 \n\n\n 二 " becomes "一\n\n二".
// After toggling to the original, copy takes the source instead. A failure for an older gen is
// ignored. The live button closes the overlay, hands over the selection and advances gen.
TEST(RegionOverlay, TranslationToolbarCopiesTogglesAndHandsOnToLive) {
  OverlayShell t;
  const Rect sel{100, 100, 400, 200};
  uint64_t gen = t.v.open(plainShot({0, 0, 1920, 1080}), false, sel);
  t.v.blocks = {block({110, 110, 100, 20}, 20), block({110, 150, 100, 20}, 20)};
  t.v.source = "one\n\ntwo";
  t.v.phase = phaseDone;
  t.v.trText = " 一 \n\n\n 二 ";
  t.v.provider = "gpt-x";
  t.w.frame();
  EXPECT_EQ(t.v.covers().size(), 2u);
  EXPECT_EQ(t.status(), "gpt-x");
  ASSERT_TRUE(t.w.click("copy"));
  EXPECT_EQ(t.host.clipboardLog().back(), "一\n\n二");
  EXPECT_EQ(t.w.find("copy")->text, "已复制");
  ASSERT_TRUE(t.w.click("original"));
  EXPECT_TRUE(t.v.original);
  EXPECT_EQ(t.w.find("original")->text, "看译文");
  EXPECT_EQ(t.w.find("copy")->text, "复制原文");
  ASSERT_TRUE(t.w.click("copy"));
  EXPECT_EQ(t.host.clipboardLog().back(), "one\n\ntwo");
  t.v.fail(gen - 1, "old");
  EXPECT_EQ(t.v.phase, phaseDone);
  ASSERT_TRUE(t.w.click("live"));
  EXPECT_FALSE(t.v.visible);
  EXPECT_EQ(t.lives, std::vector<Rect>{sel});
  EXPECT_GT(t.v.gen, gen);
}

// Once closed, the overlay's pixels go with it: the window's last frame reads them when painted
// and keeps no copy of its own, which would hold a full display's screenshot while hidden.
TEST(RegionOverlay, ClosingLetsTheScreenshotGo) {
  OverlayShell t;
  t.v.open(plainShot({0, 0, 1920, 1080}), false, {0, 0, 1920, 1040});
  t.w.frame();
  ASSERT_TRUE(t.v.bg.valid());
  // Holds a reference of its own so the count can be read after close. A count of 1 means nothing
  // else still holds the surface.
  cairo_surface_t* pixels = cairo_surface_reference(t.v.bg.surface());
  t.v.close();
  EXPECT_EQ(cairo_surface_get_reference_count(pixels), 1u);
  cairo_surface_destroy(pixels);
}

// Both edges are inside. The frame 100,100,400,240 ends at 500,340, so 500.5 and 99 fall outside.
TEST(RegionOverlay, ContainsIncludesTheEdges) {
  OverlayShell t;
  EXPECT_FALSE(t.v.contains(150, 150));  // not shown
  t.v.open(plainShot({0, 0, 1920, 1080}), false, {100, 100, 400, 200});
  EXPECT_TRUE(t.v.contains(100, 100));
  EXPECT_TRUE(t.v.contains(500, 340));
  EXPECT_FALSE(t.v.contains(500.5, 340));
  EXPECT_FALSE(t.v.contains(99, 200));
}

// A watch over fake screenshots: each grab returns the next shot of the table, each
// recognition the text of the shot's first byte.
struct WatchShell {
  std::vector<uint8_t> frames;
  std::map<uint8_t, std::string> texts;
  size_t next = 0;
  int grabs = 0, recognitions = 0;
  std::vector<std::string> handed;
  std::vector<Rect> own;
  std::atomic<bool> paused{false};
  std::vector<uint8_t> firstSeen;
  // Returns a shot over r filled with the next table value. Past the end of the table, it keeps
  // returning the last one.
  LiveWatch watch{{.grab = [this](const Rect& r) -> core::Result<Shot> {
                     ++grabs;
                     return plainShot(r, frames[std::min(next++, frames.size() - 1)]);
                   },
                   .ownWindows = [this] { return std::optional(own); },
                   .recognize = [this](const Shot& s, const Rect&) -> core::Result<std::vector<Block>> {
                     ++recognitions;
                     firstSeen.push_back((*s.Pix)[0]);
                     Block b;
                     // The text comes from the last byte while the first byte is recorded apart,
                     // so blanking the corner shows in firstSeen without changing what is read.
                     b.Text = texts[(*s.Pix)[s.Pix->size() - 1]];
                     if (b.Text.empty()) return std::vector<Block>{};
                     return std::vector<Block>{b};
                   },
                   .handOn =
                       [this](const std::string& t) {
                         handed.push_back(t);
                         return true;
                       },
                   .paused = &paused},
                  Rect{0, 0, 20, 10}};
};

// With frames 1,1,2,3,4,4,5 there are 7 grabs but only 5 recognitions, because a repeated frame is
// not read again. "Hello world!" is too close to the text before it, a blank is skipped, and 5
// repeats 4's text, so only two texts are handed on.
TEST(RegionLiveWatch, UnchangedPixelsAndNearlyUnchangedTextSendNothing) {
  WatchShell t;
  t.frames = {1, 1, 2, 3, 4, 4, 5};
  t.texts = {{1, "Hello world"},
             {2, "Hello world!"},
             {3, "  "},
             {4, "Something else entirely"},
             {5, "Something else entirely"}};
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(t.watch.pass());
  EXPECT_EQ(t.grabs, 7);
  EXPECT_EQ(t.recognitions, 5);  // the repeated 1 and 4 were not recognised
  EXPECT_EQ(t.handed, (std::vector<std::string>{"Hello world", "Something else entirely"}));
}

// A paused watch does not grab at all. An own window at −5,−5 (8×8) covers the region's first
// pixel, so that pixel reads 0. In blanked, the rectangle at 12,12 zeroes pixel (2,2), byte 40,
// with alpha 255, and the rectangle off the shot changes nothing.
TEST(RegionLiveWatch, PausedSkipsAndOwnWindowsAreBlankedFirst) {
  WatchShell t;
  t.frames = {7};
  t.texts = {{7, "Line"}};
  t.paused = true;
  EXPECT_TRUE(t.watch.pass());
  EXPECT_EQ(t.grabs, 0);
  t.paused = false;
  t.own = {{-5, -5, 8, 8}};  // the caption window over the region's corner
  EXPECT_TRUE(t.watch.pass());
  EXPECT_EQ(t.firstSeen, std::vector<uint8_t>{0});
  EXPECT_EQ(t.handed, std::vector<std::string>{"Line"});

  Shot s = LiveWatch::blanked(plainShot({10, 10, 4, 4}, 9), {{12, 12, 10, 10}, {100, 100, 5, 5}});
  EXPECT_EQ((*s.Pix)[0], 9);
  EXPECT_EQ((*s.Pix)[(2 * 4 + 2) * 4], 0);
  EXPECT_EQ((*s.Pix)[(2 * 4 + 2) * 4 + 3], 255);
}

TEST(RegionLiveWatch, AnEndedRunStopsThePasses) {
  LiveWatch w{{.grab = [](const Rect& r) -> core::Result<Shot> { return plainShot(r, 1); },
               .ownWindows = [] { return std::optional<std::vector<Rect>>(); },
               .recognize = [](const Shot&, const Rect&) -> core::Result<std::vector<Block>> {
                 return std::vector<Block>{};
               }},
              Rect{0, 0, 4, 4}};
  EXPECT_FALSE(w.pass());  // the program quits: nothing to blank against
}

struct LiveShell {
  ui::HeadlessHost host;
  LiveView v{{.host = &host}};
  ui::TestWindow w{host, [this](ui::Frame& f) { v.view(f); }, {.w = 360, .h = 92}};
};

// The failure line keeps 80 of the 90 characters and adds an ellipsis. The source line collapses
// runs of spaces and newlines into single spaces and is hidden while idle or paused.
TEST(RegionLiveView, MainLineSaysWhatTheWindowIsDoing) {
  struct Case {
    bool paused;
    AIState state;
    std::string source, tr, main;
    bool sourceLine;
  } cases[] = {
      {false, aiIdle, "", "", "等待区域里出现文字…", false},
      {false, aiWaiting, "Hi  there\nyou", "", "正在翻译…", true},
      {false, aiDone, "Hi", "你好\n 世界", "你好 世界", true},
      {true, aiDone, "Hi", "你好", "已暂停", false},
      {false, aiFailed, "Hi", std::string(90, 'e'), "翻译失败：" + std::string(80, 'e') + "…", true},
  };
  for (const auto& c : cases) {
    LiveShell t;
    t.v.paused = c.paused;
    t.v.state = c.state;
    t.v.source = c.source;
    t.v.trText = c.tr;
    t.w.frame();
    EXPECT_EQ(t.w.find("main")->text, c.main);
    EXPECT_EQ(t.w.has("source"), c.sourceLine) << c.main;
    if (c.sourceLine && c.source == "Hi  there\nyou") {
      EXPECT_EQ(t.w.find("source")->text, "Hi there you");
    }
    EXPECT_EQ(t.w.find("pause")->text, c.paused ? "继续" : "暂停");
  }
}

// The buttons keep their label width plus 18 and stay inside the 12 right padding, and the source
// line takes only what is left.
TEST(RegionLiveView, ALongSourceLineShrinksBeforeTheButtons) {
  LiveShell t;
  t.v.state = aiDone;
  t.v.source = std::string(300, 'x');
  t.v.trText = "你好";
  t.w.frame();
  for (const auto& [key, label] : {std::pair{"pause", "暂停"}, std::pair{"stop", "停止"}}) {
    const auto b = t.w.find(key);
    ASSERT_TRUE(b);
    EXPECT_GE(b->bounds.w, ui::PaintText(label, 11.5f).size().w + 18) << key;
    EXPECT_LE(b->bounds.x + b->bounds.w, 360 - 12 + 0.5f) << key;
  }
  EXPECT_LE(t.w.find("source")->bounds.w, 360 - 16 - 12 - 10 - t.w.find("pause")->bounds.w + 0.5f);
}

// The translation keeps to its two lines, ending in an ellipsis, whatever breaks it holds: a
// line or paragraph separator would otherwise start lines of its own beyond the two, past the
// window's edges.
TEST(RegionLiveView, ALongOrBrokenTranslationKeepsToItsTwoLines) {
  // Line, paragraph and next-line separators and CRLF all become single spaces in the main line,
  // and leading separators are dropped.
  const std::string longZh =
      "第一班火车九点出发，我们的会议改到了星期五，请带上签好字的表格和你的身份证明文件，以及其他所有需要的材"
      "料。";
  const std::string longEn =
      "The first train leaves at nine, our meeting moved to Friday, please bring the signed forms and "
      "your identity papers.";
  struct Case {
    std::string tr, main;
  } cases[] = {
      {longZh, longZh},
      {longEn, longEn},
      {"第一行\u2028第二行\u2028第三行", "第一行 第二行 第三行"},
      {"First line\u2029second line\u2029third line", "First line second line third line"},
      {"First line\u0085 second line\r\nthird line", "First line second line third line"},
      {"\u2029" + longEn + "\u2029" + longEn, longEn + " " + longEn},
  };
  for (const auto& c : cases) {
    for (float w : {360.f, 900.f}) {
      SCOPED_TRACE(c.main + " at " + std::to_string(int(w)));
      ui::HeadlessHost host;
      LiveView v{{.host = &host}};
      ui::TestWindow win{host, [&](ui::Frame& f) { v.view(f); }, {.w = w, .h = 92}};
      v.state = aiDone;
      v.source = "Line one\u2029line two";
      v.trText = c.tr;
      win.frame();
      const auto main = win.find("main"), source = win.find("source");
      ASSERT_TRUE(main && source);
      EXPECT_EQ(main->text, c.main);
      EXPECT_EQ(source->text, "Line one line two");
      // Within the padding, above the source line, at most two of its lines high.
      EXPECT_GE(main->bounds.y, 10 - 0.5f);
      EXPECT_LE(main->bounds.h, 2 * ui::PaintText("第一行", 17).size().h + 2);
      EXPECT_LE(main->bounds.y + main->bounds.h, source->bounds.y + 0.5f);
      EXPECT_LE(source->bounds.y + source->bounds.h, 92 - 10 + 0.5f);
    }
  }
}

// Pause flips its label each click. Stop hides the view and advances gen by one.
TEST(RegionLiveView, PauseFlipsAndStopHides) {
  LiveShell t;
  t.w.frame();
  ASSERT_TRUE(t.w.click("pause"));
  EXPECT_TRUE(t.v.paused);
  EXPECT_EQ(t.w.find("main")->text, "已暂停");
  ASSERT_TRUE(t.w.click("pause"));
  EXPECT_FALSE(t.v.paused);
  t.v.visible = true;
  const uint64_t gen = t.v.gen;
  ASSERT_TRUE(t.w.click("stop"));
  EXPECT_FALSE(t.v.visible);
  EXPECT_EQ(t.v.gen, gen + 1);
}

// A translation that waits for its context: stop cancels it and shows nothing for it; a new
// text does the same to the one before.
TEST(RegionLiveView, StopAndNewTextCancelTheRunningRequest) {
  // Each task runs on its own thread, and the translator waits up to 5 s on its context. The
  // second translate cancels the first, and stop cancels the second, so both report cancelled.
  ui::HeadlessHost host;
  std::atomic<int> cancelled{0}, entered{0};
  std::vector<std::thread> tasks;
  auto waitEntered = [&](int n) {
    while (entered < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  LiveView v({.host = &host,
              .start =
                  [&](std::string, std::function<void(const core::ContextPtr&)> fn) {
                    tasks.emplace_back([fn] { fn(core::Context::Background()); });
                  },
              .translator =
                  [&] {
                    return Translator({}, false, false, nullptr,
                                      [&](const core::ContextPtr& ctx, std::string_view, std::string_view,
                                          std::string_view) -> core::Result<core::FreeTranslation> {
                                        ++entered;
                                        if (ctx->WaitFor(std::chrono::seconds(5))) {
                                          ++cancelled;
                                          return core::Fail(*ctx->Err());
                                        }
                                        return core::FreeTranslation{"late", "free"};
                                      });
                  },
              .targetLang = [] { return std::string("zh-Hans"); }});
  // translate runs only for a visible view, as start would leave it.
  v.visible = true;  // as a start leaves it
  v.translate("Hello there");
  EXPECT_EQ(v.state, aiWaiting);
  EXPECT_EQ(v.source, "Hello there");
  waitEntered(1);
  v.translate("Something else");
  waitEntered(2);
  v.stop();
  for (auto& t : tasks) t.join();
  // Runs anything the tasks posted, so a late result would have been applied before the checks
  // below.
  host.pump();
  EXPECT_EQ(cancelled, 2);
  EXPECT_FALSE(v.visible);
  EXPECT_EQ(v.state, aiWaiting);
  EXPECT_TRUE(v.trText.empty());
}

}  // namespace
}  // namespace qs::app
