// Two panes side by side with a draggable divider between them. The first pane's width is
// kept by identity (or bound to the caller's float) and clamped so that both panes keep their
// minimum widths while the window has room for them. UI thread only.
#pragma once

#include <optional>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct SplitOptions {
  Style style{};              // the row holding both panes (grow, background)
  float* position = nullptr;  // the first pane's width, when the caller keeps it
  float initial = 300;        // the first width when kept by identity
  float minFirst = 160, minSecond = 240;
  float divider = 1;  // the line's width; the grab area is 3 DIP wider on each side
  std::optional<Color> dividerColor{};
};

// The split row's state kept by identity.
struct SplitState {
  float position = -1;  // -1: not set yet
  bool dragging = false;
  float dragFrom = 0;
};

class SplitRef : public Ref {
 public:
  SplitRef() = default;
  SplitRef(const Ref& r, bool dragging) : Ref(r), dragging_(dragging) {}
  bool dividerDragging() const { return dragging_; }

 private:
  bool dragging_ = false;
};

SplitRef SplitView(Frame& f, std::string_view key, const SplitOptions& o, const Body& first,
                   const Body& second);

// The first pane's width within a row total wide: at least minFirst, and at most what leaves
// minSecond to the second pane; with too little room the first pane keeps its minimum.
float ClampSplit(float position, float total, float divider, float minFirst, float minSecond);

}  // namespace qs::ui
