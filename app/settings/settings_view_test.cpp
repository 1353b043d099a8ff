/*
 * Drives the settings view through a scripted window and a fake application: each test opens a
 * Fixture on one tab, clicks elements by key, steps the fake clock and reads the rendered elements
 * or the fake's snapshot and counters. Recording tests push gestures into the queue the fake hands
 * out, so they pass through the real relay task and posted callback, and timing checks step the
 * clock just short of or past the view's constants.
 */
#include "app/settings/settings_view.h"

#include <gtest/gtest.h>

#include "app/settings/fake_app_test.h"

namespace qs::app {
namespace {

using platform::Recorded;

// setup is handed to SettingsFixture with the fake application, which is where tests seed settings
// and failure switches.
struct Fixture : SettingsFixture {
  explicit Fixture(std::string_view tab = "通用", const std::function<void(FakeApp&)>& setup = {})
      : SettingsFixture(tab, setup) {}
  // True when the text of any element that findAll returns for an empty key contains needle as a
  // substring.
  bool shows(std::string_view needle) {
    for (const auto& e : w->findAll(""))
      if (e.text.find(needle) != std::string::npos) return true;
    return false;
  }
  // An empty queue only shows that the relay task took the gesture; the two frames after it give
  // the posted onRecorded and its redraw a turn before the test reads the window.
  void record(Recorded r) {
    ASSERT_TRUE(app.queue);
    app.queue->TrySend(r);
    ASSERT_TRUE(frameUntil(*w, [&] { return app.queue->Size() == 0; }));
    w->frame();
    w->frame();
  }
};

// After the loop the last tab is selected; an unknown title makes selectTab return false and
// leaves that tab selected.
TEST(SettingsView, TabsSelectTheirContent) {
  Fixture t;
  for (const auto& tab : SettingsView::tabs()) {
    ASSERT_TRUE(t.w->click("tab-" + tab.title)) << tab.title;
    EXPECT_TRUE(t.w->has("content-" + tab.title)) << tab.title;
    EXPECT_EQ(t.w->find("tab-" + tab.title)->label, tab.title);
  }
  EXPECT_FALSE(t.view->selectTab("权限"));
  EXPECT_TRUE(t.w->has("content-关于"));
}

TEST(SettingsView, TheGeneralTabSaysWhatTheSessionDoesNotAllow) {
  Fixture plain;
  EXPECT_FALSE(plain.w->has("session"));
  Fixture wayland("通用", [](FakeApp& a) { a.notice = "这是 Wayland 会话：只有在 X11 程序上能取词。"; });
  EXPECT_TRUE(wayland.w->has("session"));
  EXPECT_TRUE(wayland.shows("只有在 X11 程序上能取词"));
}

// "xx" is no known language, yet the menu shows 英语; choosing that shown entry writes nothing,
// while 日语 writes once and stores "ja".
TEST(SettingsView, MenusWriteOnlyARealChange) {
  Fixture t("通用", [](FakeApp& a) { a.settings_.TargetLang = "xx"; });
  EXPECT_NE(t.text("target-lang").find("英语"), std::string::npos);
  ASSERT_TRUE(t.w->click("target-lang"));
  ASSERT_TRUE(t.w->chooseMenu("英语"));  // the entry shown
  t.w->frame();
  EXPECT_EQ(t.app.writes, 0);
  ASSERT_TRUE(t.w->click("target-lang"));
  ASSERT_TRUE(t.w->chooseMenu("日语"));
  t.w->frame();
  EXPECT_EQ(t.app.writes, 1);
  EXPECT_EQ(t.app.snapshot().TargetLang, "ja");
  EXPECT_NE(t.text("target-lang").find("日语"), std::string::npos);
}

// Comparing the whole snapshot with the defaults plus the two flips proves that each switch wrote
// only its own field.
TEST(SettingsView, SwitchesWriteTheirOneField) {
  Fixture t;
  ASSERT_TRUE(t.w->click("switch-截图识别"));
  EXPECT_FALSE(t.app.snapshot().OCREnabled);
  ASSERT_TRUE(t.w->click("switch-暂停取词"));
  EXPECT_TRUE(t.app.snapshot().Paused);
  core::Settings want = core::DefaultSettings();
  want.OCREnabled = false;
  want.Paused = true;
  EXPECT_EQ(t.app.snapshot(), want);
}

// A failed toggle leaves the switch on and shows the fake's error after 设置失败; the next successful
// toggle clears it.
TEST(SettingsView, LoginSwitchShowsTheRealStateAfterAFailure) {
  Fixture t;
  ASSERT_TRUE(t.w->click("switch-登录时启动"));
  EXPECT_TRUE(t.app.login);
  EXPECT_FALSE(t.shows("设置失败"));
  t.app.failLogin = true;
  ASSERT_TRUE(t.w->click("switch-登录时启动"));
  EXPECT_TRUE(t.app.login);  // still on
  EXPECT_TRUE(t.shows("设置失败：只读的文件夹"));
  t.app.failLogin = false;
  ASSERT_TRUE(t.w->click("switch-登录时启动"));
  EXPECT_FALSE(t.app.login);
  EXPECT_FALSE(t.shows("设置失败"));
}

// The cache line counts both caches, so one entry in each gives 2, and clearing them asks nothing.
// The book's message box is answered in advance: answer 1 cancels and keeps the word, answer 0
// empties the book, and attaching the window gives the box an owner.
TEST(SettingsView, ClearingTheBookAsksFirstAndTheCacheDoesNot) {
  Fixture t("隐私");
  EXPECT_TRUE(t.w->find("clear-vocab")->disabled);
  EXPECT_TRUE(t.w->find("clear-cache")->disabled);
  t.app.vocab()->Record("en", "stale", "", "", {});
  t.app.aiCache()->Put("x", "p", {"a"});
  t.app.trCache()->Put("y", "p", {"b"});
  t.w->frame();
  EXPECT_NE(t.shows("2 条，同一句话再查时立刻出结果"), false);
  ASSERT_TRUE(t.w->click("clear-cache"));
  EXPECT_EQ(t.app.aiCache()->Len() + t.app.trCache()->Len(), 0u);
  EXPECT_TRUE(t.host.messages().empty());

  t.view->attach(&t.w->window());
  t.host.answerMessage(1);  // 取消
  ASSERT_TRUE(t.w->click("clear-vocab"));
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.host.messages().size() == 1; }));
  EXPECT_EQ(t.host.messages()[0].title, "清空生词本？");
  EXPECT_EQ(t.host.messages()[0].text, "会删除 1 个词和它们的复习记录，不能恢复。");
  EXPECT_EQ(t.host.messages()[0].defaultButton, 0);
  EXPECT_EQ(t.host.messages()[0].cancelButton, 1);
  EXPECT_NE(t.host.messages()[0].owner, nullptr);
  EXPECT_EQ(t.app.vocab()->Len(), 1u);

  t.host.answerMessage(0);  // 清空
  ASSERT_TRUE(t.w->click("clear-vocab"));
  ASSERT_TRUE(frameUntil(*t.w, [&] { return t.app.vocab()->Len() == 0; }));
  t.w->frame();
  EXPECT_TRUE(t.w->find("clear-vocab")->disabled);
}

LLMDecision usable(std::string model, std::string url) {
  LLMDecision s;
  s.config.Model = std::move(model);
  s.config.BaseURL = std::move(url);
  return s;
}

// Hosts are cut out of the address: the user part, port and path go, an IPv6 host loses its
// brackets, a bare word stands as the host, and a loopback address reads as a local interface that
// stays offline.
TEST(SettingsView, ModelRouteTagsAndHosts) {
  struct Case {
    LLMDecision llm;
    std::string text;
    bool online;
  } cases[] = {
      {{{}, "还没有填写 API key"}, "没有可用的大模型（还没有填写 API key）", false},
      {usable("qwen", "http://127.0.0.1:11434/v1"), "qwen，本机上的接口", false},
      {usable("claude", "https://api.anthropic.com"), "词所在的句子和段落发给 claude（api.anthropic.com）",
       true},
      {usable("m", "https://user@example.com:8443/v1"), "词所在的句子和段落发给 m（example.com）", true},
      {usable("m", "http://[2001:db8::1]:8080/v1"), "词所在的句子和段落发给 m（2001:db8::1）", true},
      {usable("m", "deepseek"), "词所在的句子和段落发给 m（deepseek）", true},
  };
  for (const auto& c : cases) {
    auto [text, online] = modelRoute(c.llm);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(online, c.online) << c.text;
  }
  EXPECT_EQ(
      freeTranslateRoute(true),
      std::make_pair(std::string("纯本地模式：不用在线翻译，只有本机大模型（Ollama 等）能翻译"), false));
  EXPECT_EQ(freeTranslateRoute(false),
            std::make_pair(std::string("原文发给 Google 翻译或腾讯交互翻译"), true));
}

TEST(SettingsView, RecordingTapsCombosAndCancels) {
  Fixture t("快捷键");
  EXPECT_EQ(t.text("recorder-0"), "右 Ctrl 单击");
  EXPECT_FALSE(t.w->has("reset-recorder-0"));  // at its default

  // A single tap waits for a second one, then is stored.
  ASSERT_TRUE(t.w->click("recorder-0"));
  EXPECT_EQ(t.text("recorder-0"), "请按下快捷键…");
  // Worked timing: the second tap replaces the first, and its 430 ms wait has not run out after
  // 300 ms but has after 500, so it is stored then; the first tap's timer finds another pending
  // key and does nothing.
  t.record({.Kind = platform::RecordTap, .Keycode = 162});
  EXPECT_EQ(t.text("recorder-0"), "再按一次 = 双击…");
  t.record({.Kind = platform::RecordTap, .Keycode = 163});  // another modifier replaces it
  t.w->advance(300);
  EXPECT_TRUE(t.view->recording());
  t.w->advance(200);
  EXPECT_FALSE(t.view->recording());
  EXPECT_EQ(t.app.snapshot().Hotkey, (core::Hotkey{.Type = "modifier_tap", .Keycode = 163}));

  // A double tap is stored at once and the first tap's timer does nothing.
  ASSERT_TRUE(t.w->click("recorder-0"));
  t.record({.Kind = platform::RecordTap, .Keycode = 164});
  t.record({.Kind = platform::RecordDoubleTap, .Keycode = 164});
  EXPECT_FALSE(t.view->recording());
  t.w->advance(500);
  EXPECT_EQ(t.app.snapshot().Hotkey, (core::Hotkey{.Type = "modifier_tap", .Keycode = 164, .Double = true}));
  EXPECT_EQ(t.text("recorder-0"), "左 Alt 双击");
  EXPECT_TRUE(t.w->has("reset-recorder-0"));

  // Shift+A is refused and recording goes on; a held modifier alone is no combination.
  ASSERT_TRUE(t.w->click("recorder-1"));
  // A refused combination leaves the error up and the recording running; a modifier key reported
  // as a combination is skipped silently.
  t.record({.Kind = platform::RecordCombo, .Keycode = 65, .Modifiers = 4});
  EXPECT_TRUE(t.view->recording());
  EXPECT_NE(t.text("record-error").find("组合键需要包含 Ctrl、Alt 或 Super"), std::string::npos);
  EXPECT_FALSE(t.w->has("reset-recorder-0"));  // no reset while recording
  t.record({.Kind = platform::RecordCombo, .Keycode = 162, .Modifiers = 1});
  EXPECT_TRUE(t.view->recording());
  // The trigger's key as a single tap conflicts with its double tap.
  t.record({.Kind = platform::RecordTap, .Keycode = 164});
  // The tap's 430 ms wait ends inside this step, and the clash with the trigger's double tap keeps
  // the recording on with an error.
  t.w->advance(450);
  EXPECT_TRUE(t.view->recording());
  EXPECT_EQ(t.text("record-error"), "和触发键用的是同一个键，换一个");
  t.record({.Kind = platform::RecordCombo, .Keycode = 116});  // F5 alone
  EXPECT_FALSE(t.view->recording());
  EXPECT_FALSE(t.w->has("record-error"));
  EXPECT_EQ(t.app.snapshot().RegionHotkey, (core::Hotkey{.Type = "combo", .Keycode = 116}));

  // Esc, a click on the active recorder and the window closing all cancel.
  core::Hotkey write = t.app.snapshot().WriteHotkey;
  // No cancel changes WriteHotkey, and equal start and stop counts show that each recording gave
  // the hooks back.
  ASSERT_TRUE(t.w->click("recorder-2"));
  t.record({.Kind = platform::RecordCancel});
  EXPECT_FALSE(t.view->recording());
  ASSERT_TRUE(t.w->click("recorder-2"));
  ASSERT_TRUE(t.w->click("recorder-2"));
  EXPECT_FALSE(t.view->recording());
  ASSERT_TRUE(t.w->click("recorder-2"));
  t.view->closed();
  EXPECT_FALSE(t.view->recording());
  EXPECT_EQ(t.app.snapshot().WriteHotkey, write);
  EXPECT_EQ(t.app.recordStarts, t.app.recordStops);
}

TEST(SettingsView, RecordingEndsWithoutAGestureOrAKeyboard) {
  Fixture t("快捷键");
  ASSERT_TRUE(t.w->click("recorder-1"));
  ASSERT_TRUE(t.w->click("recorder-0"));  // another recorder cancels the first and starts
  EXPECT_TRUE(t.view->recording());
  EXPECT_EQ(t.text("recorder-0"), "请按下快捷键…");
  // Stepping 250 ms at a time past the idle limit lets the idle timer end the recording as a
  // cancel, leaving the settings at their defaults.
  t.w->advance(SettingsView::kRecordIdleMs + 50, 250);
  EXPECT_FALSE(t.view->recording());
  EXPECT_EQ(t.app.snapshot(), core::DefaultSettings());

  // With no queue from the fake, the recording never starts and the error shows; the next click
  // clears it.
  t.app.failGrab = true;
  ASSERT_TRUE(t.w->click("recorder-0"));
  EXPECT_FALSE(t.view->recording());
  EXPECT_TRUE(t.w->has("record-error"));
  t.app.failGrab = false;

  // The hooks found the keyboard held by another program after the recording started.
  ASSERT_TRUE(t.w->click("recorder-0"));
  EXPECT_FALSE(t.w->has("record-error"));
  t.record({.Kind = platform::RecordGrabFailed});
  EXPECT_FALSE(t.view->recording());
  EXPECT_EQ(t.text("record-error"), "没能接管键盘，录制不了快捷键（可能有别的程序占用了键盘）");
  EXPECT_EQ(t.text("recorder-0"), "右 Ctrl 单击");

  // A recording started while another window has the focus waits for ours.
  t.app.focusAway = true;
  // Focus was never ours here, so the polls keep waiting; the second click cancels the recording.
  ASSERT_TRUE(t.w->click("recorder-1"));
  t.w->advance(SettingsView::kFocusPollMs * 3, 50);
  EXPECT_TRUE(t.view->recording());
  ASSERT_TRUE(t.w->click("recorder-1"));
  t.app.focusAway = false;

  // Another window took the focus.
  ASSERT_TRUE(t.w->click("recorder-2"));
  // Focus was ours at the first poll, so once it leaves, the next poll ends the recording as a
  // cancel with no error.
  t.w->advance(SettingsView::kFocusPollMs * 3, 50);
  EXPECT_TRUE(t.view->recording());  // still ours
  t.app.focusAway = true;
  t.w->advance(SettingsView::kFocusPollMs + 50, 50);
  EXPECT_FALSE(t.view->recording());
  EXPECT_FALSE(t.w->has("record-error"));
  EXPECT_EQ(t.app.snapshot(), core::DefaultSettings());
  EXPECT_EQ(t.app.recordStarts, t.app.recordStops);
}

// Region holds Write's default, so Write's reset would clash and is hidden, while Region's own
// default is free.
TEST(SettingsView, ResetIsOfferedOnlyWhenTheDefaultIsFree) {
  Fixture t("快捷键", [](FakeApp& a) {
    a.settings_.RegionHotkey = core::DefaultSettings().WriteHotkey;
    a.settings_.WriteHotkey = {.Type = "combo", .Keycode = 75, .Modifiers = 1};
  });
  EXPECT_TRUE(t.w->has("reset-recorder-1"));
  EXPECT_FALSE(t.w->has("reset-recorder-2"));  // its default is the region hotkey now
  ASSERT_TRUE(t.w->click("reset-recorder-1"));
  EXPECT_EQ(t.app.snapshot().RegionHotkey, core::DefaultSettings().RegionHotkey);
}

}  // namespace
}  // namespace qs::app
