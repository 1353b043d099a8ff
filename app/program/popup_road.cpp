// The popup and its road: the window (hidden), then the requests and the event loop over the
// application's event queue, with the popup's callbacks and the windows the loop drives.
#include <cstdlib>

#include "app/ocr_debug.h"
#include "app/popup/popup.h"
#include "app/program/windows.h"
#include "app/region/region.h"
#include "app/shell/dict_manager.h"
#include "app/shell/event_loop.h"
#include "app/shell/german_reading.h"
#include "app/shell/quillsnap.h"
#include "app/shell/recording.h"
#include "app/write_assist.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "platform/capture/ocr_capture.h"
#include "platform/system.h"

namespace qs::app {

namespace {

std::chrono::milliseconds testDeadline() {
  const char* v = std::getenv("QUILLSNAP_REQUEST_DEADLINE_MS");
  int ms = v ? std::atoi(v) : 0;
  return ms > 0 ? std::chrono::milliseconds(ms) : kRequestDeadline;
}

// The application object as the road sees it.
class AppServices final : public RoadServices {
 public:
  explicit AppServices(Quillsnap& app) : app_(app) {}
  core::Settings settings() const override { return app_.snapshot().settings; }
  LLMUse llm() const override {
    LLMDecision d = app_.llm();
    return LLMUse{d.config, d.reason};
  }
  void startTask(std::string name, std::function<void()> fn) override {
    app_.startTask(std::move(name), [fn = std::move(fn)](const core::ContextPtr&) { fn(); });
  }

 private:
  Quillsnap& app_;
};

// The region windows of app/region over the application object.
class AppRegion final : public RegionWindows {
 public:
  explicit AppRegion(Quillsnap& app) : app_(app) {}
  bool inlineVisible() override { return inlineShown(app_); }
  bool inlineContains(double x, double y) override { return inlineHolds(app_, x, y); }
  void closeInline() override { app::closeInline(app_); }
  void cancelRegion() override { app::cancelRegion(app_); }
  void startRegion(double x, double y) override { app::startRegion(app_, regionTranslate, x, y); }

 private:
  Quillsnap& app_;
};

// The recognition debug window's record of each capture.
class AppDiagnostics final : public DiagnosticsWindow {
 public:
  explicit AppDiagnostics(Quillsnap& app) : app_(app) {}
  void noteCapture(const core::Result<platform::OCRCaptureResult>& res) override {
    app::noteCapture(app_, res ? &res->C : nullptr);
  }

 private:
  Quillsnap& app_;
};

}  // namespace

void makePopupWindow(Quillsnap& app) {
  app.popup = std::make_shared<Popup>(Popup::Deps{
      .host = &app.host(),
      .setVisible = [&app](bool) { syncPopupVisible(app); },
      .quitting = [&app] { return app.quitting.load(); },
      .speak = [&app](std::string_view text,
                      std::string_view locale) { app.system->Speech().Speak(text, locale); },
      // What is kept for the next lookup's shot and a next tap's page: hidden, the card keeps none.
      .gaveBack =
          [&app] {
            if (auto shots = app.system->Shots()) shots->ReleaseMemory();
            if (app.ocr) app.ocr->ForgetPage();
          },
  });
}

void startPopupLoop(Quillsnap& app, WelcomeWindow* welcome) {
  if (!app.popup) return;
  Popup* popup = app.popup.get();
  // A Chinese word is picked whole when an installed dictionary knows it as a headword.
  platform::WordCheck isWord = [&app](std::u32string_view runes) {
    if (!app.dicts) return false;
    const std::string word = core::FromRunes(runes);
    const std::string target = app.snapshot().settings.TargetLang;
    for (const char* source : {"zh-Hans", "zh-Hant"}) {
      core::DictResult r = app.dicts->lookup(source, target, word);
      if (r.Main && r.Main->Word == word) return true;
    }
    return false;
  };
  if (app.ocr) app.ocr->SetWordCheck(isWord);
  // Recognised German gets back what the models cannot read before its language is told.
  core::HeadwordCheck german = GermanHeadwords([&app] { return app.dicts.get(); }, app.system->GermanForms());
  auto road = std::make_shared<PopupRoad>(platform::Capturer(app.system->Readers(
      [ocr = app.ocr, german](const core::ContextPtr& ctx, bool wide, double x, double y) {
        return SpellGerman(ocr->RecognizeAt(ctx, wide, x, y), german);
      },
      isWord)));
  PopupRoad* r = road.get();
  // Tests point both free engines at a local server and shorten the requests' deadline.
  if (const char* base = std::getenv("QUILLSNAP_TRANSLATE_URL"); base && *base) {
    std::string b(base);
    road->free.googleTranslate = [b](const core::ContextPtr& ctx, std::string_view text, std::string_view sl,
                                     std::string_view tl) {
      return core::GoogleTranslateAt(ctx, b, text, sl, tl);
    };
    road->free.tranSmartTranslate = [b](const core::ContextPtr& ctx, std::string_view text,
                                        std::string_view sl, std::string_view tl) {
      return core::TranSmartTranslateAt(ctx, b, text, sl, tl, core::SystemClock());
    };
  }
  road->services = std::make_unique<AppServices>(app);
  road->requests = std::make_unique<Requests>(Requests::Deps{
      .host = &app.host(),
      .popup = popup,
      .aiCache = app.aiCache.get(),
      .trCache = app.trCache.get(),
      .vocab = app.vocab.get(),
      .services = r->services.get(),
      .freeTranslate = [r](const core::ContextPtr& ctx, std::string_view text, std::string_view from,
                           std::string_view to) { return r->free.Translate(ctx, text, from, to); },
      .dicts = app.dicts.get(),
      .cancelAI = &app.cancelAI,
      .cancelAsk = &app.cancelAsk,
      .anchorX = &app.anchorX,
      .anchorY = &app.anchorY,
      .parent = app.appContext(),
      .deadline = testDeadline(),
  });
  road->diagnostics = std::make_unique<AppDiagnostics>(app);
  road->region = std::make_unique<AppRegion>(app);
  road->loop = std::make_unique<EventLoop>(EventLoop::Deps{
      .host = &app.host(),
      .events = app.events,
      .popup = popup,
      .requests = r->requests.get(),
      .vocab = app.vocab.get(),
      .services = r->services.get(),
      .capture = &r->capture,
      .dicts = app.dicts.get(),
      .diagnostics = r->diagnostics.get(),
      .region = r->region.get(),
      .welcome = welcome,
      .anchorX = &app.anchorX,
      .anchorY = &app.anchorY,
  });
  app.road = road;
  // The write hotkey's window, made over the loop it starts from.
  road->write = makeWriteAssist(app, *popup, *r->requests, *r->services, *r->loop);
  road->loop->setWrite(road->write.get());
  PopupState& s = popup->state();
  s.onMode = [road](PopupMode m) { road->loop->switchMode(m); };
  s.onAsk = [road](std::string label, std::string question) { road->requests->askFollowUp(label, question); };
  s.onVocab = [popup, &app] { toggleVocab(*popup, app.vocab.get()); };
  s.onOpenVocab = [&app] { app.openVocab(); };
  s.onSettings = [&app] { app.openSettings(); };
  app.startTask("事件循环", [road, &app](const core::ContextPtr& ctx) { road->loop->run(ctx); });
}

}  // namespace qs::app
