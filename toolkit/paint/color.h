// The toolkit's colour value: 8-bit straight (not premultiplied) red, green, blue and alpha,
// written #RRGGBB when opaque and #RRGGBBAA otherwise. Plain value, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::ui {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;

  // Color::hex(0x1d1d1f) is opaque; Color::hexa(0x0000000e) carries its alpha.
  static constexpr Color hex(uint32_t rgb) {
    return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
  }
  static constexpr Color hexa(uint32_t rgba) {
    return {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
  }
  // "#rrggbb" or "#rrggbbaa"; nothing for anything else.
  static std::optional<Color> parse(std::string_view text);

  std::string str() const;
  bool transparent() const { return a == 0; }
  // The same colour with its alpha multiplied by f (rounded, clamped to 0..255).
  Color alphaTimes(float f) const;

  constexpr bool operator==(const Color&) const = default;
};

inline constexpr Color kTransparent{};

// Straight-alpha interpolation from a (t = 0) to b (t = 1); t outside 0..1 extrapolates and
// clamps per channel (springs overshoot).
Color mix(Color a, Color b, float t);

}  // namespace qs::ui
