/*
 * Finds the window under a point from a bottom-to-top stack, the accessibility frame that best
 * matches it, and where its content starts on screen. Rectangles are half-open: Right and Bottom
 * lie outside.
 */
#include "platform/capture/window_at.h"

#include <algorithm>

namespace qs::platform {

namespace {

// Negative sides count as zero, so disjoint rectangles intersect with area 0. The product is taken
// in 64 bits.
int64_t Area(const PxRect& r) {
  return static_cast<int64_t>(std::max(0, r.Right - r.Left)) * std::max(0, r.Bottom - r.Top);
}

PxRect Intersect(const PxRect& a, const PxRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

}  // namespace

bool ContainsPx(const PxRect& r, PxPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

int TopWindowAt(const std::vector<TopWindow>& bottomToTop, PxPoint p) {
  for (int i = static_cast<int>(bottomToTop.size()) - 1; i >= 0; --i) {
    const TopWindow& w = bottomToTop[i];
    if (w.Viewable && !w.Hidden && ContainsPx(w.Outer, p)) return i;
  }
  return -1;
}

int FrameForWindow(const std::vector<FrameView>& frames, const PxRect& window, PxPoint p) {
  // Intersection over union, so a frame much larger than the window does not win.
  int best = -1;
  // Starting below 0 lets a frame scoring 0 still be chosen. The strict > keeps the earlier of
  // equal scores.
  double bestScore = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameView& f = frames[i];
    if (!f.Showing || f.Iconified || !ContainsPx(f.Extents, p)) continue;
    int64_t common = Area(Intersect(f.Extents, window));
    // For a 702x325 window, a 1920x1080 frame scores 228150/2073600 ≈ 0.11 and a 700x320 one
    // scores 224000/228150 ≈ 0.98.
    int64_t all = Area(f.Extents) + Area(window) - common;
    double score = all > 0 ? static_cast<double>(common) / static_cast<double>(all) : 0;
    if (score > bestScore) best = static_cast<int>(i), bestScore = score;
  }
  return best;
}

PxPoint WindowOrigin(const TopWindow& w, int frameWidth, int frameHeight) {
  if (w.Content) return {w.Content->Left, w.Content->Top};
  // No toolkit draws a shadow wider than this.
  static constexpr int kMaxShadowPx = 64;
  // Half the client's surplus over the frame, clamped to 0..64. For example, 700 against 690 gives
  // 5, and a frame larger than the client gives 0.
  auto margin = [](int outer, int inner) { return std::clamp((outer - inner) / 2, 0, kMaxShadowPx); };
  return {w.Client.Left + margin(w.Client.Right - w.Client.Left, frameWidth),
          w.Client.Top + margin(w.Client.Bottom - w.Client.Top, frameHeight)};
}

}  // namespace qs::platform
