/*
 * Unit tests for the style helpers. Each one builds a small view in a headless test window and
 * checks the resulting elements, their styles and the callbacks they fire. The palette and card
 * tests pin colours and shadows per theme, and the slider test follows the marker's animation
 * frame by frame. The remaining tests cover icon buttons, menu selects, speak buttons, sections
 * and icon chips: sizes, hover tints, menu entries, spoken locales and the layout of rows and
 * dividers. The helpers el and child find elements by key and by child index in the window's
 * current view.
 */
#include "app/ui/style.h"

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {
namespace {

using ui::Color;

// Looks up an element by key in the current view; a missing key is reported as a test failure
// naming the key.
const ui::Element& el(ui::TestWindow& w, std::string_view key) {
  const ui::Element* e = w.view().find(key);
  EXPECT_NE(e, nullptr) << key;
  return *e;
}
// Follows the i-th child index of e into the view's element table; at throws std::out_of_range
// when e has fewer children.
const ui::Element& child(ui::TestWindow& w, const ui::Element& e, size_t i) {
  return w.view().elements()[size_t(e.children.at(i))];
}

TEST(Palette, FollowsTheThemeAndTakesItsAccentWhole) {
  // The light accent carries a 0x80 alpha, so the equality shows the palette keeps the alpha as
  // well as the colour.
  ui::Theme light{.dark = false, .accent = Color::hexa(0x12345680)};
  ui::Theme dark{.dark = true, .accent = Color::hex(0xbf5af2)};
  EXPECT_EQ(paletteFor(light).accent, light.accent);
  EXPECT_EQ(paletteFor(dark).accent, dark.accent);
  EXPECT_EQ(paletteFor(light).window, Color::hex(0xf2f2f4));
  EXPECT_EQ(paletteFor(dark).window, Color::hex(0x1e1e20));
}

TEST(Card, ShadowOnlyInTheLightTheme) {
  for (bool dark : {false, true}) {
    ui::HeadlessHost host;
    host.setTheme({.dark = dark});
    ui::TestWindow w(host, [&](ui::Frame& f) {
      Palette p = paletteFor(f.theme());
      f.column({.pad = 10, .gap = 10}, [&] {
        f.key("card");
        card(f.box({.h = 40}), 10, p);
        menuSelect(f, "select", "语言", "英语", {}, 120, p, {"英语"});
      });
    });
    for (const char* key : {"card", "select"}) {
      const ui::Shadow& s = el(w, key).style.shadow;
      if (dark) {
        EXPECT_TRUE(s.color.transparent()) << key;
        EXPECT_EQ(s.blur, 0) << key;
      } else {
        EXPECT_EQ(s.color, Color::hexa(0x0000000d)) << key;
        EXPECT_EQ(std::tuple(s.dx, s.dy, s.blur, s.spread), std::tuple(0.f, 1.f, 3.f, 0.f)) << key;
      }
    }
    const ui::Element& c = el(w, "card");
    EXPECT_EQ(c.style.border, paletteFor({.dark = dark}).separator);
    EXPECT_EQ(c.style.borderW, 1);
  }
}

TEST(Slider, FirstFramePaintsTheSelectedBackgroundThenTheMarkerSlides) {
  ui::HeadlessHost host;
  int selected = 0;
  const Color marker = Color::hex(0x0a84ff);
  ui::TestWindow w(host, [&](ui::Frame& f) {
    ui::Ref sel;
    f.key("tabs");
    auto tabs = f.row({.pad = 2, .gap = 4}, [&] {
      for (int i = 0; i < 3; ++i) {
        f.key("tab", i);
        auto b = f.button({.w = 60, .h = 24});
        if (b.clicked()) selected = i;
        if (i == selected) sel = b;
      }
    });
    // The row has pad 2 and gap 4 with 60-wide tabs, so tab i starts at 2 + 64 * i: 2, 66 and 130.
    slider(tabs, sel, 6, marker);
  });
  // First frame: nothing laid out yet, so the tab itself carries the colour.
  EXPECT_EQ(el(w, "tab0").style.bg, marker);
  EXPECT_TRUE(el(w, "tabs").painters.empty());

  // After one more frame the layout is known, so the colour moves from the tab to a single painter
  // on the row.
  w.frame();
  EXPECT_TRUE(el(w, "tab0").style.bg.transparent());
  EXPECT_EQ(el(w, "tabs").painters.size(), 1u);
  auto markerX = [&] {
    // The marker's x lives in the animation store under the row's id; -1 stands for no state yet.
    auto* a = w.view().store().find<ui::AnimState>(el(w, "tabs").id, "anim:slider-x");
    return a ? a->value[0] : -1.f;
  };
  EXPECT_FLOAT_EQ(markerX(), 2) << "under the first tab at once, no slide in";

  ASSERT_TRUE(w.click("tab2"));
  // After 48 ms the marker must lie strictly between tab 0 at 2 and tab 2 at 130.
  w.advance(48);
  float mid = markerX();
  EXPECT_GT(mid, 2);
  EXPECT_LT(mid, 2 + 2 * 64);
  w.advance(1000);
  EXPECT_FLOAT_EQ(markerX(), 2 + 2 * 64);
  EXPECT_TRUE(el(w, "tab2").style.bg.transparent());
}

// The colour of the icon drawn inside a button.
Color iconColor(ui::TestWindow& w, std::string_view key) {
  return child(w, el(w, key), 0).textColor;
}

TEST(IconButton, OnlyTertiaryTintsBrightenUnderThePointer) {
  ui::HeadlessHost host;
  const Palette p = paletteFor({});
  ui::TestWindow w(host, [&](ui::Frame& f) {
    f.row({.pad = 10, .gap = 10}, [&] {
      iconButton(f, "quiet", icon(Icon::Pin), "固定", 24, 14, p, p.tertiary);
      iconButton(f, "accent", icon(Icon::Copy), "复制", 24, 14, p, p.accent);
      iconButton(f, "second", icon(Icon::X), "关闭", 24, 14, p, p.secondary);
    });
  });
  EXPECT_EQ(w.find("quiet")->tooltip, "固定");
  EXPECT_EQ(w.find("quiet")->label, "固定");
  EXPECT_EQ(w.find("quiet")->bounds.w, 24);
  // Each case gives the key, the tint at rest and the colour expected once hovered; only the
  // tertiary tint changes, to secondary.
  for (auto [key, tint, hovered] : {std::tuple{"quiet", p.tertiary, p.secondary},
                                    {"accent", p.accent, p.accent},
                                    {"second", p.secondary, p.secondary}}) {
    EXPECT_EQ(iconColor(w, key), tint) << key;
    ASSERT_TRUE(w.hover(key));
    // 200 ms lets the hover transition settle before the colours are read.
    w.advance(200);
    EXPECT_EQ(iconColor(w, key), hovered) << key;
    EXPECT_EQ(w.find(key)->bg, p.fill) << key;
  }
}

TEST(MenuSelect, ChoosingAnotherOptionCallsChangeTheCheckedOneDoesNothing) {
  ui::HeadlessHost host;
  const Palette p = paletteFor({});
  std::string value = "英语";
  std::vector<std::string> changes;
  const std::vector<std::string> options = {"英语", "日语", "法语"};
  ui::TestWindow w(host, [&](ui::Frame& f) {
    f.column({.pad = 10}, [&] {
      menuSelect(
          f, "lang", "目标语言", value,
          [&](const std::string& v) {
            changes.push_back(v);
            value = v;
          },
          140, p, options);
    });
  });
  EXPECT_EQ(w.find("lang")->label, "目标语言");
  EXPECT_EQ(w.find("lang")->text, "英语");
  EXPECT_EQ(w.find("lang")->bounds.h, 26);
  ASSERT_TRUE(w.click("lang"));
  const auto& menu = w.window().openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->entries().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu->entries()[i].label, options[i]);
    EXPECT_EQ(menu->entries()[i].type, ui::MenuEntry::Type::Check);
    EXPECT_EQ(menu->entries()[i].checked, i == 0);
  }
  // Choosing the option already checked must not call the change callback, so changes stays empty.
  EXPECT_TRUE(w.chooseMenu("英语"));
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(w.click("lang"));
  EXPECT_TRUE(w.chooseMenu("日语"));
  EXPECT_EQ(changes, std::vector<std::string>{"日语"});
  EXPECT_EQ(w.find("lang")->text, "日语");

  // A current value outside the options: nothing checked, every choice reported.
  value = "世界语";
  // A frame is needed so the view picks up the new value before the menu opens.
  w.frame();
  ASSERT_TRUE(w.click("lang"));
  for (const auto& e : w.window().openMenu()->entries()) EXPECT_FALSE(e.checked) << e.label;
  EXPECT_TRUE(w.chooseMenu("英语"));
  EXPECT_EQ(changes.back(), "英语");
}

TEST(SpeakButton, SpeaksInTheLanguagesLocaleEnglishWhenUnknown) {
  std::vector<std::pair<std::string, std::string>> spoken;
  SpeakFn speak = [&](std::string_view t, std::string_view l) { spoken.emplace_back(t, l); };
  ui::HeadlessHost host;
  const Palette p = paletteFor({});
  ui::TestWindow w(host, [&](ui::Frame& f) {
    f.row({.pad = 10, .gap = 10}, [&] {
      speakButton(f, "zh", "你好", "zh-Hans", 14, p, speak);
      speakButton(f, "fr", "bonjour", "fr", 14, p, speak);
      speakButton(f, "xx", "hello", "tlh", 14, p, speak);
    });
  });
  EXPECT_EQ(w.find("zh")->tooltip, "朗读");
  EXPECT_EQ(w.find("zh")->bounds.w, 22);
  for (const char* k : {"zh", "fr", "xx"}) ASSERT_TRUE(w.click(k));
  using P = std::pair<std::string, std::string>;
  // Known language codes map to a full locale, zh-Hans to zh-CN and fr to fr-FR; the unknown tlh
  // falls back to en-US.
  EXPECT_EQ(spoken, (std::vector<P>{{"你好", "zh-CN"}, {"bonjour", "fr-FR"}, {"hello", "en-US"}}));
}

TEST(Section, DividersOnlyBetweenRowsTitleAndFootnoteOnlyWhenGiven) {
  ui::HeadlessHost host;
  const Palette p = paletteFor({});
  // rows, title and foot are read by the view on each frame, so changing them and calling frame
  // rebuilds the section.
  size_t rows = 1;
  std::string title, foot;
  ui::TestWindow w(host, [&](ui::Frame& f) {
    f.key("s");
    f.box({.pad = 10}, [&] {
      std::vector<Content> rs;
      for (size_t i = 0; i < rows; ++i)
        rs.push_back([&f, &p, i] { row(f, "行" + std::to_string(i), i ? "说明" : "", {}, p); });
      section(f, title, foot, rs, p);
    });
  });
  auto layout = [&] {
    const ui::Element& column = child(w, el(w, "s"), 0);
    std::vector<size_t> counts;
    for (int c : column.children) counts.push_back(w.view().elements()[size_t(c)].children.size());
    return counts;  // the children of each part of the section
  };
  EXPECT_EQ(layout(), std::vector<size_t>{1}) << "just the card, holding one row and no line";
  rows = 3;
  title = "外观";
  foot = "重启后生效";
  w.frame();
  // Three rows take two dividers between them, so the card has 3 + 2 = 5 children; the title and
  // footnote parts have none.
  EXPECT_EQ(layout(), (std::vector<size_t>{0, 5, 0})) << "title, three rows with two lines, footnote";
  const ui::Element& card = child(w, child(w, el(w, "s"), 0), 1);
  EXPECT_EQ(card.style.radius, 12);
  EXPECT_TRUE(card.style.clip);
  const ui::Element& line = child(w, card, 1);
  EXPECT_EQ(line.rect.h, 1);
  // The divider's content starts 14 past the card's left edge, so lines are inset rather than full
  // width.
  EXPECT_EQ(child(w, line, 0).rect.x - card.rect.x, 14);
}

TEST(IconChip, TintsTheBackgroundWithRoundedAlpha) {
  ui::HeadlessHost host;
  ui::TestWindow w(host, [&](ui::Frame& f) {
    f.key("chip");
    iconChip(f, icon(Icon::Flame), 30, Color::hexa(0xff9f0a80));
  });
  auto chip = w.find("chip");
  // 0x80 is 128, and 17.92 rounds to 18, which is 0x12.
  EXPECT_EQ(chip->bg, Color::hexa(0xff9f0a12)) << "128 x 0.14 = 17.92, rounded to 18";
  EXPECT_EQ(chip->bounds.w, 30);
  EXPECT_FLOAT_EQ(el(w, "chip").style.radius, 8.4f);
  EXPECT_FLOAT_EQ(child(w, el(w, "chip"), 0).rect.w, 16.5f);
}

}  // namespace
}  // namespace qs::app
