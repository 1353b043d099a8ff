// Synthetic keystrokes through XTest and the key state through XQueryKeymap, on one shared
// connection. Virtual keys map to keycodes through the key map, not keysyms. Any thread.
#pragma once

#include "platform/input/synthetic_keys.h"

namespace qs::platform {

// The process's injector.
KeyInjector& X11KeyInjector();

// Ctrl+C and Ctrl+V through it, once the user's modifiers are up; with Shift for terminals.
core::Status SendCopy(bool terminal = false);
core::Status SendPaste(bool terminal = false);

}  // namespace qs::platform
