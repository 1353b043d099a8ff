/*
 * Drives element menus through a headless test window. A click or right click on a keyed button
 * runs its builder, the window records the built menu and its anchor, and chooseMenu picks an
 * entry by label. The tests check that building waits until the menu opens, that disabled entries
 * and disabled elements do nothing, and that a right-click menu ignores left clicks.
 */
#include "toolkit/view/menu.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

TEST(ElementMenu, BuiltWhenItOpensAtTheElementAndChosenEntriesRun) {
  HeadlessHost host;
  int builds = 0;
  bool wrap = false;
  std::vector<std::string> ran;
  TestWindow w(host, [&](Frame& f) {
    f.column({.pad = 10}, [&] {
      f.key("more");
      f.button({.w = 60, .h = 24}).menu([&](Menu& m) {
        ++builds;
        m.check("自动换行", wrap, [&] { wrap = !wrap; });
        m.separator();
        m.item("复制", [&] { ran.push_back("复制"); });
        m.item(
            "删除", [&] { ran.push_back("删除"); }, false);
      });
    });
  });
  // A builder runs only when its menu opens, so building the first frame leaves the count at zero.
  EXPECT_EQ(builds, 0) << "no menu is built before it opens";
  EXPECT_FALSE(w.window().openMenu());

  ASSERT_TRUE(w.click("more"));
  EXPECT_EQ(builds, 1);
  ASSERT_TRUE(w.window().openMenu());
  const auto& es = w.window().openMenu()->entries();
  ASSERT_EQ(es.size(), 4u);
  EXPECT_EQ(es[0].type, MenuEntry::Type::Check);
  EXPECT_FALSE(es[0].checked);
  EXPECT_EQ(es[1].type, MenuEntry::Type::Separator);
  EXPECT_FALSE(es[3].enabled);
  // The anchor is the element's laid-out rectangle from the frame in which the menu opened.
  EXPECT_EQ(w.window().menuAnchor(), w.find("more")->bounds);

  // The last entry was built with enabled false, so choosing it fails and its action never runs.
  EXPECT_FALSE(w.chooseMenu("删除")) << "a disabled entry cannot be chosen";
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(w.chooseMenu("自动换行"));
  EXPECT_TRUE(wrap);
  EXPECT_FALSE(w.window().openMenu()) << "choosing closes the menu";

  // Opened again, the builder sees the new state.
  ASSERT_TRUE(w.click("more"));
  EXPECT_EQ(builds, 2);
  // The builder ran again on this opening, so the check entry now shows wrap as true after the
  // earlier choice.
  EXPECT_TRUE(w.window().openMenu()->entries()[0].checked);
  EXPECT_TRUE(w.chooseMenu("复制"));
  EXPECT_EQ(ran, std::vector<std::string>{"复制"});
}

TEST(ElementMenu, RightClickMenusAndDisabledElements) {
  HeadlessHost host;
  bool off = false;
  TestWindow w(host, [&](Frame& f) {
    f.column({.pad = 10}, [&] {
      f.key("row");
      f.button({.w = 60, .h = 24}).menu([](Menu& m) { m.item("打开", [] {}); }, MenuOn::RightClick);
      f.key("off");
      f.button({.w = 60, .h = 24}).disabled(off).menu([](Menu& m) { m.item("打开", [] {}); });
    });
  });
  ASSERT_TRUE(w.click("row"));
  // menusOpened counts the menus the window was asked to show; this one opens only on
  // MenuOn::RightClick, so a left click adds nothing.
  EXPECT_EQ(w.window().menusOpened(), 0) << "a context menu ignores left clicks";
  ASSERT_TRUE(w.rightClick("row"));
  EXPECT_EQ(w.window().menusOpened(), 1);
  w.window().dismissMenu();
  off = true;
  // A frame must be built with off set to true before the button counts as disabled for the next
  // click.
  w.frame();
  ASSERT_TRUE(w.click("off"));
  EXPECT_EQ(w.window().menusOpened(), 1) << "a disabled element opens no menu";
}

}  // namespace
}  // namespace qs::ui
