#include "app/tray.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/testing/harness.h"
#include "core/base/clock.h"
#include "core/store/vocab.h"
#include "platform/secrets/memory_secret_store.h"
#include "toolkit/paint/bitmap.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

// The tray of the test's shell, refreshed as the program's is.
class RecorderTray final : public TrayWindow {
 public:
  void setup(Quillsnap&) override {}
  void refresh(Quillsnap& app) override { refreshTray(app); }
};

// The region windows the tray reaches, as a record of what it asked.
struct FakeRegion final : RegionEntries {
  void startRegion(Quillsnap&, std::string_view mode, double, double) override { regions.emplace_back(mode); }
  bool liveShown(Quillsnap&) override { return shown; }
  void stopLive(Quillsnap&) override {
    shown = false;
    stops++;
  }
  bool shown = false;
  int stops = 0;
  std::vector<std::string> regions;
};

// An application object on a headless host whose tray is a recorder; the keyboard hook
// counts as installed unless a test says otherwise.
struct TrayShell {
  TrayShell() {
    auto h = std::make_unique<ui::HeadlessHost>();
    host = h.get();
    Hooks hooks{.tray = std::make_shared<RecorderTray>(), .region = region};
    app = std::make_unique<Quillsnap>(Parts{
        .host = std::move(h),
        .secrets = std::make_shared<platform::MemorySecretStore>(),
        .env = [](std::string_view) { return std::string(); },
        .hooks = std::move(hooks),
    });
    app->settingsPath = home.dataDir() + "/settings.json";
    app->vocab = std::make_unique<core::Vocab>("", clock);
    app->updateSettings([](core::Settings& s) { s = core::DefaultSettings(); });
    auto rec = std::make_unique<ui::TrayRecorder>();
    tray = rec.get();
    std::filesystem::create_directories(runDir());
    iconDir = trayIconDir(runDir());
    setupTray(*app, std::move(rec), iconDir);
    app->tray->inputActive = [this] { return active; };
    refreshTray(*app);
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : tray->menu) out.push_back(e.kind == ui::TrayKind::Separator ? "-" : e.label);
    return out;
  }
  std::string runDir() const { return home.dataHome() + "/run"; }
  const ui::TrayEntry& entry(const std::string& id) { return *ui::findTrayEntry(tray->menu, id); }

  testing::TempHome home;
  core::FakeClock clock;
  ui::HeadlessHost* host = nullptr;
  std::unique_ptr<Quillsnap> app;
  ui::TrayRecorder* tray = nullptr;
  std::string iconDir;
  bool active = true;
  std::shared_ptr<FakeRegion> region = std::make_shared<FakeRegion>();
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Tray, MenuInOrderWithTheTriggerFirst) {
  TrayShell t;
  EXPECT_EQ(t.labels(), (std::vector<std::string>{"单击「右 Ctrl」 查词", "-", "框选翻译", "框选复制文字",
                                                  "持续翻译区域", "-", "生词本", "-", "暂停取词", "设置…",
                                                  "帮助", "检查更新…", "-", "退出 Quillsnap"}));
  EXPECT_FALSE(t.entry("status").enabled);
  const auto& help = t.tray->menu[10];
  std::vector<std::string> sub;
  for (const auto& e : help.children) sub.push_back(e.kind == ui::TrayKind::Separator ? "-" : e.label);
  EXPECT_EQ(sub, (std::vector<std::string>{"使用引导", "访问官网", "-", "截图识别调试", "打开反馈材料文件夹",
                                           "-", "开源许可"}));
  EXPECT_EQ(t.tray->menu[9].accel, "Ctrl+,");
  EXPECT_EQ(t.tray->menu[13].accel, "Ctrl+Q");
  EXPECT_EQ(t.tray->title, "Quillsnap");
}

TEST(Tray, StatusTitleAndDueCountPerState) {
  struct Case {
    const char* name;
    bool active, paused;
    int due;
    std::string status, title, vocab;
    bool statusEnabled;
  };
  const std::vector<Case> cases = {
      {"running", true, false, 0, "单击「右 Ctrl」 查词", "Quillsnap", "生词本", false},
      {"paused", true, true, 0, "已暂停取词", "Quillsnap（已暂停）", "生词本", false},
      {"three due", true, false, 3, "单击「右 Ctrl」 查词", "Quillsnap · 3 个生词待复习",
       "生词本（3 个待复习）", false},
      {"no hook", false, false, 3,
       "⚠️ 全局快捷键不可用（需要 X11 会话），点这里查看…",
       "Quillsnap：快捷键不可用", "生词本（3 个待复习）", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayShell t;
    for (int i = 0; i < c.due; i++) {
      const std::string w = "word" + std::to_string(i);
      t.app->vocab->Record("en", w, "", "义", {});
      t.app->vocab->SetSaved("en", w, true);
    }
    ASSERT_EQ(t.app->vocab->DueCount(), c.due);
    t.active = c.active;
    t.app->updateSettings([&](core::Settings& s) { s.Paused = c.paused; });
    EXPECT_EQ(t.entry("status").label, c.status);
    EXPECT_EQ(t.entry("status").enabled, c.statusEnabled);
    EXPECT_EQ(t.tray->title, c.title);
    EXPECT_EQ(t.entry("vocab").label, c.vocab);
    EXPECT_EQ(t.entry("pause").checked, c.paused);
  }
}

TEST(Tray, PauseWritesTheSettingAndSwitchesTheIcon) {
  TrayShell t;
  const std::string blue = t.tray->iconFile;
  ASSERT_FALSE(blue.empty());
  ASSERT_TRUE(t.tray->click("pause"));
  EXPECT_TRUE(core::LoadSettings(t.app->settingsPath, core::DefaultSettings()).Paused);
  EXPECT_NE(readFile(t.app->settingsPath).find("\"paused\": true"), std::string::npos);
  EXPECT_EQ(t.tray->title, "Quillsnap（已暂停）");
  EXPECT_TRUE(t.entry("pause").checked);
  const std::string grey = t.tray->iconFile;
  EXPECT_NE(grey, blue);
  EXPECT_EQ(readFile(grey), trayIcon(true));

  ASSERT_TRUE(t.tray->click("pause"));
  EXPECT_FALSE(t.app->snapshot().settings.Paused);
  EXPECT_EQ(t.entry("status").label, "单击「右 Ctrl」 查词");
  EXPECT_EQ(readFile(t.tray->iconFile), trayIcon(false));
  EXPECT_NE(t.tray->iconFile, grey);

  // The icon folder is the user's own.
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(grey).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::path(grey).parent_path(), std::filesystem::path(t.runDir()) / "quillsnap");
}

TEST(Tray, IconsTakeTheMasksAlphaInBlueOrGrey) {
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "active");
    auto bmp = ui::Bitmap::fromPNG(trayIcon(paused));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width(), 32);
    EXPECT_EQ(bmp->height(), 32);
    cairo_surface_t* s = bmp->surface();
    cairo_surface_flush(s);
    auto px = [&](int x, int y) {
      return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                               y * cairo_image_surface_get_stride(s))[x];
    };
    // A glyph, not a filled square: its corners are clear, and a share of it is drawn.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 0}})
      EXPECT_EQ(px(x, y) >> 24, 0u) << x << "," << y;
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) opaque += (px(x, y) >> 24) == 255;
    EXPECT_GT(opaque, 32 * 32 / 10);
    EXPECT_LT(opaque, 32 * 32 / 2);
    // The pointer's body and the crossing strokes of the character, in the state's colour.
    for (auto [x, y] : {std::pair{21, 22}, {3, 8}, {14, 18}}) {
      const uint32_t p = px(x, y);
      EXPECT_EQ(p >> 24, 255u) << x << "," << y;
      EXPECT_EQ((p >> 16) & 255, paused ? 140u : 59u);
      EXPECT_EQ((p >> 8) & 255, paused ? 140u : 130u);
      EXPECT_EQ(p & 255, paused ? 140u : 246u);
    }
  }
}

// Only the icon shown is left in the folder: every switch removes the file it replaces, and a
// new start removes what an earlier run left.
TEST(Tray, IconFilesDoNotPileUp) {
  TrayShell t;
  auto icons = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(t.iconDir)) out.push_back(e.path().string());
    return out;
  };
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(t.tray->click("pause"));
    EXPECT_EQ(icons(), std::vector<std::string>{t.tray->iconFile}) << i;
    EXPECT_EQ(readFile(t.tray->iconFile), trayIcon(i % 2 == 0));
  }
  std::ofstream(t.iconDir + "/tray-active-99.png") << "left by a killed run";
  std::ofstream(t.iconDir + "/other.txt") << "not ours";
  auto rec = std::make_unique<ui::TrayRecorder>();
  ui::TrayRecorder* again = rec.get();
  setupTray(*t.app, std::move(rec), t.iconDir);
  auto left = icons();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{t.iconDir + "/other.txt", again->iconFile}));
}

TEST(Tray, LiveItemStopsTheShownWindowOrStartsASelection) {
  TrayShell t;
  t.region->shown = true;
  refreshTray(*t.app);
  EXPECT_TRUE(t.entry("live").checked);
  ASSERT_TRUE(t.tray->click("live"));
  EXPECT_EQ(t.region->stops, 1);
  EXPECT_FALSE(t.entry("live").checked);

  ASSERT_TRUE(t.tray->click("live"));
  EXPECT_FALSE(t.entry("live").checked);
  // The region start itself waits for the menu to close, on a task of its own.
  EXPECT_EQ(t.region->regions, std::vector<std::string>{"live"});
}

TEST(Tray, EntriesWithoutTheirWindowDoNothing) {
  TrayShell t;
  for (const char* label : {"截图识别调试", "打开反馈材料文件夹", "开源许可", "检查更新…", "框选翻译"}) {
    EXPECT_TRUE(t.tray->click(label)) << label;
  }
  t.host->advance(200);
  EXPECT_EQ(t.region->regions, std::vector<std::string>{"translate"});
}

TEST(Tray, IconFolderWithoutARuntimeDirIsPrivateAndTheSameEveryRun) {
  const testing::TempHome home;
  const std::string tmp = home.root() + "/tmp";
  std::filesystem::create_directories(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // Runs once left a new folder each in the temporary folder; now they share the user's own.
  bool perRun = true;
  const std::string a = trayIconDir("", &perRun), b = trayIconDir("");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_FALSE(perRun);
  struct stat st {};
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder opened to others is closed again.
  ::chmod(a.c_str(), 0755);
  EXPECT_EQ(trayIconDir(""), a);
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted at the name is not used: this run gets a folder of its own, removed with
  // the tray.
  std::filesystem::remove_all(a);
  std::filesystem::create_directories(home.root() + "/elsewhere");
  std::filesystem::create_symlink(home.root() + "/elsewhere", a);
  const std::string c = trayIconDir("", &perRun);
  ASSERT_FALSE(c.empty());
  EXPECT_NE(c, a);
  EXPECT_TRUE(perRun);
  {
    Tray t;
    t.iconDir = c;
    t.removeIconDir = true;
  }
  EXPECT_FALSE(std::filesystem::exists(c));
  EXPECT_TRUE(std::filesystem::is_directory(home.root() + "/elsewhere"));
  if (oldTmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// With no tray host nothing follows the state on a timer; while a host shows the icon the menu
// follows at once and then a change that no event reports (the keyboard hook lost or back), and
// stops once the host is gone.
TEST(Tray, FollowsTheStateOnlyWhileAHostShowsIt) {
  TrayShell t;
  const std::string running = t.entry("status").label;
  const std::string lost = "⚠️ 全局快捷键不可用（需要 X11 会话），点这里查看…";
  t.active = false;
  t.host->advance(10 * kTrayRefreshMs);
  EXPECT_EQ(t.entry("status").label, running);

  trayHostShows(*t.app, true);
  EXPECT_EQ(t.entry("status").label, lost);
  t.active = true;
  t.host->advance(kTrayRefreshMs + 1);
  EXPECT_EQ(t.entry("status").label, running);
  // Shown again while shown: still one timer.
  trayHostShows(*t.app, true);
  t.active = false;
  t.host->advance(kTrayRefreshMs + 1);
  EXPECT_EQ(t.entry("status").label, lost);

  trayHostShows(*t.app, false);
  t.active = true;
  t.host->advance(10 * kTrayRefreshMs);
  EXPECT_EQ(t.entry("status").label, lost);
  EXPECT_EQ(t.app->tray->refreshTimer, 0u);
}

}  // namespace
}  // namespace qs::app
