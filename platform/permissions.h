// What this desktop grants the program for reading input and text: the X input extensions the
// hooks and synthetic keys need, and an accessibility bus for reading text. Nothing is asked
// for, only looked at; start-up logs it.
#pragma once

#include <string>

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

}  // namespace qs::platform
