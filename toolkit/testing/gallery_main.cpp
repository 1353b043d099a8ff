// Renders sample views to PNG in the light and the dark theme: Chinese and English text, rich
// spans, icons, a scroll area, shadows and borders, and an animation caught mid-way.
// gallery <output folder>; exits non-zero when a picture cannot be written.
#include <filesystem>
#include <string>

#include "core/base/log.h"
#include "toolkit/testing/test_window.h"
#include "toolkit/widgets/badge.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/sidebar.h"
#include "toolkit/widgets/split_view.h"
#include "toolkit/widgets/switch_widget.h"
#include "toolkit/widgets/text_input.h"

namespace ui = qs::ui;

namespace {

// Two small stroke icons drawn in currentColor, like the program's icon set.
constexpr std::string_view kCheckSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
    R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )"
    R"(stroke-linejoin="round"><circle cx="12" cy="12" r="10"/><path d="m9 12 2 2 4-4"/></svg>)";
// The dot is a line .01 long, which the round caps turn into a dot.
constexpr std::string_view kAlertSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
    R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )"
    R"(stroke-linejoin="round"><path d="M12 3 2 21h20Z"/><path d="M12 10v4"/><path d="M12 17h.01"/></svg>)";

// One palette per theme. window is the page background, card the raised surfaces and shade the
// card's shadow colour.
struct Colors {
  ui::Color window, card, text, secondary, separator, fill, accent, success, warning, highlight, shade;
};

Colors colorsFor(bool dark) {
  // The dark palette's shade is kTransparent, so the card's shadow paints nothing in the dark
  // theme.
  if (dark)
    return {ui::Color::hex(0x1e1e20),
            ui::Color::hex(0x28282b),
            ui::Color::hex(0xf2f2f7),
            ui::Color::hexa(0xebebf599),
            ui::Color::hexa(0xffffff17),
            ui::Color::hexa(0xffffff1a),
            ui::Color::hex(0x0a84ff),
            ui::Color::hex(0x30d158),
            ui::Color::hex(0xff9f0a),
            ui::Color::hexa(0x0a84ff57),
            ui::kTransparent};
  return {ui::Color::hex(0xf2f2f4),    ui::Color::hex(0xffffff),    ui::Color::hex(0x1d1d1f),
          ui::Color::hexa(0x3c3c439e), ui::Color::hexa(0x00000017), ui::Color::hexa(0x0000000e),
          ui::Color::hex(0x0a84ff),    ui::Color::hex(0x28a745),    ui::Color::hex(0xe68c00),
          ui::Color::hexa(0x0a84ff33), ui::Color::hexa(0x0000000d)};
}

// go is read on every frame, so when main sets it to true, the next frame's animate call starts
// moving x toward 1.
void sample(ui::Frame& f, const ui::SvgIcon& check, const ui::SvgIcon& alert, bool& go) {
  Colors c = colorsFor(f.theme().dark);
  f.column({.pad = 16, .gap = 12, .grow = 1, .bg = c.window}, [&] {
    // A card with a shadow, a border and rich text.
    f.key("card");
    // The card combines a 1-wide border, a 12 radius and a shadow offset 1 down with blur 3, so
    // border, corners and shadow show together.
    f.column({.padX = 16,
              .padY = 12,
              .gap = 8,
              .bg = c.card,
              .radius = 12,
              .border = c.separator,
              .borderW = 1,
              .shadow = {.dy = 1, .blur = 3, .color = c.shade}},
             [&] {
               f.row({.gap = 8, .items = ui::Align::Center}, [&] {
                 f.text("serendipity", {.size = 20, .weight = 700, .color = c.text});
                 f.text("/ˌserənˈdɪpɪti/", {.size = 13, .color = c.secondary});
                 f.spacer();
                 f.icon(check, {.size = 16, .color = c.success});
               });
               // The spans share the trailing style's size, colour and line height. Only the
               // middle span sets its own weight and a rounded highlight background.
               f.rich({{.text = "n. 意外发现珍奇事物的本领；"},
                       {.text = "机缘巧合", .weight = 650, .bg = c.highlight, .bgRadius = 3},
                       {.text = "。It was pure serendipity that we met."}},
                      {.size = 13, .color = c.text, .lineHeight = 1.4f});
               // lines = 2 caps this long paragraph at two lines, so the picture shows it cut
               // short.
               f.text(
                   "这一段很长的解释只显示两行，超出的部分以省略号结束：在日常生活中，"
                   "人们常常在寻找某样东西的时候，意外地发现了另一样更有价值的东西，这种经历就叫作机缘巧合。",
                   {.size = 12, .color = c.secondary, .lines = 2});
             });
    // Chips in a wrapping row, single borders, and an icon line.
    f.row({.gap = 6, .wrap = true}, [&] {
      // The row wraps, so the chips that do not fit the 480-wide window move to a second line.
      for (const char* t : {"单词", "句子", "段落", "English", "日本語", "한국어", "Deutsch"})
        f.text(t, {.padX = 8, .padY = 2, .bg = c.fill, .radius = 6, .size = 11.5f, .color = c.text});
    });
    // Only the bottom border width is set here. Its colour is set afterwards through the style of
    // the Ref the row call returns.
    f.row({.gap = 6, .items = ui::Align::Center, .borderB = 2},
          [&] {
            f.icon(alert, {.size = 14, .color = c.warning});
            f.text("网络连接失败：请求超时", {.size = 12.5f, .color = c.text});
          })
        .style()
        .border = c.warning;
    // A scroll area, scrolled a little, and an animation caught mid-way.
    f.row({.gap = 12, .h = 150}, [&] {
      f.key("list");
      // The key "list" is the name that main's wheel("list", 40) scrolls. Twelve rows overflow the
      // 150 height, so there is something to scroll.
      f.scroll({.gap = 4, .maxH = 150, .grow = 1, .clip = true, .bg = c.card, .radius = 8}, [&] {
        for (int i = 0; i < 12; ++i) {
          // Keying each row with its index gives the twelve rows distinct identities under the
          // same key.
          f.key("row", i);
          f.row({.padX = 10, .padY = 5, .bg = i == 3 ? c.highlight : ui::kTransparent},
                [&] { f.text(std::to_string(i + 1) + ". 词条 entry", {.size = 12, .color = c.text}); });
        }
      });
      f.key("anim");
      auto box = f.column(
          {.w = 150, .justify = ui::Align::Center, .items = ui::Align::Center, .bg = c.card, .radius = 8},
          [&] { f.text("动画", {.size = 12, .color = c.secondary}); });
      // x runs linearly from 0 to 1 over 400 ms once go is true. After main's advance(200), x is
      // 0.5.
      float x = box.animate("x", go ? 1.f : 0.f, ui::Anim::timed(400, ui::Easing::Linear));
      // The painter draws a grey track and an accent fill (b.w - 20) * x wide. In a box 150 wide
      // at x = 0.5, the track is 130 and the fill 65.
      box.paint([c, x](const ui::Canvas& cv) {
        ui::Rect b = cv.bounds;
        cv.fillRect({b.x + 10, b.bottom() - 24, b.w - 20, 8}, 4, c.fill);
        cv.fillRect({b.x + 10, b.bottom() - 24, (b.w - 20) * x, 8}, 4, c.accent);
      });
      // The box grows from 0.9 to full size as x rises; at x = 0.5 the scale is 0.95.
      box.style().scale = 0.9f + 0.1f * x;
    });
  });
}

// The widgets: a sidebar beside a split list and detail, inputs, switches and progress.
struct WidgetsSample {
  // These members are the widgets' bound state and outlive each frame, because the view reads and
  // writes them by reference. page "all" picks the sidebar entry with that id, and row 1 selects
  // "banana".
  std::string page = "all", query, key = "sk-secret", word = "serendipity";
  bool on = true, off = false;
  int row = 1;
  ui::FocusHandle focus;

  void view(ui::Frame& f, const ui::SvgIcon& check) {
    Colors c = colorsFor(f.theme().dark);
    f.row({.grow = 1, .bg = c.window}, [&] {
      ui::Sidebar(f, "sidebar", page,
                  {{"学习", {{"overview", "概览", check}, {"review", "复习", check, 3}}},
                   {"生词", {{"all", "全部", check, 42}, {"new", "新词", check, 0}}}},
                  {.style = {.w = 150}});
      // The first pane starts 170 wide. ClampSplit keeps it at least 120 and leaves at least 150
      // for the second pane, inside what the 150-wide sidebar leaves of the row.
      ui::SplitView(
          f, "split", {.style = {.grow = 1, .bg = c.card}, .initial = 170, .minFirst = 120, .minSecond = 150},
          [&] {
            f.column({.pad = 10, .gap = 8, .grow = 1}, [&] {
              ui::TextInput(
                  f, "search", query,
                  {.placeholder = "搜索词、意思或句子", .style = {.bg = c.fill, .radius = 7, .size = 12.5f}});
              std::vector<ui::ListItem> items{{"a", "apple"}, {"b", "banana"}, {"c", "cherry"}};
              ui::List(f, "list", row, items,
                       [&](int i, bool sel) {
                         // The selected row's label is white; the others use the theme's text
                         // colour.
                         f.text(items[size_t(i)].label,
                                {.padX = 8, .padY = 5, .color = sel ? ui::Color::hex(0xffffff) : c.text});
                       },
                       {.style = {.grow = 1}});
            });
          },
          [&] {
            f.column({.pad = 12, .gap = 10}, [&] {
              // focus ties this input to the FocusHandle that main focuses before the first frame.
              // The later key presses and preedit therefore go to this input.
              ui::TextInput(f, "word", word, {.handle = &focus, .style = {.bg = c.fill, .radius = 6}});
              // The password input shows its text masked.
              ui::TextInput(f, "", key, {.password = true, .style = {.w = 150, .bg = c.fill, .radius = 6}});
              f.row({.gap = 10, .items = ui::Align::Center}, [&] {
                ui::Switch(f, "", on, {.label = "开"});
                ui::Switch(f, "", off, {.label = "关"});
                ui::Spinner(f, 14);
                ui::Badge(f, "12");
              });
              ui::ProgressBar(f, 0.6f, {.style = {.w = 96}});
              // This bar is given no value, unlike the 0.6 bar above.
              ui::ProgressBar(f, std::nullopt, {.style = {.grow = 1}});
            });
          });
    });
  }
};

}  // namespace

// The output folder is the first argument, or "gallery" when none is given, and it is created if
// it is missing. Both icons are parsed once and shared by every window in both themes.
int main(int argc, char** argv) {
  std::filesystem::path out = argc > 1 ? argv[1] : "gallery";
  std::filesystem::create_directories(out);
  auto check = ui::SvgIcon::parse(kCheckSvg);
  auto alert = ui::SvgIcon::parse(kAlertSvg);
  // If either icon fails to parse, the program exits with 1 before writing any picture.
  if (!check || !alert) {
    qs::core::Warn("图标无法解析");
    return 1;
  }
  int failed = 0;
  for (bool dark : {false, true}) {
    // Each theme gets a new host, so its clock, timers and clipboard start over.
    ui::HeadlessHost host;
    host.setTheme({.dark = dark});
    bool go = false;
    ui::TestWindow w(host, [&](ui::Frame& f) { sample(f, *check, *alert, go); }, {.w = 480, .h = 520});
    // The list is scrolled before go is set.
    w.wheel("list", 40);
    go = true;
    // The clock moves 200 ms while the animation runs to 400 ms, so the picture catches it
    // mid-way.
    w.advance(200);  // half of the 400 ms animation
    std::string name = (out / (dark ? "gallery_dark.png" : "gallery_light.png")).string();
    // A failed write is logged and counted, and the loop still goes on to the remaining pictures.
    if (auto st = w.renderPng(name, 2); !st) {
      qs::core::Warn("{}", st.error().Message());
      ++failed;
    } else {
      qs::core::Log("已生成 {}", name);
    }

    WidgetsSample ws;
    ws.focus.focus();
    ui::TestWindow ww(host, [&](ui::Frame& f) { ws.view(f, *check); }, {.w = 560, .h = 300});
    // One frame is built first, so the focused input exists before the keys arrive.
    ww.frame();
    // Each Shift+Left extends a selection one character to the left.
    ww.press(ui::keys::Left, ui::kShift);
    ww.press(ui::keys::Left, ui::kShift);
    ww.preedit("ci", 2);
    ww.advance(300);
    name = (out / (dark ? "widgets_dark.png" : "widgets_light.png")).string();
    if (auto st = ww.renderPng(name, 2); !st) {
      qs::core::Warn("{}", st.error().Message());
      ++failed;
    } else {
      qs::core::Log("已生成 {}", name);
    }
  }
  // The exit code is 1 if any picture failed, otherwise 0.
  return failed ? 1 : 0;
}
