#include <gtest/gtest.h>

#include "app/settings/fake_app_test.h"
#include "app/settings/settings_view.h"

namespace qs::app {
namespace {

struct ModelTab : SettingsFixture {
  explicit ModelTab(const std::function<void(FakeApp&)>& setup = {}) : SettingsFixture("模型", setup) {}
  void typeInto(std::string_view key, std::string_view text) {
    ASSERT_TRUE(w->click(key));
    w->type(text);
    w->frame();
  }
  bool waitNotice(NoticeKind k) {
    bool ok = frameUntil(*w, [&] { return view->noticeKind() == k; });
    w->frame();  // the buttons drawn with the new state
    return ok;
  }
};

TEST(ModelTab, TypedKeyIsStoredAfterAPause) {
  ModelTab t;
  EXPECT_NE(t.text("content-模型").find("存在系统密钥环里，不写进设置文件"), std::string::npos);
  t.typeInto("api-key", "sk-ant-12");
  t.w->advance(500);
  t.w->type("34abcd");
  t.w->frame();
  t.w->advance(700);  // 800 ms after the first keystrokes, but not after the last
  EXPECT_EQ(t.app.stores.load(), 0);
  t.w->advance(200);
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  t.w->frame();
  EXPECT_EQ(t.app.stores.load(), 1);
  EXPECT_EQ(t.app.secrets["anthropic-api-key"], "sk-ant-1234abcd");
  EXPECT_EQ(t.view->notice(), "API key 已保存");
  std::string tab = t.text("content-模型");
  EXPECT_NE(tab.find("已保存在系统密钥环（…abcd），输入新的会替换"), std::string::npos) << tab;
  EXPECT_TRUE(t.w->has("delete-key"));
  EXPECT_EQ(t.text("api-key"), "••••••••abcd");  // empty, showing the placeholder

  ASSERT_TRUE(t.w->click("delete-key"));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  t.w->frame();
  EXPECT_EQ(t.view->notice(), "API key 已移除");
  EXPECT_FALSE(t.w->has("delete-key"));
}

TEST(ModelTab, EnterStoresAtOnceAndBlankStoresNothing) {
  ModelTab t;
  t.typeInto("api-key", "   ");
  t.w->press(ui::keys::Enter);
  t.w->advance(900);
  EXPECT_EQ(t.app.stores.load(), 0);
  EXPECT_EQ(t.view->noticeKind(), NoticeKind::None);
  t.w->type("key-9876");
  t.w->press(ui::keys::Enter);
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  t.w->advance(900);  // the delayed store of the same text does not run again
  EXPECT_EQ(t.app.stores.load(), 1);
}

TEST(ModelTab, AFailedOrHungStoreKeepsTheDraft) {
  ModelTab t;
  t.app.failStore = true;
  t.typeInto("api-key", "sk-secret");
  t.w->press(ui::keys::Enter);
  ASSERT_TRUE(t.waitNotice(NoticeKind::Error));
  EXPECT_EQ(t.view->notice(), "存进系统密钥环失败：密钥环已锁定");
  t.app.failStore = false;
  t.app.hang = true;
  t.w->press(ui::keys::Enter);
  t.w->frame();
  EXPECT_EQ(t.view->noticeKind(), NoticeKind::Busy);
  t.w->advance(SettingsView::kSecretLimitMs + 50, 500);
  EXPECT_EQ(t.view->noticeKind(), NoticeKind::Error);
  EXPECT_EQ(t.view->notice(), "存进系统密钥环失败：系统密钥环没有回应");
  t.app.hang = false;
  // The draft is still there: another Enter stores it.
  t.w->press(ui::keys::Enter);
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.app.secrets.count("anthropic-api-key") == 1; }));
}

// Typing on while the keyring is slow: the newest text is what ends up stored, and the tab
// says the key is saved only once that text is.
TEST(ModelTab, AKeyTypedOnWhileTheKeyringIsSlowIsStoredAfterTheEarlierOne) {
  ModelTab t;
  // The later text's delayed store comes while the earlier store still runs.
  t.app.hang = true;
  t.typeInto("api-key", "sk-part");
  t.w->press(ui::keys::Enter);
  t.w->type("ial-1234");
  t.w->frame();
  t.w->advance(900);
  EXPECT_EQ(t.view->noticeKind(), NoticeKind::Busy);
  t.app.hang = false;
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.app.stores.load() == 2; })) << t.app.stores.load();
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  EXPECT_EQ(t.app.secrets["anthropic-api-key"], "sk-partial-1234");
  EXPECT_EQ(t.view->notice(), "API key 已保存");
  EXPECT_EQ(t.text("api-key"), "••••••••1234");

  // The earlier store answers before the later text's pause is over: nothing is said to be
  // saved until the later text is.
  t.app.hang = true;
  ASSERT_TRUE(t.w->click("api-key"));
  t.w->type("sk-next");
  t.w->press(ui::keys::Enter);
  t.w->type("-5678");
  t.w->frame();
  t.app.hang = false;
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.app.stores.load() == 3; }));
  bool said = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
       std::chrono::steady_clock::now() < end;) {
    t.w->frame();
    said = said || t.view->noticeKind() == NoticeKind::Success;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(said) << t.view->notice();
  EXPECT_EQ(t.app.secrets["anthropic-api-key"], "sk-next");
  t.w->advance(900);
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.app.stores.load() == 4; }));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  EXPECT_EQ(t.app.secrets["anthropic-api-key"], "sk-next-5678");
}

TEST(ModelTab, EnvironmentKeyShowsItsVariable) {
  ModelTab t([](FakeApp& a) {
    a.settings_.APIFormat = "openai";
    a.env["OPENAI_API_KEY"] = "sk-env-WXYZ";
  });
  std::string tab = t.text("content-模型");
  EXPECT_NE(tab.find("正在用环境变量 OPENAI_API_KEY（…WXYZ）"), std::string::npos) << tab;
  EXPECT_FALSE(t.w->has("delete-key"));
  EXPECT_TRUE(t.w->has("ollama"));
}

TEST(ModelTab, ConnectionTest) {
  ModelTab t([](FakeApp& a) {
    a.settings_.APIFormat = "openai";
    a.settings_.OpenAIBaseURL = "https://api.example.com/v1";
    a.settings_.OpenAIModel = "gpt-x";
  });
  ASSERT_TRUE(t.w->click("test"));
  EXPECT_EQ(t.view->notice(), "还没有填写 API key");
  EXPECT_EQ(t.app.requests.load(), 0);

  t.typeInto("base-url", "");
  t.w->press(ui::keys::A, ui::kCtrl);
  t.w->type("http://127.0.0.1:8080/v1");
  t.w->frame();
  ASSERT_TRUE(t.w->click("test"));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  EXPECT_EQ(t.app.requests.load(), 1);
  EXPECT_EQ(t.app.lastRequest.Word, "stale");
  EXPECT_EQ(t.app.lastRequest.Line, "The cache is stale, please refresh it.");
  EXPECT_EQ(t.app.lastConfig.BaseURL, "http://127.0.0.1:8080/v1");
  EXPECT_TRUE(t.view->notice().starts_with("连接正常：首字 ")) << t.view->notice();

  t.app.streamError = "请求超时";
  ASSERT_TRUE(t.w->click("test"));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Error));
  EXPECT_EQ(t.view->notice(), "请求超时");
}

TEST(ModelTab, FieldEditsAreWrittenAfterTheTyping) {
  ModelTab t;
  int before = t.app.writes;
  t.typeInto("model", "claude-x");
  EXPECT_EQ(t.app.writes, before);  // no write per keystroke
  t.w->advance(SettingsView::kFieldDelayMs + 20);
  EXPECT_EQ(t.app.snapshot().Model, core::DefaultSettings().Model + "claude-x");
  // Clearing the model keeps the stored one for Claude; closing writes what is pending.
  t.w->press(ui::keys::A, ui::kCtrl);
  t.w->press(ui::keys::Backspace);
  t.w->frame();
  t.view->closed();
  EXPECT_EQ(t.app.snapshot().Model, core::DefaultSettings().Model + "claude-x");
}

TEST(ModelTab, OllamaFillsTheAddressAndFirstModel) {
  ModelTab t([](FakeApp& a) { a.settings_.APIFormat = "openai"; });
  ASSERT_TRUE(t.w->click("ollama"));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Error));
  EXPECT_EQ(t.view->notice(), "没有找到正在运行的 Ollama（http://127.0.0.1:11434）");
  t.app.ollama = std::vector<std::string>{};
  ASSERT_TRUE(t.w->click("ollama"));
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.view->notice().starts_with("Ollama 里还没有模型"); }));
  t.w->frame();
  t.app.ollama = std::vector<std::string>{"qwen3:4b", "llama3"};
  ASSERT_TRUE(t.w->click("ollama"));
  ASSERT_TRUE(t.waitNotice(NoticeKind::Success));
  EXPECT_EQ(t.view->notice(), "已连接本机 Ollama 的 qwen3:4b（共 2 个模型，可以改成别的）");
  EXPECT_EQ(t.app.snapshot().OpenAIBaseURL, "http://127.0.0.1:11434/v1");
  EXPECT_EQ(t.app.snapshot().OpenAIModel, "qwen3:4b");
}

TEST(ModelTab, ResultsAfterTheWindowClosedAreDropped) {
  ModelTab t([](FakeApp& a) { a.settings_.APIFormat = "openai"; });
  t.app.hang = true;
  t.typeInto("api-key", "sk-late");
  t.w->press(ui::keys::Enter);
  t.w->frame();
  t.w.reset();
  t.view.reset();
  t.app.hang = false;
  // The store finishes and posts; nothing is left to apply it to.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (t.app.stores.load() == 0 && std::chrono::steady_clock::now() < end) {
    t.host.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  t.host.pump();
  t.host.advance(SettingsView::kSecretLimitMs + 10);
  EXPECT_EQ(t.app.stores.load(), 1);
}

TEST(ModelTab, TestAndOllamaAnswersAfterTheWindowClosedAreDropped) {
  for (const char* button : {"test", "ollama"}) {
    SCOPED_TRACE(button);
    ModelTab t([](FakeApp& a) {
      a.settings_.APIFormat = "openai";
      a.settings_.OpenAIBaseURL = "http://127.0.0.1:8080/v1";
      a.settings_.OpenAIModel = "m";
      a.ollama = std::vector<std::string>{"qwen3:4b"};
    });
    t.app.hang = true;
    ASSERT_TRUE(t.w->click(button));
    t.w.reset();
    t.view.reset();
    t.app.hang = false;
    // The answer comes and is posted; nothing is left to apply it to.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (t.app.answers.load() == 0 && std::chrono::steady_clock::now() < end) {
      t.host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 20; ++i) {
      t.host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(t.app.answers.load(), 1);
    EXPECT_EQ(t.app.snapshot().OpenAIModel, "m");  // the found model was not filled in
  }
}

TEST(ModelTab, FootnotesAndTranslationRows) {
  ModelTab t([](FakeApp& a) {
    a.settings_.APIFormat = "openai";
    a.settings_.LocalOnly = true;
    a.settings_.Hotkey.Double = true;
    a.settings_.TranslateEngine = "free";
  });
  std::string tab = t.text("content-模型");
  EXPECT_NE(tab.find("现在开着纯本地模式（设置 → 隐私），在线的接口不会被使用。"), std::string::npos);
  EXPECT_NE(tab.find("查词的快捷键是双击修饰键"), std::string::npos);
  EXPECT_NE(t.text("translate-engine").find("免费翻译"), std::string::npos);
  EXPECT_NE(tab.find("纯本地模式：不用在线翻译，只有本机大模型（Ollama 等）能翻译"), std::string::npos);
  EXPECT_EQ(tab.find("系统翻译"), std::string::npos);  // this system offers none
  ASSERT_TRUE(t.w->click("api-format"));
  ASSERT_TRUE(t.w->chooseMenu("Claude"));
  t.w->frame();
  EXPECT_EQ(t.app.snapshot().APIFormat, "anthropic");
  EXPECT_FALSE(t.w->has("ollama"));
}

TEST(ModelTab, KeyTail) {
  struct Case {
    std::string key, tail;
  } cases[] = {{"", ""}, {"abc", "abc"}, {"abcd", "abcd"}, {"sk-1234", "1234"}, {"密钥一二三四", "一二三四"}};
  for (const auto& c : cases) EXPECT_EQ(keyTail(c.key), c.tail);
}

}  // namespace
}  // namespace qs::app
