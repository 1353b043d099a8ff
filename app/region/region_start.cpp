// The application's side of region translation: starting the selector on a frozen display,
// recognising the dragged rectangle, the overlay's translation, the live window's watch, and
// the entries that start-up, the tray and the event loop reach.
#include <chrono>

#include "app/popup/popup.h"
#include "app/region/region.h"
#include "app/shell/event_loop.h"
#include "app/shell/german_reading.h"
#include "app/shell/quillsnap.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "platform/capture/ocr_capture.h"
#include "platform/system.h"

namespace qs::app {

namespace {

using Clock = std::chrono::steady_clock;

// The tray's menu closes before the screen is frozen.
constexpr auto kTrayDelay = std::chrono::milliseconds(150);

// A canceled context always counts as cancellation. An error that carries Canceled counts only
// when it does not also carry DeadlineExceeded, so a timed-out request is still reported as a
// failure rather than dropped silently.
bool cancelled(const core::ContextPtr& ctx, const core::Error& e) {
  auto why = ctx->Err();
  if (why && why->Kind() == core::ErrorKind::Canceled) return true;
  return e.Is(core::ErrorKind::Canceled) && !e.Is(core::ErrorKind::DeadlineExceeded);
}

// Asks the host for the display nearest the point and converts its bounds to a core rectangle.
// startRegion calls it inside runAndWait.
core::Rect displayBounds(Quillsnap& app, double x, double y) {
  return ui::toCore(app.host().displayNear({float(x), float(y)}).bounds);
}

// A region's blocks as read, German spelt back as the installed dictionaries know it.
core::Result<std::vector<Block>> readRegion(Quillsnap& app, const Shot& shot, const core::Rect& r) {
  // Recognises the rectangle of the shot, then respells German words against headwords. The
  // dictionaries are fetched lazily through the lambda. The system's German forms are used when a
  // system exists, and an empty check is used otherwise.
  return SpellGerman(platform::RecognizeShot(*app.ocr, shot, r),
                     GermanHeadwords([&app] { return app.dicts.get(); },
                                     app.system ? app.system->GermanForms() : core::HeadwordCheck{}));
}

}  // namespace

// Every callback wired here captures app by reference, so app must outlive the three objects.
// onDone and onLive read app.live when they are called, not when they are built, so creating the
// live view last still works.
void makeRegionWindows(Quillsnap& app) {
  ui::Host* host = &app.host();
  auto quitting = [&app] { return app.quitting.load(); };
  app.region = std::make_shared<RegionSelector>(RegionSelector::Deps{
      .host = host,
      .setSelecting = [&app](bool on) { app.system->Input().SetSelecting(on); },
      .quitting = quitting,
      .onDone =
          [&app](const Shot& shot, const core::Rect& rect, RegionMode mode) {
            // Live mode skips recognition and the overlay entirely and hands the rectangle to the
            // live view. If there is no live view, the selection is dropped.
            if (mode == regionLive) {
              if (app.live) app.live->start(rect);
              return;
            }
            // The shot is captured by value. The selector clears its own copy in cancel before
            // onDone runs, so this copy is what keeps the pixels alive for the background task.
            app.startTask("框选识别", [&app, shot, rect, mode](const core::ContextPtr&) {
              translateRegion(app, shot, rect, mode == regionCopyText);
            });
          },
  });
  app.inlineView = std::make_shared<InlineView>(InlineView::Deps{
      .host = host,
      .visibilityChanged = [&app] { syncPopupVisible(app); },
      .quitting = quitting,
      .onLive =
          [&app](const core::Rect& r) {
            // The overlay's live button passes on the selection the overlay was opened with, as
            // the overlay test shows.
            if (app.live) app.live->start(r);
          },
  });
  app.live = std::make_shared<LiveView>(LiveView::Deps{
      .host = host,
      .quitting = quitting,
      .displayAt = [&app](double x, double y) { return displayBounds(app, x, y); },
      .start =
          [&app](std::string name, std::function<void(const core::ContextPtr&)> fn) {
            app.startTask(std::move(name), std::move(fn));
          },
      .parent = [&app] { return app.appContext(); },
      .watchDeps =
          [&app]() {
            // A fresh Deps is built on every call. grab captures the screen rectangle, recognize
            // reuses readRegion, and ownWindows reports the app's visible windows so the watch can
            // blank them out before reading.
            return LiveWatch::Deps{
                .grab = [&app](const core::Rect& r) { return platform::GrabScreen(*app.system->Shots(), r); },
                .ownWindows = [&app]() -> std::optional<std::vector<core::Rect>> {
                  std::vector<core::Rect> own;
                  // Window state is read on the host thread. If runAndWait fails, nullopt is
                  // returned, and the watch-stopping test shows that pass returns false on
                  // nullopt, which ends the watch.
                  auto st = app.host().runAndWait([&] {
                    if (app.live && app.live->visible) own.push_back(ui::toCore(app.live->window().frame()));
                    if (app.popup && app.popup->state().visible)
                      own.push_back(ui::toCore(app.popup->window().frame()));
                  });
                  if (!st) return std::nullopt;
                  return own;
                },
                .recognize = [&app](const Shot& s, const core::Rect& r) { return readRegion(app, s, r); },
                .handOn = nullptr,
            };
          },
      .translator = [&app] { return app.road->requests->translator(); },
      .targetLang = [&app] { return app.snapshot().settings.TargetLang; },
      .refreshTray = [&app] { app.refreshTray(); },
  });
}

// The steps run in a fixed order. First the capture is prepared. Then, on the host thread, any
// selector already showing is cancelled and the display is found. The grab itself runs off the
// host thread. Showing the selector happens on the host thread again.
void startRegion(Quillsnap& app, RegionMode mode, double x, double y) {
  if (app.road) app.road->loop->prepareCapture();
  core::Rect bounds;
  if (!app.host().runAndWait([&] {
        if (app.region) app.region->cancel();
        bounds = displayBounds(app, x, y);
      }))
    return;
  // Grabs only the display under the point, at its bounds, not the whole desktop.
  auto shot = platform::GrabScreen(*app.system->Shots(), bounds);
  // On failure the reason is logged and a message is shown near the point where the capture was
  // asked for.
  if (!shot) {
    core::Log("框选翻译截屏失败：{}", shot.error().Message());
    (void)app.host().runAndWait([&] {
      if (app.road) app.road->loop->showMessage(captureErrorText("文字", shot.error()), x, y);
    });
    return;
  }
  (void)app.host().runAndWait([&] {
    if (app.region) app.region->show(*shot, mode);
  });
}

void translateRegion(Quillsnap& app, const Shot& shot, const core::Rect& sel, bool ocrOnly) {
  const auto t0 = Clock::now();
  uint64_t gen = 0;
  // gen identifies this opening of the overlay. Every later overlay call passes it back, so
  // results meant for an older opening are ignored.
  if (!app.host().runAndWait([&] { gen = app.inlineView->open(shot, ocrOnly, sel); })) return;
  auto blocks =
      app.ocr ? readRegion(app, shot, sel) : core::Result<std::vector<Block>>(core::Fail("文字识别没有启动"));
  // A region is read once: the Japanese recogniser it may have loaded waits for no next capture.
  if (app.ocr) app.ocr->ReleaseAll();
  // Empty recognition becomes an error so the overlay shows a message instead of an empty result.
  if (blocks && blocks->empty()) blocks = core::Fail("框里没有识别到文字");
  if (!blocks) {
    core::Log("框选翻译：{}", blocks.error().Message());
    (void)app.host().runAndWait([&] { app.inlineView->fail(gen, blocks.error().Message()); });
    return;
  }
  std::string text = platform::BlocksText(*blocks);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  // The character count uses RuneCount, so "Hello\n\n世界" counts as 9, not as its UTF-8 byte
  // length.
  core::Log("[框选] {} 段，{} 个字符（识别 {}ms）", blocks->size(), core::RuneCount(text), ms);
  (void)app.host().runAndWait([&] {
    if (ocrOnly)
      app.inlineView->showText(gen, std::move(*blocks), std::move(text));
    else
      startInlineTranslation(app, gen, std::move(*blocks), std::move(text));
  });
}

// Runs on the host thread, inside translateRegion's runAndWait. A cache hit completes
// synchronously. Otherwise a task streams fragments back, each one posted through the view's later
// and checked against gen.
void startInlineTranslation(Quillsnap& app, uint64_t gen, std::vector<Block> blocks, std::string text) {
  InlineView& v = *app.inlineView;
  // A newer opening has replaced this overlay, so these blocks are dropped.
  if (gen != v.gen) return;
  v.blocks = std::move(blocks);
  v.source = text;
  v.phase = phaseTranslating;
  v.changed();
  if (!app.road) {
    v.fail(gen, "翻译失败：没有可用的翻译引擎");
    return;
  }
  const Translator t = app.road->requests->translator();
  const auto [from, to] = core::TranslateLangs(text, app.snapshot().settings.TargetLang);
  const core::TranslateRequest req{.Text = text, .Context = "", .SourceLang = from, .TargetLang = to};
  // A cached translation skips the task entirely and finishes within this host-thread call.
  if (auto hit = t.cached(req)) {
    v.phase = phaseDone;
    v.trText = hit->Text;
    v.provider = hit->Provider;
    v.changed();
    return;
  }
  // A provider name is shown only for an LLM translator and is blank otherwise.
  v.provider = t.useLLM() ? t.provider() : "";
  v.changed();
  // Cancellation follows the request context, not the task's own context, which this task ignores.
  core::ContextPtr ctx = app.road->requests->requestContext();
  // The weak pointer keeps the task from holding the overlay alive.
  std::weak_ptr<InlineView> weak = app.inlineView;
  app.startTask("框选翻译", [weak, t, req, ctx, gen](const core::ContextPtr&) {
    // The gen check is repeated on the UI thread, because the overlay may have been reopened
    // between posting and running.
    auto later = [&](std::function<void(InlineView&)> fn) {
      if (auto v = weak.lock())
        v->later([gen, fn = std::move(fn)](InlineView& iv) {
          if (iv.gen == gen) fn(iv);
        });
    };
    auto res = t.run(
        ctx,
        [&](std::string_view frag) {
          // The fragment is copied into a string, since the string_view may not outlive this
          // callback.
          later([frag = std::string(frag)](InlineView& iv) { iv.trText += frag; });
        },
        req);
    // A cancelled request ends silently and leaves the phase at translating.
    if (!res && cancelled(ctx, res.error())) return;
    if (!res) core::Log("框选翻译失败：{}", res.error().Message());
    later([res](InlineView& iv) {
      if (!res) {
        iv.phase = phaseFailed;
        iv.errText = "翻译失败：" + res.error().Message();
        return;
      }
      iv.phase = phaseDone;
      iv.trText = res->Text;
      iv.provider = res->Provider;
    });
  });
}

// Input is told a popup is visible when either the popup or the overlay is showing.
void syncPopupVisible(Quillsnap& app) {
  if (!app.system) return;
  const bool popup = app.popup && app.popup->state().visible;
  const bool overlay = app.inlineView && app.inlineView->visible;
  app.system->Input().SetPopupVisible(popup || overlay);
}

bool inlineShown(Quillsnap& app) {
  return app.inlineView && app.inlineView->visible;
}

void closeInline(Quillsnap& app) {
  if (app.inlineView) app.inlineView->close();
}

bool inlineHolds(Quillsnap& app, double x, double y) {
  return app.inlineView && app.inlineView->contains(x, y);
}

void cancelRegion(Quillsnap& app) {
  if (app.region) app.region->cancel();
}

void startTrayRegion(Quillsnap& app, std::string_view mode, double x, double y) {
  // The mode name is resolved when the task is created. If the context is cancelled during the
  // delay (WaitFor returns true), no region is started.
  app.startTask("框选", [&app, mode = regionModeNamed(mode), x, y](const core::ContextPtr& ctx) {
    if (ctx->WaitFor(kTrayDelay)) return;
    startRegion(app, mode, x, y);
  });
}

bool liveShown(Quillsnap& app) {
  return app.live && app.live->visible;
}

void stopLive(Quillsnap& app) {
  if (app.live) app.live->stop();
}

}  // namespace qs::app
