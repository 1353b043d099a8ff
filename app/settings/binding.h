// The settings, welcome and notices windows over the application object: one binding, made on
// first use, serves them all. UI thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/shell/hooks.h"

namespace qs::app {

class QuillsnapSettings;

class SettingsWindows final : public SettingsWindow, public OnboardingWindows {
 public:
  SettingsWindows();
  ~SettingsWindows() override;

  SettingsContent content(Quillsnap& q) override;
  void openOnboarding(Quillsnap& q) override;
  void redrawOnboarding(Quillsnap& q) override;
  void openLicenses(Quillsnap& q) override;
  void noteTry(Quillsnap& q, std::string_view token) override;

 private:
  QuillsnapSettings& of(Quillsnap& q);
  std::unique_ptr<QuillsnapSettings> binding_;
};

}  // namespace qs::app
