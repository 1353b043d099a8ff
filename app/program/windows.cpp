// Which window fills which hook of the shell: thin adapters over each window's own entries.
#include "app/program/windows.h"

#include "app/ocr_debug.h"
#include "app/region/region.h"
#include "app/reports.h"
#include "app/selftest.h"
#include "app/settings/binding.h"
#include "app/shell/quillsnap.h"
#include "app/tray.h"
#include "app/update/updater.h"
#include "app/vocab/vocab_window.h"
#include "app/welcome.h"

namespace qs::app {

namespace {

// The popup and the region windows, then the popup's loop with its report entry; the loop
// tells the settings binding's welcome window each word it found.
class ProgramRoad final : public LookupRoad {
 public:
  // Holds the same SettingsWindows that InstallHooks also hands out as onboarding and settings.
  // The welcome window the loop writes found words to is therefore the binding's own.
  explicit ProgramRoad(std::shared_ptr<SettingsWindows> settings) : settings_(std::move(settings)) {}
  void makeWindows(Quillsnap& app) override {
    makePopupWindow(app);
    makeRegionWindows(app);
  }
  // The welcome window is fetched from the settings binding for this app. The report entry is
  // wired after the loop has started.
  void startEventLoop(Quillsnap& app) override {
    startPopupLoop(app, &settings_->welcome(app));
    wireReportEntry(app);
  }

 private:
  std::shared_ptr<SettingsWindows> settings_;
};

// The adapters below keep no state; each forwards one hook entry to the matching free function for
// the app.
class ProgramSelfTest final : public SelfTestRun {
 public:
  void start(Quillsnap& app) override { startSelfTest(app); }
};

class DesktopTray final : public TrayWindow {
 public:
  void setup(Quillsnap& app) override { setupDesktopTray(app); }
  void refresh(Quillsnap& app) override { refreshTray(app); }
};

class ProgramRegion final : public RegionEntries {
 public:
  // The mode string and position pass through unchanged to the tray's region start.
  void startRegion(Quillsnap& app, std::string_view mode, double x, double y) override {
    startTrayRegion(app, mode, x, y);
  }
  bool liveShown(Quillsnap& app) override { return app::liveShown(app); }
  void stopLive(Quillsnap& app) override { app::stopLive(app); }
};

class ProgramDiagnostics final : public DiagnosticsEntries {
 public:
  void openOCRDebug(Quillsnap& app) override { app::openOCRDebug(app); }
  void openReports(Quillsnap& app) override { openReportsFolder(app); }
};

class ProgramVocab final : public VocabWindow {
 public:
  void open(Quillsnap& app) override { openVocab(app); }
  void bookChanged(Quillsnap& app) override { vocabChanged(app); }
};

class ProgramUpdates final : public UpdateService {
 public:
  void start(Quillsnap& app) override { startUpdater(app); }
  void checkNow(Quillsnap& app) override { checkUpdates(app); }
};

}  // namespace

// One SettingsWindows instance fills three slots: the road's copy, onboarding and settings. The
// whole Hooks value is replaced, so every field not named here goes back to its default.
void InstallHooks(Hooks& hooks) {
  auto settings = std::make_shared<SettingsWindows>();
  hooks = Hooks{
      .road = std::make_shared<ProgramRoad>(settings),
      .selfTest = std::make_shared<ProgramSelfTest>(),
      .tray = std::make_shared<DesktopTray>(),
      .region = std::make_shared<ProgramRegion>(),
      .diagnostics = std::make_shared<ProgramDiagnostics>(),
      .onboarding = settings,
      .vocab = std::make_shared<ProgramVocab>(),
      .settings = settings,
      .updates = std::make_shared<ProgramUpdates>(),
  };
}

}  // namespace qs::app
