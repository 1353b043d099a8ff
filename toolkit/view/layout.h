// Flex-style layout of an element tree: rows and columns with gaps, padding per side, grow,
// shrink to minimum widths, min/max/fixed sizes, main- and cross-axis alignment, wrapping
// rows, absolute placement, clipping and vertical scroll areas.
#pragma once

#include <vector>

#include "toolkit/view/element.h"
#include "toolkit/view/state_store.h"

namespace qs::ui {

// The scroll record kept by identity in the state store.
struct ScrollState {
  float offset = 0;
  float max = 0;  // largest offset at the last layout
};

// Lays out elements[0] into the window rectangle; scroll offsets come from (and are clamped
// into) the store.
void Layout(std::vector<Element>& els, Rect window, StateStore& store);

}  // namespace qs::ui
