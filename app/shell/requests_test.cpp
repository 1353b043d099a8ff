/*
 * Tests the popup's background requests and the event loop that drives them, on a headless host
 * with a fake model server, fake captures and fake windows. Road connects Requests to a Popup, two
 * caches, a vocabulary book on a fake clock and FakeServices, whose startTask runs each background
 * task as a thread the test joins later. Results reach PopupState only through posts to the UI
 * thread, so tests pump with until() before they read state. Loop adds an EventLoop over a
 * FakeCapture and FakeWindows and runs each event on its own thread while the test pumps.
 * Assertions read PopupState, cache lengths, the server's request count and the free engine's
 * recorded calls.
 */
#include "app/shell/requests.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/popup/popup.h"
#include "app/reports.h"
#include "app/shell/event_loop.h"
#include "app/shell/fake_model_server.h"
#include "app/shell/recording.h"
#include "app/testing/harness.h"
#include "core/base/clock.h"
#include "nlohmann/json.hpp"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::ModelServer;

// Declared ahead so FakeServices can hold a reference to the road whose fields it returns.
struct Road;

// The road's settings, model and tasks.
struct FakeServices final : RoadServices {
  // Holds only a reference. Road owns this object as a member, so the road outlives it.
  explicit FakeServices(Road& r) : road(r) {}
  core::Settings settings() const override;
  LLMUse llm() const override;
  void startTask(std::string, std::function<void()> fn) override;
  Road& road;
};

// Dictionaries that serve every pair and know no word.
struct FakeDictionaries final : Dictionaries {
  // Returns a default DictResult for every query, so no lookup ever finds an entry.
  core::DictResult lookup(std::string_view, std::string_view, std::string_view) const override { return {}; }
  // Every language pair counts as covered.
  bool available(std::string_view, std::string_view) const override { return true; }
  std::optional<core::CatalogDict> recommended(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

// The road's parts on a headless host; background tasks are threads joined at the end.
struct Road {
  ui::HeadlessHost host;
  core::FakeClock clock{std::chrono::system_clock::now()};
  Popup popup{{.host = &host}};
  // Both caches are built with an empty path and the number 100. Tests read Len() to tell whether
  // a result was stored.
  core::Cache aiCache{"", 100}, trCache{"", 100};
  core::Vocab vocab{"", clock};
  // The defaults, with TargetLang overwritten in the constructor. FakeServices returns a copy on
  // each call, so a test's later edits reach the next request.
  core::Settings settings = core::DefaultSettings();
  // Holds either a model config pointing at the fake server or, with no server, only a reason.
  // explainPlan and the translator report that reason.
  LLMUse use;
  // The slots that Requests writes its cancel functions into, standing in for the application
  // object's.
  core::CancelFunc cancelAI, cancelAsk;
  double anchorX = 0, anchorY = 0;
  // Guards tasks and freeCalls. Task threads write both while the test thread reads them.
  std::mutex mu;
  std::vector<std::thread> tasks;
  std::vector<std::string> freeCalls;
  // The default answer prefixes "译：" to the text, which is why tests expect "译：Good morning."
  // Tests swap it for a failing answer to exercise the error path.
  std::function<core::Result<core::FreeTranslation>(std::string_view)> freeAnswer = [](std::string_view t) {
    return core::FreeTranslation{"译：" + std::string(t), "腾讯交互翻译"};
  };
  // make() copies this into Deps. Changing it has no effect until make() runs again.
  std::chrono::milliseconds deadline = kRequestDeadline;
  // Declared after the fields its methods read. It is initialised with *this and keeps only that
  // reference.
  FakeServices services{*this};
  FakeDictionaries dicts;
  std::unique_ptr<Requests> req;

  // A non-empty base gives a usable model at that address. An empty one leaves no model and a
  // missing-key reason, so translations fall to the free engine.
  explicit Road(std::string base = "") {
    settings.TargetLang = "zh-Hans";
    if (!base.empty())
      use.cfg = {"openai", "", "gpt-x", base};
    else
      use.reason = "还没有填写 API key";
    make();
  }
  // Builds a fresh Requests from the current field values. Calling it again replaces the old one,
  // which is how a changed deadline takes effect.
  void make() {
    req = std::make_unique<Requests>(Requests::Deps{
        .host = &host,
        .popup = &popup,
        .aiCache = &aiCache,
        .trCache = &trCache,
        .vocab = &vocab,
        .services = &services,
        .freeTranslate =
            [this](const core::ContextPtr&, std::string_view text, std::string_view, std::string_view) {
              {
                // Each free call is recorded under the lock, because it runs on a task thread.
                // Tests count these calls to prove the cache answered or that local-only mode
                // never went online.
                std::lock_guard lock(mu);
                freeCalls.emplace_back(text);
              }
              // The answer is computed outside the lock.
              return freeAnswer(text);
            },
        .dicts = &dicts,
        .cancelAI = &cancelAI,
        .cancelAsk = &cancelAsk,
        .anchorX = &anchorX,
        .anchorY = &anchorY,
        .deadline = deadline,
    });
  }
  // Joining here keeps any task thread from outliving the caches, popup and host it touches.
  ~Road() { join(); }
  // The number of spawned functions that have not returned yet. join() waits on it before joining
  // the threads themselves.
  std::atomic<int> running{0};
  void spawn(std::function<void()> fn) {
    std::lock_guard lock(mu);
    // The counter goes up before the thread exists, so join() cannot see zero while a spawned task
    // has yet to start.
    ++running;
    tasks.emplace_back([this, fn = std::move(fn)] {
      fn();
      // Decremented only after fn returns. A count of zero therefore means every function has
      // finished, even if its thread is still unjoined.
      --running;
    });
  }
  // Waits for every task, serving the UI thread meanwhile (tasks wait for it).
  void join() {
    // Joining straight away without pumping could hang a task that waits on a UI post, so the UI
    // thread is pumped first until nothing is running.
    until([&] { return running == 0; }, 30s);
    // Loops because a task joined in one round may have spawned another, such as an explanation
    // started beside a translation. The swap under the lock lets spawn keep working while the old
    // batch is joined outside it.
    for (;;) {
      std::vector<std::thread> ts;
      {
        std::lock_guard lock(mu);
        ts.swap(tasks);
      }
      if (ts.empty()) break;
      for (auto& t : ts) t.join();
    }
    // Delivers the posts the last tasks left behind, so state is final once join() returns.
    host.pump();
  }
  // Pumps the UI thread until cond holds.
  template <class F>
  bool until(F cond, std::chrono::milliseconds limit = 5s) {
    // Uses the steady clock, not the road's fake clock, so test timeouts are real time.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      // Returns false instead of failing, leaving the verdict to the caller, usually through
      // ASSERT_TRUE.
      if (std::chrono::steady_clock::now() > end) return false;
      host.pump();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // The popup's live state, which every assertion reads.
  PopupState& s() { return popup.state(); }
  // A word lookup, step by step: new content, a plan built from the road's model reason with a
  // dictionary in use and not quiet, and the plan written into the state.
  void explain(const core::Capture& c) {
    req->beginContent(modeWord, c);
    ExplainPlan plan = req->explainPlan(use.reason, true, false, c, settings);
    s().ai = plan.state;
    s().aiText = plan.text;
    // Only a waiting plan starts a request. s().gen is read after beginContent, so the request
    // belongs to the generation just opened.
    if (plan.state == aiWaiting) req->startExplain(req->requestContext(), s().gen, use.cfg, c, settings);
  }
};

core::Settings FakeServices::settings() const {
  return road.settings;
}
LLMUse FakeServices::llm() const {
  return road.use;
}
// The task name is ignored. Every task becomes a spawned thread.
void FakeServices::startTask(std::string, std::function<void()> fn) {
  road.spawn(std::move(fn));
}

// A word capture whose line and sentence are the same. The paragraph puts one more sentence before
// it, so sentence and paragraph modes show different sources.
core::Capture takeCapture() {
  core::Capture c;
  c.Token = "take";
  c.Line = c.Sentence = "Please take the second road on the left.";
  c.Paragraph = "Turn at the bank. " + c.Sentence;
  c.Lang = "en";
  c.Method = "UIA";
  return c;
}

// With the fake server's default answer, the three-line explanation streams into aiText and is
// cached once.
TEST(Explain, StreamsInOrderCachesOnceAndAnswersFromTheCache) {
  ModelServer srv;
  Road r(srv.Base());
  r.explain(takeCapture());
  std::vector<std::string> seen;
  ASSERT_TRUE(r.until([&] {
    // Records each distinct value aiText passes through while pumping, so the check below can
    // compare successive snapshots.
    if (seen.empty() || seen.back() != r.s().aiText) seen.push_back(r.s().aiText);
    return r.s().ai == aiDone;
  }));
  EXPECT_EQ(r.s().aiText, "MEANING: 拿\nEXPLANATION: 选路\nSENTENCE: 请走左边第二条路。");
  // Every snapshot extends the one before it, so streaming only ever appends. "MEANING: 拿", for
  // example, may only grow into the full three lines.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_TRUE(seen[i].starts_with(seen[i - 1])) << seen[i];
  // One cache entry and one request made to the server.
  EXPECT_EQ(r.aiCache.Len(), 1u);
  EXPECT_EQ(srv.Count(), 1u);

  // Again, and with explanations switched off: done at once, no request.
  r.settings.AIEnabled = false;
  // Even with explanations switched off, the cached explanation of the same capture is shown as
  // done at once.
  r.explain(takeCapture());
  EXPECT_EQ(r.s().ai, aiDone);
  EXPECT_EQ(r.s().aiText, "MEANING: 拿\nEXPLANATION: 选路\nSENTENCE: 请走左边第二条路。");
  r.join();
  // After joining, the server has still seen only the first request.
  EXPECT_EQ(srv.Count(), 1u);
}

TEST(Explain, NewContentCancelsSilentlyAndNothingIsCached) {
  ModelServer srv;
  // The answer does not end after its first piece. Only cancellation or the deadline can stop this
  // request.
  srv.pieces = {"MEANING: 拿", "HANG"};
  Road r(srv.Base());
  r.explain(takeCapture());
  ASSERT_TRUE(r.until([&] { return r.s().ai == aiStreaming; }));
  // Beginning new content opens a new generation and empties the shared slot, which cancels the
  // streaming request.
  r.req->beginContent(modeWord, {});
  // The test clears the popup state itself, so any later write from the cancelled request would
  // show up below.
  r.s().ai = aiIdle;
  r.s().aiText.clear();
  r.join();
  EXPECT_EQ(r.s().ai, aiIdle);
  // Nothing came back, and with aiCache empty, nothing was stored either.
  EXPECT_EQ(r.s().aiText, "");
  EXPECT_EQ(r.aiCache.Len(), 0u);
}

TEST(Explain, PastTheDeadlineFailsWithItsText) {
  ModelServer srv;
  srv.pieces = {"MEANING: 拿", "HANG"};
  Road r(srv.Base());
  // A 300 ms deadline against an answer that never ends. make() rebuilds Requests so the shorter
  // deadline is used.
  r.deadline = 300ms;
  r.make();
  r.explain(takeCapture());
  ASSERT_TRUE(r.until([&] { return r.s().ai == aiFailed; }));
  // The failure is shown with the timeout text, and a timed-out answer is not cached.
  EXPECT_NE(r.s().aiText.find("请求超时"), std::string::npos) << r.s().aiText;
  EXPECT_EQ(r.aiCache.Len(), 0u);
}

TEST(Explain, ResultForHiddenPopupIsDroppedButCached) {
  ModelServer srv;
  Road r(srv.Base());
  r.explain(takeCapture());
  // Bumping the generation makes the content stale. The finished result must then be dropped from
  // the popup but still be cached.
  ++r.s().gen;  // hidden meanwhile
  r.join();
  // The state stays at the waiting value written by explain().
  EXPECT_EQ(r.s().ai, aiWaiting);
  EXPECT_EQ(r.aiCache.Len(), 1u);
}

// Cases for BoundedAnswer's byte limit and for cutting at character boundaries.
TEST(Explain, BoundedAnswerStopsAtTheLimitOnACharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> fragments;
    size_t limit;
    std::string text;
    bool full;
  };
  // For "a character across it", the limit is 5 and "a" takes 1 byte. Each of "中" and "文" takes 3
  // bytes in UTF-8, so "中" brings the total to 4 and "文" would make 7. The answer keeps "a中" and
  // is full.
  const Case cases[] = {
      {"below the limit", {"ab", "cd"}, 10, "abcd", false},
      {"exactly at it", {"abcd", "ef"}, 4, "abcd", true},
      {"a fragment across it", {"ab", "cdef"}, 5, "abcde", true},
      {"a character across it is left out whole", {"a", "中文"}, 5, "a中", true},
      {"nothing after it", {"abc", "d", "e"}, 3, "abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedAnswer a(c.limit);
    std::string passed;
    // Joins the views that add() returned. They must equal the stored text, so add() returns
    // exactly what it appended.
    for (const auto& f : c.fragments) passed += a.add(f);
    EXPECT_EQ(a.text(), c.text);
    EXPECT_EQ(passed, c.text);
    EXPECT_EQ(a.full(), c.full);
    // The cut line is added only when the answer is full.
    EXPECT_EQ(a.shown(), c.full ? c.text + std::string(kAnswerCut) : c.text);
  }
}

// An answer that never ends is stopped at the limit with its line; its fragments reach the UI
// thread gathered, not one post each; nothing of it is cached.
TEST(Explain, AnEndlessAnswerIsStoppedAndReachesTheUIGathered) {
  ModelServer srv;
  // The second piece makes the fake server stream without end. Dropped() counts streams the client
  // closed.
  srv.pieces = {"MEANING: 拿\nEXPLANATION: ", "ENDLESS"};
  Road r(srv.Base());
  r.explain(takeCapture());
  // The UI thread is busy elsewhere while the stream runs to its end.
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Dropped() == 1; }, 10s));
  r.join();
  EXPECT_EQ(r.s().ai, aiDone);
  // The shown text is at most the limit plus the cut line.
  EXPECT_LE(r.s().aiText.size(), kAnswerLimit + kAnswerCut.size());
  EXPECT_TRUE(r.s().aiText.ends_with(kAnswerCut)) << r.s().aiText.substr(r.s().aiText.size() - 40);
  // The first piece survives intact, followed by the server's filler.
  EXPECT_TRUE(r.s().aiText.starts_with("MEANING: 拿\nEXPLANATION: xxx"));
  // A cut answer is not cached.
  EXPECT_EQ(r.aiCache.Len(), 0u);
}

TEST(Explain, FragmentsWaitingForTheUIAreOnePost) {
  ModelServer srv;
  srv.pieces = {"MEANING: 拿\nEXPLANATION: ", "ENDLESS"};
  Road r(srv.Base());
  r.explain(takeCapture());
  // As above, the stream ends while the UI thread is never pumped.
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Dropped() == 1; }, 10s));
  {
    // Every task has ended: what waits for the UI thread is the first batch and the end.
    std::vector<std::thread> ts;
    // Waits and joins by hand rather than with join(), which would pump before the count is taken.
    testing::WaitUntil([&] { return r.running == 0; }, 10s);
    std::lock_guard lock(r.mu);
    ts.swap(r.tasks);
    for (auto& t : ts) t.join();
  }
  // pump() returns a count, and it is at most 3 here, so the fragments were not posted one by one.
  EXPECT_LE(r.host.pump(), 3);
  EXPECT_TRUE(r.s().aiText.ends_with(kAnswerCut));
}

// Cases for explainPlan: which state and text each combination of reason, dictionary use, quiet
// mode and the AI switch yields.
TEST(Explain, Plan) {
  struct Case {
    const char* name;
    const char* token;
    std::string reason;
    bool dictUsed, quiet, aiEnabled;
    AIState state;
    std::string text;
  };
  // A token that looks like a key is never sent, even with a usable model. The text says why.
  const Case cases[] = {
      {"secret", "sk-abcdefghijklmnopqrstuvwxyz0123456789", "", true, false, true, aiIdle,
       "疑似密钥或 token，不发送给模型"},
      {"quiet without a model", "take", "还没有填写 API key", true, true, true, aiIdle, ""},
      {"quiet and off", "take", "", true, true, false, aiIdle, ""},
      {"no model, no dictionary", "take", "还没有填写 API key", false, false, true, aiIdle,
       "这个语言组合没有离线词典，要靠语境解释：还没有填写 API key（设置 → 模型）"},
      {"no model, a dictionary", "take", "还没有填写 API key", true, false, true, aiIdle,
       "语境解释用不了：还没有填写 API key（设置 → 模型）"},
      {"usable", "take", "", true, false, true, aiWaiting, ""},
      {"off with a dictionary", "take", "语境解释已关闭", true, false, false, aiIdle, "语境解释已关闭"},
      {"off without", "take", "语境解释已关闭", false, false, false, aiIdle,
       "这个语言组合没有离线词典，需要在设置里开启语境解释"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new road without a model for each case. The reason is passed explicitly, so the road's own
    // reason does not matter.
    Road r;
    r.settings.AIEnabled = c.aiEnabled;
    core::Capture cap = takeCapture();
    cap.Token = c.token;
    // Only the "usable" case, with an empty reason and explanations on, plans a request.
    ExplainPlan p = r.req->explainPlan(c.reason, c.dictUsed, c.quiet, cap, r.settings);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.text, c.text);
  }
}

// Checks that one follow-up runs at a time and that failed turns stay out of the model's history.
TEST(FollowUp, OneAtATimeAndFailuresLeaveTheHistory) {
  ModelServer srv;
  Road r(srv.Base());
  r.s().capture = takeCapture();
  r.s().aiText = "MEANING: 拿";
  // An answered turn and a failed turn are already in the history.
  r.s().followUps = {{"近义词辨析", "first?", "它表示选择", aiDone},
                     {"词源构词", "second?", "超时", aiFailed}};
  r.req->askFollowUp("更多例句", "third?");
  // Asking pins the popup, so pointer moves will not hide it while the answer comes.
  EXPECT_TRUE(r.s().pinned);
  // A second question while the first is running adds nothing, so the list below still holds three
  // entries.
  r.req->askFollowUp("常见搭配", "ignored?");
  ASSERT_EQ(r.s().followUps.size(), 3u);
  ASSERT_TRUE(r.until([&] { return r.s().followUps[2].state == aiDone; }));
  EXPECT_EQ(r.s().followUps[2].answer, "MEANING: 拿\nEXPLANATION: 选路\nSENTENCE: 请走左边第二条路。");
  // Parses the last request the fake server received, to check which turns were sent to the model.
  auto body = nlohmann::json::parse(srv.Last().body);
  std::string all = body.dump();
  EXPECT_NE(all.find("first?"), std::string::npos);
  EXPECT_NE(all.find("它表示选择"), std::string::npos);
  // The failed turn's question is left out, while the answered turn and the new question are sent.
  EXPECT_EQ(all.find("second?"), std::string::npos);
  EXPECT_NE(all.find("third?"), std::string::npos);
  EXPECT_EQ(srv.Count(), 1u);

  // Without a usable model nothing is asked.
  r.use = {{}, "还没有填写 API key"};
  r.req->askFollowUp("更多例句", "fourth?");
  EXPECT_EQ(r.s().followUps.size(), 3u);
}

// Covers engine tags, providers and cache keys, plus local-only mode refusing to translate online.
TEST(Translate, EngineTagsKeysAndLocalOnly) {
  core::Cache cache("", 10);
  // Built directly. The port-1 address is never contacted here, and there is no free engine.
  Translator model({"openai", "", "gpt-x", "http://127.0.0.1:1/v1"}, true, false, &cache, nullptr);
  EXPECT_EQ(model.engineTag(), "openai:gpt-x");
  EXPECT_EQ(model.provider(), "gpt-x");
  // free() keeps the cache but drops the model: its tag becomes "free" and its provider empty.
  EXPECT_EQ(model.free().engineTag(), "free");
  EXPECT_EQ(model.free().provider(), "");
  core::TranslateRequest sentence{"Hello there.", "A paragraph. Hello there.", "en", "zh-Hans"};
  core::TranslateRequest paragraph{"Hello there.", "", "en", "zh-Hans"};
  // The key ignores context. The same text with and without a surrounding paragraph shares one
  // cache entry.
  EXPECT_EQ(model.key(sentence), model.key(paragraph));

  // Local-only mode with no model. The free engine fails the test if it is ever called.
  Translator local({}, false, true, &cache, [](auto&&...) -> core::Result<core::FreeTranslation> {
    ADD_FAILURE() << "no free engine in local-only mode";
    return core::FreeTranslation{};
  });
  // Fails with the no-model text and caches nothing.
  auto res = local.run(core::Context::Background(), {}, paragraph);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(),
            "纯本地模式不用在线翻译：没有可用的本机大模型（在 设置 → 模型 里连接本机的 Ollama）");
  EXPECT_EQ(cache.Len(), 0u);
}

TEST(Translate, SentenceModeShowsStreamsAndClearsTheBookFields) {
  ModelServer srv;
  srv.pieces = {"请走", "左边第二条路。"};
  Road r(srv.Base());
  // Earlier word fields, which the sentence translation must clear.
  r.s().vocabWord = "take";
  r.s().lookups = 3;
  // A sentence-mode request at (300, 400) with elapsed 42. The anchor moves there, the popup
  // shows, and the translation waits under the model's name.
  r.req->showTranslation(modeSentence, takeCapture().Sentence, 42, 300, 400, takeCapture());
  EXPECT_EQ(r.s().vocabWord, "");
  EXPECT_EQ(r.s().lookups, 0);
  EXPECT_EQ(r.anchorX, 300);
  EXPECT_TRUE(r.s().visible);
  EXPECT_EQ(r.s().tr, aiWaiting);
  EXPECT_EQ(r.s().trProvider, "gpt-x");
  ASSERT_TRUE(r.until([&] { return r.s().tr == aiDone; }));
  EXPECT_EQ(r.s().trText, "请走左边第二条路。");
  // The explanation started beside the translation also used the server. Joining first makes
  // `before` count every request so far.
  r.join();
  // The explanation ran quietly beside it; then the same text in paragraph mode comes from
  // the cache, whatever its context.
  size_t before = srv.Count();
  // The same text in paragraph mode is done at once from the cache, and no new server request is
  // made.
  r.req->showTranslation(modeParagraph, takeCapture().Sentence, 42, 300, 400, takeCapture());
  EXPECT_EQ(r.s().tr, aiDone);
  EXPECT_EQ(r.s().trText, "请走左边第二条路。");
  r.join();
  EXPECT_EQ(srv.Count(), before);
}

TEST(Translate, AnEndlessTranslationIsStoppedShownAndNotCached) {
  ModelServer srv;
  srv.pieces = {"ENDLESS"};
  Road r(srv.Base());
  // Context translation is off, so only the translation talks to the server.
  r.settings.ContextTranslate = false;
  r.req->showTranslation(modeSentence, takeCapture().Sentence, 42, 300, 400, takeCapture());
  // An endless translation is stopped at the limit, shown with the cut line, and not cached.
  ASSERT_TRUE(r.until([&] { return r.s().tr == aiDone; }, 10s)) << r.s().tr;
  EXPECT_LE(r.s().trText.size(), kAnswerLimit + kAnswerCut.size());
  EXPECT_TRUE(r.s().trText.ends_with(kAnswerCut));
  r.join();
  EXPECT_EQ(r.trCache.Len(), 0u);
}

TEST(Translate, FreeEngineWhenNoModel) {
  Road r;
  // With no model, no explanation starts. The free engine translates, and its engine name becomes
  // trProvider.
  r.req->showTranslation(modeSentence, "Good morning.", 10, 0, 0, takeCapture());
  EXPECT_EQ(r.s().ai, aiIdle);
  EXPECT_EQ(r.s().aiText, "");
  ASSERT_TRUE(r.until([&] { return r.s().tr == aiDone; }));
  EXPECT_EQ(r.s().trText, "译：Good morning.");
  EXPECT_EQ(r.s().trProvider, "腾讯交互翻译");

  // In local-only mode without a model, the translation fails with the no-model text.
  r.settings.LocalOnly = true;
  r.req->showTranslation(modeSentence, "Good evening.", 10, 0, 0, takeCapture());
  ASSERT_TRUE(r.until([&] { return r.s().tr == aiFailed; }));
  EXPECT_EQ(r.s().trText,
            "纯本地模式不用在线翻译：没有可用的本机大模型（在 设置 → 模型 里连接本机的 Ollama）");
  EXPECT_EQ(r.s().aiText, "");
}

// Local-only mode with the free engines chosen says so, whether or not a local model is there.
TEST(Translate, LocalOnlySaysWhyTheFreeEnginesWereNotAsked) {
  ModelServer srv;
  struct Case {
    const char* name;
    bool model;
    std::string engine;
    std::string_view text;
  };
  // With a model and the free engine chosen, the free-engine text is shown. Without a model, the
  // no-model text is shown, whichever engine is set.
  const Case cases[] = {
      {"a local model and the free engines chosen", true, "free", kLocalOnlyFreeText},
      {"no model, the engine left to choose", false, "auto", kLocalOnlyNoModelText},
      {"no model and the free engines chosen", false, "free", kLocalOnlyNoModelText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new road for each case. Only the first case gets a model at the shared server.
    Road r(c.model ? srv.Base() : "");
    r.settings.LocalOnly = true;
    r.settings.TranslateEngine = c.engine;
    r.settings.ContextTranslate = false;
    r.req->showTranslation(modeSentence, "Good evening.", 10, 0, 0, takeCapture());
    ASSERT_TRUE(r.until([&] { return r.s().tr == aiFailed; }));
    EXPECT_EQ(r.s().trText, c.text);
    r.join();
    // In no case was the free engine called.
    EXPECT_TRUE(r.freeCalls.empty());
  }
}

TEST(Translate, ContextTranslationOfTheSentence) {
  Road r;
  r.req->beginContent(modeWord, {});
  // Starting sets waiting at once, on this thread, before any task has run.
  r.req->startContextTranslate(r.req->requestContext(), r.s().gen, "Good morning.", r.settings);
  EXPECT_EQ(r.s().ctxTr, aiWaiting);
  ASSERT_TRUE(r.until([&] { return r.s().ctxTr == aiDone; }));
  EXPECT_EQ(r.s().ctxTrText, "译：Good morning.");
  r.join();
  // The same sentence again is done at once from the cache, and freeCalls stays at one.
  r.req->startContextTranslate(r.req->requestContext(), r.s().gen, "Good morning.", r.settings);
  EXPECT_EQ(r.s().ctxTr, aiDone);
  EXPECT_EQ(r.freeCalls.size(), 1u);

  // A failing free engine. Its message becomes the context translation's text.
  r.freeAnswer = [](std::string_view) -> core::Result<core::FreeTranslation> { return core::Fail("连不上"); };
  r.req->startContextTranslate(r.req->requestContext(), r.s().gen, "Bad night.", r.settings);
  ASSERT_TRUE(r.until([&] { return r.s().ctxTr == aiFailed; }));
  EXPECT_EQ(r.s().ctxTrText, "连不上");
}

// Cases for which lookups reach the vocabulary book.
TEST(Recording, WhatIsRecorded) {
  struct Case {
    const char* name;
    const char* token;
    const char* lang;
    bool vocabOn;
    bool recorded;
  };
  // The 40-rune token is four groups of 8 letters with spaces, 36 runes, plus "abcd": exactly 40,
  // which is recorded. One more letter makes 41, which is not. Latin letters tagged as Japanese
  // are not recorded. An unknown language is treated as English.
  const Case cases[] = {
      {"a word", "take", "en", true, true},
      {"switched off", "take", "en", false, false},
      {"blank", "  ", "en", true, false},
      {"40 runes", "abcdefgh abcdefgh abcdefgh abcdefgh abcd", "en", true, true},
      {"41 runes", "abcdefgh abcdefgh abcdefgh abcdefgh abcde", "en", true, false},
      {"Latin in Japanese", "take", "ja", true, false},
      {"unknown language is English", "take", "xx", true, true},
      {"looks like a key", "sk-abcdefghijklmnopqrstuvwxyz0123456789", "en", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::FakeClock clock{std::chrono::system_clock::now()};
    core::Vocab book("", clock);
    PopupState s;
    // Starts with a word set, so the check sees whether recordLookup sets vocabWord or clears it.
    s.vocabWord = "old";
    core::Settings st = core::DefaultSettings();
    st.Vocab = c.vocabOn;
    core::Capture cap = takeCapture();
    cap.Token = c.token;
    cap.Lang = c.lang;
    recordLookup(s, &book, cap, {}, st);
    EXPECT_EQ(!s.vocabWord.empty(), c.recorded);
    EXPECT_EQ(book.Len(), c.recorded ? 1u : 0u);
  }
}

// Checks how a looked-up word is stored and counted, and how saving it toggles.
TEST(Recording, HeadwordCountSaveAndMeaning) {
  core::FakeClock clock{std::chrono::system_clock::now()};
  core::Vocab book("", clock);
  ui::HeadlessHost host;
  Popup popup({.host = &host});
  PopupState& s = popup.state();
  core::Settings st = core::DefaultSettings();
  core::Capture cap = takeCapture();
  // Surrounding spaces are trimmed, giving the surface form "went". The dictionary's main entry
  // "go" becomes the headword.
  cap.Token = " went ";
  cap.Sentence = "He went home with sk-abcdefghijklmnopqrstuvwxyz0123456789 on a note.";
  core::DictResult r;
  core::Entry e;
  e.Word = "go";
  e.Reading = "go";
  e.Senses = {"v. 去"};
  r.Main = e;
  s.capture = cap;
  recordLookup(s, &book, cap, r, st);
  EXPECT_EQ(s.vocabWord, "go");
  EXPECT_EQ(s.lookups, 1);
  EXPECT_FALSE(s.inVocab);
  auto all = book.All();
  ASSERT_EQ(all.size(), 1u);
  // No phonetic is stored. Here the entry's Reading equals its Word.
  EXPECT_EQ(all[0].Phonetic, "");
  ASSERT_FALSE(all[0].Lookups.empty());
  EXPECT_EQ(all[0].Lookups.back().Surface, "went");
  // The sentence is kept, its key masked.
  EXPECT_EQ(all[0].Lookups.back().Sentence.find("sk-abc"), std::string::npos);
  EXPECT_NE(all[0].Lookups.back().Sentence.find("[已打码]"), std::string::npos);

  // The meaning is taken from the MEANING line of the explanation.
  noteMeaning(s, &book, "MEANING: 走了\nEXPLANATION: 过去式", cap);
  EXPECT_EQ(book.All()[0].Lookups.back().Meaning, "走了");

  // Same sentence within a minute: not counted again; another sentence: the second counted
  // lookup saves the word.
  recordLookup(s, &book, cap, r, st);
  EXPECT_EQ(s.lookups, 1);
  // Five seconds later, with another sentence, the count reaches 2 and the word counts as saved.
  clock.Advance(std::chrono::seconds(5));
  cap.Sentence = "She went out.";
  recordLookup(s, &book, cap, r, st);
  EXPECT_EQ(s.lookups, 2);
  EXPECT_TRUE(s.inVocab);
  toggleVocab(popup, &book);
  EXPECT_FALSE(s.inVocab);
  EXPECT_FALSE(book.All()[0].Saved);
  toggleVocab(popup, &book);
  EXPECT_TRUE(book.All()[0].Saved);

  // Once the recording is cleared, toggling has no word to act on, so Saved stays true.
  clearRecording(s);
  toggleVocab(popup, &book);
  EXPECT_TRUE(book.All()[0].Saved);
}

// A capture that notes where it was asked and gives the test's answer.
struct FakeCapture final : platform::PointerCapture {
  // Runs on the loop's thread. It records the position and the wide flag under the lock, calls the
  // hook with the capture's context, then returns answer().
  core::Result<platform::OCRCaptureResult> Capture(const core::ContextPtr& ctx, bool, bool wide, double x,
                                                   double y) override {
    {
      std::lock_guard lock(mu);
      captures.emplace_back(x, y);
      wides.push_back(wide);
    }
    if (duringCapture) duringCapture(*ctx);
    return answer();
  }
  size_t asked() {
    std::lock_guard lock(mu);
    return captures.size();
  }
  std::mutex mu;
  std::vector<std::pair<double, double>> captures;
  std::vector<bool> wides;
  // By default, the word capture with no refinement.
  std::function<core::Result<platform::OCRCaptureResult>()> answer = [] {
    return platform::OCRCaptureResult{takeCapture(), nullptr};
  };
  // Lets a test act during a capture, such as queueing events or blocking until released.
  std::function<void(const core::Context&)> duringCapture;
};

// The windows beside the popup: each call they take, in order (from the loop's task or the
// UI thread), and an overlay that may be shown.
struct FakeWindows final : RegionWindows, WriteWindow, WelcomeWindow, DiagnosticsWindow {
  bool inlineVisible() override { return inlineShown; }
  // The overlay occupies the square below 50 on both axes.
  bool inlineContains(double x, double y) override { return x < 50 && y < 50; }
  void closeInline() override { note("closeInline"); }
  void cancelRegion() override { note("cancelRegion"); }
  void startRegion(double x, double y) override { note("startRegion " + at(x, y)); }
  void startWrite(double x, double y) override { note("startWrite " + at(x, y)); }
  void noteTry(std::string_view token) override { note("noteTry " + std::string(token)); }
  void noteCapture(const core::Result<platform::OCRCaptureResult>& res) override {
    note(res ? "noteCapture " + res->C.Token : "noteCapture failed");
  }
  static std::string at(double x, double y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); }
  // Calls come from the loop's thread or the UI thread, hence the lock.
  void note(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    // Returns the calls and empties the list, so each check sees only the calls since the last
    // one.
    return std::exchange(calls, {});
  }
  std::atomic<bool> inlineShown{false};
  std::mutex mu;
  std::vector<std::string> calls;
};

// The loop's rules over a fake capture, driven from a loop thread while the test pumps.
struct Loop {
  Road road;
  FakeCapture capture;
  // Short names for the fake capture's fields.
  std::vector<std::pair<double, double>>& captures = capture.captures;
  std::function<core::Result<platform::OCRCaptureResult>()>& answer = capture.answer;
  std::function<void(const core::Context&)>& duringCapture = capture.duringCapture;
  // The queue the loop reads, with 64 as its size argument. Tests push events into it while a
  // capture runs.
  std::shared_ptr<platform::EventQueue> events = std::make_shared<platform::EventQueue>(64);
  std::unique_ptr<EventLoop> loop;
  FakeWindows windows;
  // With the windows beside the popup, or with the popup alone.
  explicit Loop(bool beside = false) {
    // With beside, every window interface points at the one FakeWindows. Without it, those
    // pointers stay null.
    loop = std::make_unique<EventLoop>(EventLoop::Deps{
        .host = &road.host,
        .events = events,
        .popup = &road.popup,
        .requests = road.req.get(),
        .vocab = &road.vocab,
        .services = &road.services,
        .capture = &capture,
        .dicts = &road.dicts,
        .diagnostics = beside ? &windows : nullptr,
        .region = beside ? &windows : nullptr,
        .write = beside ? &windows : nullptr,
        .welcome = beside ? &windows : nullptr,
        .anchorX = &road.anchorX,
        .anchorY = &road.anchorY,
    });
  }
  // Runs one event on a loop thread, pumping the UI thread until it is handled.
  void handle(platform::InputEvent e) {
    std::atomic<bool> done{false};
    // The loop's handling waits on posts to the UI thread, so it runs on a thread of its own while
    // this thread pumps.
    std::thread t([&] {
      loop->handle(e);
      done = true;
    });
    road.until([&] { return done.load(); });
    t.join();
    // One more pump delivers whatever the handling posted last.
    road.host.pump();
  }
};

TEST(EventLoop, MovesDoNotSupersedeAPressDoes) {
  Loop l;
  // Moves queued while the capture runs leave the lookup alone.
  l.duringCapture = [&](const core::Context&) { l.events->TrySend({platform::EventMouseMove, 5, 5, 0}); };
  // Run by hand rather than with handle(), so the test can stop pumping as soon as the popup
  // appears.
  std::thread t([&] { l.loop->handle({platform::EventTrigger, 100, 100, 1}); });
  l.road.until([&] { return l.road.s().visible; });
  t.join();
  EXPECT_TRUE(l.road.s().visible);
  EXPECT_EQ(l.road.s().capture.Token, "take");
  EXPECT_EQ(l.road.s().vocabWord, "take");

  // A press queued meanwhile drops it.
  int capID = l.road.s().capID;
  // A press queued during the capture supersedes the lookup. Nothing is shown, and capID does not
  // advance.
  l.duringCapture = [&](const core::Context&) { l.events->TrySend({platform::EventMouseDown, 5, 5, 0}); };
  l.handle({platform::EventTrigger, 300, 300, 1});
  EXPECT_FALSE(l.road.s().visible);
  EXPECT_EQ(l.road.s().capID, capID);
}

TEST(EventLoop, CaptureFailureShowsOneLine) {
  Loop l;
  // A NoWord failure shows one line with the word-lookup prefix and clears the earlier word.
  l.answer = [] { return core::Fail("光标处没有识别到可以查的词", core::ErrorKind::NoWord); };
  l.road.s().vocabWord = "earlier";
  l.handle({platform::EventTrigger, 100, 100, 1});
  EXPECT_TRUE(l.road.s().visible);
  EXPECT_EQ(l.road.s().message, "没有取到词：光标处没有识别到可以查的词");
  EXPECT_EQ(l.road.s().vocabWord, "");

  l.answer = [] {
    core::Capture c;
    c.Line = "   ";
    return platform::OCRCaptureResult{c, nullptr};
  };
  // A triple tap whose line is blank reports that no paragraph was found.
  l.handle({platform::EventTrigger, 100, 100, 3});
  EXPECT_EQ(l.road.s().message, "没有取到段落：光标处没有文字");
}

TEST(EventLoop, MoveAwayPressOutsideAndEscape) {
  Loop l;
  l.handle({platform::EventTrigger, 100, 100, 1});
  ASSERT_TRUE(l.road.s().visible);
  ui::Rect fr = l.road.popup.window().frame();
  // Far from the anchor but over the card's margin: stays; past the margin: hides.
  double x = fr.x + l.road.s().cardBox.x + l.road.s().cardBox.w + 20, y = fr.y + 200;
  // The point lies more than 140 from the anchor, so distance from the anchor alone does not
  // decide whether the popup hides.
  ASSERT_GT(std::hypot(x - 100, y - 100), 140);
  l.handle({platform::EventMouseMove, x, y, 0});
  EXPECT_TRUE(l.road.s().visible);
  // Ten more to the right leaves the margin, and the popup hides.
  l.handle({platform::EventMouseMove, x + 10, y, 0});
  EXPECT_FALSE(l.road.s().visible);

  l.handle({platform::EventTrigger, 100, 100, 1});
  // A press inside the frame keeps the popup. A press far outside hides it.
  l.handle({platform::EventMouseDown, fr.x + 20, fr.y + 20, 0});
  EXPECT_TRUE(l.road.s().visible);
  l.handle({platform::EventMouseDown, 1500, 900, 0});
  EXPECT_FALSE(l.road.s().visible);

  // Pinned: moves and presses leave it; Escape hides it.
  l.handle({platform::EventTrigger, 100, 100, 1});
  l.road.s().pinned = true;
  l.handle({platform::EventMouseMove, 1500, 900, 0});
  l.handle({platform::EventMouseDown, 1500, 900, 0});
  EXPECT_TRUE(l.road.s().visible);
  l.handle({platform::EventDismiss, 0, 0, 0});
  EXPECT_FALSE(l.road.s().visible);
}

// What each event asks of the windows beside the popup.
TEST(EventLoop, TheWindowsBesideThePopupTakeTheirEvents) {
  struct Case {
    std::string name;
    bool failed = false;   // the capture fails
    bool overlay = false;  // the inline overlay is shown
    platform::InputEvent event;
    std::vector<std::string> calls;
  };
  // Expected calls: a tap closes the overlay and notes the capture, and only a successful capture
  // is also noted as a try. Escape with an overlay cancels the region and closes the overlay. A
  // press inside the 50 by 50 overlay touches nothing. A press beside it closes the overlay.
  const std::vector<Case> cases = {
      {"a tap",
       false,
       false,
       {platform::EventTrigger, 100, 100, 1},
       {"closeInline", "noteCapture take", "noteTry take"}},
      {"a tap that finds nothing",
       true,
       false,
       {platform::EventTrigger, 100, 100, 1},
       {"closeInline", "noteCapture failed"}},
      {"the region hotkey", false, false, {platform::EventRegion, 10, 20, 0}, {"startRegion 10 20"}},
      {"the write hotkey", false, false, {platform::EventWrite, 30, 40, 0}, {"startWrite 30 40"}},
      {"Escape", false, true, {platform::EventDismiss, 0, 0, 0}, {"cancelRegion", "closeInline"}},
      {"a press on the overlay", false, true, {platform::EventMouseDown, 20, 20, 0}, {}},
      {"a press beside the overlay", false, true, {platform::EventMouseDown, 1500, 900, 0}, {"closeInline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh loop with the windows wired in for each case.
    Loop l(true);
    if (c.failed) l.answer = [] { return core::Fail("光标处没有识别到可以查的词", core::ErrorKind::NoWord); };
    l.windows.inlineShown = c.overlay;
    l.handle(c.event);
    EXPECT_EQ(l.windows.taken(), c.calls);
  }
}

TEST(EventLoop, DraggedPopupPinsAtTheNextMove) {
  Loop l;
  l.handle({platform::EventTrigger, 100, 100, 1});
  auto& win = l.road.popup.window();
  // Lays out the view so the frame has its real size before it is moved.
  win.view().frame(l.road.host.nowMs(), {kPopupWidth, 300}, l.road.host.theme());
  ui::Rect fr = win.frame();
  // Moves the popup 200 right and 100 down, as a drag would. The next move then pins it rather
  // than hiding it.
  win.setFrame({fr.x + 200, fr.y + 100, fr.w, fr.h});
  l.handle({platform::EventMouseMove, 1500, 900, 0});
  EXPECT_TRUE(l.road.s().pinned);
  EXPECT_TRUE(l.road.s().visible);
}

TEST(EventLoop, DoubleAndTripleTapsTranslate) {
  Loop l;
  // Two taps translate the sentence. Three translate the paragraph.
  l.handle({platform::EventTrigger, 100, 100, 2});
  EXPECT_EQ(l.road.s().mode, modeSentence);
  EXPECT_EQ(l.road.s().source, takeCapture().Sentence);
  l.handle({platform::EventTrigger, 100, 100, 3});
  EXPECT_EQ(l.road.s().mode, modeParagraph);
  EXPECT_EQ(l.road.s().source, takeCapture().Paragraph);
  // A single line without a paragraph: the sentence, in paragraph mode.
  l.answer = [] {
    core::Capture c = takeCapture();
    c.Paragraph.clear();
    return platform::OCRCaptureResult{c, nullptr};
  };
  l.handle({platform::EventTrigger, 100, 100, 3});
  EXPECT_EQ(l.road.s().mode, modeParagraph);
  EXPECT_EQ(l.road.s().source, takeCapture().Sentence);
  // Joins the translation tasks, then waits for the translation to finish.
  l.road.join();
  ASSERT_TRUE(l.road.until([&] { return l.road.s().tr == aiDone; }));
}

// A later tap of a multi-tap is taken while the first tap's capture still runs: its capture
// starts at once, the first is told to stop, and the popup shows the later tap's answer.
TEST(EventLoop, ALaterTapIsTakenWhileTheFirstCaptureRuns) {
  struct Case {
    std::string name;
    int first, later;
    PopupMode mode;
  };
  const std::vector<Case> cases = {
      {"a second tap", 1, 2, modeSentence},
      {"a third tap", 2, 3, modeParagraph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop l;
    std::atomic<bool> open{false}, firstStopped{false};
    l.duringCapture = [&](const core::Context& ctx) {
      // Only the first capture blocks. Later captures return at once.
      if (l.capture.asked() != 1) return;
      // The first capture is one that cannot stop early (a call to the program, a
      // screenshot): it runs until the test lets it go, and then finds it was told to stop.
      while (!open) std::this_thread::sleep_for(1ms);
      firstStopped = ctx.Done();
    };
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    // Runs the real loop over the queue, so the later tap arrives while the first capture is still
    // blocked.
    std::thread loop([&, ctx = ctx] { l.loop->run(ctx); });
    l.events->TrySend({platform::EventTrigger, 100, 100, c.first});
    ASSERT_TRUE(l.road.until([&] { return l.capture.asked() == 1; }));
    l.events->TrySend({platform::EventTrigger, 100, 100, c.later});
    bool shown = l.road.until([&] { return l.road.s().visible && l.road.s().mode == c.mode; });
    EXPECT_TRUE(shown) << "captures asked: " << l.capture.asked() << ", mode " << int(l.road.s().mode);
    // Releases the first capture after the later tap's answer is shown. The first capture must
    // then see that it was told to stop.
    open = true;
    EXPECT_TRUE(l.road.until([&] { return firstStopped.load(); }));
    cancel();
    l.events->Close();
    loop.join();
    // The first capture is wide only for a multi-tap. The later one, always a multi-tap, is wide.
    EXPECT_EQ(l.capture.wides, (std::vector<bool>{c.first > 1, true}));
  }
}

// The loop ends only once a capture it replaced has ended too: what the capture uses goes
// away after the loop.
TEST(EventLoop, AReplacedCaptureHasEndedWhenTheLoopEnds) {
  Loop l;
  std::atomic<bool> open{false}, firstEnded{false};
  // The first capture ends 20 ms after it is released, which happens only after quitting has
  // begun.
  l.duringCapture = [&](const core::Context&) {
    if (l.capture.asked() != 1) return;
    while (!open) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    firstEnded = true;
  };
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread loop([&, ctx = ctx] { l.loop->run(ctx); });
  l.events->TrySend({platform::EventTrigger, 100, 100, 1});
  ASSERT_TRUE(l.road.until([&] { return l.capture.asked() == 1; }));
  l.events->TrySend({platform::EventTrigger, 100, 100, 2});
  ASSERT_TRUE(l.road.until([&] { return l.road.s().visible && l.road.s().mode == modeSentence; }));
  // Quitting while the first capture still runs.
  std::thread opener([&] {
    std::this_thread::sleep_for(200ms);
    open = true;
  });
  cancel();
  l.events->Close();
  // loop.join returns only after the replaced capture has set firstEnded.
  loop.join();
  EXPECT_TRUE(firstEnded);
  opener.join();
}

// A report after a sentence and then a word holds nothing of the sentence's translation.
TEST(EventLoop, AWordAfterASentenceKeepsNothingOfIt) {
  // Runs once after a sentence (2 taps) and once after a paragraph (3 taps).
  for (int taps : {2, 3}) {
    SCOPED_TRACE(taps);
    Loop l;
    l.handle({platform::EventTrigger, 100, 100, taps});
    ASSERT_TRUE(l.road.until([&] { return l.road.s().tr == aiDone; }));
    ASSERT_FALSE(l.road.s().source.empty());
    // Both joins let every task finish, so nothing of the earlier translation can arrive
    // afterwards.
    l.road.join();
    l.handle({platform::EventTrigger, 100, 100, 1});
    l.road.join();
    const PopupState& s = l.road.s();
    EXPECT_EQ(s.mode, modeWord);
    EXPECT_EQ(s.tr, aiIdle);
    // The report has no source, result or provider key and no trace of the free engine's "译："
    // answer.
    auto report =
        nlohmann::json::parse(reportJSON(s, l.road.settings, nullptr, std::chrono::system_clock::now()));
    for (const char* key : {"source", "result", "provider"}) EXPECT_FALSE(report.contains(key)) << key;
    EXPECT_EQ(report.dump().find("译："), std::string::npos) << report.dump();
  }
}

TEST(EventLoop, RefinementAppliesOnlyToItsCapture) {
  Loop l;
  std::atomic<bool> open{false};
  const std::string longer = "Please take the second road on the left, then stop.";
  // The refinement is blocked until open is set, then returns a longer sentence.
  l.answer = [&] {
    return platform::OCRCaptureResult{takeCapture(), [&] {
                                        while (!open) std::this_thread::sleep_for(1ms);
                                        core::Capture c = takeCapture();
                                        c.Sentence = longer;
                                        return platform::Refined{c, std::nullopt};
                                      }};
  };
  l.handle({platform::EventTrigger, 100, 100, 1});
  // While it waits, the capture is marked pending and no context translation has started.
  EXPECT_TRUE(l.road.s().ctxPending);
  EXPECT_EQ(l.road.s().ctxTr, aiIdle);  // nothing starts before the refinement ends
  open = true;
  l.road.join();
  EXPECT_FALSE(l.road.s().ctxPending);
  // The refined sentence replaces the capture's sentence, is translated, and is written into the
  // book's last lookup.
  EXPECT_EQ(l.road.s().capture.Sentence, longer);
  ASSERT_TRUE(l.road.until([&] { return l.road.s().ctxTr == aiDone; }));
  EXPECT_EQ(l.road.s().ctxTrText, "译：" + longer);
  EXPECT_EQ(l.road.vocab.All()[0].Lookups.back().Sentence, longer);

  // Another capture came before it finished: nothing changes.
  open = false;
  l.handle({platform::EventTrigger, 100, 100, 1});
  // Makes the refinement stale by moving capID on. Once released, it must leave the capture alone.
  l.road.s().capID += 1;
  open = true;
  l.road.join();
  EXPECT_EQ(l.road.s().capture.Sentence, takeCapture().Sentence);
}

// The sentence is read at once, and the translation of the word's context starts with it; the
// paragraph read after it fills the capture without starting the translation again.
TEST(EventLoop, TheSentenceStartsTheContextBeforeTheParagraphIsRead) {
  Loop l;
  std::atomic<bool> open{false};
  const std::string sentence = "Please take the second road on the left, then stop.";
  const std::string paragraph = "Turn at the bank. " + sentence + " The shop is there.";
  l.answer = [&] {
    // The full refinement, which also fills the paragraph, waits for open. The Sentence hook below
    // answers at once.
    platform::OCRCaptureResult r{takeCapture(), [&] {
                                   while (!open) std::this_thread::sleep_for(1ms);
                                   core::Capture c = takeCapture();
                                   c.Sentence = sentence;
                                   c.Paragraph = paragraph;
                                   return platform::Refined{c, std::nullopt};
                                 }};
    r.Sentence = [&] {
      core::Capture c = takeCapture();
      c.Sentence = sentence;
      return platform::Refined{c, std::nullopt};
    };
    return r;
  };
  l.handle({platform::EventTrigger, 100, 100, 1});
  // The context translation finishes before the paragraph's refinement is released.
  const bool early = l.road.until([&] { return l.road.s().ctxTr == aiDone; });
  const std::string first = l.road.s().ctxTrText;
  open = true;
  l.road.join();
  EXPECT_TRUE(early);
  EXPECT_EQ(first, "译：" + sentence);
  // After the release, the capture holds both the sentence and the paragraph, and the book keeps
  // the sentence.
  EXPECT_EQ(l.road.s().capture.Sentence, sentence);
  EXPECT_EQ(l.road.s().capture.Paragraph, paragraph);
  EXPECT_EQ(l.road.s().ctxTrText, "译：" + sentence);
  EXPECT_EQ(l.road.vocab.All()[0].Lookups.back().Sentence, sentence);
}

// A refined sentence that holds a key reaches the book masked, like the first one.
TEST(EventLoop, AnAmendedSentenceIsMasked) {
  Loop l;
  const std::string secret = "Please take sk-abcdefghijklmnopqrstuvwxyz0123456789 to the second road.";
  // A refinement whose sentence holds a key-like token.
  l.answer = [&] {
    return platform::OCRCaptureResult{takeCapture(), [&] {
                                        core::Capture c = takeCapture();
                                        c.Sentence = secret;
                                        return platform::Refined{c, std::nullopt};
                                      }};
  };
  l.handle({platform::EventTrigger, 100, 100, 1});
  l.road.join();
  // The capture keeps the raw sentence. Only the book's copy is masked.
  EXPECT_EQ(l.road.s().capture.Sentence, secret);
  std::string stored = l.road.vocab.All()[0].Lookups.back().Sentence;
  EXPECT_EQ(stored.find("sk-abc"), std::string::npos) << stored;
  EXPECT_NE(stored.find("[已打码]"), std::string::npos) << stored;
}

}  // namespace
}  // namespace qs::app
