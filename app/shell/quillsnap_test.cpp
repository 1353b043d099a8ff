/*
 * Exercises the application object through a Shell fixture that builds it over a headless host, an
 * in-memory secret store and a table standing for the environment. Table-driven cases check the
 * order in which llm() picks a refusal reason, where loadAPIKey takes each key from, and how a
 * second reading follows changes in the store. Further tests check that snapshot() normalises the
 * format while keyFor does not, that a slow store is given up on at its limit or on stopTasks, and
 * that settings are saved with a failed save logged. The last ones check that the settings window
 * is made once and made again after a close, and that stopTasks cancels and joins tasks even when
 * one throws.
 */
#include "app/shell/quillsnap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "app/testing/harness.h"
#include "core/base/log.h"
#include "core/testing/file_size_limit.h"
#include "platform/secrets/memory_secret_store.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// An application object over a headless host, a secret store in memory and a table for the
// environment; its settings file lies in a temporary home.
struct Shell {
  // env is set in the initialiser list before the body runs, so the lambda handed to Parts can
  // already read it through this.
  explicit Shell(std::map<std::string, std::string> vars = {}) : env(std::move(vars)) {
    store = std::make_shared<platform::MemorySecretStore>();
    auto h = std::make_unique<ui::HeadlessHost>();
    host = h.get();
    // The env lambda returns an empty string for a name not in the table, which the key lookup
    // treats like an unset variable.
    app = std::make_unique<Quillsnap>(Parts{.host = std::move(h),
                                            .secrets = store,
                                            .secretLimit = std::chrono::seconds(3),
                                            .env =
                                                [this](std::string_view name) {
                                                  auto it = env.find(std::string(name));
                                                  return it == env.end() ? std::string() : it->second;
                                                },
                                            .hooks = {},
                                            .system = nullptr});
    // The settings path points into the temporary home, so every updateSettings in these tests
    // writes there.
    app->settingsPath = home.dataDir() + "/settings.json";
  }

  // home is declared first and so destroyed last, after app, which is declared last and destroyed
  // first while env and store still exist.
  testing::TempHome home;
  std::map<std::string, std::string> env;
  std::shared_ptr<platform::MemorySecretStore> store;
  // Borrowed from the unique_ptr moved into Parts; valid only as long as app lives.
  ui::HeadlessHost* host = nullptr;
  std::unique_ptr<Quillsnap> app;
};

// Each case builds a fresh Shell, applies its edit through updateSettings, reads the keys and asks
// llm(). The cases go from the highest-priority reason down, so a case with several faults expects
// only the first.
TEST(Quillsnap, LLMReasonsInOrder) {
  struct Case {
    const char* name;
    std::function<void(core::Settings&)> edit;
    std::map<std::string, std::string> env;
    std::string reason;
    core::LLMConfig config;  // when usable
  };
  // The two base URLs differ in being remote or on localhost, which decides whether a key is
  // needed and whether local-only mode accepts the address.
  const std::string remote = "https://api.example.com/v1";
  const std::string ollama = "http://localhost:11434/v1";
  const std::vector<Case> cases = {
      {"anthropic with a key",
       [](core::Settings& s) { s.Model = "claude-x"; },
       {{"ANTHROPIC_API_KEY", "sk-a"}},
       "",
       {"anthropic", "sk-a", "claude-x", core::kDefaultAnthropicBaseURL}},
      {"unknown format counts as anthropic",
       [](core::Settings& s) {
         // An empty format normalises to anthropic, so the anthropic key and Model are taken even
         // though an OpenAI key is present too.
         s.APIFormat = "";
         s.Model = "m";
       },
       {{"ANTHROPIC_API_KEY", "sk-a"}, {"OPENAI_API_KEY", "sk-o"}},
       "",
       {"anthropic", "sk-a", "m", core::kDefaultAnthropicBaseURL}},
      {"openai takes its own model and address",
       [&](core::Settings& s) {
         s.APIFormat = "openai";
         s.OpenAIModel = "gpt-x";
         s.OpenAIBaseURL = remote;
       },
       {{"OPENAI_API_KEY", "sk-o"}},
       "",
       {"openai", "sk-o", "gpt-x", remote}},
      {"a local server needs no key",
       [&](core::Settings& s) {
         // No key anywhere, yet the decision is usable: the localhost address is what lets it past
         // the key check.
         s.APIFormat = "openai";
         s.OpenAIModel = "qwen2.5";
         s.OpenAIBaseURL = ollama;
       },
       {},
       "",
       {"openai", "", "qwen2.5", ollama}},
      {"local only with a local server",
       [&](core::Settings& s) {
         s.APIFormat = "openai";
         // Local-only mode accepts this configuration because its address is on localhost.
         s.LocalOnly = true;
         s.OpenAIModel = "qwen2.5";
         s.OpenAIBaseURL = ollama;
       },
       {},
       "",
       {"openai", "", "qwen2.5", ollama}},
      {"AI off wins over everything",
       [](core::Settings& s) {
         // AI off is checked before the system format and local-only mode, so its reason is the
         // one returned although all three apply.
         s.AIEnabled = false;
         s.APIFormat = "system";
         s.LocalOnly = true;
       },
       {{"ANTHROPIC_API_KEY", "sk-a"}},
       "语境解释已关闭",
       {}},
      {"the system format is not here",
       [](core::Settings& s) { s.APIFormat = "system"; },
       {{"ANTHROPIC_API_KEY", "k"}},
       "本机模型不可用：这台电脑没有系统自带的本机模型",
       {}},
      {"local only refuses a remote address even with a key",
       [](core::Settings& s) {
         // Local-only mode is checked before the key, so having a key does not make a remote
         // address acceptable.
         s.LocalOnly = true;
         s.Model = "claude-x";
       },
       {{"ANTHROPIC_API_KEY", "sk-a"}},
       "纯本地模式下不使用在线大模型",
       {}},
      {"no key for a remote address",
       [](core::Settings& s) { s.Model = "claude-x"; },
       {{"OPENAI_API_KEY", "sk-o"}},
       "还没有填写 API key",
       {}},
      {"no model",
       [](core::Settings& s) {
         // An OpenAI key is present, so the empty model is the only reason left.
         s.APIFormat = "openai";
         s.OpenAIModel = "";
       },
       {{"OPENAI_API_KEY", "sk-o"}},
       "还没有填写模型",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell sh(c.env);
    // The edit comes before loadAPIKey, but keys are read from the store and env table, not from
    // settings, so the order between the two does not matter here.
    sh.app->updateSettings(c.edit);
    sh.app->loadAPIKey();
    LLMDecision d = sh.app->llm();
    EXPECT_EQ(d.reason, c.reason);
    if (c.reason.empty()) {
      EXPECT_EQ(d.config.Format, c.config.Format);
      EXPECT_EQ(d.config.APIKey, c.config.APIKey);
      EXPECT_EQ(d.config.Model, c.config.Model);
      EXPECT_EQ(d.config.BaseURL, c.config.BaseURL);
    } else {
      // A refusal must leave the config empty, as LLMDecision promises.
      EXPECT_TRUE(d.config.Format.empty() && d.config.APIKey.empty());
    }
  }
}

// Each case seeds the store and the environment, optionally makes the store fail, then reads both
// formats and compares value and source.
TEST(Quillsnap, KeySources) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> stored, env;
    bool storeFails;
    APIKey anthropic, openai;
  };
  // An empty stored value counts as no key, and a store that fails on the first reading counts as
  // having none, so both fall back to the environment.
  const std::vector<Case> cases = {
      {"the store wins over the environment",
       {{"anthropic-api-key", "from-store"}},
       {{"ANTHROPIC_API_KEY", "from-env"}},
       false,
       {"from-store", sourceStore},
       {}},
      {"an empty stored secret falls back",
       {{"anthropic-api-key", ""}},
       {{"ANTHROPIC_API_KEY", "from-env"}},
       false,
       {"from-env", sourceEnv},
       {}},
      {"a failing store falls back",
       {{"openai-api-key", "x"}},
       {{"OPENAI_API_KEY", "from-env"}},
       true,
       {},
       {"from-env", sourceEnv}},
      {"each format on its own",
       {{"openai-api-key", "o-store"}},
       {{"ANTHROPIC_API_KEY", "a-env"}},
       false,
       {"a-env", sourceEnv},
       {"o-store", sourceStore}},
      {"nothing anywhere", {}, {}, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell sh(c.env);
    // Secrets are written before fail is set, so the failing case still holds a stored value that
    // loadAPIKey cannot reach.
    for (auto& [k, v] : c.stored) ASSERT_TRUE(sh.store->Set(k, v));
    sh.store->fail = c.storeFails;
    sh.app->loadAPIKey();
    EXPECT_EQ(sh.app->keyFor("anthropic"), c.anthropic);
    EXPECT_EQ(sh.app->keyFor("openai"), c.openai);
  }
}

// The table after a second reading: the store changed (or stopped answering) since the first.
TEST(Quillsnap, KeysFollowTheStoreOnTheNextReading) {
  // Each case reads a stored key once, changes the store, reads again and checks what replaced the
  // first key or kept it.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::function<void(platform::MemorySecretStore&)> change;
    APIKey anthropic;
  };
  const std::vector<Case> cases = {
      {"a deleted key gives way to the environment",
       {{"ANTHROPIC_API_KEY", "from-env"}},
       [](auto& s) { ASSERT_TRUE(s.Delete("anthropic-api-key")); },
       {"from-env", sourceEnv}},
      {"a deleted key without an environment leaves none",
       {},
       [](auto& s) { ASSERT_TRUE(s.Delete("anthropic-api-key")); },
       {}},
      {"a replaced key is the new one",
       {{"ANTHROPIC_API_KEY", "from-env"}},
       [](auto& s) { ASSERT_TRUE(s.Set("anthropic-api-key", "newer")); },
       {"newer", sourceStore}},
      {"a store that stopped answering keeps the key in use",
       {{"ANTHROPIC_API_KEY", "from-env"}},
       [](auto& s) { s.fail = true; },
       {"from-store", sourceStore}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell sh(c.env);
    ASSERT_TRUE(sh.store->Set("anthropic-api-key", "from-store"));
    sh.app->loadAPIKey();
    ASSERT_EQ(sh.app->keyFor("anthropic"), (APIKey{"from-store", sourceStore}));
    // The change comes after the first reading, so the second sees the store in its new state;
    // with fail set, the key from the first reading stays, not the environment's.
    c.change(*sh.store);
    sh.app->loadAPIKey();
    EXPECT_EQ(sh.app->keyFor("anthropic"), c.anthropic);
  }
}

// snapshot() normalises the format before the lookup: empty and unknown formats give the anthropic
// key, and the system format has no key, giving an empty string.
TEST(Quillsnap, SnapshotGivesTheKeyOfTheNormalisedFormat) {
  Shell sh(Env{{"ANTHROPIC_API_KEY", "a"}, {"OPENAI_API_KEY", "o"}});
  sh.app->loadAPIKey();
  for (auto [format, key] : std::vector<std::pair<std::string, std::string>>{
           {"openai", "o"}, {"anthropic", "a"}, {"", "a"}, {"gemini", "a"}, {"system", ""}}) {
    // Every pass edits the same Shell, so only the format differs between the checks.
    sh.app->updateSettings([&](core::Settings& s) { s.APIFormat = format; });
    EXPECT_EQ(sh.app->snapshot().key, key) << format;
  }
  // keyFor does not normalise.
  EXPECT_EQ(sh.app->keyFor("").source, sourceNone);
}

// With a 2000 ms delay per read and a 100 ms limit, two keys cost about 200 ms, so a run under
// 1500 ms shows each read was given up at the limit and the env value used.
TEST(Quillsnap, StoreThatDoesNotAnswerFallsBackWithinItsLimit) {
  Shell sh(Env{{"ANTHROPIC_API_KEY", "from-env"}});
  ASSERT_TRUE(sh.store->Set("anthropic-api-key", "from-store"));
  sh.store->delayMs = 2000;
  // A second object over the same store and env table; delayMs set on the shared store slows its
  // reads as well.
  Quillsnap app(Parts{.host = std::make_unique<ui::HeadlessHost>(),
                      .secrets = sh.store,
                      .secretLimit = 100ms,
                      .env = [&](std::string_view n) { return sh.env[std::string(n)]; },
                      .hooks = {},
                      .system = nullptr});
  auto start = std::chrono::steady_clock::now();
  app.loadAPIKey();
  // Two keys, each waited for once: well under the store's own delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(app.keyFor("anthropic"), (APIKey{"from-env", sourceEnv}));

  // Quitting ends a wait at once.
  Quillsnap patient(Parts{.host = std::make_unique<ui::HeadlessHost>(),
                          .secrets = sh.store,
                          .secretLimit = 10s,
                          .env = {},
                          .hooks = {},
                          .system = nullptr});
  // patient waits up to 10 s per read, so only stopTasks, run from another thread after 100 ms,
  // can end this read within the 1500 ms bound.
  start = std::chrono::steady_clock::now();
  std::thread quitter([&] {
    std::this_thread::sleep_for(100ms);
    patient.stopTasks();
  });
  // The read through patient.secrets() must end as Canceled, not with the stored value the 2000 ms
  // delay would give.
  EXPECT_EQ(patient.secrets().Get("anthropic-api-key").error().Kind(), core::ErrorKind::Canceled);
  quitter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The first save must write the file with two-space indentation; the second runs under a zero
// file-size limit so the write fails.
TEST(Quillsnap, UpdateSettingsSavesAndLogsAFailure) {
  Shell sh;
  sh.app->updateSettings([](core::Settings& s) { s.TargetLang = "ja"; });
  const std::string text = testing::ReadFile(sh.app->settingsPath);
  EXPECT_NE(text.find("\n  \"target_lang\": \"ja\""), std::string::npos) << text;

  // A full disk: the change stays in memory, the failure is logged.
  std::filesystem::remove(sh.app->settingsPath);
  std::vector<std::string> lines;
  // The old sink is returned and restored afterwards, so later tests log as before.
  auto old = core::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  {
    // The file-size limit holds only inside this block, so the sink restore and the file reads
    // after it are unaffected.
    qs::testing::FileSizeLimit full(0);
    sh.app->updateSettings([](core::Settings& s) { s.TargetLang = "fr"; });
  }
  core::SetLogSink(old);
  // The edit is kept in memory although the save failed, and exactly one line, the save-failure
  // message, was logged.
  EXPECT_EQ(sh.app->snapshot().settings.TargetLang, "fr");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("保存设置失败：")) << lines[0];
}

// A settings window whose content records what the shell asked of it.
struct FakeSettings final : SettingsWindow {
  // Counts each content made and records every tab selected and every close, so the test sees how
  // often the shell asked.
  SettingsContent content(Quillsnap&) override {
    ++made;
    return SettingsContent{.view = nullptr,
                           .draw = [](ui::Frame& f) { f.text("x"); },
                           .selectTab = [this](std::string_view t) { selected.emplace_back(t); },
                           .closed = [this] { ++closed; }};
  }
  std::vector<std::string> selected;
  int made = 0, closed = 0;
};

// Two tab openings and one plain opening make a single window; the tab name that does not exist is
// not recorded, so only 模型 is.
TEST(Quillsnap, SettingsWindowOpensOnceAndOnItsTab) {
  Shell sh;
  auto fake = std::make_shared<FakeSettings>();
  // References into the fake keep its counters readable after it is handed to Parts, and the
  // shared_ptr kept here keeps it alive.
  const std::vector<std::string>& selected = fake->selected;
  const int &made = fake->made, &closed = fake->closed;
  Quillsnap app(Parts{.host = std::make_unique<ui::HeadlessHost>(),
                      .secrets = sh.store,
                      .secretLimit = std::chrono::seconds(3),
                      .env = {},
                      .hooks = {.settings = fake},
                      .system = nullptr});
  app.openSettingsTab("模型");
  app.openSettingsTab("没有这个");
  app.openSettings();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(selected, std::vector<std::string>{"模型"});
  ASSERT_TRUE(app.settingsWin);
  // The close takes effect when the host is pumped: closed then reads 1 and settingsWin is empty,
  // so the next openSettings makes a second content.
  app.settingsWin->close();
  static_cast<ui::HeadlessHost&>(app.host()).pump();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(app.settingsWin);
  app.openSettings();
  EXPECT_EQ(made, 2);
}

// One task waits 10 s and one throws: stopTasks must cancel the first within 2 s and must not be
// stopped by the second's exception.
TEST(Quillsnap, TasksEndWhenTheProgramQuits) {
  Shell sh;
  std::atomic<bool> sawCancel{false};
  sh.app->startTask("等待", [&](const core::ContextPtr& ctx) {
    // WaitFor returns early once the context is cancelled, and Done then reads true.
    ctx->WaitFor(10s);
    sawCancel = ctx->Done();
  });
  sh.app->startTask("测试任务", [](const core::ContextPtr&) { throw std::runtime_error("坏了"); });
  const auto start = std::chrono::steady_clock::now();
  sh.app->stopTasks();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(sawCancel);
}

}  // namespace
}  // namespace qs::app
