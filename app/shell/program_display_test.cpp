// The program as a user starts it: build/app/quillsnap under the test display and bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell/quillsnap.h"
#include "app/testing/harness.h"
#include "core/store/settings.h"
#include "platform/secrets/fake_secret_service.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kStarted = "Quillsnap 已启动：单击「右 Ctrl」 翻译鼠标下的词。权限：";

TEST(ProgramDisplay, FirstStartWritesDefaultsAndASecondStartHandsOver) {
  testing::WindowManagerHints wm;  // so that the program writes the user-time hints
  TempHome home;
  Program first(home);
  ASSERT_TRUE(first.waitForLog(kStarted)) << first.log();
  // The defaults are written once the welcome step ran.
  const std::string settings = home.dataDir() + "/settings.json";
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(settings); }));
  EXPECT_EQ(testing::ReadFile(settings), core::DefaultSettings().Encode());
  struct stat st {};
  ASSERT_EQ(::stat(home.dataDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The second start's startup id reaches the window that it brings forward, so that
  // focus-stealing prevention does not keep that window behind.
  testing::StartupMessages startup;
  Program second(home, {{"DESKTOP_STARTUP_ID", "quillsnap-test_TIME4242"}});
  EXPECT_EQ(second.waitExit(30s), 0) << second.log();
  EXPECT_EQ(second.log().find("已启动"), std::string::npos) << second.log();
  auto win = testing::WaitForWindow("Quillsnap 设置");
  ASSERT_TRUE(win) << first.log();
  EXPECT_EQ(win->w, 600);
  EXPECT_EQ(win->h, 560);
  // Once more while the window is open: it is presented with the new start's time.
  Program third(home, {{"DESKTOP_STARTUP_ID", "quillsnap-again_TIME4343"}});
  EXPECT_EQ(third.waitExit(5s), 0) << third.log();
  EXPECT_TRUE(startup.waitFor("quillsnap-again_TIME4343"));
  EXPECT_TRUE(testing::WaitUntil([&] { return testing::UserTime(win->id) == 4343; }))
      << testing::UserTime(win->id);

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitExit(), 0) << first.log();
}

TEST(ProgramDisplay, EveryQuitWritesTheLastChangeOfTheBook) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempHome home;
    Program p(home, {}, testing::ProgramPath("quillsnap_quit_probe"));
    ASSERT_TRUE(p.waitForLog("测试：已记录 lantern")) << p.log();
    p.signal(sig);
    EXPECT_EQ(p.waitExit(), 0) << p.log();
    EXPECT_NE(testing::ReadFile(home.dataDir() + "/vocab.json").find("\"lantern\""), std::string::npos);
  }
}

TEST(ProgramDisplay, MalformedSettingsAreKeptAside) {
  TempHome home;
  fs::create_directories(home.dataDir());
  const std::string settings = home.dataDir() + "/settings.json";
  std::ofstream(settings) << "{\"target_lang\": \"ja\",";
  Program p(home);
  ASSERT_TRUE(p.waitForLog(kStarted)) << p.log();
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(home.dataDir())) {
    if (e.path().filename().string().starts_with("settings.json.broken-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u) << p.log();
  EXPECT_EQ(testing::ReadFile(aside[0]), "{\"target_lang\": \"ja\",");
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(), 0);
}

TEST(ProgramDisplay, KeyringThatDoesNotAnswerDoesNotHoldUpTheStart) {
  platform::testing::FakeSecretService keyring({{"anthropic-api-key", "sk"}}, /*hang=*/true);
  ASSERT_TRUE(keyring.ready());
  TempHome home;
  Program p(home);
  // The keyring never answers: a start or a quit that waited for it would hang on to its limit.
  ASSERT_TRUE(p.waitForLog(kStarted, 30s)) << p.log();
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(30s), 0) << p.log();
}

TEST(ProgramDisplay, StoredKeyWinsOverTheEnvironment) {
  platform::testing::FakeSecretService keyring({{"anthropic-api-key", "sk-stored"}});
  ASSERT_TRUE(keyring.ready());
  Quillsnap app(Parts{.host = std::make_unique<ui::HeadlessHost>(),
                      .secrets = platform::SystemSecretStore(),
                      .secretLimit = std::chrono::seconds(3),
                      .env =
                          [](std::string_view name) {
                            return std::string(name == "ANTHROPIC_API_KEY" ? "sk-env"
                                               : name == "OPENAI_API_KEY"  ? "sk-env-openai"
                                                                           : "");
                          },
                      .hooks = {},
                      .system = nullptr});
  app.loadAPIKey();
  EXPECT_EQ(app.keyFor("anthropic"), (APIKey{"sk-stored", sourceStore}));
  EXPECT_EQ(app.keyFor("openai"), (APIKey{"sk-env-openai", sourceEnv}));
}

// A keyring that never answers: the environment's key is in use at once, not after the store
// gave up on each key.
TEST(ProgramDisplay, TheEnvironmentKeyCountsWhileTheKeyringThinks) {
  platform::testing::FakeSecretService keyring({{"openai-api-key", "sk-stored"}}, /*hang=*/true);
  ASSERT_TRUE(keyring.ready());
  Quillsnap app(Parts{
      .host = std::make_unique<ui::HeadlessHost>(),
      .secrets = platform::SystemSecretStore(),
      .secretLimit = std::chrono::seconds(3),
      .env =
          [](std::string_view name) { return std::string(name == "OPENAI_API_KEY" ? "sk-env-openai" : ""); },
      .hooks = {},
      .system = nullptr});
  std::atomic<bool> loaded{false};
  std::thread load([&] {
    app.loadAPIKey();
    loaded = true;
  });
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        return app.keyFor("openai") == APIKey{"sk-env-openai", sourceEnv};
      },
      2s))
      << app.keyFor("openai").value;
  EXPECT_FALSE(loaded) << "the keyring answered after all";
  load.join();
  // It never answered: the environment's key stays.
  EXPECT_EQ(app.keyFor("openai"), (APIKey{"sk-env-openai", sourceEnv}));
}

}  // namespace
}  // namespace qs::app
