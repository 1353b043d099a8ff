// Progress indicators: a spinner (spokes that step round, redrawn at each step) and a bar
// that is determinate (filled to a fraction) or indeterminate (a segment sweeping across
// while it asks for frames). UI thread only.
#pragma once

#include <optional>

#include "toolkit/view/frame.h"

namespace qs::ui {

// A spinner size × size DIP, in the given colour (the theme's secondary text by default).
Ref Spinner(Frame& f, float size, std::optional<Color> color = {});

struct ProgressOptions {
  Style style{};  // width or grow, height (6 by default); rounded to half the height
  std::optional<Color> track{}, fill{};
};

// value in 0..1 fills that fraction; no value sweeps.
Ref ProgressBar(Frame& f, std::optional<float> value, const ProgressOptions& o = {});

// The filled part of a track: the fraction from the left (clamped; NaN as 0), or for no
// value the sweeping segment at the given time, cut to the track.
Rect ProgressFill(const Rect& track, std::optional<float> value, double nowMs);

}  // namespace qs::ui
