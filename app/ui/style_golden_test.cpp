// The helpers drawn together in both themes, against committed pictures. QS_UPDATE_GOLDENS=1
// writes the pictures anew (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ui/highlight.h"
#include "app/ui/icons.h"
#include "app/ui/style.h"
#include "platform/input/key_names.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {
namespace {

// Draws one instance of each style helper in a padded column, so one picture covers them all. tab
// picks which of the three tabs the slider marker sits under; the test passes 1, the middle one.
void helpersView(ui::Frame& f, int tab) {
  // All colours come from the palette of the frame's theme, so the light and dark pictures differ
  // only through the host's theme setting.
  const Palette p = paletteFor(f.theme());
  f.column({.pad = 16, .gap = 12, .grow = 1, .bg = p.window}, [&] {
    section(f, "外观", "深色模式跟随系统设置。",
            {[&] {
               row(
                   f, "主题", "跟随系统", [&] { menuSelect(f, "theme", "主题", "跟随系统", {}, 110, p, {}); },
                   p);
             },
             [&] {
               rowWith(
                   f, "查词快捷键",
                   [&] {
                     f.row({.gap = 4, .items = ui::Align::Center}, [&] {
                       // The caps are built from fixed hotkey values, so the same keycaps are
                       // drawn on every run.
                       auto caps = platform::HotkeyCaps({.Type = "combo", .Keycode = 75, .Modifiers = 3});
                       for (const auto& c : caps.Caps) keycap(f, c, 11, p);
                     });
                   },
                   {}, p);
             }},
            p);
    f.row({.gap = 6, .items = ui::Align::Center}, [&] {
      pill(f, "名词", p);
      tintPill(f, "已收藏", p.success, p.success.alphaTimes(0.14f));
      statusLabel(f, icon(Icon::CircleCheck), "已连接", p.success);
      statusLabel(f, icon(Icon::TriangleAlert), "网络错误", p.warning);
    });
    f.row({.gap = 8, .items = ui::Align::Center}, [&] {
      iconButton(f, "copy", icon(Icon::Copy), "复制", 24, 14, p, p.secondary);
      iconButton(f, "pin", icon(Icon::Pin), "固定", 24, 14, p, p.tertiary);
      speakButton(f, "speak", "hello", "en", 14, p, nullptr);
      iconChip(f, icon(Icon::Flame), 28, p.warning);
      iconChip(f, icon(Icon::Sparkles), 28, p.purple);
      f.image(appLogo(), {.w = 28, .h = 28});
    });
    ui::Ref sel;
    auto tabs = f.row({.pad = 2, .gap = 2, .bg = p.fill, .radius = 8}, [&] {
      for (int i = 0; i < 3; ++i) {
        f.key("tab", i);
        auto b = f.button({.padX = 12, .padY = 4}, [&] {
          f.text(i == 0 ? "查词" : i == 1 ? "翻译" : "语境", {.size = 12});
        });
        // Only the tab whose index equals tab hands its Ref to slider; for any other value sel
        // stays default-constructed.
        if (i == tab) sel = b;
      }
    });
    slider(tabs, sel, 6, p.group);
    auto c = f.column({.pad = 10, .gap = 4}, [&] {
      f.rich(highlightSpans("用AI翻译 concatenate the cat", "cat", p), {.size = 13});
      // A long message, shortened and held to one line, shows how cut-off text renders.
      f.text(shorten("请求超时：服务器在三十秒内没有回应，请检查网络", 16),
             {.size = 12, .color = p.secondary, .lines = 1});
    });
    card(c, 10, p);
  });
}

// Pixels whose channels differ by more than kTolerance count as different.
constexpr int kTolerance = 40;

TEST(StyleGolden, HelpersInBothThemes) {
  const char* src = std::getenv("QS_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "QS_SOURCE_DIR unset";
  // Only the variable's presence counts, so even an empty value turns update mode on.
  bool update = std::getenv("QS_UPDATE_GOLDENS") != nullptr;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ui::HeadlessHost host;
    host.setTheme({.dark = dark});
    ui::TestWindow w(host, [&](ui::Frame& f) { helpersView(f, 1); }, {.w = 360, .h = 392});
    w.advance(400);  // the marker and hover colours settle
    std::string name = std::string("helpers-") + (dark ? "dark" : "light") + ".png";
    std::string golden = std::string(src) + "/app/ui/testdata/" + name;
    // The fresh rendering lands in the temporary folder, and its path is printed on failure so it
    // can be compared with the golden by eye.
    std::string out = (std::filesystem::temp_directory_path() / ("qs-app-" + name)).string();
    if (update) {
      ASSERT_TRUE(w.renderPng(golden).has_value());
      // Update mode writes the golden and skips the comparison for that theme.
      continue;
    }
    // The allowed count below is 360 * 392 / 500 = 282 pixels after integer division, about 0.2%
    // of the window.
    auto diff = w.differingPixels(golden, out, kTolerance);
    ASSERT_TRUE(diff.has_value()) << diff.error().Message();
    // A little slack for antialiasing; a missing icon or shadow changes far more.
    EXPECT_LE(*diff, 360 * 392 / 500) << "picture: " << out << " golden: " << golden;
  }
}

}  // namespace
}  // namespace qs::app
