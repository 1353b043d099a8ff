// Input as the toolkit sees it, independent of the desktop: pointer, wheel, key and text
// events in DIP. Key codes are X keysyms (what GDK reports), lower-cased for letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/view/geometry.h"

namespace qs::ui {

using Key = uint32_t;

namespace keys {
inline constexpr Key Space = 0x20;
inline constexpr Key A = 'a', C = 'c', F = 'f', V = 'v', W = 'w', X = 'x', Z = 'z';
inline constexpr Key Backspace = 0xff08, Tab = 0xff09, Enter = 0xff0d, Escape = 0xff1b;
inline constexpr Key Home = 0xff50, Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54;
inline constexpr Key PageUp = 0xff55, PageDown = 0xff56, End = 0xff57, Delete = 0xffff;
inline constexpr Key KeypadEnter = 0xff8d;
inline constexpr Key LeftTab = 0xfe20;  // what Shift+Tab reports
}  // namespace keys

// Modifier bits (the GDK ones).
enum Mods : uint32_t {
  kNoMods = 0,
  kShift = 1u << 0,
  kCtrl = 1u << 2,
  kAlt = 1u << 3,
  kSuper = 1u << 26,
};

enum class Button { Left = 1, Middle = 2, Right = 3 };

struct InputEvent {
  enum class Type { Move, Leave, Down, Up, Wheel, KeyDown, KeyUp, Text, FocusIn, FocusOut, Preedit };
  Type type = Type::Move;
  Point pos{};  // pointer events, in window DIP
  Button button = Button::Left;
  float dx = 0, dy = 0;  // wheel: DIP to scroll (positive dy scrolls down)
  Key key = 0;
  uint32_t mods = kNoMods;
  std::string text{};  // Text: committed characters (typed or from the input method)
  // Preedit: the input method's composing text (empty when it ends) in text, and its cursor
  // as a rune index into it.
  int cursor = 0;
};

struct KeyPress {
  Key key = 0;
  uint32_t mods = kNoMods;
  bool handled = false;    // set by whoever consumed it this frame
  size_t typedBefore = 0;  // bytes of the frame's typed text that came before this key
};

enum class Cursor { Default, Pointer, Text, Move, ResizeH, ResizeV, Crosshair };

}  // namespace qs::ui
