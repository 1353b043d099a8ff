/*
 * Runs the default GLib main context without blocking until a condition holds or a deadline
 * passes.
 */
#include "toolkit/gtk_pump.h"

#include <glib.h>

#include <chrono>
#include <thread>

namespace qs::ui {

bool PumpUntil(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration never blocks, and sleeping 1 ms when nothing was dispatched keeps the wait
    // from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace qs::ui
