// What a screen reader sees of a window: the drawing area's accessible object holds one ATK
// object per accessible element of the view's last frame (role, name, states, extents, the
// click action, the text of labels and inputs), kept by the element's identity across frames.
// Nothing is built until an assistive technology asks for the area's children. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "toolkit/view/view.h"

namespace qs::ui {

class A11yBridge;

// A drawing area whose accessible object reads the view through the bridge.
GtkWidget* NewAccessibleArea();

class A11yBridge {
 public:
  // redraw asks the window for a frame (after an action); scale turns DIP into pixels.
  A11yBridge(GtkWidget* area, View& view, std::function<void()> redraw, std::function<double()> scale);
  ~A11yBridge();
  A11yBridge(const A11yBridge&) = delete;
  A11yBridge& operator=(const A11yBridge&) = delete;

  // After each frame: brings the ATK objects in step and tells listeners what changed.
  void frameDone();
  // True once an assistive technology asked for the area's children.
  bool active() const { return active_; }

  struct Node;
  struct Impl;

 private:
  friend struct Impl;
  friend struct A11yAccess;
  Impl* impl_;
  bool active_ = false;
};

}  // namespace qs::ui
