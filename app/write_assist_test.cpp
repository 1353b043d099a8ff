/*
 * Tests of WriteAssist on a headless host. WriteRoad wires a Popup, Requests and WriteAssist to
 * fakes that record keystrokes, pastes, messages, polish calls and free translations, all under
 * one mutex. Tasks started through WriteServices run on real threads counted by running; until()
 * pumps the host's event loop while it polls a condition, and join() waits for that count to reach
 * zero before joining the threads. hotkey() runs startWrite on its own thread and then waits for
 * every task, so each test reads finished popup state and recordings.
 */
#include "app/write_assist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/shell/fake_model_server.h"
#include "platform/input/key_names.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::ModelServer;

// Declared ahead because WriteServices keeps a reference to it while WriteRoad holds WriteServices
// by value.
struct WriteRoad;

// The road's settings, model and tasks.
struct WriteServices final : RoadServices {
  explicit WriteServices(WriteRoad& r) : road(r) {}
  core::Settings settings() const override;
  LLMUse llm() const override;
  void startTask(std::string, std::function<void()> fn) override;
  // A member of the road it points to, so the road always outlives it.
  WriteRoad& road;
};

// The assistant on a headless host. The test plays the foreground program: the copy keystroke
// makes it take the clipboard with its selection (none when empty), the paste keystroke makes
// it fetch our text.
struct WriteRoad {
  ui::HeadlessHost host;
  Popup popup{{.host = &host}};
  core::Cache trCache{"", 100};
  core::Settings settings = core::DefaultSettings();
  // No model by default, so tests that never call model() take the free-translator path; model()
  // replaces both the config and the message.
  LLMUse use{{}, "还没有填写 API key"};
  core::CancelFunc cancelAI, cancelAsk;
  double anchorX = 0, anchorY = 0;
  // Bound after host is built, since members initialise in declaration order.
  ui::FakeSystemClipboard& board = host.fakeClipboard();
  std::string selection = "fixture";
  platform::AppNames app{"gedit", "gedit"};
  // Guards keys, pasted, messages, polished, freeCalls, tasks and the copy of polishAnswer, which
  // fakes on task threads write while the test thread reads.
  std::mutex mu;
  std::vector<std::pair<bool, bool>> keys;  // (paste, terminal)
  std::vector<std::string> pasted, messages, polished, freeCalls;
  // The model's polish: by default the one answer, with white space around it.
  std::function<core::Status(const core::ContextPtr&, const core::DeltaFn&)> polishAnswer =
      [](const core::ContextPtr&, const core::DeltaFn& onDelta) {
        // The surrounding spaces and newline let the tests check that the result shown is trimmed
        // to "Polished text.".
        onDelta("  Polished text.\n");
        return core::Status{};
      };
  std::vector<std::thread> tasks;
  std::atomic<int> running{0};
  // Declared before req and w, which take its address in their own initialisers.
  WriteServices services{*this};
  Requests req{{
      .host = &host,
      .popup = &popup,
      .trCache = &trCache,
      .services = &services,
      .freeTranslate =
          [this](const core::ContextPtr&, std::string_view text, std::string_view, std::string_view) {
            std::lock_guard lock(mu);
            // Every call answers with the same fixed translation and provider, whatever the
            // languages.
            freeCalls.emplace_back(text);
            return core::Result<core::FreeTranslation>(core::FreeTranslation{"译文", "腾讯交互翻译"});
          },
      .cancelAI = &cancelAI,
      .cancelAsk = &cancelAsk,
      .anchorX = &anchorX,
      .anchorY = &anchorY,
  }};
  WriteAssist w{{
      .host = &host,
      .popup = &popup,
      .requests = &req,
      .services = &services,
      .prepare = [] {},
      .showMessage =
          [this](const std::string& text, double, double) {
            std::lock_guard lock(mu);
            messages.push_back(text);
          },
      .frontmost = [this] { return app; },
      .board = &board,
      .keys =
          [this](bool paste, bool terminal) {
            std::lock_guard lock(mu);
            keys.emplace_back(paste, terminal);
            // The copy keystroke, as the foreground program would answer it: an empty selection
            // leaves "SENTINEL" untouched, so the assistant sees no new content.
            if (!paste && !selection.empty()) board.otherCopies(selection);
            if (paste)
              if (auto t = board.fetch()) pasted.push_back(*t);
            return core::Status{};
          },
      .sleep = [](std::chrono::milliseconds) {},
      .polish =
          [this](const core::ContextPtr& ctx, const core::LLMConfig&, std::string_view text,
                 std::string_view lang, const core::DeltaFn& onDelta) {
            std::function<core::Status(const core::ContextPtr&, const core::DeltaFn&)> answer;
            {
              std::lock_guard lock(mu);
              polished.push_back(std::string(text) + "|" + std::string(lang));
              // Copied under the lock and called outside it, so an answer that waits for
              // cancellation does not hold mu against the other fakes, and a test may replace
              // polishAnswer meanwhile.
              answer = polishAnswer;
            }
            return answer(ctx, onDelta);
          },
      .anchorX = &anchorX,
      .anchorY = &anchorY,
  }};

  WriteRoad() {
    // With zh-Hans as target, English text without a model translates en to zh-Hans, the third
    // case below.
    settings.TargetLang = "zh-Hans";
    // Tests check that this content comes back after a write and is never read as the selection.
    board.otherCopies("SENTINEL");
  }
  // Joining here keeps any task thread from outliving the members it uses.
  ~WriteRoad() { join(); }
  // Points the model at base with model name "gpt-x", which the polish tests expect as trProvider;
  // the empty message means nothing is missing.
  void model(const std::string& base) { use = {{"openai", "", "gpt-x", base}, ""}; }
  void spawn(std::function<void()> fn) {
    std::lock_guard lock(mu);
    // Counted before the thread starts, so join() never sees zero while a task is still to run.
    ++running;
    tasks.emplace_back([this, fn = std::move(fn)] {
      fn();
      --running;
    });
  }
  template <class F>
  bool until(F cond, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      host.pump();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void join() {
    until([&] { return running == 0; }, 10s);
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(mu);
      // Emptied under the lock but joined outside it, so a finishing task that takes mu cannot
      // deadlock the join.
      ts.swap(tasks);
    }
    for (auto& t : ts) t.join();
    // Delivers what the last tasks posted to the event loop.
    host.pump();
  }
  // The hotkey, on a task of its own as the event loop runs it; then every request ends.
  void hotkey() {
    std::atomic<bool> done{false};
    // startWrite runs off the test thread so that this thread keeps pumping the host in until()
    // meanwhile.
    std::thread t([&] {
      w.startWrite(300, 200);
      done = true;
    });
    until([&] { return done.load(); });
    t.join();
    join();
  }
  PopupState& s() { return popup.state(); }
};

core::Settings WriteServices::settings() const {
  return road.settings;
}
LLMUse WriteServices::llm() const {
  return road.use;
}
void WriteServices::startTask(std::string, std::function<void()> fn) {
  road.spawn(std::move(fn));
}

TEST(WriteAssist, NothingSelectedSendsNothingAndLeavesTheClipboard) {
  ModelServer srv;
  WriteRoad r;
  r.model(srv.Base());
  r.selection = "";
  r.hotkey();
  ASSERT_EQ(r.messages.size(), 1u);
  // The message ends with the write hotkey's label, which for the default settings contains
  // Alt+Shift+W.
  EXPECT_EQ(r.messages[0], kNoSelectionText + platform::HotkeyLabel(r.settings.WriteHotkey));
  EXPECT_NE(r.messages[0].find("Alt+Shift+W"), std::string::npos) << r.messages[0];
  EXPECT_EQ(r.board.reads(), 0);  // the old content was never read as the selection
  EXPECT_EQ(r.board.content(), "SENTINEL");
  EXPECT_EQ(srv.Count(), 0u);
  EXPECT_TRUE(r.polished.empty());
  EXPECT_NE(r.s().mode, modeWrite);

  // White space alone is no selection either.
  r.selection = " \n ";
  // Copying whitespace puts " \n " on the board, yet the clipboard must still end as "SENTINEL".
  r.hotkey();
  EXPECT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.board.content(), "SENTINEL");
}

TEST(WriteAssist, TheKindFollowsTheTextsLanguageAndTheModel) {
  struct Case {
    const char* text;
    bool model;
    int kind;
    const char* src;
    const char* tgt;
  };
  // English with a model polishes en to en; Chinese with a model translates to en; English without
  // one uses the free translator toward zh-Hans.
  const Case cases[] = {
      {"I has went there yesterday.", true, kindPolish, "en", "en"},
      {"我昨天去了那里。", true, kindTranslate, "zh-Hans", "en"},
      {"I has went there yesterday.", false, kindTranslate, "en", "zh-Hans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ModelServer srv;
    srv.pieces = {"  I went ", "there yesterday. "};
    WriteRoad r;
    if (c.model) r.model(srv.Base());
    r.selection = c.text;
    r.hotkey();
    EXPECT_TRUE(r.messages.empty());
    const PopupState& s = r.s();
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.mode, modeWrite);
    EXPECT_EQ(s.source, c.text);
    EXPECT_EQ(s.capture.Method, "剪贴板");
    EXPECT_EQ(s.capture.AppName, "gedit");
    EXPECT_EQ(s.writeKind, c.kind);
    EXPECT_EQ(s.trSrc, c.src);
    EXPECT_EQ(s.trTgt, c.tgt);
    EXPECT_EQ(s.tr, aiDone) << s.trText;
    // Trimmed of white space, whichever engine answered.
    if (c.kind == kindPolish) {
      EXPECT_EQ(s.trText, "Polished text.");
      EXPECT_EQ(r.polished, (std::vector<std::string>{std::string(c.text) + "|en"}));
      EXPECT_EQ(s.trProvider, "gpt-x");
    } else if (c.model) {
      EXPECT_EQ(s.trText, "I went there yesterday.");
      EXPECT_EQ(srv.Count(), 1u);
    } else {
      EXPECT_EQ(s.trText, "译文");
      EXPECT_EQ(s.trProvider, "腾讯交互翻译");
    }
    EXPECT_EQ(r.trCache.Len(), 0u);  // never stored
    EXPECT_EQ(r.board.content(), "SENTINEL");
    // A single copy keystroke and no paste, since nothing was replaced.
    EXPECT_EQ(r.keys, (std::vector<std::pair<bool, bool>>{{false, false}}));
  }
}

TEST(WriteAssist, PolishWithoutAModelSaysWhatToSetUpAndSendsNothing) {
  WriteRoad r;
  r.selection = "I has went there.";
  r.hotkey();
  // Without a model the hotkey chooses translation, which the free translator answers once.
  ASSERT_EQ(r.s().writeKind, kindTranslate);
  // Switching to polish fails at once with the setup message instead of calling polish.
  r.w.switchWriteKind(kindPolish);
  EXPECT_EQ(r.s().writeKind, kindPolish);
  EXPECT_EQ(r.s().tr, aiFailed);
  EXPECT_EQ(r.s().trText, "润色要用大模型：在 设置 → 模型 里填写 API key，或连接本机的 Ollama");
  EXPECT_EQ(r.s().source, "I has went there.");
  r.join();
  EXPECT_TRUE(r.polished.empty());
  EXPECT_EQ(r.freeCalls.size(), 1u);  // the first, automatic translation only
}

TEST(WriteAssist, ReplacePastesTheResultOnceDoneAndGivesTheClipboardBack) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    ModelServer srv;
    WriteRoad r;
    r.model(srv.Base());
    // The terminal flag passed to every keystroke follows the frontmost app.
    if (terminal) r.app = {"kitty", "kitty"};
    r.selection = "I has went there.";
    r.hotkey();
    ASSERT_EQ(r.s().tr, aiDone);

    // Not before the result is complete.
    r.s().tr = aiStreaming;
    // Ignored while streaming: nothing is pasted and the popup stays.
    r.w.replaceWrite();
    r.join();
    EXPECT_TRUE(r.pasted.empty());
    EXPECT_TRUE(r.s().visible);

    r.s().tr = aiDone;
    r.w.replaceWrite();
    // The popup hides at once, but the paste runs on a task, hence the join before checking it.
    EXPECT_FALSE(r.s().visible);
    r.join();
    EXPECT_EQ(r.pasted, (std::vector<std::string>{"Polished text."}));
    EXPECT_EQ(r.board.content(), "SENTINEL");
    EXPECT_EQ(r.keys, (std::vector<std::pair<bool, bool>>{{false, terminal}, {true, terminal}}));
  }
}

TEST(WriteAssist, APressedAgainDropsTheFirstRequestsLateFragments) {
  WriteRoad r;
  // Never contacted, since polish is answered by polishAnswer.
  r.model("http://127.0.0.1:9");
  // The first polish streams until it is cancelled, then one fragment more.
  r.polishAnswer = [](const core::ContextPtr& ctx, const core::DeltaFn& onDelta) {
    onDelta("first");
    while (!ctx->Done()) std::this_thread::sleep_for(1ms);
    onDelta(" late");
    return core::Status(core::Fail("已取消", core::ErrorKind::Canceled));
  };
  r.selection = "The first text.";
  std::atomic<bool> done{false};
  std::thread t([&] {
    r.w.startWrite(300, 200);
    done = true;
  });
  // Waits until the first polish has shown its first fragment and is blocked on cancellation.
  ASSERT_TRUE(r.until([&] { return done.load() && r.s().trText == "first"; }));
  t.join();
  r.polishAnswer = [](const core::ContextPtr&, const core::DeltaFn& onDelta) {
    onDelta("second");
    return core::Status{};
  };
  r.selection = "The second text.";
  // The second press cancels the first; the first's " late" fragment must not reach trText.
  r.hotkey();
  EXPECT_EQ(r.s().source, "The second text.");
  EXPECT_EQ(r.s().tr, aiDone);
  EXPECT_EQ(r.s().trText, "second");
  // Both selections reached polish, the first one only being cancelled.
  EXPECT_EQ(r.polished.size(), 2u);
}

// A write after a word: the selection shown with its rewrite waiting, and nothing of the word
// (its entry, explanation, sentence translation, book record) shows or goes into a report.
TEST(WriteAssist, AWriteAfterAWordShowsNothingOfTheWord) {
  WriteRoad r;
  r.model("http://127.0.0.1:9");
  // Never answers until cancelled, keeping tr at aiWaiting for the checks.
  r.polishAnswer = [](const core::ContextPtr& ctx, const core::DeltaFn&) {
    while (!ctx->Done()) std::this_thread::sleep_for(1ms);
    return core::Status(core::Fail("已取消", core::ErrorKind::Canceled));
  };
  PopupState& s = r.s();
  // Word-lookup state left from before, all of which startWrite must clear.
  s.dict.Main = core::Entry{};
  s.dict.Main->Word = "idempotent";
  s.vocabWord = "idempotent";
  s.ai = aiStreaming;
  s.aiText = "about idempotent";
  s.ctxTr = aiDone;
  s.ctxTrText = "幂等";
  s.ctxTrProvider = "腾讯交互翻译";
  r.selection = "I has a apple.";
  std::atomic<bool> done{false};
  std::thread t([&] {
    r.w.startWrite(300, 400);
    done = true;
  });
  // Waits for startWrite only; the polish task is still blocked.
  ASSERT_TRUE(r.until([&] { return done.load(); }));
  t.join();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.mode, modeWrite);
  EXPECT_EQ(s.source, "I has a apple.");
  EXPECT_EQ(s.writeKind, kindPolish);
  EXPECT_EQ(s.tr, aiWaiting);
  EXPECT_EQ(s.trProvider, "gpt-x");
  EXPECT_EQ(s.capture.Method, kClipboardMethod);
  EXPECT_EQ(s.capture.AppName, "gedit");
  EXPECT_FALSE(s.dict.Found());
  EXPECT_EQ(s.vocabWord, "");
  EXPECT_EQ(s.ai, aiIdle);
  EXPECT_EQ(s.aiText, "");
  EXPECT_EQ(s.ctxTr, aiIdle);
  EXPECT_EQ(s.ctxTrText, "");
  EXPECT_EQ(r.anchorX, 300);
  EXPECT_EQ(r.anchorY, 400);
  r.req.beginContent(modeWord, {});  // ends the waiting polish
}

}  // namespace
}  // namespace qs::app
