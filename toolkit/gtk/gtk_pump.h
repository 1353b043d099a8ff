// Runs the GTK main loop on the calling thread until a condition holds, for tests and tools
// that drive real windows without gtk_main.
#pragma once

#include <functional>

namespace qs::ui {

// Iterates the default main context until done() is true (true) or ms passed (false).
bool PumpUntil(const std::function<bool()>& done, int ms = 5000);
// Iterates it for ms.
void PumpFor(int ms);
// A left click through XTest at a screen point (physical pixels) of GDK's display, pumping
// between the steps so GTK sees a pointer that arrived before the press.
void ClickAt(int x, int y);

}  // namespace qs::ui
