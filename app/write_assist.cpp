/*
 * Runs the write hotkey's flow. On the loop's task it copies the foreground program's selection.
 * On the UI thread it then opens the popup in write mode and starts a polish or translate task,
 * whose fragments and result reach the popup through updates tagged with the popup's generation.
 * The replace button hides the popup and pastes the finished text back from a task.
 * makeWriteAssist fills Deps with the platform's functions and gives the popup callbacks that own
 * the assistant through a shared pointer.
 */
#include "app/write_assist.h"

#include <thread>

#include "app/shell/event_loop.h"
#include "app/shell/quillsnap.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/frontmost_app.h"
#include "platform/input/key_names.h"
#include "platform/input/x11_key_injector.h"

namespace qs::app {

namespace {

constexpr auto kPasteDelay = std::chrono::milliseconds(50);

// A request the user replaced shows nothing; a passed deadline is a failure like any other.
bool superseded(const core::ContextPtr& ctx, const core::Error& e) {
  // A context cancelled by a newer request means the result is stale and nothing is shown.
  auto why = ctx->Err();
  if (why && why->Kind() == core::ErrorKind::Canceled) return true;
  // An error that carries both Canceled and DeadlineExceeded is not treated as superseded, so it
  // is shown as a failure.
  return e.Is(core::ErrorKind::Canceled) && !e.Is(core::ErrorKind::DeadlineExceeded);
}

// The end of a request in the write view.
void finish(PopupState& p, const core::Result<core::CacheEntry>& res) {
  if (!res) {
    p.tr = aiFailed;
    p.trText = res.error().Message();
    return;
  }
  p.tr = aiDone;
  // Surrounding spaces are trimmed, so streamed pieces "  polished " and "text\n" give "polished
  // text".
  p.trText = std::string(core::TrimSpace(res->Text));
  p.trProvider = res->Provider;
}

// Fragments of a request as they come, for the content of this generation only.
core::DeltaFn streamTo(Popup* popup, uint64_t gen) {
  return [popup, gen](std::string_view frag) {
    // The fragment is copied into the update, which may run after the caller's buffer has gone.
    popup->update(gen, [frag = std::string(frag)](PopupState& p) {
      p.tr = aiStreaming;
      p.trText += frag;
    });
  };
}

}  // namespace

WriteAssist::WriteAssist(Deps d) : d_(std::move(d)) {}

void WriteAssist::onUi(std::function<void()> fn) {
  (void)d_.host->runAndWait(std::move(fn));
}

std::string WriteAssist::copySelection(bool terminal) {
  // Without a clipboard the result is empty, and startWrite treats that as no selection.
  if (!d_.board) return {};
  return ui::copySelection(
      *d_.board, [&] { return d_.keys(false, terminal); }, d_.sleep, d_.copyTiming);
}

platform::AppNames WriteAssist::frontmost() {
  return d_.frontmost ? d_.frontmost() : platform::AppNames{};
}

void WriteAssist::startWrite(double x, double y) {
  d_.prepare();
  platform::AppNames app = frontmost();
  bool terminal = platform::IsTerminalApp(app.Lower);
  std::string text = copySelection(terminal);
  // A selection of only whitespace counts as none, and the message ends with the write hotkey's
  // label.
  if (core::TrimSpace(text).empty()) {
    std::string msg = kNoSelectionText + platform::HotkeyLabel(d_.services->settings().WriteHotkey);
    core::Log("[写作] {}", msg);
    onUi([&] { d_.showMessage(msg, x, y); });
    return;
  }
  core::Log("[写作] {}，{} 个字符", kClipboardMethod, core::RuneCount(text));
  core::Capture c;
  c.Method = kClipboardMethod;
  c.AppName = app.Name;
  // terminal_ is set on the UI thread, which is the only thread that reads it.
  onUi([&] {
    d_.popup->newCapture();
    d_.popup->state().ctxPending = false;
    terminal_ = terminal;
    showWrite(text, kindAuto, x, y, c);
  });
}

void WriteAssist::showWrite(const std::string& text, int kind, double x, double y, const core::Capture& c) {
  PopupState& s = d_.popup->state();
  // Nothing of an earlier word runs or shows on, nor goes into a report from here.
  d_.requests->beginContent(modeWrite, c);
  core::Settings st = d_.services->settings();
  LLMUse use = d_.services->llm();
  bool usable = use.reason.empty();
  auto [src, dst] = core::TranslateLangs(text, st.TargetLang);
  // Text in another language than the user's target is theirs to polish; text in the target
  // language goes out of it.
  if (kind == kindAuto) kind = dst == st.TargetLang && usable ? kindPolish : kindTranslate;
  s.source = text;
  s.writeKind = kind;
  s.tr = aiWaiting;
  s.trSrc = src;
  // Polishing keeps the text's own language.
  s.trTgt = kind == kindPolish ? src : dst;
  *d_.anchorX = x;
  *d_.anchorY = y;
  d_.popup->show(x, y, core::Rect{});
  d_.popup->changed();
  // Both tasks are tagged with this generation, so their updates drop out once a newer request
  // bumps it.
  uint64_t gen = s.gen;
  auto ctx = d_.requests->requestContext();
  if (kind == kindPolish) {
    // A polish chosen explicitly without a model fails at once, and no request is made.
    if (!usable) {
      s.tr = aiFailed;
      s.trText = kPolishNeedsModelText;
      return;
    }
    s.trProvider = use.cfg.Model;
    startPolish(ctx, gen, use.cfg, text, src);
    return;
  }
  // Write-assistant translations are neither looked up in nor stored into the cache.
  Translator t = d_.requests->translator();
  s.trProvider = t.provider();
  startTranslate(ctx, gen, t, core::TranslateRequest{.Text = text, .SourceLang = src, .TargetLang = dst});
}

void WriteAssist::startPolish(const core::ContextPtr& ctx, uint64_t gen, const core::LLMConfig& cfg,
                              const std::string& text, const std::string& lang) {
  Popup* popup = d_.popup;
  PolishFn polish = d_.polish;
  // Everything is captured by value because the task outlives this call.
  d_.services->startTask("polish", [=] {
    std::string out;
    core::DeltaFn show = streamTo(popup, gen);
    // out gathers the whole answer while each fragment is also streamed to the popup.
    auto st = polish(ctx, cfg, text, lang, [&](std::string_view frag) {
      out += frag;
      show(frag);
    });
    // A superseded failure is dropped; any other failure goes to finish as aiFailed.
    if (!st && superseded(ctx, st.error())) return;
    core::Result<core::CacheEntry> res =
        st ? core::Result<core::CacheEntry>(core::CacheEntry{out, cfg.Model}) : core::Fail(st.error());
    popup->update(gen, [res](PopupState& p) { finish(p, res); });
  });
}

void WriteAssist::startTranslate(const core::ContextPtr& ctx, uint64_t gen, const Translator& t,
                                 const core::TranslateRequest& r) {
  Popup* popup = d_.popup;
  d_.services->startTask("write-translate", [=] {
    auto res = t.translate(ctx, streamTo(popup, gen), r);
    if (!res && superseded(ctx, res.error())) return;
    popup->update(gen, [res](PopupState& p) { finish(p, res); });
  });
}

void WriteAssist::switchWriteKind(int kind) {
  const PopupState& s = d_.popup->state();
  // The source and capture are copied first, because showWrite rewrites the state they come from.
  std::string text = s.source;
  core::Capture c = s.capture;
  showWrite(text, kind, *d_.anchorX, *d_.anchorY, c);
}

void WriteAssist::replaceWrite() {
  const PopupState& s = d_.popup->state();
  // Only a finished write result with text can be pasted.
  if (s.mode != modeWrite || s.tr != aiDone || s.trText.empty() || !d_.board) return;
  std::string text = s.trText;
  // terminal_ is read here on the UI thread and handed to the task by value.
  bool terminal = terminal_;
  d_.popup->hide();
  d_.services->startTask("write-paste", [text, terminal, board = d_.board, keys = d_.keys, sleep = d_.sleep,
                                         timing = d_.pasteTiming] {
    // The task waits kPasteDelay after the popup is hidden before it pastes.
    sleep(kPasteDelay);
    // Each of the three outcomes is logged; only Restored means the paste went through and the
    // clipboard came back.
    switch (ui::pasteText(
        *board, text, [&] { return keys(true, terminal); }, sleep, timing)) {
      case ui::PasteOutcome::Restored:
        core::Log("[写作] 已替换（粘贴）");
        break;
      case ui::PasteOutcome::Kept:
        core::Log("[写作] 已发送粘贴，目标程序没有取走文字：替换的文字留在剪贴板上");
        break;
      case ui::PasteOutcome::NotSent:
        core::Log("[写作] 没有替换：剪贴板或按键不可用");
        break;
    }
  });
}

std::shared_ptr<WriteAssist> makeWriteAssist(Quillsnap& app, Popup& popup, Requests& requests,
                                             RoadServices& services, EventLoop& loop) {
  auto w = std::make_shared<WriteAssist>(WriteAssist::Deps{
      .host = &app.host(),
      .popup = &popup,
      .requests = &requests,
      .services = &services,
      .prepare = [&loop] { loop.prepareCapture(); },
      .showMessage = [&loop](const std::string& text, double x, double y) { loop.showMessage(text, x, y); },
      // The window owners the platform opened at start: a connection opened here, on the
      // loop's task, could hang under the toolkit's server grab.
      .frontmost = [owners = app.system->Owners()] { return platform::FrontmostApp(*owners); },
      .board = &app.host().systemClipboard(),
      .keys =
          [](bool paste, bool terminal) {
            // The terminal flag is passed to the platform's copy and paste for Shift, per the keys
            // field's comment.
            return paste ? platform::SendPaste(terminal) : platform::SendCopy(terminal);
          },
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .polish = core::PolishStream,
      .anchorX = &app.anchorX,
      .anchorY = &app.anchorY,
  });
  PopupState& s = popup.state();
  // Both callbacks hold w, which keeps the assistant alive as long as the popup state keeps them.
  s.onWriteKind = [w](int kind) { w->switchWriteKind(kind); };
  s.onReplace = [w] { w->replaceWrite(); };
  return w;
}

}  // namespace qs::app
