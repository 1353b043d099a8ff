// The windows' shared look: the palette of each theme, the hover, press and slide animations,
// and the building blocks the views are made of (cards, settings sections and rows, pills,
// key caps, icon buttons, drop-down selects, the sliding selection marker, the speak button).
// Each helper adds elements to the current frame and keeps no state of its own: what lasts
// between frames is the toolkit's keyed per-element state. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/view/frame.h"

namespace qs::app {

struct Palette {
  ui::Color window, toolbar, group, separator, fill, text, secondary, tertiary, accent, success, warning,
      danger, card, highlight, purple, content, groupHover, shade;
};

// The dark column when the theme is dark, else the light one; accent is the theme's.
Palette paletteFor(const ui::Theme& theme);

// Every hover colour change.
inline constexpr ui::Anim hoverAnim = ui::Anim::timed(120);
inline constexpr ui::Anim pressSpring = ui::Anim::spring(500, 0.15f);
inline constexpr ui::Anim slideSpring = ui::Anim::spring(280, 0.08f);

using Content = std::function<void()>;

// --- colour and motion of one element, for this frame

// Background animated toward hover while hovered, else toward base.
void hoverFill(const ui::Ref& el, ui::Color base, ui::Color hover);
// Scales toward scale while pressed, back to 1 otherwise.
void pressable(const ui::Ref& el, float scale);
void buttonFX(const ui::Ref& el, ui::Color base, ui::Color hover);
// The selection marker of a segmented row, painted beneath the container's children and
// sliding to the selected element. Before both have been laid out it paints the selected
// element's own background instead.
void slider(const ui::Ref& container, const ui::Ref& selected, float radius, ui::Color color);

// --- building blocks

// Radius, group background, separator border and, where the theme has one, the shade shadow.
const ui::Ref& card(const ui::Ref& el, float radius, const Palette& p);
// Settings rows in a card under an optional title, with an optional footnote.
void section(ui::Frame& f, std::string_view title, std::string_view footnote,
             const std::vector<Content>& rows, const Palette& p);
// One settings row: the label and whatever content adds below it; trailing (may be empty)
// adds the row's control at its right end.
void rowWith(ui::Frame& f, std::string_view label, const Content& content, const Content& trailing,
             const Palette& p);
void row(ui::Frame& f, std::string_view label, std::string_view detail, const Content& trailing,
         const Palette& p);

ui::Ref keycap(ui::Frame& f, std::string_view text, float size, const Palette& p);
ui::Ref pill(ui::Frame& f, std::string_view text, const Palette& p);
ui::Ref tintPill(ui::Frame& f, std::string_view text, ui::Color fg, ui::Color bg);
ui::Ref statusLabel(ui::Frame& f, const ui::SvgIcon& icon, std::string_view text, ui::Color color);
// A warning about the surroundings (the session), wrapped over as many lines as it needs, on a
// faint warning tint.
ui::Ref warningNote(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p);
ui::Ref iconChip(ui::Frame& f, const ui::SvgIcon& icon, float size, ui::Color color);

// A size x size button drawing the icon; tertiary tints brighten to secondary under the pointer.
ui::Ref iconButton(ui::Frame& f, std::string_view key, const ui::SvgIcon& icon, std::string_view tooltip,
                   float size, float iconSize, const Palette& p, ui::Color tint);
// A drop-down select: a native menu of the options, the current one checked; choosing
// another calls onChange with it.
ui::Ref menuSelect(ui::Frame& f, std::string_view key, std::string_view label, std::string_view current,
                   std::function<void(const std::string&)> onChange, float width, const Palette& p,
                   const std::vector<std::string>& options);
// Where speech goes: the application's speaker, or a recorder in tests.
using SpeakFn = std::function<void(std::string_view text, std::string_view localeTag)>;
// An icon button that reads the text aloud in the language's speech locale through speak.
ui::Ref speakButton(ui::Frame& f, std::string_view key, std::string_view text, std::string_view langCode,
                    float iconSize, const Palette& p, const SpeakFn& speak);

}  // namespace qs::app
