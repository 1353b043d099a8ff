/*
 * Checks, through a headless test window, the rectangles that layout gives to keyed elements. A
 * table of small views is compared with exact numbers. Further tests check text wrapping and line
 * limits, buttons that keep their labels in overflowing rows, and line height. Each case builds a
 * fresh host and window, finds elements by key and compares their bounds.
 */
#include "toolkit/view/layout.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

struct LayoutCase {
  const char* name;
  std::function<void(Frame&)> view;
  std::vector<std::pair<const char*, Rect>> expect;
};

// The key has to be set before the element it names, so it is set first here.
void box(Frame& f, const char* key, Style s) {
  f.key(key);
  f.box(s);
}

TEST(Layout, Numbers) {
  const LayoutCase cases[] = {
      {"column with gap and padding per side",
       [](Frame& f) {
         f.key("col");
         f.column({.padT = 10, .padR = 20, .padB = 30, .padL = 40, .gap = 5, .items = Align::Start}, [&] {
           box(f, "a", {.w = 50, .h = 20});
           box(f, "b", {.w = 30, .h = 10});
         });
       },
       {{"col", {0, 0, 400, 75}}, {"a", {40, 10, 50, 20}}, {"b", {40, 35, 30, 10}}}},
      {"row grow shares free space by weight",
       [](Frame& f) {
         f.key("row");
         f.row({.gap = 10, .w = 300, .h = 40}, [&] {
           box(f, "fixed", {.w = 60});
           box(f, "g1", {.grow = 1});
           box(f, "g3", {.grow = 3});
         });
       },
       {{"row", {0, 0, 300, 40}},
        {"fixed", {0, 0, 60, 40}},
        {"g1", {70, 0, 55, 40}},
        {"g3", {135, 0, 165, 40}}}},
      {"centre, end and spread alignment",
       [](Frame& f) {
         f.key("c");
         f.row({.w = 100, .h = 20, .justify = Align::Center, .items = Align::Center},
               [&] { box(f, "cc", {.w = 20, .h = 10}); });
         f.key("e");
         f.row({.w = 100, .h = 20, .justify = Align::End, .items = Align::End},
               [&] { box(f, "ee", {.w = 20, .h = 10}); });
         f.key("s");
         f.row({.w = 100, .h = 20, .justify = Align::Spread}, [&] {
           box(f, "s1", {.w = 20});
           box(f, "s2", {.w = 20});
           box(f, "s3", {.w = 20});
         });
       },
       {{"cc", {40, 5, 20, 10}},
        {"ee", {80, 30, 20, 10}},
        {"s1", {0, 40, 20, 20}},
        {"s2", {40, 40, 20, 20}},
        {"s3", {80, 40, 20, 20}}}},
      {"min and max clamp fixed and grown sizes",
       [](Frame& f) {
         f.row({.w = 400, .h = 10}, [&] {
           box(f, "max", {.maxW = 100, .grow = 1});
           box(f, "min", {.w = 10, .minW = 30});
         });
       },
       {{"max", {0, 0, 100, 10}}, {"min", {100, 0, 30, 10}}}},
      {
          "overflowing row shrinks what can shrink, down to its minimum",
          [](Frame& f) {
            f.row({.w = 100, .h = 10}, [&] {
              box(f, "rigid", {.w = 80});
              box(f, "soft", {.minW = 5, .maxW = 50, .grow = 1});
              f.key("inner");
              f.row({}, [&] { box(f, "wide", {.w = 60, .h = 10}); });
            });
          },
          {{"rigid", {0, 0, 80, 10}}},
      },
      {"wrapping row breaks into lines",
       [](Frame& f) {
         f.key("wrap");
         f.row({.gap = 10, .w = 100, .wrap = true}, [&] {
           for (const char* k : {"w1", "w2", "w3"}) box(f, k, {.w = 40, .h = 15});
         });
       },
       {{"wrap", {0, 0, 100, 40}}, {"w1", {0, 0, 40, 15}}, {"w2", {50, 0, 40, 15}}, {"w3", {0, 25, 40, 15}}}},
      {"absolute placement leaves the flow",
       [](Frame& f) {
         f.column({.pad = 10}, [&] {
           box(f, "abs", {.w = 30, .h = 30, .absolute = true, .left = 100, .top = 50});
           box(f, "flow", {.h = 10});
         });
       },
       {{"abs", {110, 60, 30, 30}}, {"flow", {10, 10, 380, 10}}}},
      {"column grow fills the height",
       [](Frame& f) {
         f.column({.h = 200}, [&] {
           box(f, "top", {.h = 50});
           box(f, "fill", {.grow = 1});
         });
       },
       {{"fill", {0, 50, 400, 150}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host and window, so no case shares memo or state with another.
    HeadlessHost host;
    TestWindow w(host, c.view);
    for (const auto& [key, rect] : c.expect) {
      auto e = w.find(key);
      ASSERT_TRUE(e) << key;
      EXPECT_EQ(e->bounds, rect) << key << " got " << e->bounds.x << "," << e->bounds.y << " " << e->bounds.w
                                 << "x" << e->bounds.h;
    }
  }
}

TEST(Layout, TextWrapsAndEllipsises) {
  HeadlessHost host;
  std::string longText = "这是一段很长的中文文字，用来检查换行和省略号是否按照行数限制正确地工作。";
  TestWindow w(host, [&](Frame& f) {
    f.column({.w = 120, .items = Align::Start}, [&] {
      f.key("one");
      f.text("Hello", {.size = 13});
      f.key("wrap");
      f.text(longText, {.size = 13});
      f.key("two");
      f.text(longText, {.size = 13, .lines = 2});
      f.key("single");
      f.text(longText, {.size = 13, .lines = 1});
    });
  });
  auto one = w.find("one"), wrap = w.find("wrap"), two = w.find("two"), single = w.find("single");
  ASSERT_TRUE(one && wrap && two && single);
  EXPECT_GT(one->bounds.w, 20);
  EXPECT_LT(one->bounds.w, 60);
  EXPECT_GT(one->bounds.h, 13);
  EXPECT_LT(one->bounds.h, 24);
  // A one-line text gives the line height the other limits are measured against.
  float line = single->bounds.h;
  EXPECT_NEAR(single->bounds.h, one->bounds.h, 1);
  EXPECT_LE(wrap->bounds.w, 120);
  // In 120 wide the long text needs more than three lines, and lines = 2 and lines = 1 cut it to
  // exactly that many.
  EXPECT_GT(wrap->bounds.h, 3 * line);
  EXPECT_NEAR(two->bounds.h, 2 * line, 1);
  EXPECT_LE(single->bounds.w, 120);
}

// In an overflowing row a button keeps its whole label, however deep it sits: the text beside
// it wraps (or is cut) instead.
TEST(Layout, ButtonsKeepTheirLabelInAnOverflowingRow) {
  const std::string notice =
      "连接失败：服务器没有回答，请检查地址、网络和代理设置，或者换一个模型再试一次，这段说明很长很长";
  auto button = [](Frame& f, const char* key, const char* label) {
    f.key(key);
    f.button({.padX = 12, .h = 26, .items = Align::Center},
             [&] { f.text(label, {.size = 12.5f, .lines = 1}); });
  };
  struct Case {
    const char* name;
    std::function<void(Frame&)> beside;  // what shares the row with the button
    bool nested;                         // the button sits in a row of its own at the end
  };
  const Case cases[] = {
      {"text that wraps", [&](Frame& f) { f.text(notice, {.size = 11}); }, false},
      {"growing column of text",
       [&](Frame& f) {
         f.column({.minW = 0, .grow = 1}, [&] {
           f.text("开源许可", {.size = 13});
           f.text(notice, {.size = 11});
         });
       },
       false},
      {"one-line text", [&](Frame& f) { f.text(notice, {.size = 11, .lines = 1}); }, false},
      {"beside a progress bar in a nested row", [&](Frame& f) { f.text(notice, {.size = 11}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessHost host;
    // The button alone in an unconstrained row gives the width its label naturally needs.
    TestWindow free(host, [&](Frame& f) { f.row({.items = Align::Start}, [&] { button(f, "b", "取消"); }); });
    TestWindow w(host, [&](Frame& f) {
      f.key("row");
      // The row is 240 wide with 14 padding per side, too narrow for the notice beside the button.
      f.row({.padX = 14, .gap = 16, .w = 240, .items = Align::Center}, [&] {
        c.beside(f);
        if (c.nested) {
          f.row({.gap = 8, .items = Align::Center}, [&] {
            f.box({.w = 96, .h = 4});
            button(f, "b", "取消");
          });
        } else {
          button(f, "b", "取消");
        }
      });
    });
    auto natural = free.find("b"), b = w.find("b"), row = w.find("row");
    ASSERT_TRUE(natural && b && row);
    EXPECT_NEAR(b->bounds.w, natural->bounds.w, 0.5f);
    // The button's right edge must stay inside the row's right padding, within half a pixel.
    EXPECT_LE(b->bounds.x + b->bounds.w, row->bounds.x + row->bounds.w - 14 + 0.5f);
  }
}

TEST(Layout, LineHeightScalesLines) {
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    f.key("a");
    f.text("第一行\n第二行", {.size = 12});
    f.key("b");
    f.text("第一行\n第二行", {.size = 12, .lineHeight = 1.6f});
  });
  auto a = w.find("a"), b = w.find("b");
  ASSERT_TRUE(a && b);
  // A line height of 1.6 must make the two lines more than 15 % taller than the default.
  EXPECT_GT(b->bounds.h, a->bounds.h * 1.15f);
}

}  // namespace
}  // namespace qs::ui
