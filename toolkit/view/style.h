// How one element looks and is laid out: a plain aggregate meant for designated initialisers,
// e.g. {.padT = 5, .gap = 8, .radius = 8}. Designators must follow the order of the fields
// below (layout first, then box visuals, then text). Unset (negative) values fall back as
// documented per field; text size and colour are inherited from the parent when unset.
#pragma once

#include <limits>
#include <optional>

#include "toolkit/paint/color.h"

namespace qs::ui {

enum class Axis { Column, Row };

// Main axis: Start, Center, End, Spread (free space between children). Cross axis: Start,
// Center, End, Stretch.
enum class Align { Start, Center, End, Stretch, Spread };

struct Shadow {
  float dx = 0, dy = 0, blur = 0, spread = 0;
  Color color{};
};

inline constexpr float kUnset = -1;
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct Style {
  // --- layout
  Axis axis = Axis::Column;
  // Padding: a side takes padT/padR/padB/padL when set, else padY/padX, else pad, else 0.
  float pad = kUnset, padX = kUnset, padY = kUnset;
  float padT = kUnset, padR = kUnset, padB = kUnset, padL = kUnset;
  float gap = 0;
  // Fixed size when set; min/max clamp the laid-out size (fixed sizes included).
  float w = kUnset, h = kUnset;
  float minW = 0, minH = 0, maxW = kInf, maxH = kInf;
  // Share of the parent's free main-axis space; elements that do not grow may still shrink
  // to their minimum when a row overflows.
  float grow = 0;
  Align justify = Align::Start;  // main axis of this box's children
  Align items = Align::Stretch;  // cross axis of this box's children
  std::optional<Align> self{};   // this element's cross-axis alignment, overriding items
  bool wrap = false;             // a row that breaks its children into lines
  // Absolute placement: taken out of the flow and put at (left, top) of the parent's content
  // box; its size is its own measured (or fixed) size.
  bool absolute = false;
  float left = 0, top = 0;
  bool clip = false;  // children are clipped to this element's (rounded) bounds

  // --- box visuals
  Color bg{};
  float radius = 0;
  // Per-corner radii override radius when set.
  float rTL = kUnset, rTR = kUnset, rBR = kUnset, rBL = kUnset;
  Color border{};
  float borderW = 0;  // all sides; a set side width below overrides it
  float borderT = kUnset, borderR = kUnset, borderB = kUnset, borderL = kUnset;
  Shadow shadow{};
  float opacity = 1;
  float scale = 1;  // about the element's centre; layout is not affected

  // --- text (text, rich text and icons; inherited by children when unset)
  std::optional<float> size{};  // font size in DIP; icons are drawn at this size
  int weight = 0;               // 0 inherits; 400 regular, 600 semibold, 700 bold
  std::optional<Color> color{};
  int lines = 0;         // 0: wrap freely; 1: one line; N: at most N lines, then an ellipsis
  float lineHeight = 0;  // multiple of the font's line height; 0 for the font's own
  bool selectable = false;
  // Where each line of a text sits within the text's box: Start, Center or End. Not inherited.
  Align textAlign = Align::Start;

  // Resolved padding of one side.
  float padTop() const { return side(padT, padY); }
  float padRight() const { return side(padR, padX); }
  float padBottom() const { return side(padB, padY); }
  float padLeft() const { return side(padL, padX); }
  float borderTop() const { return borderT >= 0 ? borderT : borderW; }
  float borderRight() const { return borderR >= 0 ? borderR : borderW; }
  float borderBottom() const { return borderB >= 0 ? borderB : borderW; }
  float borderLeft() const { return borderL >= 0 ? borderL : borderW; }

 private:
  float side(float s, float axis) const { return s >= 0 ? s : axis >= 0 ? axis : pad >= 0 ? pad : 0; }
};

// Corner radii after resolving per-corner overrides: top-left, top-right, bottom-right,
// bottom-left.
struct Radii {
  float tl = 0, tr = 0, br = 0, bl = 0;
  bool any() const { return tl > 0 || tr > 0 || br > 0 || bl > 0; }
};
inline Radii radiiOf(const Style& s) {
  auto r = [&](float v) { return v >= 0 ? v : s.radius; };
  return {r(s.rTL), r(s.rTR), r(s.rBR), r(s.rBL)};
}

}  // namespace qs::ui
