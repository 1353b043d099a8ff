/*
 * Implements the windows' shared look: the two palettes and the helpers that add styled elements
 * to the current frame. Helpers that animate pass a key ("bg", "press", "fg", "slider-x") to
 * animate, so the toolkit carries the moving value from frame to frame. The compound blocks
 * (section, rowWith, iconButton, menuSelect) nest frame calls inside lambdas. The menu and speak
 * callbacks copy the strings they need, because the string_views they come from belong to the
 * caller.
 */
#include "app/ui/style.h"

#include "app/ui/icons.h"
#include "core/text/languages.h"
#include "toolkit/host/host.h"

namespace qs::app {

using ui::Align;
using ui::Color;

namespace {

// The drop shadow of cards and selects; none where the theme's shade is transparent.
ui::Shadow shadeOf(const Palette& p) {
  // Only the light palette has a visible shade, so dark cards and selects get an empty Shadow.
  if (p.shade.transparent()) return {};
  return {.dx = 0, .dy = 1, .blur = 3, .spread = 0, .color = p.shade};
}

}  // namespace

Palette paletteFor(const ui::Theme& theme) {
  // Only accent comes from the theme; every other colour is fixed for each column.
  if (theme.dark)
    return {
        .window = Color::hex(0x1e1e20),
        .toolbar = Color::hex(0x262629),
        .group = Color::hex(0x2c2c2f),
        .separator = Color::hexa(0xffffff17),
        .fill = Color::hexa(0xffffff1a),
        .text = Color::hex(0xf2f2f7),
        .secondary = Color::hexa(0xebebf599),
        .tertiary = Color::hexa(0xebebf552),
        .accent = theme.accent,
        .success = Color::hex(0x30d158),
        .warning = Color::hex(0xff9f0a),
        .danger = Color::hex(0xff453a),
        .card = Color::hex(0x28282b),
        .highlight = Color::hexa(0x0a84ff57),
        .purple = Color::hex(0xbf5af2),
        .content = Color::hex(0x1e1e20),
        .groupHover = Color::hex(0x343437),
        .shade = ui::kTransparent,
    };
  return {
      .window = Color::hex(0xf2f2f4),
      .toolbar = Color::hex(0xf6f6f7),
      .group = Color::hex(0xffffff),
      .separator = Color::hexa(0x00000017),
      .fill = Color::hexa(0x0000000e),
      .text = Color::hex(0x1d1d1f),
      .secondary = Color::hexa(0x3c3c439e),
      .tertiary = Color::hexa(0x3c3c4352),
      .accent = theme.accent,
      .success = Color::hex(0x28a745),
      .warning = Color::hex(0xe68c00),
      .danger = Color::hex(0xd70015),
      .card = Color::hex(0xffffff),
      .highlight = Color::hexa(0x0a84ff33),
      .purple = Color::hex(0xaf52de),
      .content = Color::hex(0xffffff),
      .groupHover = Color::hex(0xf7f7f8),
      .shade = Color::hexa(0x0000000d),
  };
}

void hoverFill(const ui::Ref& el, Color base, Color hover) {
  // This runs every frame; the "bg" key ties the value to this element, so hover changes ease over
  // hoverAnim instead of jumping.
  el.style().bg = el.animate("bg", el.hovered() ? hover : base, hoverAnim);
}

void pressable(const ui::Ref& el, float scale) {
  // The target is 1 whenever the element is not pressed, so the spring brings it back to full size
  // after release.
  el.style().scale = el.animate("press", el.pressed() ? scale : 1.f, pressSpring);
}

void buttonFX(const ui::Ref& el, Color base, Color hover) {
  hoverFill(el, base, hover);
  // Ordinary buttons shrink to 0.96 when pressed; iconButton presses further, to 0.88.
  pressable(el, 0.96f);
}

void slider(const ui::Ref& container, const ui::Ref& selected, float radius, Color color) {
  // Without both refs there is nothing to slide to, so nothing is painted.
  if (!container.valid() || !selected.valid()) return;  // nothing selected: no slider
  ui::Rect c = container.bounds(), s = selected.bounds();
  // A zero width means layout has not placed them yet. Painting the selected element's own
  // background keeps the selection visible for that frame without sliding from a wrong position.
  if (c.w <= 0 || s.w <= 0) {
    selected.style().bg = color;
    return;
  }
  // Offsets are taken relative to the container, and the painter adds cv.bounds back. Only x and
  // width are sprung; the vertical offset and height jump straight to the selected element's.
  float x = container.animate("slider-x", s.x - c.x, slideSpring);
  float w = container.animate("slider-w", s.w, slideSpring);
  float dy = s.y - c.y, h = s.h;
  // The painter copies x, w, dy, h, radius and colour, so it does not depend on this call's
  // locals.
  container.paint([=](const ui::Canvas& cv) {
    cv.fillRect({cv.bounds.x + x, cv.bounds.y + dy, w, h}, radius, color);
  });
}

const ui::Ref& card(const ui::Ref& el, float radius, const Palette& p) {
  ui::Style& s = el.style();
  s.radius = radius;
  s.bg = p.group;
  s.border = p.separator;
  s.borderW = 1;
  s.shadow = shadeOf(p);
  return el;
}

void section(ui::Frame& f, std::string_view title, std::string_view footnote,
             const std::vector<Content>& rows, const Palette& p) {
  f.column({.gap = 7}, [&] {
    if (!title.empty())
      f.text(title, {.padX = 4, .size = 12, .weight = 600, .color = p.secondary}).role(ui::Role::Heading);
    // The group is clipped, so rows stay inside the rounded corners that card gives it below.
    auto group = f.column({.clip = true}, [&] {
      for (size_t i = 0; i < rows.size(); ++i) {
        // A separator goes between rows only, so three rows get two lines; the outer box's left
        // padding of 14 insets each line.
        if (i > 0) f.box({.padL = 14, .h = 1}, [&] { f.box({.h = 1, .bg = p.separator}); });
        // An empty Content adds nothing, but it still gets the separator before it.
        if (rows[i]) rows[i]();
      }
    });
    card(group, 12, p);
    if (!footnote.empty())
      f.text(footnote, {.padX = 4, .size = 11, .color = p.secondary, .lineHeight = 1.4f});
  });
}

void rowWith(ui::Frame& f, std::string_view label, const Content& content, const Content& trailing,
             const Palette& p) {
  f.row({.padX = 14, .padY = 10, .gap = 16, .minH = 44, .items = Align::Center}, [&] {
    f.column({.gap = 2, .minW = 0, .grow = 1}, [&] {
      f.text(label, {.size = 13, .weight = 500, .color = p.text});
      // content may be empty; row passes a lambda that adds nothing when detail is empty.
      if (content) content();
    });
    // trailing is added outside the growing column, so its control sits at the row's right end.
    if (trailing) trailing();
  });
}

void row(ui::Frame& f, std::string_view label, std::string_view detail, const Content& trailing,
         const Palette& p) {
  rowWith(
      f, label,
      [&] {
        if (!detail.empty()) f.text(detail, {.size = 11, .color = p.secondary, .lineHeight = 1.4f});
      },
      trailing, p);
}

ui::Ref keycap(ui::Frame& f, std::string_view text, float size, const Palette& p) {
  return f.text(text, {.padX = 6,
                       .padY = 1,
                       .bg = p.group,
                       .radius = 5,
                       .border = p.separator,
                       .borderW = 1,
                       .size = size,
                       .color = p.text,
                       .lines = 1});
}

ui::Ref pill(ui::Frame& f, std::string_view text, const Palette& p) {
  return f.text(
      text,
      {.padX = 6, .padY = 1, .bg = p.fill, .radius = 4, .size = 10.5f, .color = p.secondary, .lines = 1});
}

ui::Ref tintPill(ui::Frame& f, std::string_view text, Color fg, Color bg) {
  return f.text(
      text,
      {.padX = 6, .padY = 1, .bg = bg, .radius = 4, .size = 10.5f, .weight = 600, .color = fg, .lines = 1});
}

ui::Ref statusLabel(ui::Frame& f, const ui::SvgIcon& ic, std::string_view text, Color color) {
  return f.row({.gap = 5, .items = Align::Center}, [&] {
    f.icon(ic, {.size = 13, .color = color});
    f.text(text, {.size = 12, .color = color, .lines = 1});
  });
}

ui::Ref warningNote(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p) {
  // The key is set before the row is added, so it names the note's row.
  f.key(key);
  return f.row({.padT = 9,
                .padR = 12,
                .padB = 9,
                .padL = 12,
                .gap = 8,
                .items = Align::Start,
                .bg = p.warning.alphaTimes(0.12f),
                .radius = 8},
               [&] {
                 // padT 2 lowers the icon toward the first text line, since items align to the
                 // start and the text may wrap.
                 f.icon(icon(Icon::TriangleAlert), {.padT = 2, .size = 14, .color = p.warning});
                 f.text(text, {.minW = 0, .grow = 1, .size = 12, .color = p.text, .lineHeight = 1.4f});
               });
}

ui::Ref iconChip(ui::Frame& f, const ui::SvgIcon& ic, float size, Color color) {
  // The radius and icon size scale with size: a 32 chip gets a corner of 8.96 and an icon of 17.6.
  return f.box({.w = size,
                .h = size,
                .justify = Align::Center,
                .items = Align::Center,
                .bg = color.alphaTimes(0.14f),
                .radius = 0.28f * size},
               [&] { f.icon(ic, {.size = 0.55f * size, .color = color}); });
}

ui::Ref iconButton(ui::Frame& f, std::string_view key, const ui::SvgIcon& ic, std::string_view tooltip,
                   float size, float iconSize, const Palette& p, Color tint) {
  f.key(key);
  const ui::Style box{.w = size, .h = size, .justify = Align::Center, .items = Align::Center, .radius = 7};
  ui::Ref b = f.button(box, [&](ui::Ref self) {
    hoverFill(self, ui::kTransparent, p.fill);
    pressable(self, 0.88f);
    // Quiet icons brighten under the pointer; other tints stay as they are.
    Color fg = self.hovered() && tint == p.tertiary ? p.secondary : tint;
    f.icon(ic, {.size = iconSize, .color = self.animate("fg", fg, hoverAnim)});
  });
  // The tooltip doubles as the accessible label, because the button shows only an icon.
  b.tooltip(std::string(tooltip)).label(std::string(tooltip));
  return b;
}

ui::Ref menuSelect(ui::Frame& f, std::string_view key, std::string_view label, std::string_view current,
                   std::function<void(const std::string&)> onChange, float width, const Palette& p,
                   const std::vector<std::string>& options) {
  f.key(key);
  auto b = f.button({.padX = 10,
                     .w = width,
                     .h = 26,
                     .radius = 7,
                     .border = p.separator,
                     .borderW = 1,
                     .shadow = shadeOf(p)},
                    [&] {
                      f.row({.gap = 6, .grow = 1, .justify = Align::Spread, .items = Align::Center}, [&] {
                        f.text(current, {.size = 13, .color = p.text, .lines = 1});
                        f.icon(icon(Icon::ChevronDown), {.size = 12, .color = p.secondary});
                      });
                    });
  b.label(std::string(label));
  // current also becomes the description, so the chosen option is exposed along with the label.
  b.role(ui::Role::Menu).description(std::string(current));
  hoverFill(b, p.group, p.groupHover);
  // The menu callback copies options, current and onChange, because it runs when the menu is used,
  // after the caller's views may be gone.
  b.menu([options, cur = std::string(current), onChange = std::move(onChange)](ui::Menu& m) {
    for (const auto& o : options)
      m.check(o, o == cur, [o, cur, onChange] {
        // Choosing the entry that is already checked does nothing, so onChange sees only real
        // changes. Picking 日语 while 英语 is current gives one call.
        if (o != cur && onChange) onChange(o);
      });
  });
  return b;
}

ui::Ref speakButton(ui::Frame& f, std::string_view key, std::string_view text, std::string_view langCode,
                    float iconSize, const Palette& p, const SpeakFn& speakFn) {
  // The button is a square of side iconSize + 8 with a secondary tint; its tooltip, 朗读, is also
  // its label.
  auto b = iconButton(f, key, icon(Icon::Volume2), "朗读", iconSize + 8, iconSize, p, p.secondary);
  if (b.clicked()) {
    // The lambda copies the text and the locale, because a posted call may run after this frame.
    auto speak = [speakFn, t = std::string(text), locale = core::SpeechLocale(langCode)] {
      if (speakFn) speakFn(t, locale);
    };
    // With a host the speech is posted to it; without one it runs at once.
    if (ui::Host* h = f.host())
      h->post(speak);
    else
      speak();
  }
  return b;
}

}  // namespace qs::app
