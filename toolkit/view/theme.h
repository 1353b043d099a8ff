// The desktop's theme as a frame sees it.
#pragma once

#include "toolkit/paint/color.h"

namespace qs::ui {

struct Theme {
  bool dark = false;
  Color accent = Color::hex(0x0a84ff);
  constexpr bool operator==(const Theme&) const = default;
};

}  // namespace qs::ui
