// Which window the pointer is over, and which of its program's accessibility frames shows it.
// Pure: the X11 and AT-SPI bindings gather the facts and ask these.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen/dpi.h"

namespace qs::platform {

// A top-level window as the window manager stacks it.
struct TopWindow {
  unsigned long Id = 0;
  PxRect Outer;           // with the window manager's frame
  bool Viewable = false;  // mapped, and so are its ancestors
  bool Hidden = false;    // minimised (the window manager's hidden state)
  PxRect Client;          // the window itself
  // The client less the shadow its toolkit draws around it (_GTK_FRAME_EXTENTS), when it says.
  std::optional<PxRect> Content;
};

// The topmost viewable, not minimised window containing the point, in a bottom-to-top list;
// -1 for none.
int TopWindowAt(const std::vector<TopWindow>& bottomToTop, PxPoint p);

// An accessibility frame of the program that owns the window.
struct FrameView {
  PxRect Extents;
  bool Showing = false;
  bool Iconified = false;
};

// The frame showing the window: showing, not minimised, containing the point, and among those
// the one that covers the window's rectangle best; -1 for none.
int FrameForWindow(const std::vector<FrameView>& frames, const PxRect& window, PxPoint p);

bool ContainsPx(const PxRect& r, PxPoint p);

// Where the origin of a frame's window coordinates lies on the screen (a toolkit that knows no
// screen position, GTK 4, gives its extents in those): the top left of the window's content,
// which is the client less the shadow its toolkit names, or else less an even margin around a
// frame of that size.
PxPoint WindowOrigin(const TopWindow& w, int frameWidth, int frameHeight);

}  // namespace qs::platform
