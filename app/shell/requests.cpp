/*
 * Runs the popup's network work: sentence and word translation, context explanation, follow-up
 * questions and context translation. Each runs as a named background task whose results are handed
 * back to the popup tagged with the generation number that beginContent raises. Explanation and
 * translation of one content share a cancel slot filled by requestContext, and follow-ups keep
 * their own. Streamed answers pass through BoundedAnswer, which stops a stream at a byte limit on
 * a character boundary; only whole answers reach the caches. Translator picks the language model
 * or the free engines and keys its cache by engine.
 */
#include "app/shell/requests.h"

#include <chrono>

#include "app/shell/recording.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "core/text/redact.h"

namespace qs::app {

namespace {

using Millis = std::chrono::milliseconds;

int64_t sinceMs(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - t0).count();
}

// A cancelled request shows nothing; a passed deadline is a failure like any other.
bool cancelled(const core::ContextPtr& ctx, const core::Error& e) {
  // The context's own cause wins: if it was cancelled, the request stays silent whatever error the
  // stream reported.
  auto why = ctx->Err();
  if (why && why->Kind() == core::ErrorKind::Canceled) return true;
  return e.Is(core::ErrorKind::Canceled) && !e.Is(core::ErrorKind::DeadlineExceeded);
}

}  // namespace

// Returns the part of the fragment actually kept, so callers pass on exactly what was stored; once
// full, every later fragment returns empty.
std::string_view BoundedAnswer::add(std::string_view fragment) {
  if (full_) return {};
  size_t room = limit_ - text_.size();
  size_t take = fragment.size();
  // Example: limit 10, text 8 bytes, a fragment that is one 3-byte character: room is 2,
  // fragment[2] and then fragment[1] are continuation bytes, so take falls to 0 and the answer
  // ends full at 8 bytes.
  if (take > room) {
    full_ = true;
    take = room;
    // Back to the start of the character the limit falls in.
    while (take > 0 && (static_cast<unsigned char>(fragment[take]) & 0xC0) == 0x80) --take;
  }
  text_.append(fragment.substr(0, take));
  // An exact fill also counts as full, so shown() adds the cut mark and later fragments are
  // dropped.
  if (text_.size() >= limit_) full_ = true;
  return fragment.substr(0, take);
}

std::string BoundedAnswer::shown() const {
  return full_ ? text_ + std::string(kAnswerCut) : text_;
}

// The tag is part of the cache key, so a model's translation never answers for another model or
// for the free engines.
std::string Translator::engineTag() const {
  return useLLM_ ? cfg_.Format + ":" + cfg_.Model : "free";
}

std::string Translator::provider() const {
  return useLLM_ ? cfg_.Model : "";
}

std::vector<std::string> Translator::key(const core::TranslateRequest& r) const {
  return {r.SourceLang, r.TargetLang, engineTag(), r.Text};
}

// A copy with the model turned off, leaving cache, local-only flag and free engine as they were.
Translator Translator::free() const {
  Translator t = *this;
  t.useLLM_ = false;
  return t;
}

std::optional<core::CacheEntry> Translator::cached(const core::TranslateRequest& r) const {
  if (!cache_) return std::nullopt;
  return cache_->Get(key(r));
}

core::Result<core::CacheEntry> Translator::run(const core::ContextPtr& ctx, const core::DeltaFn& onDelta,
                                               const core::TranslateRequest& r) const {
  bool cut = false;
  // The cut flag comes back through a pointer because a cut answer still counts as success.
  auto res = translate(ctx, onDelta, r, &cut);
  // A cut answer is not the whole translation: it is shown, never kept.
  if (res && cache_ && !cut) cache_->Put(res->Text, res->Provider, key(r));
  return res;
}

core::Result<core::CacheEntry> Translator::translate(const core::ContextPtr& ctx,
                                                     const core::DeltaFn& onDelta,
                                                     const core::TranslateRequest& r, bool* cut) const {
  if (!useLLM_) {
    // A cancelled context fails here, before any free engine is called.
    if (auto e = ctx->Err()) return core::Fail(*e);
    // A configuration is at hand only when the model is usable: then the free engines were
    // chosen, which local-only mode keeps off.
    if (local_ && !cfg_.Format.empty()) return core::Fail(std::string(kLocalOnlyFreeText));
    if (local_) return core::Fail(std::string(kLocalOnlyNoModelText));
    // With no free engine given and the model unused, there is nothing to translate with.
    if (!free_) return core::Fail("没有可用的翻译引擎");
    auto res = free_(ctx, r.Text, r.SourceLang, r.TargetLang);
    if (!res) return core::Fail(res.error());
    return core::CacheEntry{res->Text, res->Engine};
  }
  BoundedAnswer text;
  // A child context lets the callback stop this stream once the answer is full without cancelling
  // ctx itself.
  auto [streamCtx, stop] = core::Context::WithCancel(ctx);
  auto st = core::TranslateStream(streamCtx, cfg_, r, [&](std::string_view frag) {
    std::string_view part = text.add(frag);
    if (!part.empty() && onDelta) onDelta(part);
    if (text.full()) stop();
  });
  // Called on a normal end as well, releasing the child context.
  stop();
  if (cut) *cut = text.full();
  // A full answer returns as success with the cut mark, even though the stream's own result may be
  // the error from that stop.
  if (text.full()) {
    core::Log("翻译过长，已停止接收（{} 字节）", text.text().size());
    return core::CacheEntry{text.shown(), cfg_.Model};
  }
  if (!st) return core::Fail(st.error());
  return core::CacheEntry{text.text(), cfg_.Model};
}

// The key holds everything the explanation depends on: the language pair, the word and the
// sentence, paragraph and line around it.
std::vector<std::string> explainKey(const core::Capture& c, const core::Settings& s) {
  return {c.Lang, s.TargetLang, c.Token, c.Sentence, c.Paragraph, c.Line};
}

Requests::Requests(Deps d) : d_(std::move(d)) {}

core::ContextPtr Requests::requestContext() {
  // Cancels the previous content's requests first, so the slot holds only the newest context.
  emptySlot();
  auto [ctx, cancel] = core::Context::WithTimeout(d_.parent, d_.deadline);
  *d_.cancelAI = cancel;
  return ctx;
}

void Requests::emptySlot() {
  if (*d_.cancelAI) (*d_.cancelAI)();
  *d_.cancelAI = nullptr;
}

void Requests::beginContent(PopupMode mode, core::Capture capture) {
  PopupState& s = d_.popup->state();
  // The generation rises before anything else, so results still arriving for the old content carry
  // an older number.
  ++s.gen;
  emptySlot();
  if (*d_.cancelAsk) (*d_.cancelAsk)();
  *d_.cancelAsk = nullptr;
  s.reset(mode, std::move(capture));
}

ExplainPlan Requests::explainPlan(const std::string& reason, bool dictUsed, bool quiet,
                                  const core::Capture& c, const core::Settings& s) {
  // The cache is asked first: a hit is shown even when the model is now off or the token looks
  // secret, and its meaning is filed.
  if (d_.aiCache) {
    if (auto hit = d_.aiCache->Get(explainKey(c, s))) {
      noteMeaning(d_.popup->state(), d_.vocab, hit->Text, c);
      return {aiDone, hit->Text};
    }
  }
  if (core::LooksSecret(c.Token)) return {aiIdle, "疑似密钥或 token，不发送给模型"};
  // quiet drops every hint about a model that is off or unusable; showTranslation passes true, so
  // a translation popup shows no such message.
  if (quiet && (!s.AIEnabled || !reason.empty())) return {aiIdle, ""};
  if (s.AIEnabled) {
    // Without a dictionary answer the explanation is the only help, so the reason is framed as the
    // missing dictionary's.
    if (!reason.empty() && !dictUsed)
      return {aiIdle, "这个语言组合没有离线词典，要靠语境解释：" + reason + "（设置 → 模型）"};
    if (!reason.empty()) return {aiIdle, "语境解释用不了：" + reason + "（设置 → 模型）"};
    return {aiWaiting, ""};
  }
  if (dictUsed) return {aiIdle, "语境解释已关闭"};
  return {aiIdle, "这个语言组合没有离线词典，需要在设置里开启语境解释"};
}

void Requests::startExplain(const core::ContextPtr& ctx, uint64_t gen, const core::LLMConfig& cfg,
                            const core::Capture& c, const core::Settings& s) {
  core::ExplainRequest req{.Word = c.Token,
                           .Line = c.Line,
                           .PrevLine = c.PrevLine,
                           .NextLine = c.NextLine,
                           .App = c.AppName,
                           .Sentence = c.Sentence,
                           .Paragraph = c.Paragraph,
                           .SourceLang = c.Lang,
                           .TargetLang = s.TargetLang};
  // Copied out of d_ so the task body reads only captured values.
  PopupWindow* popup = d_.popup;
  core::Cache* cache = d_.aiCache;
  core::Vocab* vocab = d_.vocab;
  auto stream = popup->openStream(gen, [](PopupState& p, const std::string& more) {
    p.ai = aiStreaming;
    p.aiText += more;
  });
  // The cache key is computed now from the capture and settings of this request.
  d_.services->startTask("explain", [=, key = explainKey(c, s)] {
    BoundedAnswer text;
    auto [streamCtx, stop] = core::Context::WithCancel(ctx);
    auto st = core::ExplainStream(streamCtx, cfg, req, [&](std::string_view frag) {
      stream->add(text.add(frag));
      if (text.full()) stop();
    });
    stop();
    stream->close();
    if (text.full()) {
      core::Log("语境解释过长，已停止接收（{} 字节）", text.text().size());
    } else {
      // A cancelled stream ends silently; a cut stream is logged and still shown.
      if (!st && cancelled(ctx, st.error())) return;
      // Only a whole answer is kept: a failed or cut stream never reaches the cache.
      if (st && cache) cache->Put(text.text(), "", key);
    }
    // Failure is shown only when the stream neither succeeded nor filled; a full answer shows as
    // done with the cut mark.
    popup->update(gen, [st, full = text.full(), shown = text.shown(), vocab](PopupState& p) {
      if (!st && !full) {
        p.ai = aiFailed;
        p.aiText = st.error().Message();
        return;
      }
      p.ai = aiDone;
      p.aiText = shown;
      noteMeaning(p, vocab, p.aiText, p.capture);
    });
  });
}

void Requests::askFollowUp(const std::string& label, const std::string& question) {
  // Nothing happens when the model is unusable.
  LLMUse use = d_.services->llm();
  if (!use.reason.empty()) return;
  PopupState& s = d_.popup->state();
  // Only one question at a time: a follow-up still waiting or streaming blocks a new one.
  for (const auto& q : s.followUps)
    if (running(q.state)) return;
  core::Settings st = d_.services->settings();
  core::FollowUpRequest req{.Word = s.capture.Token,
                            .Sentence = contextSentence(s.capture),
                            .Paragraph = s.capture.Paragraph,
                            .Explanation = s.aiText,
                            .Question = question,
                            .SourceLang = s.capture.Lang,
                            .TargetLang = st.TargetLang};
  // Only answered questions go into History, so failed ones are not sent to the model again.
  for (const auto& q : s.followUps)
    if (q.state == aiDone) req.History.push_back({q.question, q.answer});
  s.pinned = true;
  s.followUps.push_back({label, question, "", aiWaiting});
  // The answer is found again by index; at() checks the bound because the list may have been reset
  // by later content.
  size_t index = s.followUps.size() - 1;
  uint64_t gen = s.gen;
  // A follow-up has its own slot, so asking cancels only the previous question, not the
  // explanation or translation.
  if (*d_.cancelAsk) (*d_.cancelAsk)();
  auto [ctx, cancel] = core::Context::WithTimeout(d_.parent, d_.deadline);
  *d_.cancelAsk = cancel;
  d_.popup->changed();
  PopupWindow* popup = d_.popup;
  auto at = [index](PopupState& p) -> FollowUp* {
    return index < p.followUps.size() ? &p.followUps[index] : nullptr;
  };
  auto stream = popup->openStream(gen, [at](PopupState& p, const std::string& more) {
    if (FollowUp* q = at(p)) {
      q->state = aiStreaming;
      q->answer += more;
    }
  });
  d_.services->startTask("follow-up", [=, ctx = ctx, cfg = use.cfg] {
    BoundedAnswer text;
    auto [streamCtx, stop] = core::Context::WithCancel(ctx);
    auto st = core::FollowUpStream(streamCtx, cfg, req, [&](std::string_view frag) {
      stream->add(text.add(frag));
      if (text.full()) stop();
    });
    stop();
    stream->close();
    if (text.full())
      core::Log("追问的回答过长，已停止接收（{} 字节）", text.text().size());
    else if (!st && cancelled(ctx, st.error()))
      return;
    popup->update(gen, [at, st, full = text.full(), shown = text.shown()](PopupState& p) {
      FollowUp* q = at(p);
      if (!q) return;
      // As with explanations, a full answer counts as done and shows the cut mark.
      if (st || full) {
        q->state = aiDone;
        q->answer = shown;
      } else {
        q->state = aiFailed;
        q->answer = st.error().Message();
      }
    });
  });
}

void Requests::startContextTranslate(const core::ContextPtr& ctx, uint64_t gen, const std::string& sentence,
                                     const core::Settings& s) {
  // Always the free engines; a cache hit is filled in at once and no task is started.
  Translator t = translator().free();
  auto [src, dst] = core::TranslateLangs(sentence, s.TargetLang);
  core::TranslateRequest req{.Text = sentence, .SourceLang = src, .TargetLang = dst};
  PopupState& p = d_.popup->state();
  if (auto hit = t.cached(req)) {
    p.ctxTr = aiDone;
    p.ctxTrText = hit->Text;
    p.ctxTrProvider = hit->Provider;
    return;
  }
  p.ctxTr = aiWaiting;
  p.ctxTrText.clear();
  p.ctxTrProvider.clear();
  PopupWindow* popup = d_.popup;
  d_.services->startTask("context-translate", [=] {
    auto res = t.run(ctx, {}, req);
    if (!res && cancelled(ctx, res.error())) return;
    popup->update(gen, [res](PopupState& q) {
      if (!res) {
        q.ctxTr = aiFailed;
        q.ctxTrText = res.error().Message();
        return;
      }
      q.ctxTr = aiDone;
      q.ctxTrText = res->Text;
      q.ctxTrProvider = res->Provider;
    });
  });
}

void Requests::showTranslation(PopupMode mode, const std::string& text, int64_t elapsed, double x, double y,
                               const core::Capture& c) {
  PopupState& s = d_.popup->state();
  // Nothing of an earlier content shows on: a sentence's meaning is never filed under an
  // earlier word.
  beginContent(mode, c);
  s.source = text;
  s.elapsed = elapsed;
  *d_.anchorX = x;
  *d_.anchorY = y;
  core::Settings st = d_.services->settings();
  LLMUse use = d_.services->llm();
  Translator t = translator();
  auto [src, tgt] = core::TranslateLangs(text, st.TargetLang);
  s.trSrc = src;
  s.trTgt = tgt;
  // The paragraph is sent as context only for a sentence; other modes send none.
  core::TranslateRequest req{
      .Text = text, .Context = mode == modeSentence ? c.Paragraph : "", .SourceLang = src, .TargetLang = tgt};
  if (auto hit = t.cached(req)) {
    s.tr = aiDone;
    s.trText = hit->Text;
    s.trProvider = hit->Provider;
  } else {
    s.tr = aiWaiting;
    s.trText.clear();
    // While waiting, the provider shows the model that will answer, or empty for the free engines.
    s.trProvider = t.provider();
  }
  // Without a dictionary manager the popup gets an empty dictionary result.
  s.dict = d_.dicts ? d_.dicts->lookup(c.Lang, st.TargetLang, c.Token) : core::DictResult{};
  // The explanation is planned only for a non-blank token, quietly, so no hints about the model
  // appear.
  if (!core::TrimSpace(c.Token).empty()) {
    ExplainPlan plan = explainPlan(use.reason, false, true, c, st);
    s.ai = plan.state;
    s.aiText = plan.text;
  }
  d_.popup->show(x, y, c.WordRect);
  d_.popup->changed();
  uint64_t gen = s.gen;
  // The context is made after the state is set and is shared by both tasks, so the next content
  // cancels both at once.
  auto ctx = requestContext();
  if (s.ai == aiWaiting) startExplain(ctx, gen, use.cfg, c, st);
  if (s.tr == aiWaiting) startTranslation(ctx, gen, t, req);
}

void Requests::startTranslation(const core::ContextPtr& ctx, uint64_t gen, const Translator& t,
                                const core::TranslateRequest& r) {
  auto stream = d_.popup->openStream(gen, [](PopupState& p, const std::string& more) {
    p.tr = aiStreaming;
    p.trText += more;
  });
  d_.services->startTask("translate", [=, this] {
    auto t0 = std::chrono::steady_clock::now();
    // Fragments go to the popup as Translator passes them; with the model in use they are already
    // bounded by its BoundedAnswer.
    auto res = t.run(
        ctx, [&](std::string_view frag) { stream->add(frag); }, r);
    stream->close();
    if (!res && cancelled(ctx, res.error())) return;
    if (!res)
      core::Log("翻译失败（{}ms）：{}", sinceMs(t0), res.error().Message());
    else
      core::Log("翻译完成：{}，{} 个字符（{}ms）", res->Provider, core::RuneCount(res->Text), sinceMs(t0));
    translationEnd(gen, res);
  });
}

// Appends a fragment to the popup's translation under the given generation and marks it streaming.
void Requests::translationDelta(uint64_t gen, std::string_view fragment) {
  d_.popup->update(gen, [frag = std::string(fragment)](PopupState& p) {
    p.tr = aiStreaming;
    p.trText += frag;
  });
}

void Requests::translationEnd(uint64_t gen, const core::Result<core::CacheEntry>& result) {
  d_.popup->update(gen, [result](PopupState& p) {
    if (!result) {
      p.tr = aiFailed;
      p.trText = result.error().Message();
      return;
    }
    p.tr = aiDone;
    p.trText = result->Text;
    p.trProvider = result->Provider;
  });
}

Translator Requests::translator() {
  core::Settings st = d_.services->settings();
  LLMUse use = d_.services->llm();
  // The model translates only when usable and the engine setting is auto; any other engine value
  // picks the free engines.
  bool useLLM = use.reason.empty() && st.TranslateEngine == "auto";
  return Translator(use.cfg, useLLM, st.LocalOnly, d_.trCache, d_.freeTranslate);
}

}  // namespace qs::app
