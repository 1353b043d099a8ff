// The welcome window (a sample sentence to try the trigger on, then an offline dictionary
// and the language model) and the open-source notices window. One of each at a time; their
// state lives only while the window is open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/settings/settings_app.h"
#include "app/shell/event_loop.h"
#include "app/ui/style.h"
#include "toolkit/view/frame.h"

namespace qs::app {

class OnboardingView {
 public:
  explicit OnboardingView(SettingsApp& a) : a_(a) {}
  void attach(ui::Window* win) { win_ = win; }
  void view(ui::Frame& f);
  // A lookup succeeded: the first word marks the try step done.
  void noteTry(std::string_view token);
  const std::string& tried() const { return tried_; }

 private:
  void tryStep(ui::Frame& f, int n, const Palette& p, const core::Settings& s);
  void setupStep(ui::Frame& f, int n, const Palette& p, const core::Settings& s);
  void stepCard(ui::Frame& f, int n, bool done, std::string_view title, const Content& body,
                const Palette& p);

  SettingsApp& a_;
  ui::Window* win_ = nullptr;
  std::string tried_;
};

// Owns the welcome and notices windows for the application object; the event loop tells it
// each word a lookup found. UI thread.
class WelcomeWindows final : public WelcomeWindow {
 public:
  explicit WelcomeWindows(SettingsApp& a) : a_(a) {}
  ~WelcomeWindows() override;
  void openOnboarding();
  void openLicenses();
  void noteTry(std::string_view token) override;
  // The dictionary manager changed: show its progress at once.
  void redraw();
  OnboardingView* onboarding() { return onboarding_.get(); }
  ui::Window* onboardingWindow() { return onboardingWin_.get(); }
  ui::Window* licensesWindow() { return licensesWin_.get(); }

 private:
  SettingsApp& a_;
  std::unique_ptr<OnboardingView> onboarding_;
  std::unique_ptr<ui::Window> onboardingWin_, licensesWin_;
};

}  // namespace qs::app
