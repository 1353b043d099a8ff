// The self-updater: checks the signed feed on its schedule or when asked, asks the user
// through the host's dialogs, downloads and checks a release, installs it beside the
// executable and offers the relaunch. The about tab's controls and the tray's entry reach it.
//
// Threads: checks, downloads and installs run in background tasks (one at a time) and wait for
// the dialogs; the state sits behind a mutex, so the about tab may read and change it on the
// UI thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/settings/settings_app.h"
#include "app/update/fetch.h"
#include "app/update/install.h"
#include "app/update/manifest.h"
#include "app/update/progress_window.h"
#include "app/update/updater_state.h"
#include "core/base/context.h"
#include "core/net/http_client.h"
#include "toolkit/host/host.h"

namespace qs::app {

struct UpdaterConfig {
  std::string appName{};
  std::string version{};
  std::string feedURL{};
  std::string publicKey{};  // Base64; empty: a development build, which never updates itself
  std::string statePath{};  // "updater.json"
  std::string downloadPath{};
  std::string programDir{};
  std::string exePath{};
  std::chrono::seconds interval = kCheckInterval;
  pid_t pid = 0;
  // A run as root never replaces the program's files; only tests, which run as root in CI,
  // set this to reach the install.
  bool testOnlyAllowRoot = false;
};

struct UpdaterDeps {
  ui::Host* host = nullptr;
  std::function<void(std::string name, std::function<void(const core::ContextPtr&)> fn)> start{};
  // Starts the installed program once this one has ended, and quits this one.
  std::function<void()> relaunch{};
  // Tests give the answer; the default probes the folder and the package database.
  std::function<InstallLocation()> probe{};
  // Tests interrupt the install through this.
  std::function<core::Status(size_t)> afterReplace{};
  // Tests watch the progress window through this (UI thread): after each change, and with
  // nothing when it closes.
  std::function<void(UpdateProgress*)> progressShown{};
};

// What one check ended with.
enum class CheckOutcome {
  development,
  unavailable,
  failed,
  upToDate,
  declined,
  skipped,
  installed,
  installFailed
};

class Updater final : public UpdateControl {
 public:
  // The progress window and the cancel of the step it shows; both touched on the UI thread only.
  struct ProgressSlot {
    std::unique_ptr<UpdateProgress> window;
    core::CancelFunc cancel;
  };

  Updater(UpdaterConfig config, UpdaterDeps deps);

  // At start: reads the state, removes what an earlier install left, starts the schedule.
  void start();

  // --- the about tab and the tray (UI thread)
  void checkNow() override;
  bool autoCheck() override;
  void setAutoCheck(bool on) override;
  bool autoDownload() override;
  void setAutoDownload(bool on) override;
  int64_t lastCheck() override;

  // One check with its dialogs; a manual one also tells "up to date" and errors. Background.
  CheckOutcome runCheck(const core::ContextPtr& ctx, bool manual);
  UpdaterState state();

 private:
  void schedule(const core::ContextPtr& ctx);
  int ask(const ui::MessageDialog& d);
  void tell(std::string title, std::string text, ui::MessageKind kind);
  void offerRelaunch(const std::string& version);
  core::Status install(const core::ContextPtr& ctx, const UpdateManifest& m);
  core::Status installFull(const core::ContextPtr& ctx, const UpdateManifest& m);
  // Shows the bytes so far in the progress window, at most a few times a second.
  DownloadProgress downloadProgress(core::CancelFunc cancel);
  void showInstalling();
  void edit(const std::function<void(UpdaterState&)>& change);
  std::string unavailableText();
  // The progress window, from any thread (it lives on the UI thread); cancel ends the step.
  void showProgress(ProgressState s, core::CancelFunc cancel);
  void hideProgress();

  UpdaterConfig cfg_;
  UpdaterDeps deps_;
  core::HTTPClient client_;
  std::mutex mu_;  // guards state_, lastFailure_ and installedVersion_
  UpdaterState state_;
  std::optional<core::Time> lastFailure_;
  std::string installedVersion_;
  std::atomic<bool> busy_{false}, dialogOpen_{false}, installed_{false};
  std::shared_ptr<ProgressSlot> progress_ = std::make_shared<ProgressSlot>();
};

// The update feed's built-in base address and public key of this build.
std::string BuiltInFeedBase();
std::string BuiltInPublicKey();

// What a test may set through the environment: a release key and a check interval of its own.
// Only a development build (no key of its own) with its feed on this machine takes them, so a
// release build never trusts another key; such a run installs even as root, as tests run.
struct TestUpdaterSettings {
  std::string publicKey{};                         // "QUILLSNAP_TEST_UPDATE_KEY"
  std::chrono::seconds interval = kCheckInterval;  // "QUILLSNAP_TEST_UPDATE_INTERVAL_S"
};
TestUpdaterSettings testUpdaterSettings(std::string_view builtInKey, std::string_view feedBase,
                                        const std::function<std::string(std::string_view)>& env);

// Starts exe in a shell of its own once process waitFor has ended; nothing passes to it but
// the environment.
void relaunchAfter(pid_t waitFor, const std::string& exe);

class Quillsnap;
// The application object's updater, made once the data folder is known (the about tab's
// controls reach it), with the start of its schedule; and the tray's entry.
void startUpdater(Quillsnap& q);
void checkUpdates(Quillsnap& q);

}  // namespace qs::app
