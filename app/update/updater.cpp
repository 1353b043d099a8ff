/*
 * Runs the program's self-update. Both the background scheduler and checkNow go through runCheck,
 * which refuses a development build, a root process, or an unwritable or packaged install.
 * Otherwise it fetches the manifest, compares versions, asks the user and installs. install tries
 * a delta first and falls back to the full signed archive. Progress reaches the UI thread through
 * the host's post into a shared slot. mu_ guards the state and the failure time. busy_ allows one
 * check at a time, and an open dialog or a finished install keeps the scheduler idle. startUpdater
 * builds the configuration from the process and the environment.
 */
#include "app/update/updater.h"

#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "app/shell/dict_manager.h"
#include "app/shell/paths.h"
#include "app/shell/quillsnap.h"
#include "app/update/delta.h"
#include "app/update/fetch.h"
#include "app/update/signature.h"
#include "app/update_config.h"
#include "app/version.h"
#include "core/base/log.h"

extern char** environ;

namespace qs::app {

namespace {

constexpr const char* kTitle = "软件更新";
// The longest single sleep of the scheduler, so a changed setting, a closed dialog or a cancel is
// noticed within 30 seconds.
constexpr auto kIdlePoll = std::chrono::seconds(30);

}  // namespace

std::string BuiltInFeedBase() {
  return kUpdateFeedBase;
}

std::string BuiltInPublicKey() {
  return kUpdatePublicKey;
}

Updater::Updater(UpdaterConfig config, UpdaterDeps deps)
    : cfg_(std::move(config)),
      deps_(std::move(deps)),
      client_(core::HTTPClientOptions{.headerTimeout = std::chrono::seconds(30),
                                      .bodyIdleTimeout = std::chrono::seconds(60)}) {
  // The state file is read once here; every later change goes through edit, which also saves it.
  state_ = LoadUpdaterState(cfg_.statePath);
}

void Updater::start() {
  const pid_t self = cfg_.pid;
  const std::string dir = cfg_.programDir;
  // Cleanup runs even without a key and captures only copies, never this. The scheduler starts
  // only when a public key is set.
  deps_.start("更新清理", [dir, self](const core::ContextPtr&) { CleanUpdateLeftovers(dir, self); });
  if (cfg_.publicKey.empty()) return;
  deps_.start("自动检查更新", [this](const core::ContextPtr& ctx) { schedule(ctx); });
}

UpdaterState Updater::state() {
  std::lock_guard lock(mu_);
  return state_;
}

void Updater::edit(const std::function<void(UpdaterState&)>& change) {
  std::lock_guard lock(mu_);
  // The change and the save happen under one lock, so saves keep their order and a reader never
  // sees half an edit. A failed save is only logged; the change stays in memory.
  change(state_);
  if (auto st = SaveUpdaterState(cfg_.statePath, state_); !st)
    core::Warn("保存更新设置失败：{}", st.error().Message());
}

void Updater::checkNow() {
  // exchange returns the old value, so a press while a check is running, whether manual or
  // scheduled, does nothing. busy_ is cleared after runCheck returns, on every outcome.
  if (busy_.exchange(true)) return;
  deps_.start("检查更新", [this](const core::ContextPtr& ctx) {
    runCheck(ctx, true);
    busy_ = false;
  });
}

bool Updater::autoCheck() {
  return state().checksOn();
}

void Updater::setAutoCheck(bool on) {
  edit([on](UpdaterState& s) { s.automaticChecks = on; });
}

bool Updater::autoDownload() {
  return state().automaticDownloads;
}

void Updater::setAutoDownload(bool on) {
  edit([on](UpdaterState& s) { s.automaticDownloads = on; });
}

int64_t Updater::lastCheck() {
  UpdaterState s = state();
  // The zero time means "never checked" and is reported as 0; any other time is Unix seconds.
  if (s.lastCheck == core::kZeroTime) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(s.lastCheck.time_since_epoch()).count();
}

void Updater::schedule(const core::ContextPtr& ctx) {
  CheckSchedule plan;
  while (!ctx->Done()) {
    UpdaterState s = state();
    std::optional<core::Time> failure;
    {
      std::lock_guard lock(mu_);
      failure = lastFailure_;
    }
    const core::Time now = std::chrono::system_clock::now();
    const core::Time due = plan.due(s, now, cfg_.interval, failure);
    // While checks are off, a dialog is open or an update waits for its relaunch, the loop only
    // polls.
    if (!s.checksOn() || dialogOpen_ || installed_) {
      if (ctx->WaitFor(kIdlePoll)) return;
      continue;
    }
    if (now < due) {
      // The sleep is capped at kIdlePoll and held to at least 1 s. A due time 200 ms away still
      // sleeps 1 s, which keeps the loop from spinning.
      auto wait = std::min<std::chrono::system_clock::duration>(due - now, kIdlePoll);
      if (ctx->WaitFor(std::max<std::chrono::system_clock::duration>(wait, std::chrono::seconds(1)))) return;
      continue;
    }
    // This shares busy_ with checkNow, so a running manual check postpones the scheduled one by
    // one poll.
    if (busy_.exchange(true)) {
      if (ctx->WaitFor(kIdlePoll)) return;
      continue;
    }
    const CheckOutcome outcome = runCheck(ctx, false);
    busy_ = false;
    // The plan restarts after each check, whatever its outcome, except the two outcomes that end
    // the loop.
    plan.reset();
    // This run cannot update itself: asking again would only repeat the answer.
    if (outcome == CheckOutcome::unavailable || outcome == CheckOutcome::development) return;
  }
}

int Updater::ask(const ui::MessageDialog& d) {
  // While the blocking dialog is up, the scheduler starts no check. A dialog closed without a
  // button gives -1.
  dialogOpen_ = true;
  auto answer = deps_.host->message(d);
  dialogOpen_ = false;
  return answer ? *answer : -1;
}

void Updater::tell(std::string title, std::string text, ui::MessageKind kind) {
  ask(ui::MessageDialog{.title = std::move(title), .text = std::move(text), .kind = kind, .buttons = {"好"}});
}

namespace {

// On the UI thread: the window made when it is not open, then the state shown.
void showIn(const std::shared_ptr<Updater::ProgressSlot>& slot, ui::Host& host,
            const std::function<void(UpdateProgress*)>& watch, ProgressState s, core::CancelFunc cancel) {
  // The cancel is replaced on every call, so the window always stops the current step. A null
  // cancel leaves nothing to call.
  slot->cancel = std::move(cancel);
  if (!slot->window)
    slot->window =
        std::make_unique<UpdateProgress>(host, [weak = std::weak_ptr<Updater::ProgressSlot>(slot)] {
          if (auto held = weak.lock(); held && held->cancel) held->cancel();
        });
  slot->window->set(std::move(s));
  if (watch) watch(slot->window.get());
}

}  // namespace

void Updater::showProgress(ProgressState s, core::CancelFunc cancel) {
  // Everything is captured by value, the slot by shared pointer, so the posted call does not
  // depend on this call's frame.
  deps_.host->post([slot = progress_, host = deps_.host, watch = deps_.progressShown, s = std::move(s),
                    cancel = std::move(cancel)]() mutable {
    showIn(slot, *host, watch, std::move(s), std::move(cancel));
  });
}

void Updater::hideProgress() {
  deps_.host->post([slot = progress_, watch = deps_.progressShown] {
    const bool shown = slot->window != nullptr;
    slot->window.reset();
    slot->cancel = nullptr;
    // watch hears nullptr only when a window was actually closed.
    if (shown && watch) watch(nullptr);
  });
}

DownloadProgress Updater::downloadProgress(core::CancelFunc cancel) {
  // The newest sizes wait for the UI thread, which shows whatever is newest when it gets
  // there: one update in flight at a time, and the last one never dropped.
  struct Latest {
    std::mutex mu;
    ProgressState state;
    bool posted = false;
  };
  auto latest = std::make_shared<Latest>();
  return [this, cancel = std::move(cancel), latest](int64_t got, int64_t total) {
    std::optional<float> fraction;
    // The fraction is set only when the total is known (12 MB of 40 MB gives 0.3); otherwise the
    // bar sweeps and the detail shows "?".
    if (total > 0) fraction = float(double(got) / double(total));
    std::lock_guard lock(latest->mu);
    latest->state = {.status = "正在下载更新…",
                     .detail = fmt::format("{} / {}", formatSize(got), total > 0 ? formatSize(total) : "?"),
                     .cancellable = true,
                     .bar = true,
                     .fraction = fraction};
    // A post already waiting will read this newer state, so no second post is queued.
    if (latest->posted) return;
    latest->posted = true;
    deps_.host->post([slot = progress_, host = deps_.host, watch = deps_.progressShown, latest, cancel] {
      ProgressState s;
      {
        std::lock_guard lock(latest->mu);
        s = latest->state;
        // posted is cleared under the same lock as the read, so any report after this read queues
        // a fresh post.
        latest->posted = false;
      }
      showIn(slot, *host, watch, std::move(s), cancel);
    });
  };
}

std::string Updater::unavailableText() {
  return fmt::format("{} 无法在当前安装位置自行更新。如果它是通过软件包管理器安装的，请在那里更新。",
                     cfg_.appName);
}

CheckOutcome Updater::runCheck(const core::ContextPtr& ctx, bool manual) {
  // An empty public key marks a development build.
  if (cfg_.publicKey.empty()) {
    if (manual) tell(kTitle, "开发版本不会自行更新。", ui::MessageKind::Info);
    return CheckOutcome::development;
  }
  // An effective uid of 0 is refused unless the test settings allow it.
  if (::geteuid() == 0 && !cfg_.testOnlyAllowRoot) {
    core::Warn("以 root 身份运行时不自行更新");
    if (manual)
      tell("无法更新", fmt::format("{} 以 root 身份运行时不会自行更新。", cfg_.appName),
           ui::MessageKind::Warning);
    return CheckOutcome::unavailable;
  }
  // After an install, no second install is made; a manual check only offers the relaunch again.
  if (installed_) {
    // Installed already: this run only waits for its relaunch.
    std::string version;
    {
      std::lock_guard lock(mu_);
      version = installedVersion_;
    }
    if (manual) offerRelaunch(version);
    return CheckOutcome::installed;
  }
  // deps_.probe, when set, replaces the real look at the folder and the executable.
  InstallLocation loc = deps_.probe ? deps_.probe() : ProbeInstallLocation(cfg_.programDir, cfg_.exePath);
  if (!loc.writable || loc.packaged) {
    core::Log("无法更新：{}", unavailableText());
    if (manual) tell("无法更新", unavailableText(), ui::MessageKind::Warning);
    return CheckOutcome::unavailable;
  }

  core::Log("正在检查更新…");
  // The child context lets the window's cancel stop this fetch without ending ctx.
  auto [checkCtx, cancelCheck] = core::Context::WithCancel(ctx);
  if (manual)
    showProgress({.status = "正在检查更新…", .detail = "", .cancellable = true, .bar = false, .fraction = {}},
                 cancelCheck);
  const std::string agent = UpdateUserAgent(cfg_.appName, cfg_.version);
  auto m = FetchManifest(checkCtx, client_, cfg_.feedURL, agent);
  // The window is hidden before any dialog below appears.
  if (manual) hideProgress();
  const core::Time now = std::chrono::system_clock::now();
  if (!m) {
    {
      std::lock_guard lock(mu_);
      // Every failure, a cancel included, records its time for the schedule's plan.
      lastFailure_ = now;
    }
    // A cancelled check ends without a warning or a dialog.
    if (m.error().Is(core::ErrorKind::Canceled)) return CheckOutcome::failed;
    core::Warn("检查更新失败：{}", m.error().Message());
    if (manual) tell("更新出错！", "检查更新时出错，请稍后再试。", ui::MessageKind::Error);
    return CheckOutcome::failed;
  }
  {
    std::lock_guard lock(mu_);
    lastFailure_.reset();
  }
  edit([now](UpdaterState& s) { s.lastCheck = now; });

  const UpdaterState s = state();
  const auto cmp = CompareVersions(m->version, cfg_.version);
  const bool skipped = !s.skippedVersion.empty() && s.skippedVersion == m->version;
  // A manifest version that does not parse counts as up to date, as does an equal or older one, or
  // one the user skipped (matched as exact text).
  if (!cmp || *cmp <= 0 || skipped) {
    core::Log("已是最新版本：清单 {}，当前 {}{}", m->version, cfg_.version, skipped ? "（已跳过）" : "");
    if (manual)
      tell("已是最新版本！", fmt::format("{} {} 是目前可用的最新版本。", cfg_.appName, cfg_.version),
           ui::MessageKind::Info);
    return skipped ? CheckOutcome::skipped : CheckOutcome::upToDate;
  }

  // A scheduled check with automatic downloads on installs without asking.
  if (manual || !s.automaticDownloads) {
    std::string text = fmt::format("{} {} 现已推出，你当前的版本是 {}。要现在安装吗？", cfg_.appName,
                                   m->version, cfg_.version);
    if (!m->notes.empty()) text += "\n\n更新说明：\n" + m->notes;
    int answer = ask(ui::MessageDialog{
        .title = fmt::format("{} 有新版本可用！", cfg_.appName),
        .text = text,
        .kind = ui::MessageKind::Question,
        .buttons = {"安装更新", "以后自动下载并安装更新", "稍后提醒我", "跳过这个版本"},
        .defaultButton = 0,
        .cancelButton = 2,
    });
    if (answer == 3) {
      edit([v = m->version](UpdaterState& s) { s.skippedVersion = v; });
      return CheckOutcome::skipped;
    }
    if (answer == 1) edit([](UpdaterState& s) { s.automaticDownloads = true; });
    // Button 0 installs, 1 also turns on automatic downloads and installs, 2 is "later" and also
    // the cancel, 3 skips the version. A dialog closed with -1 counts as declined.
    if (answer != 0 && answer != 1) return CheckOutcome::declined;
  }

  // The install runs under ctx rather than checkCtx, so the check's cancel no longer applies.
  auto st = install(ctx, *m);
  hideProgress();
  if (!st) {
    // A cancel ends without an error dialog, still as installFailed.
    if (st.error().Is(core::ErrorKind::Canceled)) {
      core::Log("更新已取消");
      return CheckOutcome::installFailed;
    }
    core::Warn("安装更新失败：{}", st.error().Message());
    tell("更新出错！", "安装更新时出错，请稍后再试。", ui::MessageKind::Error);
    return CheckOutcome::installFailed;
  }
  {
    std::lock_guard lock(mu_);
    // The version is stored under the lock before installed_ is raised, so a later runCheck that
    // sees the flag reads this version.
    installedVersion_ = m->version;
  }
  installed_ = true;
  offerRelaunch(m->version);
  return CheckOutcome::installed;
}

void Updater::offerRelaunch(const std::string& version) {
  int answer = ask(ui::MessageDialog{
      .title = "可以重新启动了",
      .text = fmt::format("{} {} 已安装，将在下次打开 {} 时启动。立即重新启动即可开始使用。", cfg_.appName,
                          version, cfg_.appName),
      .kind = ui::MessageKind::Info,
      .buttons = {"立即重新启动", "稍后"},
      .defaultButton = 0,
      .cancelButton = 1,
  });
  // Without a relaunch dependency, "立即重新启动" does nothing.
  if (answer == 0 && deps_.relaunch) deps_.relaunch();
}

core::Status Updater::install(const core::ContextPtr& ctx, const UpdateManifest& m) {
  // The download stops when the user cancels it; the install that follows cannot be stopped.
  auto [downloadCtx, cancelDownload] = core::Context::WithCancel(ctx);
  const std::string agent = UpdateUserAgent(cfg_.appName, cfg_.version);
  // A delta is tried only when DeltaFrom returns one for the running version.
  if (const UpdateDelta* delta = DeltaFrom(m, cfg_.version)) {
    core::Log("正在下载更新… {}（只下载 {} 以来改动的文件）", m.version, delta->from);
    showProgress({.status = "正在下载更新…", .detail = "", .cancellable = true, .bar = true, .fraction = {}},
                 cancelDownload);
    auto st = InstallDelta(
        downloadCtx, *delta,
        DeltaRequest{.client = &client_,
                     .userAgent = agent,
                     .publicKey = cfg_.publicKey,
                     .programDir = cfg_.programDir,
                     .running = cfg_.version,
                     .version = m.version,
                     .options = {.pid = cfg_.pid, .limits = {}, .afterReplace = deps_.afterReplace},
                     .progress = downloadProgress(cancelDownload),
                     .beforePlace = [this] { showInstalling(); }});
    // Success or a cancel returns at once. Any other delta failure falls back to the full archive
    // under the same downloadCtx, so one cancel still stops both.
    if (st || downloadCtx->Done()) return st;
    core::Warn("增量更新失败，改为下载完整的更新包：{}", st.error().Message());
  }
  return installFull(downloadCtx, m);
}

void Updater::showInstalling() {
  core::Log("正在安装更新…");
  showProgress({.status = "正在安装更新…", .detail = "", .cancellable = false, .bar = true, .fraction = {}},
               nullptr);
}

core::Status Updater::installFull(const core::ContextPtr& ctx, const UpdateManifest& m) {
  core::Log("正在下载更新… {}", m.version);
  auto [stepCtx, cancelDownload] = core::Context::WithCancel(ctx);
  showProgress({.status = "正在下载更新…",
                .detail = fmt::format("{} / {}", formatSize(0), m.size > 0 ? formatSize(m.size) : "?"),
                .cancellable = true,
                .bar = true,
                .fraction = 0.0f},
               cancelDownload);
  auto digest = DownloadRelease(stepCtx, client_, m.url, UpdateUserAgent(cfg_.appName, cfg_.version), m.size,
                                cfg_.downloadPath, downloadProgress(cancelDownload));
  // The guard is made only after a successful download. From then on the file is unlinked on every
  // return: a bad signature, a failed install or success.
  if (!digest) return core::Fail(digest.error());
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{cfg_.downloadPath};
  // The signature covers exactly the bytes written; nothing is unpacked before it matches.
  if (auto st = VerifyUpdateSignature(cfg_.publicKey, *digest, m.signature); !st) return st;
  showInstalling();
  // Empty limits select InstallLimits' defaults, 2 GiB in total and 10000 entries.
  return InstallArchive(cfg_.downloadPath, cfg_.programDir,
                        InstallOptions{.pid = cfg_.pid, .limits = {}, .afterReplace = deps_.afterReplace});
}

TestUpdaterSettings testUpdaterSettings(std::string_view builtInKey, std::string_view feedBase,
                                        const std::function<std::string(std::string_view)>& env) {
  TestUpdaterSettings t;
  auto host = core::URLHost(feedBase);
  // Test settings apply only to a build with no key whose feed base has a loopback host; anything
  // else gets the defaults in t.
  if (!builtInKey.empty() || !host || !core::IsLoopbackHost(*host)) return t;
  t.publicKey = env("QUILLSNAP_TEST_UPDATE_KEY");
  const std::string seconds = env("QUILLSNAP_TEST_UPDATE_INTERVAL_S");
  long n = 0;
  auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), n);
  // The interval must be whole positive seconds: "30" is taken, while "30s", "0" and "" keep the
  // default.
  if (ec == std::errc() && end == seconds.data() + seconds.size() && n > 0)
    t.interval = std::chrono::seconds(n);
  return t;
}

void relaunchAfter(pid_t waitFor, const std::string& exe) {
  const std::string pid = std::to_string(waitFor);
  const char* script = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";
  // "quillsnap-relaunch" becomes $0, and the pid and the path arrive as $1 and $2, so the shell
  // never parses them as code. The loop checks every 0.2 s until the pid is gone and then execs
  // the program.
  const char* argv[] = {"/bin/sh", "-c", script, "quillsnap-relaunch", pid.c_str(), exe.c_str(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // POSIX_SPAWN_SETSID puts the child in a session of its own, apart from this process's session
  // and terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // Nothing of this process (its display connection, its sockets) passes to the next one.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Only descriptors 0 to 2 stay open in the child.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", &files, &attr, const_cast<char* const*>(argv), environ) != 0)
    core::Warn("重新启动失败");
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
}

void startUpdater(Quillsnap& q) {
  std::string exe, dir;
  // Without a resource folder, dir stays empty and the updater is created but never started.
  if (auto r = ResourceFolder()) dir = *r;
  std::error_code ec;
  // On error, ec is set and exe stays empty.
  exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string envBase = SystemEnv("QUILLSNAP_UPDATE_URL");
  const std::string feed = FeedURL(envBase, BuiltInFeedBase());
  // The raw environment base is passed here, not the finished feed URL, so the loopback test reads
  // its host.
  TestUpdaterSettings test = testUpdaterSettings(BuiltInPublicKey(), envBase, SystemEnv);
  UpdaterConfig cfg{
      .appName = std::string(kAppName),
      .version = kVersion,
      .feedURL = feed,
      .publicKey = test.publicKey.empty() ? BuiltInPublicKey() : test.publicKey,
      .statePath = q.dataDir + "/updater.json",
      .downloadPath = q.dataDir + "/update-download.tar.gz",
      .programDir = dir,
      .exePath = exe,
      .interval = test.interval,
      .pid = ::getpid(),
      .testOnlyAllowRoot = !test.publicKey.empty(),
  };
  q.updater = std::make_shared<Updater>(
      std::move(cfg), UpdaterDeps{
                          .host = &q.host(),
                          .start =
                              [&q](std::string name, std::function<void(const core::ContextPtr&)> fn) {
                                q.startTask(std::move(name), std::move(fn));
                              },
                          .relaunch =
                              [&q, exe] {
                                // The watcher is spawned first and the quit is posted to the UI
                                // thread; the new program starts only after this pid has exited.
                                relaunchAfter(::getpid(), exe);
                                q.host().post([&q] { q.quit(); });
                              },
                          .probe = {},
                          .afterReplace = {},
                      });
  q.hasUpdater = true;
  if (!dir.empty()) q.updater->start();
}

void checkUpdates(Quillsnap& q) {
  // A process without an updater ignores the request.
  if (q.updater) q.updater->checkNow();
}

}  // namespace qs::app
