/*
 * Converts Color values to and from "#rrggbb" or "#rrggbbaa" text, and scales or blends their
 * channels. Every float result goes through one rounding-and-clamping helper, so values out of
 * range saturate at 0 or 255 instead of wrapping.
 */
#include "toolkit/paint/color.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qs::ui {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
uint8_t clampByte(float v) {
  // The value is rounded before clamping and casting: 127.6 gives 128, -3 gives 0 and 300 gives
  // 255.
  return uint8_t(std::clamp(std::lround(v), 0l, 255l));
}
}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  uint8_t v[4] = {0, 0, 0, 255};
  // Reads pairs of hex digits after '#'. Seven characters give i = 0..2 and leave alpha at 255;
  // nine give i = 0..3.
  for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    int hi = hexDigit(text[1 + i * 2]), lo = hexDigit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = uint8_t(hi * 16 + lo);
  }
  return Color{v[0], v[1], v[2], v[3]};
}

std::string Color::str() const {
  if (a == 255) return fmt::format("#{:02x}{:02x}{:02x}", r, g, b);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", r, g, b, a);
}

Color Color::alphaTimes(float f) const {
  return {r, g, b, clampByte(a * f)};
}

Color mix(Color a, Color b, float t) {
  auto m = [t](uint8_t x, uint8_t y) { return clampByte(x + (float(y) - x) * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

}  // namespace qs::ui
