/*
 * Tests ListKeyTarget case by case, then drives a list in a headless window. A click selects and
 * focuses a row, keys move the selection and scroll it into view, changed() is counted, and
 * shrinking the items pulls the selection back into range.
 */
#include "toolkit/widgets/list_view.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"
#include "toolkit/view/layout.h"

namespace qs::ui {
namespace {

TEST(ListView, KeyTargetsStayInRange) {
  struct Case {
    Key key;
    int selected, count, page, want;
  };
  // Each case gives the key, the starting selection, the row count, the page size and the index
  // expected.
  const Case cases[] = {
      {keys::Down, -1, 5, 1, 0},    {keys::Up, -1, 5, 1, 0},    {keys::Down, 4, 5, 1, 4},
      {keys::Up, 0, 5, 1, 0},       {keys::Home, 3, 5, 1, 0},   {keys::End, 1, 5, 1, 4},
      {keys::PageDown, 1, 5, 3, 4}, {keys::PageUp, 4, 5, 3, 1}, {keys::PageUp, 1, 5, 3, 0},
      {keys::Down, 9, 5, 1, 4},  // a stale selection beyond the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(ListKeyTarget(c.key, c.selected, c.count, c.page), c.want)
        << c.key << " from " << c.selected << " of " << c.count;
  EXPECT_FALSE(ListKeyTarget(keys::Down, -1, 0, 1)) << "an empty list";
  EXPECT_FALSE(ListKeyTarget(keys::Left, 1, 5, 1)) << "not a list key";
}

TEST(ListView, ClickSelectsAndFocusesThenKeysMoveAndScroll) {
  HeadlessHost host;
  std::vector<ListItem> items;
  // Thirty rows in a list 200 high, so row 29 starts out of view and End has to scroll to it.
  for (int i = 0; i < 30; ++i) items.push_back({"w" + std::to_string(i), "词" + std::to_string(i)});
  int row = -1, changes = 0;
  std::vector<bool> shownSelected(30);
  TestWindow w(host, [&](Frame& f) {
    auto l = List(f, "list", row, items,
                  [&](int i, bool sel) {
                    shownSelected[size_t(i)] = sel;
                    f.text(items[size_t(i)].label, {.padY = 4});
                  },
                  {.style = {.h = 200}});
    if (l.changed()) ++changes;
  });
  EXPECT_EQ(row, -1);
  ASSERT_TRUE(w.click("w2"));
  EXPECT_EQ(row, 2);
  EXPECT_TRUE(shownSelected[2]);
  EXPECT_EQ(w.find("w2")->bg, host.theme().accent);
  EXPECT_EQ(w.find("w2")->label, "词2");
  w.press(keys::Down);
  EXPECT_EQ(row, 3);
  EXPECT_TRUE(shownSelected[3] && !shownSelected[2]);
  w.press(keys::End);
  EXPECT_EQ(row, 29);
  // The last row was scrolled into view.
  Rect list = w.find("list")->bounds, last = w.find("w29")->bounds;
  EXPECT_LE(last.bottom(), list.bottom() + 0.5f);
  EXPECT_GE(last.y, list.y);
  w.press(keys::Home);
  EXPECT_EQ(row, 0);
  EXPECT_GE(w.find("w0")->bounds.y, list.y - 0.5f);
  // The click, Down, End and Home each moved the selection, so four frames reported changed().
  EXPECT_EQ(changes, 4);

  // The list shrinks under the selection: it comes back into range, then to none.
  row = 29;
  // Resizing to 10 clamps 29 to 9 on the next frame; clearing then forces -1, and Down stays at -1
  // because there are no rows to move to.
  items.resize(10);
  w.frame();
  EXPECT_EQ(row, 9);
  items.clear();
  w.frame();
  EXPECT_EQ(row, -1);
  w.press(keys::Down);
  EXPECT_EQ(row, -1);
}

TEST(ListView, KeysNeedTheFocus) {
  HeadlessHost host;
  std::vector<ListItem> items{{"a", "a"}, {"b", "b"}};
  int row = 0;
  TestWindow w(host, [&](Frame& f) {
    List(f, "list", row, items, [&](int i, bool) { f.text(items[size_t(i)].label); });
  });
  // Nothing was clicked, so the list never took the focus and Down leaves the selection at 0.
  w.press(keys::Down);
  EXPECT_EQ(row, 0);
}

}  // namespace
}  // namespace qs::ui
