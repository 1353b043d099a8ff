// Reaching and using a view's controls with the keyboard alone: Tab and Shift+Tab walk the
// buttons, switches, inputs and lists in tree order, Space and Enter click the focused control,
// the arrows walk a tab row.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/testing/test_window.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/switch_widget.h"
#include "toolkit/widgets/text_input.h"

namespace qs::ui {
namespace {

// Holds the state the tests read back; view rebuilds the whole form each frame from these fields,
// so a click or key press shows up only through them.
struct Form {
  int tab = 0;
  bool on = false;
  int saves = 0;
  std::string name;
  int row = 0;
  bool submitted = false;

  void view(Frame& f) {
    f.column({.pad = 10, .gap = 8}, [&] {
      f.key("tabs");
      f.row({.gap = 4}, [&] {
         for (int i = 0; i < 3; ++i) {
           f.key("tab-", i);
           auto b = f.button({.padX = 8}, [&] { f.text("tab " + std::to_string(i)); });
           // Role::Tab inside a Role::TabList row lets the arrow keys move between these three
           // buttons; selected marks the current tab.
           b.role(Role::Tab).selected(i == tab);
           if (b.clicked()) tab = i;
         }
       }).role(Role::TabList);
      Switch(f, "switch", on, {.label = "开关"});
      f.key("disabled");
      // This button is disabled, so the focus order passes over it; the order below has no
      // "disabled" entry.
      f.button({.padX = 8}, [&] { f.text("不可用"); }).disabled();
      auto in = TextInput(f, "name", name, {.style = {.w = 120}});
      if (in.submitted()) submitted = true;
      // List writes the chosen row into sel, which is copied back into row for the tests to read.
      int sel = row;
      List(f, "list", sel, {{"a", "甲"}, {"b", "乙"}, {"c", "丙"}},
           [&](int i, bool) { f.text(std::string(1, char('a' + i))); },
           {.style = {.h = 90}, .rowHeight = 24});
      row = sel;
      f.key("save");
      if (f.button({.padX = 8}, [&] { f.text("保存"); }).clicked()) ++saves;
    });
  }
};

// Scans every element for the focused id and returns its key, or an empty string when none
// matches.
std::string focusedKey(TestWindow& w) {
  Id id = w.view().focusedId();
  for (const Element& e : w.view().elements())
    if (e.id == id) return e.key;
  return "";
}

TEST(KeyboardReach, TabWalksTheControlsInOrderAndShiftTabWalksBack) {
  HeadlessHost host;
  Form form;
  TestWindow w(host, [&](Frame& f) { form.view(f); }, {.w = 400, .h = 400});
  w.advance(50);
  const std::vector<std::string> order = {"tab-0", "tab-1", "tab-2", "switch", "name", "list", "save"};
  for (const auto& k : order) {
    w.press(keys::Tab);
    EXPECT_EQ(focusedKey(w), k) << "the disabled button is passed over";
  }
  w.press(keys::Tab);
  EXPECT_EQ(focusedKey(w), "tab-0") << "it wraps round";
  // Both forms of Shift+Tab are checked: LeftTab with Shift, and Tab with Shift.
  w.press(keys::LeftTab, kShift);
  EXPECT_EQ(focusedKey(w), "save");
  w.press(keys::Tab, kShift);
  EXPECT_EQ(focusedKey(w), "list");
  EXPECT_TRUE(w.view().focusVisible());
  // A click with the pointer hides the ring again.
  w.click("save");
  EXPECT_FALSE(w.view().focusVisible());
}

TEST(KeyboardReach, SpaceAndEnterClickTheFocusedControlButNotAnInput) {
  HeadlessHost host;
  Form form;
  TestWindow w(host, [&](Frame& f) { form.view(f); }, {.w = 400, .h = 400});
  w.advance(50);
  // Four presses from no focus reach tab-0, tab-1, tab-2 and then the switch.
  for (int i = 0; i < 4; ++i) w.press(keys::Tab);
  ASSERT_EQ(focusedKey(w), "switch");
  w.press(keys::Space);
  EXPECT_TRUE(form.on);
  w.press(keys::Enter);
  EXPECT_FALSE(form.on);
  w.press(keys::Tab);
  ASSERT_EQ(focusedKey(w), "name");
  // The name ends with exactly one space, from the typed " ", so the Space key press on the input
  // neither clicks nor inserts; Enter then submits it.
  w.type("ab");
  w.press(keys::Space);
  w.type(" ");
  w.press(keys::Enter);
  EXPECT_EQ(form.name, "ab ");
  EXPECT_TRUE(form.submitted);
  EXPECT_FALSE(form.on) << "keys typed into the input click nothing";
  // The list takes the arrows itself.
  w.press(keys::Tab);
  ASSERT_EQ(focusedKey(w), "list");
  // Down moves the list selection from row 0 to row 1.
  w.press(keys::Down);
  EXPECT_EQ(form.row, 1);
  w.press(keys::Tab);
  // Tab moves on to save, and keypad Enter clicks it the way Enter does.
  w.press(keys::KeypadEnter);
  EXPECT_EQ(form.saves, 1);
}

TEST(KeyboardReach, ArrowsWalkATabRowSelectingEachTab) {
  HeadlessHost host;
  Form form;
  TestWindow w(host, [&](Frame& f) { form.view(f); }, {.w = 400, .h = 400});
  w.advance(50);
  w.press(keys::Tab);
  ASSERT_EQ(focusedKey(w), "tab-0");
  struct Case {
    Key key;
    int tab;
  };
  // Right from tab 0 goes to 1, then 2, then wraps to 0; Left from 0 wraps to 2; Up then acts like
  // Left and gives 1. Each press also moves focus to the newly selected tab.
  for (auto c : {Case{keys::Right, 1}, {keys::Right, 2}, {keys::Right, 0}, {keys::Left, 2}, {keys::Up, 1}}) {
    w.press(c.key);
    EXPECT_EQ(form.tab, c.tab);
    EXPECT_EQ(focusedKey(w), "tab-" + std::to_string(c.tab));
  }
}

}  // namespace
}  // namespace qs::ui
