// Start-up on the UI thread, in its fixed order.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "app/shell/dict_manager.h"
#include "app/shell/paths.h"
#include "app/shell/quillsnap.h"
#include "core/base/log.h"
#include "core/base/set_aside.h"
#include "core/dict/dict_download.h"
#include "platform/capture/ocr_capture.h"
#include "platform/input/key_names.h"
#include "platform/permissions.h"
#include "platform/system.h"

namespace qs::app {

namespace {

// "850ms", "1.25s": the elapsed time already rounded to the millisecond.
std::string elapsedText(std::chrono::milliseconds ms) {
  if (ms.count() < 1000) return fmt::format("{}ms", ms.count());
  std::string s = fmt::format("{:.3f}", double(ms.count()) / 1000.0);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "s";
}

// A settings file that cannot be used whole is kept aside: the next save would otherwise write
// defaults over what the user had.
void keepSettingsAside(const std::string& path, const core::SettingsProblems& problems) {
  auto moved = core::SetAside(path, std::chrono::system_clock::now());
  if (problems.unreadable) {
    if (moved)
      core::Warn("设置文件无法读取，已另存为 {}", *moved);
    else
      core::Warn("设置文件无法读取（{}），也无法另存：{}", problems.why, moved.error().Message());
    return;
  }
  std::string fields;
  for (const auto& f : problems.badFields) fields += (fields.empty() ? "" : "、") + f;
  if (moved)
    core::Warn("设置文件里 {} 的值无效，已改用默认值，其他设置照旧；原文件已另存为 {}", fields, *moved);
  else
    core::Warn("设置文件里 {} 的值无效，已改用默认值，其他设置照旧；原文件无法另存：{}", fields,
               moved.error().Message());
}

}  // namespace

void Quillsnap::ready() {
  // 1-2. The data folder always has an answer; a failure to create it is only logged.
  dataDir = UserDataDir(env_);
  if (auto st = MakeDataDir(dataDir); !st) {
    core::Log("找不到用户数据目录：{}", st.error().Message());
  } else {
    // Before anything in the folder is read or written: one process owns it.
    std::string why;
    switch (dataLock.take(dataDir, &why)) {
      case DataDirLock::Outcome::Taken:
        break;
      case DataDirLock::Outcome::Held:
        core::Warn("{}", DataDirHeldText(dataDir));
        exitStatus = 1;
        quit();
        return;
      case DataDirLock::Outcome::Failed:
        core::Warn("无法锁定数据文件夹：{}", why);
        break;
    }
  }
  settingsPath = dataDir + "/settings.json";
  if (hooks_.updates) hooks_.updates->start(*this);

  // 3-4. Caches and the book.
  aiCache = core::OpenCache(dataDir + "/cache/explain.jsonl", 5000);
  trCache = core::OpenCache(dataDir + "/cache/translate.jsonl", 3000);
  vocab = core::OpenVocab(dataDir + "/vocab.json");
  vocab->SetOnChange([this] {
    if (quitting) return;
    host_->post([this] {
      if (hooks_.vocab) hooks_.vocab->bookChanged(*this);
      refreshTray();
    });
  });

  // 5-6. Settings; a file that cannot be used whole is kept aside rather than saved over.
  struct stat st {};
  firstRun = ::stat(settingsPath.c_str(), &st) != 0 && errno == ENOENT;
  {
    core::SettingsProblems problems;
    core::Settings loaded = core::LoadSettings(settingsPath, core::DefaultSettings(), &problems);
    if (!firstRun && problems.any()) keepSettingsAside(settingsPath, problems);
    std::lock_guard lock(mu_);
    settings_ = loaded;
  }

  // 7. The recognition engine finds its library and models beside the executable.
  std::string resources = "resources";
  if (auto r = ResourceFolder()) resources = *r;
  if (!system) system = std::make_unique<platform::System>();
  ocr = std::make_shared<platform::OCRCapture>(platform::EngineFromResources(resources), system->Shots());

  // 8. A locked keyring may take long to answer: the keys are read off the UI thread.
  startTask("读取 API key", [this](const core::ContextPtr&) { loadAPIKey(); });

  // 9.
  const Snapshot snap = snapshot();
  applyInput(snap.settings);

  // 10.
  dicts = std::make_unique<DictManager>(DictManagerOptions{
      .dir = dataDir + "/dicts",
      // The build writes a catalogue folder beside the program; QUILLSNAP_DICT_URL still wins.
      .baseURL = [local = resources + "/dicts"] { return core::DictBaseURL(local); },
      .startTask =
          [this](std::string name, std::function<void(const core::ContextPtr&)> fn) {
            startTask(std::move(name), std::move(fn));
          },
      .clock = nullptr,
      .parent = appCtx_,
  });
  dicts->setOnChange([this] {
    if (quitting) return;
    host_->post([this] {
      if (settingsWin) settingsWin->redraw();
      if (hooks_.onboarding) hooks_.onboarding->redrawOnboarding(*this);
    });
  });

  // 11.
  startTask("OCR 预热", [ocr = ocr](const core::ContextPtr&) {
    const auto start = std::chrono::steady_clock::now();
    auto st = ocr->WarmUpOCR();
    auto ms = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (st)
      core::Log("OCR 预热完成（{}）", elapsedText(ms));
    else
      core::Log("OCR 预热失败：{}", st.error().Message());
  });
  startTask("辅助功能", [sys = system.get()](const core::ContextPtr&) { sys->EnableAccessibility(); });

  // 12.
  core::Log("Quillsnap 已启动：{} 翻译鼠标下的词。权限：{}", platform::HotkeyLabel(snap.settings.Hotkey),
            platform::FormatPermissions(platform::CheckPermissions()));
  sessionNotice = platform::WaylandNotice(env_);
  if (!sessionNotice.empty()) core::Warn("{}", sessionNotice);

  // 13-15. The popup, the region selector, the inline and the live views.
  if (hooks_.road) hooks_.road->makeWindows(*this);

  // 16-18.
  events = std::make_shared<platform::EventQueue>(platform::kEventQueueCapacity);
  system->Input().Start(events);
  if (hooks_.road) hooks_.road->startEventLoop(*this);
  if (!env_("QUILLSNAP_SELFTEST").empty() && hooks_.selfTest) hooks_.selfTest->start(*this);

  // 19-20.
  // The tray follows the state on a timer of its own, and only while a tray host shows it.
  if (hooks_.tray) hooks_.tray->setup(*this);

  // 21.
  if (firstRun) {
    openOnboarding();
    updateSettings([](core::Settings&) {});
  } else {
    startTask("首个词典", [this](const core::ContextPtr& ctx) { promptFirstDict(ctx); });
  }

  // Every X connection of the platform is open by now; none may open later, off this thread.
  system->StartFinished();
}

void Quillsnap::promptFirstDict(const core::ContextPtr& ctx) {
  const core::Settings s = snapshot().settings;
  if (s.DictPrompted || !dicts->installedList().empty()) return;
  auto rows = dicts->fetchCatalog(ctx);
  if (!rows) {
    core::Log("词典目录：{}", rows.error().Message());
    return;
  }
  auto entry = dicts->recommended("en", s.TargetLang);
  if (!entry) return;
  if (!host_->runAndWait([this] { updateSettings([](core::Settings& s) { s.DictPrompted = true; }); }))
    return;
  ui::MessageDialog d{
      .title = "下载离线词典",
      .text = "下载「" + entry->Info.Name + "」？\n\n约 " + formatSize(entry->Size) +
              "。下载后查词时先显示离线释义，不联网也能用。以后也可以在 设置 → 词典 里下载其他语言的词典。",
      .kind = ui::MessageKind::Question,
      .buttons = {"下载", "以后再说"},
  };
  auto answer = host_->message(d);
  if (!answer || *answer != 0) return;
  dicts->startDownload(*entry);
  host_->post([this] { openSettingsTab("词典"); });
}

}  // namespace qs::app
