#include "app/shell/quillsnap.h"

#include <exception>

#include "app/shell/dict_manager.h"
#include "core/base/log.h"
#include "platform/capture/ocr_capture.h"
#include "platform/input/input_hooks.h"
#include "platform/system.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_x11.h"

namespace qs::app {

namespace {

constexpr const char* kSettingsTitle = "Quillsnap 设置";

// The settings window's tabs, in order; the first is where a new window starts.
constexpr std::array<std::string_view, 6> kSettingsTabs = {"通用", "快捷键", "词典", "模型", "隐私", "关于"};

}  // namespace

std::string normalFormat(std::string_view format) {
  if (format == "openai" || format == "system") return std::string(format);
  return "anthropic";
}

struct Quillsnap::Task {
  std::string name;
  std::thread thread;
  std::atomic<bool> done{false};
};

Quillsnap::Quillsnap(Parts parts)
    : host_(std::move(parts.host)),

      env_(std::move(parts.env)),
      hooks_(std::move(parts.hooks)),
      settings_(core::DefaultSettings()) {
  if (!env_) {
    env_ = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
  }
  system = std::move(parts.system);
  std::tie(appCtx_, cancelApp_) = core::Context::WithCancel(core::Context::Background());
  // Calls run off the calling thread; quitting ends every wait.
  if (parts.secrets) secrets_ = platform::WithTimeLimit(std::move(parts.secrets), parts.secretLimit, appCtx_);
}

Quillsnap::~Quillsnap() {
  stopTasks();
  // Windows first: their views may still point at the book and the dictionaries.
  settingsWin.reset();
  settingsView = {};
  popup.reset();
  region.reset();
  inlineView.reset();
  live.reset();
  tray.reset();
  ocrDebug.reset();
  review.reset();
  onboarding.reset();
  // Then what the windows and tasks used, while the host is still there.
  dicts.reset();
  vocab.reset();
  aiCache.reset();
  trCache.reset();
}

Snapshot Quillsnap::snapshot() const {
  std::lock_guard lock(mu_);
  Snapshot s{settings_, {}};
  const std::string format = normalFormat(settings_.APIFormat);
  if (auto it = keys_.find(format); it != keys_.end()) s.key = it->second.value;
  return s;
}

APIKey Quillsnap::keyFor(std::string_view format) const {
  std::lock_guard lock(mu_);
  auto it = keys_.find(std::string(format));
  return it == keys_.end() ? APIKey{} : it->second;
}

void Quillsnap::updateSettings(const std::function<void(core::Settings&)>& edit) {
  core::Settings copy;
  {
    std::lock_guard lock(mu_);
    edit(settings_);
    copy = settings_;
  }
  if (auto st = copy.Save(settingsPath); !st) core::Log("保存设置失败：{}", st.error().Message());
  applyInput(copy);
  refreshTray();
}

void Quillsnap::refreshTray() {
  if (hooks_.tray) hooks_.tray->refresh(*this);
}

void Quillsnap::loadAPIKey() {
  // The environment's keys count at once: a keyring that is slow to answer must not leave the
  // first requests without a key. A key from the store, when it comes, takes their place.
  for (const auto& row : keySources) {
    const std::string v = env_(row.env);
    std::lock_guard lock(mu_);
    auto it = keys_.find(std::string(row.format));
    if (it != keys_.end() && it->second.source == sourceStore) continue;
    if (!v.empty())
      keys_[std::string(row.format)] = {v, sourceEnv};
    else if (it != keys_.end())
      keys_.erase(it);
  }
  for (const auto& row : keySources) {
    if (!secrets_) break;
    core::Result<std::string> stored = secrets_->Get(row.secret);
    // A keyring that does not answer (locked, slow, gone) leaves the key in use; one that
    // answers that it holds no key (deleted meanwhile) gives way to the environment.
    if (!stored && !stored.error().Is(core::ErrorKind::NotFound)) continue;
    const std::string found = stored ? std::move(*stored) : std::string();
    const std::string v = found.empty() ? env_(row.env) : std::string();
    std::lock_guard lock(mu_);
    if (!found.empty())
      keys_[std::string(row.format)] = {found, sourceStore};
    else if (!v.empty())
      keys_[std::string(row.format)] = {v, sourceEnv};
    else
      keys_.erase(std::string(row.format));
  }
}

LLMDecision Quillsnap::llm() const {
  const Snapshot snap = snapshot();
  const core::Settings& s = snap.settings;
  const std::string format = normalFormat(s.APIFormat);
  core::LLMConfig cfg{format, snap.key, s.Model, s.BaseURL};
  if (format == "openai") {
    cfg.Model = s.OpenAIModel;
    cfg.BaseURL = s.OpenAIBaseURL;
  }
  auto fail = [](std::string reason) { return LLMDecision{{}, std::move(reason)}; };
  if (!s.AIEnabled) return fail("语境解释已关闭");
  if (format == "system") return fail("本机模型不可用：这台电脑没有系统自带的本机模型");
  const bool local = core::IsLocalURL(cfg.BaseURL);
  if (s.LocalOnly && !local) return fail("纯本地模式下不使用在线大模型");
  if (cfg.APIKey.empty() && !local) return fail("还没有填写 API key");
  if (cfg.Model.empty()) return fail("还没有填写模型");
  return {std::move(cfg), {}};
}

void Quillsnap::applyInput(const core::Settings& s) {
  if (!system) return;
  platform::InputHooks& input = system->Input();
  input.SetHotkeys(s.Hotkey, s.RegionHotkey, s.WriteHotkey);
  input.SetPaused(s.Paused);
}

void Quillsnap::openSettings() {
  if (settingsWin) {
    settingsWin->show();
    return;
  }
  if (hooks_.settings) {
    settingsView = hooks_.settings->content(*this);
  } else {
    // Until the settings view exists: a plain window that says what it is.
    settingsView = {};
    settingsView.draw = [](ui::Frame& f) {
      f.column({.pad = 24}, [&] { f.text(kSettingsTitle, {.size = 16}); });
    };
  }
  // The window manager's frame stays: on X11 it is what closes and moves the window.
  ui::WindowSpec spec{.title = kSettingsTitle, .w = 600, .h = 560, .resizable = false};
  settingsWin = host_->createWindow(spec, settingsView.draw);
  settingsWin->onClosed([this] {
    auto closed = std::move(settingsView.closed);
    if (closed) closed();
    // Dropped on the next turn: the window is still inside its own close.
    host_->post([this, win = std::shared_ptr<ui::Window>(std::move(settingsWin))] {});
    settingsView = {};
  });
  settingsWin->show();
}

void Quillsnap::presentSettings(std::string_view startupId) {
  openSettings();
  GtkWidget* w = settingsWin ? ui::NativeWidget(*settingsWin) : nullptr;
  if (!w) return;
  // Focus-stealing prevention compares time stamps: the starting program's, else the server's
  // time now, never none.
  if (!startupId.empty()) {
    gtk_window_set_startup_id(GTK_WINDOW(w), std::string(startupId).c_str());
  } else if (GdkWindow* gw = gtk_widget_get_window(w)) {
    gtk_window_present_with_time(GTK_WINDOW(w), ui::ServerTime(gw));
  }
}

void Quillsnap::openSettingsTab(std::string_view title) {
  openSettings();
  bool known = false;
  for (auto t : kSettingsTabs) known = known || t == title;
  if (known && settingsView.selectTab) settingsView.selectTab(title);
  if (settingsWin) settingsWin->redraw();
}

void Quillsnap::openVocab() {
  if (hooks_.vocab) hooks_.vocab->open(*this);
}

void Quillsnap::openOnboarding() {
  if (hooks_.onboarding) hooks_.onboarding->openOnboarding(*this);
}

void Quillsnap::openLicenses() {
  if (hooks_.onboarding) hooks_.onboarding->openLicenses(*this);
}

void Quillsnap::beforeQuit() {
  std::call_once(beforeQuitOnce_, [this] {
    quitting = true;
    if (vocab) vocab->Flush();
  });
}

void Quillsnap::quit() {
  beforeQuit();
  host_->quit();
}

void Quillsnap::startTask(std::string name, std::function<void(const core::ContextPtr&)> fn) {
  auto task = std::make_shared<Task>();
  task->name = std::move(name);
  std::lock_guard lock(tasksMu_);
  // Forget the tasks that ended.
  std::erase_if(tasks_, [](const std::shared_ptr<Task>& t) {
    if (!t->done) return false;
    t->thread.join();
    return true;
  });
  task->thread = std::thread([task_ = task.get(), fn = std::move(fn), ctx = appCtx_] {
    try {
      fn(ctx);
    } catch (const std::exception& e) {
      core::Warn("{} 出错：{}", task_->name, e.what());
    }
    task_->done = true;
  });
  tasks_.push_back(std::move(task));
}

void Quillsnap::stopTasks() {
  quitting = true;
  if (cancelApp_) cancelApp_();
  if (events) events->Close();
  // A task may start another while it ends: join until none is left.
  for (;;) {
    std::vector<std::shared_ptr<Task>> all;
    {
      std::lock_guard lock(tasksMu_);
      all = std::move(tasks_);
      tasks_.clear();
    }
    if (all.empty()) break;
    for (auto& t : all) t->thread.join();
  }
}

}  // namespace qs::app
