// What the settings, welcome and notices windows need of the application: the settings and
// keys behind its lock, the secret store, the book and caches, the dictionary manager, the
// hotkey recorder and the other windows. The application object implements it; tests pass a
// fake. Unless a method says otherwise it is called on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/dict_manager.h"
#include "app/shell/quillsnap.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/dict/dict_catalog.h"
#include "core/net/llm_client.h"
#include "core/store/settings.h"
#include "platform/input/input_event.h"
#include "toolkit/host/host.h"

namespace qs::core {
class Cache;
class Vocab;
}  // namespace qs::core

namespace qs::app {

// The dictionary manager as the dictionaries tab and the welcome window see it. Any thread.
class DictsSource {
 public:
  virtual ~DictsSource() = default;
  virtual void refreshCatalog(bool force) = 0;
  // Dictionaries into the target language, then all others, each in catalogue order.
  virtual CatalogSplit byTarget(std::string_view target) = 0;
  // (a fetch runs, the last fetch's error)
  virtual std::pair<bool, std::string> catalogStatus() = 0;
  virtual std::optional<DictDownload> download(const std::string& id) = 0;
  virtual std::optional<core::DictInfo> installedInfo(const std::string& id) = 0;
  virtual std::vector<core::DictInfo> installedList() = 0;
  virtual std::optional<core::CatalogDict> recommended(std::string_view source, std::string_view target) = 0;
  // How many installed dictionaries a lookup from source into target consults.
  virtual size_t candidateCount(std::string_view source, std::string_view target) = 0;
  virtual void startDownload(const core::CatalogDict& d) = 0;
  virtual void cancelDownload(const std::string& id) = 0;
  virtual void remove(const std::string& id) = 0;
};

// The self-updater's face for the about tab.
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  virtual void checkNow() = 0;
  virtual bool autoCheck() = 0;
  virtual void setAutoCheck(bool on) = 0;
  virtual bool autoDownload() = 0;
  virtual void setAutoDownload(bool on) = 0;
  // Seconds since the epoch of the last check; 0 when never checked.
  virtual int64_t lastCheck() = 0;
};

class SettingsApp {
 public:
  virtual ~SettingsApp() = default;

  virtual ui::Host& host() = 0;

  // --- settings and keys (any thread)
  virtual core::Settings snapshot() = 0;
  virtual APIKey keyFor(std::string_view format) = 0;
  virtual LLMDecision llm() = 0;
  // UI thread: applies the edit, saves the file, pushes hotkeys and the paused flag.
  virtual void updateSettings(const std::function<void(core::Settings&)>& edit) = 0;
  // Re-reads the keys from the secret store and the environment. May block: background only.
  virtual void loadAPIKey() = 0;
  // The desktop keyring under the application's service name. May block: background only.
  virtual core::Status storeSecret(const std::string& key, const std::string& secret) = 0;
  virtual core::Status deleteSecret(const std::string& key) = 0;

  // --- language model calls (background tasks)
  virtual core::Status explainStream(const core::ContextPtr& ctx, const core::LLMConfig& cfg,
                                     const core::ExplainRequest& req, const core::DeltaFn& onDelta) = 0;
  virtual core::Result<std::vector<std::string>> ollamaModels(const core::ContextPtr& ctx) = 0;

  // --- owned data (may be null in tests that do not need them)
  virtual core::Vocab* vocab() = 0;
  virtual core::Cache* aiCache() = 0;
  virtual core::Cache* trCache() = 0;
  virtual DictsSource& dicts() = 0;
  virtual UpdateControl* updater() = 0;  // null: no self-updater

  // --- launch at login
  virtual bool loginItemEnabled() = 0;
  virtual core::Status setLoginItem(bool on) = 0;

  // --- the hotkey recorder of the input hooks
  virtual std::shared_ptr<platform::RecorderQueue> startRecording() = 0;
  virtual void stopRecording() = 0;
  // Whether a window other than w (or one inside it) has the keyboard focus; false when it
  // cannot be told.
  virtual bool focusElsewhere(ui::Window* w) = 0;

  // --- other windows and the desktop
  virtual void openVocab() = 0;
  virtual void openOnboarding() = 0;
  virtual void openLicenses() = 0;
  virtual void openSettingsTab(std::string_view title) = 0;
  virtual std::string reportsDir() = 0;
  virtual std::string version() = 0;
  // What does not work in this session (lookups over native Wayland windows); empty when all does.
  virtual std::string sessionNotice() { return {}; }

  // Cancelled when the program quits: the parent of the windows' requests, and the signal
  // for their background tasks to end.
  virtual core::ContextPtr context() = 0;
  // Starts a named background task; an escaping error is logged.
  virtual void spawn(std::string name, std::function<void()> task) = 0;
};

// The row of keySources for a format (the first row for an unknown one).
const KeySourceRow& keySourceOf(std::string_view format);

}  // namespace qs::app
