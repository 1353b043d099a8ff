// A small count or tag in a pill: sidebar counts, status tags. UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct BadgeOptions {
  float size = 11;  // font size; the pill is as high as the text plus 2 DIP above and below
  int weight = 600;
  std::optional<Color> bg{}, color{};
};

Ref Badge(Frame& f, std::string_view text, const BadgeOptions& o = {});

}  // namespace qs::ui
