/*
 * Builds the process's platform services. The screen, shot source, window owners and German forms
 * are made at construction. Input hooks, the AT-SPI worker and the speaker are made lazily under
 * mu_ on first request. The speaker runs its jobs on the worker's runner, so Speech gets the
 * worker first. StartFinished closes the window in which X connections may still be opened.
 */
#include "platform/system.h"

#include "platform/capture/atspi_bus.h"
#include "platform/capture/atspi_capture.h"
#include "platform/capture/x11_windows.h"
#include "platform/input/x11_input_hook.h"
#include "platform/input/x11_key_injector.h"
#include "platform/screen/x11_screen.h"
#include "platform/screen/x11_screenshot.h"
#include "platform/text/german_word_forms.h"
#include "platform/x11_connection.h"

namespace qs::platform {

// The X connections are opened here, at start (see OpenOwnDisplay).
System::System(std::shared_ptr<ScreenSource> screen)
    : screen_(screen ? std::move(screen) : NewX11ScreenSource()),
      shots_(std::make_shared<X11ShotSource>(screen_)),
      owners_(NewX11WindowOwners()),
      germanForms_(GermanWordForms()) {
  // A key injector is made and dropped here, during start, alongside the other X setup.
  X11KeyInjector();
  PrepareA11yBusAddress();
}

// The speaker stops before the worker its jobs run on; the hooks stop on their own.
System::~System() {
  // The speaker goes first because its jobs run on the worker's runner; the worker goes last.
  speech_.reset();
  input_.reset();
  worker_.reset();
}

InputHooks& System::Input() {
  std::lock_guard lock(mu_);
  if (!input_)
    input_ = std::make_unique<InputHooks>(
        [screen = screen_](HookState& state) { return std::make_unique<X11InputHook>(state, screen); });
  return *input_;
}

AtspiWorker& System::Worker() {
  std::lock_guard lock(mu_);
  if (!worker_) worker_ = std::make_unique<AtspiWorker>();
  return *worker_;
}

Speaker& System::Speech() {
  // Worker takes mu_ itself, so it is called before the lock here. Taking the non-recursive mutex
  // twice on one thread would deadlock.
  AtspiWorker& worker = Worker();
  std::lock_guard lock(mu_);
  if (!speech_) speech_ = std::make_unique<Speaker>(worker.Runner(), NewEspeakVoice(), NewPulsePlayer());
  return *speech_;
}

CaptureReaders System::Readers(decltype(CaptureReaders::Recognition) recognition, WordCheck isWord) {
  AtspiWorker& worker = Worker();
  return {[screen = screen_, owners = owners_](double x, double y) {
            // Converts the point from DIP to pixels with the current screen layout before asking
            // the window owners.
            return AppAt(*owners, DIPToPx(screen->Layout(), x, y));
          },
          [screen = screen_, &worker, isWord = std::move(isWord)](const core::ContextPtr& ctx, double x,
                                                                  double y) {
            return CaptureAX(ctx, *screen, worker, x, y, isWord);
          },
          std::move(recognition)};
}

void System::EnableAccessibility() {
  platform::EnableAccessibility(Worker());
}

void System::StartFinished() {
  EndOpeningDisplays();
}

}  // namespace qs::platform
