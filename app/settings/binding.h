// The settings, welcome and notices windows over the application object: one binding, made on
// first use, serves them all. UI thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/shell/hooks.h"

namespace qs::app {

class QuillsnapSettings;
class WelcomeWindows;

class SettingsWindows final : public SettingsWindow, public OnboardingWindows {
 public:
  SettingsWindows();
  ~SettingsWindows() override;

  SettingsContent content(Quillsnap& q) override;
  void openOnboarding(Quillsnap& q) override;
  void redrawOnboarding(Quillsnap& q) override;
  void openLicenses(Quillsnap& q) override;
  // The welcome window's try step, which the event loop tells directly.
  WelcomeWindows& welcome(Quillsnap& q);

 private:
  QuillsnapSettings& of(Quillsnap& q);
  std::unique_ptr<QuillsnapSettings> binding_;
};

}  // namespace qs::app
