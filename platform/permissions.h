// What this desktop grants the program for reading input and text: the X input extensions the
// hooks and synthetic keys need, and an accessibility bus for reading text. Nothing is asked
// for, only looked at; start-up logs it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qs::platform {

struct Permissions {
  bool XInput2 = false;        // raw key and button events (version 2.2)
  bool XTest = false;          // synthetic copy and paste, the tests' taps
  bool Accessibility = false;  // the session bus offers the accessibility bus
};

// Any thread; a display and a session bus that do not answer count as not granted.
Permissions CheckPermissions();
// "{XInput2:true XTest:true Accessibility:true}"
std::string FormatPermissions(const Permissions& p);

// In a Wayland session the program runs on XWayland: its keyboard hooks hear keys only while an
// X11 window has the focus and its screenshots hold X11 windows only, so the trigger does nothing
// over a native Wayland window. The line that says so, when XDG_SESSION_TYPE or WAYLAND_DISPLAY
// (read through env) tell of such a session; empty otherwise.
std::string WaylandNotice(const std::function<std::string(std::string_view)>& env);

}  // namespace qs::platform
