#include "app/shell/event_loop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "app/shell/recording.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/text/redact.h"
#include "platform/capture/capture_decision.h"
#include "platform/system.h"

namespace qs::app {

namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceMs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

constexpr double kAwayDistance = 140;
constexpr double kCardSlack = 24;
constexpr auto kHiddenWait = std::chrono::milliseconds(40);

// Events that arrived while a capture ran and that the loop has taken off the queue to look
// at; they are handled next, in order. Touched by the loop's task only.
thread_local std::deque<platform::InputEvent> tPending;

}  // namespace

std::string captureErrorText(std::string_view what, const core::Error& e) {
  return "没有取到" + std::string(what) + "：" + e.Message();
}

EventLoop::EventLoop(Deps d) : d_(std::move(d)) {}

EventLoop::~EventLoop() = default;

namespace {

// The capture, and with whole its refinement too (a paragraph read on from the sentence).
core::Result<platform::OCRCaptureResult> captureNow(platform::PointerCapture& capture,
                                                    const core::ContextPtr& ctx, bool ocr, bool wide,
                                                    bool whole, double x, double y) {
  auto r = capture.Capture(ctx, ocr, wide, x, y);
  if (!whole || !r || !r->Refinement) return r;
  // Nothing is shown before the paragraph is read.
  platform::ScreenClear clear;
  platform::Refined more = r->Refinement();
  r->Refinement = nullptr;
  if (!more.Err) r->C = std::move(more.C);
  return r;
}

// The refinement started at once, on a task of its own, while the popup is filled and shown; the
// one handed on waits for its answer (called at most once).
platform::Refine startedNow(RoadServices& services, platform::Refine refine) {
  struct Early {
    std::mutex mu;
    std::condition_variable done;
    std::optional<platform::Refined> answer;
  };
  auto early = std::make_shared<Early>();
  services.startTask("refine-context", [early, refine = std::move(refine)] {
    platform::Refined r = refine();
    {
      std::lock_guard lock(early->mu);
      early->answer = std::move(r);
    }
    early->done.notify_all();
  });
  return [early] {
    std::unique_lock lock(early->mu);
    early->done.wait(lock, [&] { return early->answer.has_value(); });
    return std::move(*early->answer);
  };
}

}  // namespace

std::optional<core::Result<platform::OCRCaptureResult>> EventLoop::captureAside(bool ocr, bool wide,
                                                                                bool whole, double x,
                                                                                double y) {
  if (!d_.events) return captureNow(*d_.capture, core::Context::Background(), ocr, wide, whole, x, y);
  struct Running {
    std::mutex mu;
    std::optional<core::Result<platform::OCRCaptureResult>> res;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  auto run = std::make_shared<Running>();
  // A recognition stops between two lines once the loop has moved on.
  auto [ctx, stop] = core::Context::WithCancel(core::Context::Background());
  replaced_.Run([capture = d_.capture, q = d_.events, run, ctx = ctx, ocr, wide, whole, x, y] {
    auto r = captureNow(*capture, ctx, ocr, wide, whole, x, y);
    {
      std::lock_guard lock(run->mu);
      run->res = std::move(r);
    }
    *run->done = true;
    run->done->notify_all();
    q->Wake();
  });
  // Events that come meanwhile are kept for later; any but a pointer move replaces the capture.
  while (!run->done->load()) {
    if (superseded()) {
      stop();
      return std::nullopt;
    }
    auto e = d_.events->Receive([&] { return run->done->load(); });
    if (e)
      tPending.push_back(*e);
    else if (d_.events->Closed())
      break;
  }
  // A closed queue leaves the capture to end on its own.
  run->done->wait(false);
  std::lock_guard lock(run->mu);
  return std::move(*run->res);
}

void EventLoop::run(const core::ContextPtr& ctx) {
  // Asleep on the queue until an event comes, the queue closes or the context ends.
  const int wake = ctx->OnCancel([q = d_.events] { q->Wake(); });
  while (!ctx->Done()) {
    std::optional<platform::InputEvent> e;
    if (!tPending.empty()) {
      e = tPending.front();
      tPending.pop_front();
    } else {
      e = d_.events->Receive([&] { return ctx->Done(); });
      if (!e && d_.events->Closed()) break;
    }
    if (e) handle(*e);
  }
  ctx->RemoveListener(wake);
  tPending.clear();
  // A capture replaced just before uses the worker and the dictionaries, which go after the
  // loop: it ends here, told to stop already.
  replaced_.JoinAll();
}

void EventLoop::onUi(std::function<void()> fn) {
  (void)d_.host->runAndWait(std::move(fn));
}

bool EventLoop::superseded() const {
  // A pointer move does not replace a lookup: the hooks report moves while the popup is up,
  // and moves queued before it was hidden would drop the capture.
  if (d_.events)
    while (auto e = d_.events->TryReceive()) tPending.push_back(*e);
  for (const auto& e : tPending)
    if (e.Kind != platform::EventMouseMove) return true;
  return false;
}

void EventLoop::handle(const platform::InputEvent& e) {
  switch (e.Kind) {
    case platform::EventTrigger:
      core::Log("触发取词 ({:.0f}, {:.0f}) 第 {} 下", e.X, e.Y, e.Count);
      if (e.Count <= 1)
        trigger(e.X, e.Y);
      else if (e.Count <= 3)
        translate(e.Count, e.X, e.Y);
      break;
    case platform::EventMouseMove:
      onUi([&] { moveRule(e.X, e.Y); });
      break;
    case platform::EventMouseDown:
      onUi([&] { pressRule(e.X, e.Y); });
      break;
    case platform::EventDismiss:
      onUi([&] { dismiss(); });
      break;
    case platform::EventRegion:
      core::Log("框选翻译 ({:.0f}, {:.0f})", e.X, e.Y);
      if (d_.region) d_.region->startRegion(e.X, e.Y);
      break;
    case platform::EventWrite:
      if (d_.write) d_.write->startWrite(e.X, e.Y);
      break;
  }
}

void EventLoop::prepareCapture() {
  bool visible = false;
  onUi([&] {
    visible = d_.popup->state().visible || (d_.region && d_.region->inlineVisible());
    d_.popup->hide();
    if (d_.region) d_.region->closeInline();
    d_.requests->emptySlot();
  });
  if (visible) std::this_thread::sleep_for(kHiddenWait);
}

void EventLoop::trigger(double x, double y) {
  auto t0 = Clock::now();
  prepareCapture();
  core::Settings st = d_.services->settings();
  // A later tap arriving meanwhile is handled at once: this capture's answer is dropped.
  auto got = captureAside(st.OCREnabled, false, false, x, y);
  if (!got) return;
  auto& res = *got;
  if (d_.diagnostics) d_.diagnostics->noteCapture(res);
  if (superseded()) return;
  if (!res) {
    core::Log("没有取到词：{}", res.error().Message());
    onUi([&] { showMessage(captureErrorText("词", res.error()), x, y); });
    return;
  }
  // The sentence the explanation waits for is read at once, beside the lookup and the popup's
  // showing; the rest of the context after it.
  if (res->Refinement && res->Sentence) {
    res->Refinement = [sentence = startedNow(*d_.services, std::move(res->Sentence)),
                       rest = std::move(res->Refinement)] {
      platform::Refined r = sentence();
      if (!r.Err) r.More = rest;
      return r;
    };
  }
  const core::Capture& c = res->C;
  core::DictResult r = d_.dicts ? d_.dicts->lookup(c.Lang, st.TargetLang, c.Token) : core::DictResult{};
  int64_t elapsed = sinceMs(t0);
  core::Log("[{}] {} 个字符，{}（{}ms）", methodLabel(c.Method), core::RuneCount(c.Token), c.Lang, elapsed);
  onUi([&] {
    d_.popup->newCapture();
    d_.popup->state().ctxPending = false;
    showResult(r, elapsed, x, y, c, res->Refinement);
    if (d_.welcome) d_.welcome->noteTry(c.Token);
  });
}

void EventLoop::translate(int count, double x, double y) {
  auto t0 = Clock::now();
  prepareCapture();
  core::Settings st = d_.services->settings();
  // A sentence is read first; a paragraph reads on from it before it is shown.
  auto got = captureAside(st.OCREnabled, true, count == 3, x, y);
  if (!got) return;
  auto& res = *got;
  if (d_.diagnostics) d_.diagnostics->noteCapture(res);
  if (superseded()) return;
  std::string label = count == 3 ? "段落" : "句子";
  std::string text;
  if (res) {
    text = count == 3 ? res->C.Paragraph : "";
    if (text.empty()) text = contextSentence(res->C);
  }
  if (!res || text.empty()) {
    core::Error err = res ? core::Error("光标处没有文字") : res.error();
    core::Log("没有取到{}：{}", label, err.Message());
    onUi([&] { showMessage(captureErrorText(label, err), x, y); });
    return;
  }
  core::Log("[{}] {} {} 个字符（{}ms）", methodLabel(res->C.Method), label, core::RuneCount(text),
            sinceMs(t0));
  int64_t elapsed = sinceMs(t0);
  int capID = 0;
  onUi([&] {
    d_.popup->newCapture();
    d_.popup->state().ctxPending = false;
    d_.requests->showTranslation(count == 3 ? modeParagraph : modeSentence, text, elapsed, x, y, res->C);
    capID = d_.popup->state().capID;
  });
  // The paragraph around the sentence is read afterwards, for a switch to it.
  if (res->Refinement) readParagraph(capID, std::move(res->Refinement));
}

void EventLoop::readParagraph(int capID, platform::Refine refine) {
  d_.services->startTask("refine-context", [this, capID, refine = std::move(refine)] {
    platform::Refined refined = refine();
    if (refined.Err) return;
    onUi([&] { adoptContext(capID, std::move(refined.C)); });
  });
}

bool EventLoop::adoptContext(int capID, core::Capture c) {
  PopupState& s = d_.popup->state();
  if (capID != s.capID || !s.visible) return false;
  c.WordRect = s.capture.WordRect;
  s.capture = std::move(c);
  return true;
}

void EventLoop::showResult(const core::DictResult& r, int64_t elapsed, double x, double y,
                           const core::Capture& c, platform::Refine refine) {
  PopupState& s = d_.popup->state();
  d_.requests->beginContent(modeWord, c);
  s.dict = r;
  s.elapsed = elapsed;
  setAnchor(x, y);
  core::Settings st = d_.services->settings();
  s.trTgt = st.TargetLang;
  s.dictUsed = d_.dicts && d_.dicts->available(c.Lang, st.TargetLang);
  if (!s.dictUsed && d_.dicts) {
    if (auto d = d_.dicts->recommended(c.Lang, st.TargetLang))
      s.dictHint = "可以在 设置 → 词典 下载「" + d->Info.Name + "」，查词时显示离线释义";
  }
  s.ctxTrOn = st.ContextTranslate;
  recordLookup(s, d_.vocab, c, r, st);
  d_.popup->show(x, y, c.WordRect);
  if (refine) {
    s.ctxPending = true;
    refineContext(s.capID, std::move(refine));
  }
  startWordContext();
}

void EventLoop::startWordContext() {
  PopupState& s = d_.popup->state();
  core::Capture c = s.capture;
  core::Settings st = d_.services->settings();
  LLMUse use = d_.services->llm();
  ExplainPlan plan = d_.requests->explainPlan(use.reason, s.dictUsed, false, c, st);
  s.ai = plan.state;
  s.aiText = plan.text;
  s.canAsk = use.reason.empty() && core::Redact(c.Token) == c.Token;
  s.ctxTr = aiIdle;
  s.ctxTrText.clear();
  s.ctxTrProvider.clear();
  if (s.ctxPending) {
    d_.popup->changed();
    return;
  }
  std::string sentence = contextSentence(c);
  auto ctx = d_.requests->requestContext();
  if (s.ai == aiWaiting) {
    d_.requests->startExplain(ctx, s.gen, use.cfg, c, st);
  } else if (!use.reason.empty() && st.ContextTranslate && !sentence.empty() && sentence != c.Token &&
             core::Redact(sentence) == sentence) {
    d_.requests->startContextTranslate(ctx, s.gen, sentence, st);
  }
  d_.popup->changed();
}

void EventLoop::refineContext(int capID, platform::Refine refine) {
  d_.services->startTask("refine-context", [this, capID, refine = std::move(refine)] {
    bool current = false;
    onUi([&] { current = capID == d_.popup->state().capID; });
    if (!current) return;
    auto t0 = Clock::now();
    platform::Refined refined = refine();
    int64_t ms = sinceMs(t0);
    // The rest of the context (the paragraph) is read after the sentence is put to use.
    platform::Refine rest = std::move(refined.More);
    bool shown = false;
    onUi([&] {
      PopupState& s = d_.popup->state();
      if (capID != s.capID || !s.visible) return;
      shown = true;
      s.ctxPending = false;
      if (!refined.Err) {
        core::Log("补全上下文：句子 {} 字、段落 {} 字（{}ms）", core::RuneCount(refined.C.Sentence),
                  core::RuneCount(refined.C.Paragraph), ms);
        refined.C.WordRect = s.capture.WordRect;
        amendSentence(s, d_.vocab, refined.C);
        s.capture = refined.C;
      }
      if (s.mode == modeWord) {
        startWordContext();
        return;
      }
      // A paragraph still being read is translated once it is whole.
      if (!(rest && s.mode == modeParagraph)) retranslate();
    });
    if (!rest || !shown) return;
    platform::Refined more = rest();
    if (more.Err) return;
    onUi([&] {
      PopupState& s = d_.popup->state();
      const std::string sentence = s.capture.Sentence;
      if (!adoptContext(capID, std::move(more.C))) return;
      if (s.capture.Sentence != sentence) amendSentence(s, d_.vocab, s.capture);
      // A running explanation keeps the sentence it was asked with.
      if (s.mode != modeWord) retranslate();
    });
  });
}

void EventLoop::retranslate() {
  PopupState& s = d_.popup->state();
  std::string text = s.mode == modeParagraph ? s.capture.Paragraph : "";
  if (text.empty()) text = contextSentence(s.capture);
  if (text == s.source) return;
  d_.requests->showTranslation(s.mode, text, s.elapsed, *d_.anchorX, *d_.anchorY, s.capture);
}

void EventLoop::switchMode(PopupMode m) {
  PopupState& s = d_.popup->state();
  core::Capture c = s.capture;
  if (m == modeSentence || m == modeParagraph) {
    std::string text = m == modeParagraph ? c.Paragraph : "";
    if (text.empty()) text = contextSentence(c);
    d_.requests->showTranslation(m, text, s.elapsed, *d_.anchorX, *d_.anchorY, c);
    return;
  }
  core::Settings st = d_.services->settings();
  core::DictResult r = d_.dicts ? d_.dicts->lookup(c.Lang, st.TargetLang, c.Token) : core::DictResult{};
  showResult(r, s.elapsed, *d_.anchorX, *d_.anchorY, c, nullptr);
}

void EventLoop::showMessage(const std::string& text, double x, double y) {
  PopupState& s = d_.popup->state();
  d_.requests->beginContent(modeWord, {});
  d_.popup->newCapture();
  s.ctxPending = false;
  s.message = text;
  setAnchor(x, y);
  d_.popup->show(x, y, core::Rect{});
  d_.popup->changed();
}

void EventLoop::moveRule(double x, double y) {
  PopupState& s = d_.popup->state();
  if (!s.pinned && d_.popup->moved()) {
    s.pinned = true;
    d_.popup->changed();
  }
  if (s.visible && !s.pinned && std::hypot(x - *d_.anchorX, y - *d_.anchorY) > kAwayDistance &&
      !d_.popup->cardContains(x, y, kCardSlack))
    d_.popup->hide();
}

void EventLoop::pressRule(double x, double y) {
  PopupState& s = d_.popup->state();
  if (!s.pinned && !d_.popup->cardContains(x, y, 0)) d_.popup->hide();
  if (!d_.region) return;
  if (d_.region->inlineVisible() && d_.region->inlineContains(x, y)) return;
  d_.region->closeInline();
}

void EventLoop::dismiss() {
  if (d_.region) {
    d_.region->cancelRegion();
    d_.region->closeInline();
  }
  d_.popup->hide();
}

}  // namespace qs::app
