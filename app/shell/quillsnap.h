// The application object: the one owner of everything the program runs on (host, input
// hooks, capture worker, OCR capture, secret store, caches, book, dictionary manager) and of
// the windows' views while they are open. Made once by main, it lives for the whole process.
//
// Threads: settings and API keys sit behind `mu`; snapshot, keyFor, llm and loadAPIKey may be
// called from any thread. Everything else belongs to the UI thread; background tasks hand
// their results back through the host (post or runAndWait) and find a closed window gone,
// since windows and views are held as shared pointers that a task only keeps weakly.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/shell/hooks.h"
#include "app/shell/paths.h"
#include "core/base/context.h"
#include "core/net/llm_client.h"
#include "core/store/cache.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"
#include "core/text/capture.h"
#include "platform/input/input_event.h"
#include "platform/secrets/secret_store.h"
#include "platform/system.h"
#include "toolkit/host/host.h"

namespace qs::platform {
class OCRCapture;
}  // namespace qs::platform

namespace qs::app {

class DictManager;
// Windows and view states of later windows; each is defined by its own window's files.
class Popup;
class Requests;
class EventLoop;
struct PopupRoad;
class RegionSelector;
class InlineView;
class LiveView;
class Tray;
class SettingsView;
class OCRDebugView;
class VocabView;
class OnboardingView;
class Updater;

// Where an API key came from; the settings window shows it.
enum KeySource : int { sourceNone = 0, sourceStore = 1, sourceEnv = 2 };

struct APIKey {
  std::string value;
  KeySource source = sourceNone;
  bool operator==(const APIKey&) const = default;
};

// For each API format: the key in the secret store and the environment variable.
struct KeySourceRow {
  std::string_view format, secret, env;
};
inline constexpr std::array<KeySourceRow, 2> keySources{{
    {"anthropic", "anthropic-api-key", "ANTHROPIC_API_KEY"},
    {"openai", "openai-api-key", "OPENAI_API_KEY"},
}};

// The API formats the settings window offers, in order.
struct APIFormatRow {
  std::string_view format, name;
};
inline constexpr std::array<APIFormatRow, 2> apiFormats{{{"anthropic", "Claude"}, {"openai", "OpenAI 兼容"}}};

// "openai" and "system" stay; every other value, empty included, is "anthropic".
std::string normalFormat(std::string_view format);

// A copy of the settings and the key of the current API format.
struct Snapshot {
  core::Settings settings;
  std::string key;
};

// The language-model configuration, or the reason it cannot be used (then the config is empty).
struct LLMDecision {
  core::LLMConfig config;
  std::string reason;
  bool usable() const { return reason.empty(); }
};

class Quillsnap;

// Everything the object is made from; tests give fakes.
struct Parts {
  std::unique_ptr<ui::Host> host;
  std::shared_ptr<platform::SecretStore> secrets;
  // A locked keyring may wait for its password: a call gives up after this.
  std::chrono::milliseconds secretLimit{3000};
  // Reads an environment variable (tests give a table).
  std::function<std::string(std::string_view)> env;
  Hooks hooks;
  // The operating-system services; start-up makes the machine's own when empty.
  std::unique_ptr<platform::System> system = nullptr;
};

class Quillsnap {
 public:
  explicit Quillsnap(Parts parts);
  ~Quillsnap();
  Quillsnap(const Quillsnap&) = delete;
  Quillsnap& operator=(const Quillsnap&) = delete;

  ui::Host& host() { return *host_; }
  platform::SecretStore& secrets() { return *secrets_; }
  DictManager& dictManager() { return *dicts; }
  const Hooks& hooks() const { return hooks_; }

  // --- settings and keys (any thread unless said otherwise)
  Snapshot snapshot() const;
  APIKey keyFor(std::string_view format) const;
  // UI thread: edits under the lock, saves ("保存设置失败：%v" on failure), applies the
  // hotkeys and refreshes the tray. The edit must not call back into this object.
  // Pushes the three hotkeys and the paused flag to the input hooks.
  void applyInput(const core::Settings& s);
  void updateSettings(const std::function<void(core::Settings&)>& edit);
  // Reads every key from the secret store, else the environment, and replaces the table. A key
  // the store no longer holds gives way to the environment's; a store that does not answer
  // leaves the key in use.
  void loadAPIKey();
  LLMDecision llm() const;

  // --- windows (UI thread)
  void openSettings();
  void openSettingsTab(std::string_view title);
  void openVocab();
  void openOnboarding();
  void openLicenses();
  // The tray follows the settings and the book.
  void refreshTray();
  // The settings window was asked to the front by a second start; `startupId` is that start's
  // startup notification id (may be empty) so that the window is not left behind.
  void presentSettings(std::string_view startupId);

  // --- life
  // Start-up on the UI thread, in its fixed order (startup.cpp).
  void ready();
  // The one quit path (tray, signals, the session's end): before-quit, then the host quits.
  void quit();
  // Sets quitting and writes the book out; runs once, whichever path comes first.
  void beforeQuit();
  // Ends the background tasks (cancels their context, closes the event queue) and waits for
  // them; run after the host's loop returned, before anything they use goes away.
  void stopTasks();
  // The one-time offer of a first dictionary (a background task after a start that is not
  // the first).
  void promptFirstDict(const core::ContextPtr& ctx);

  // A named background task; an escaping exception is logged. Its context is cancelled when
  // the program quits, and the task is joined before the object goes away.
  void startTask(std::string name, std::function<void(const core::ContextPtr&)> fn);
  // The context cancelled when the program quits: the parent of every request's context.
  const core::ContextPtr& appContext() const { return appCtx_; }

  // --- the fields other windows reach (UI thread only unless said otherwise)
  std::shared_ptr<platform::EventQueue> events;  // capacity 64; the event loop drains it
  std::string dataDir;                           // the user data folder, never empty
  std::string settingsPath;
  // What does not work in this session (a Wayland one), for the windows to say; set at start.
  std::string sessionNotice;
  std::unique_ptr<DictManager> dicts;  // locks itself; any thread
  std::shared_ptr<Popup> popup;
  std::shared_ptr<PopupRoad> road;  // the popup's requests and event loop (event_loop.h)
  std::shared_ptr<RegionSelector> region;
  std::shared_ptr<InlineView> inlineView;
  std::shared_ptr<LiveView> live;
  std::shared_ptr<Tray> tray;
  bool trayPaused = false;
  std::string trayTip;
  int trayState = 0;
  std::unique_ptr<ui::Window> settingsWin;
  SettingsContent settingsView;
  std::shared_ptr<OCRDebugView> ocrDebug;
  std::unique_ptr<core::Cache> aiCache;  // 5000 entries; locks itself
  std::unique_ptr<core::Cache> trCache;  // 3000 entries; locks itself
  std::unique_ptr<core::Vocab> vocab;    // locks itself
  std::shared_ptr<VocabView> review;
  std::shared_ptr<OnboardingView> onboarding;
  double anchorX = 0, anchorY = 0;
  core::CancelFunc cancelAI;
  core::CancelFunc cancelAsk;
  std::shared_ptr<platform::OCRCapture> ocr;  // any thread
  std::unique_ptr<platform::System> system;   // screen, hooks, the accessibility worker, speech
  bool firstRun = false;
  DataDirLock dataLock;  // held from the start to the end of the run
  int exitStatus = 0;    // non-zero when the start was refused

  // Set once the quit began: windows that only hide on close then close for good.
  std::atomic<bool> quitting{false};
  bool hasUpdater = false;
  std::shared_ptr<Updater> updater;  // set by startUpdater

 private:
  std::unique_ptr<ui::Host> host_;
  std::shared_ptr<platform::SecretStore> secrets_;
  std::function<std::string(std::string_view)> env_;
  Hooks hooks_;
  std::once_flag beforeQuitOnce_;

  mutable std::mutex mu_;  // guards settings_ and keys_ only
  core::Settings settings_;
  std::unordered_map<std::string, APIKey> keys_;

  core::ContextPtr appCtx_;
  core::CancelFunc cancelApp_;
  struct Task;
  std::mutex tasksMu_;
  std::vector<std::shared_ptr<Task>> tasks_;

  friend struct QuillsnapTest;
};

// The whole program on the desktop's GTK host; returns the exit status.
int RunQuillsnap(int argc, char** argv, Hooks hooks);

// Runs f on the UI thread with the object behind a weak handle still alive; else drops it.
template <class T, class F>
void postIfAlive(ui::Host& host, std::weak_ptr<T> weak, F f) {
  host.post([weak = std::move(weak), f = std::move(f)]() mutable {
    if (auto p = weak.lock()) f(*p);
  });
}

}  // namespace qs::app
