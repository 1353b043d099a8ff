// What the windows plug into start-up and the shell: one small interface per window or concern
// the shell drives, declared here and implemented over the windows by the composition root
// (app/program) or by a window itself; tests give fakes. Each call runs on the UI thread and
// is handed the application object it serves; a hook left empty does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "toolkit/host/host.h"

namespace qs::app {

class Quillsnap;
class SettingsView;

// The lookup road's windows: made at start-up (the popup, the region selector, the inline and
// live views), then the event loop that drains app.events started in a background task.
class LookupRoad {
 public:
  virtual ~LookupRoad() = default;
  virtual void makeWindows(Quillsnap& app) = 0;
  virtual void startEventLoop(Quillsnap& app) = 0;
};

// The scripted self-test, started when QUILLSNAP_SELFTEST is set.
class SelfTestRun {
 public:
  virtual ~SelfTestRun() = default;
  virtual void start(Quillsnap& app) = 0;
};

// The tray item: set up once at start-up, refreshed whenever the settings or the book change.
class TrayWindow {
 public:
  virtual ~TrayWindow() = default;
  virtual void setup(Quillsnap& app) = 0;
  virtual void refresh(Quillsnap& app) = 0;
};

// The region windows the tray's entries reach: a selection ("translate", "copy" or "live")
// from a point in DIP, started once the menu has closed; the live window.
class RegionEntries {
 public:
  virtual ~RegionEntries() = default;
  virtual void startRegion(Quillsnap& app, std::string_view mode, double x, double y) = 0;
  virtual bool liveShown(Quillsnap& app) = 0;
  virtual void stopLive(Quillsnap& app) = 0;
};

// The diagnostics the tray's help menu opens: the recognition debug window and the folder of
// problem reports.
class DiagnosticsEntries {
 public:
  virtual ~DiagnosticsEntries() = default;
  virtual void openOCRDebug(Quillsnap& app) = 0;
  virtual void openReports(Quillsnap& app) = 0;
};

// The welcome window and the notices window (the event loop tells the try step itself).
class OnboardingWindows {
 public:
  virtual ~OnboardingWindows() = default;
  virtual void openOnboarding(Quillsnap& app) = 0;
  // The dictionaries changed.
  virtual void redrawOnboarding(Quillsnap& app) = 0;
  virtual void openLicenses(Quillsnap& app) = 0;
};

// The vocabulary book's window.
class VocabWindow {
 public:
  virtual ~VocabWindow() = default;
  virtual void open(Quillsnap& app) = 0;
  // After the book changed.
  virtual void bookChanged(Quillsnap& app) = 0;
};

// The settings window's content, made fresh each time the window opens.
struct SettingsContent {
  std::shared_ptr<SettingsView> view;
  ui::ViewFn draw;
  // Selects the tab with this title; a title that names no tab changes nothing.
  std::function<void(std::string_view title)> selectTab;
  // The window closed: ends a hotkey recording that still runs, as a cancel.
  std::function<void()> closed;
};

// The settings window's views; the shell owns the window around them.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual SettingsContent content(Quillsnap& app) = 0;
};

// The updater: made once the data folder is known; the tray's entry asks for a check now.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual void start(Quillsnap& app) = 0;
  virtual void checkNow(Quillsnap& app) = 0;
};

// The windows the shell drives, each of which may be left out. One object may fill several
// (the settings binding serves both the settings and the welcome windows).
struct Hooks {
  std::shared_ptr<LookupRoad> road = nullptr;
  std::shared_ptr<SelfTestRun> selfTest = nullptr;
  std::shared_ptr<TrayWindow> tray = nullptr;
  std::shared_ptr<RegionEntries> region = nullptr;
  std::shared_ptr<DiagnosticsEntries> diagnostics = nullptr;
  std::shared_ptr<OnboardingWindows> onboarding = nullptr;
  std::shared_ptr<VocabWindow> vocab = nullptr;
  std::shared_ptr<SettingsWindow> settings = nullptr;
  std::shared_ptr<UpdateService> updates = nullptr;
};

}  // namespace qs::app
