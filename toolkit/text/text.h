// Text through Pango on one shared font map at 96 DPI with fixed font options (no hinting,
// grey antialiasing), so that metrics depend only on the project's fonts. UI thread only.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

#include "toolkit/view/element.h"

namespace qs::ui {

inline constexpr const char* kFontFamily = "Noto Sans CJK SC,DejaVu Sans";

struct TextLayout {
  PangoLayout* layout = nullptr;
  float width = -2;  // width the layout was last set to (-1: unbounded)
  TextLayout() = default;
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;
  ~TextLayout();
};

// The shared Pango context (creates the font map on first use, after the project fonts).
PangoContext* TextContext();
// A new layout of the text in the toolkit's font at this size (DIP) and weight; the caller
// unrefs it.
PangoLayout* NewLayout(std::string_view text, float size, int weight);

// Gives the element the layout it had in the previous frame when nothing that shapes it
// changed (text, spans, size, weight, colour, line height, lines, alignment), so a frame costs
// only the texts that changed, not all the text shown; the store keeps it by identity.
void ReuseTextLayout(Element& el, class StateStore& store);
// Size of a text or rich element laid out at most maxW wide (kInf: one paragraph per line).
Size MeasureText(Element& el, float maxW);
// The element's content box (its rect less padding), where text and icons are drawn.
Rect ContentBox(const Element& el);
// Draws the text in the element's content box; selection is a byte range (empty for none).
void DrawText(cairo_t* cr, const Element& el, int selFrom, int selTo, Color selColor);
// Byte offset of the character under a window point, clamped to the text.
int TextIndexAt(const Element& el, Point p);
// The element's text: its text, or its spans joined.
std::string ElementText(const Element& el);

}  // namespace qs::ui
