// The one consumer of the input events: a tap looks the word up and shows the popup, two or
// three taps translate the sentence or paragraph, pointer moves and presses dismiss the
// popup, Escape hides it even when pinned. Each capture runs on a thread of its own while the
// loop keeps reading events, so that a later tap of a multi-tap is taken the moment it comes and
// the capture it replaces is told to stop; every change of the popup runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/dict_manager.h"
#include "app/shell/requests.h"
#include "core/base/late_threads.h"
#include "core/net/free_translate.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/ocr_capture.h"
#include "platform/input/input_event.h"

namespace qs::app {

// "没有取到" + what + "：" + the error's text.
std::string captureErrorText(std::string_view what, const core::Error& e);

// The region windows the loop drives: the inline overlay over a translated region and the
// region selector (app/region's, wired by the composition root). UI thread, but startRegion
// on the loop's task.
class RegionWindows {
 public:
  virtual ~RegionWindows() = default;
  virtual bool inlineVisible() = 0;
  // The screen point lies on the overlay.
  virtual bool inlineContains(double x, double y) = 0;
  virtual void closeInline() = 0;
  virtual void cancelRegion() = 0;
  // The region hotkey at the point: a region to translate.
  virtual void startRegion(double x, double y) = 0;
};

// The write assistant as its hotkey starts it. The loop's task.
class WriteWindow {
 public:
  virtual ~WriteWindow() = default;
  virtual void startWrite(double x, double y) = 0;
};

// The welcome window's try step: a lookup found this word. UI thread.
class WelcomeWindow {
 public:
  virtual ~WelcomeWindow() = default;
  virtual void noteTry(std::string_view token) = 0;
};

// The diagnostics window: every capture of the trigger flow, or its failure. The loop's task.
class DiagnosticsWindow {
 public:
  virtual ~DiagnosticsWindow() = default;
  virtual void noteCapture(const core::Result<platform::OCRCaptureResult>& res) = 0;
};

class EventLoop {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // Filled by the input hooks; the loop is its only reader.
    std::shared_ptr<platform::EventQueue> events{};
    PopupWindow* popup = nullptr;
    Requests* requests = nullptr;
    core::Vocab* vocab = nullptr;
    RoadServices* services = nullptr;
    // The text at the pointer (recognition on or off, wide mode for sentences).
    platform::PointerCapture* capture = nullptr;
    // None: every lookup is empty.
    const Dictionaries* dicts = nullptr;
    // Windows beside the popup; each may be left out.
    DiagnosticsWindow* diagnostics = nullptr;
    RegionWindows* region = nullptr;
    WriteWindow* write = nullptr;
    WelcomeWindow* welcome = nullptr;
    double* anchorX = nullptr;
    double* anchorY = nullptr;
  };
  explicit EventLoop(Deps d);
  // Waits for the captures a later event replaced.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  // The write assistant is made over the loop, so it joins once both exist (UI thread, before
  // the loop runs).
  void setWrite(WriteWindow* w) { d_.write = w; }

  // Takes events off the queue and handles them until the context is done. The loop's task.
  void run(const core::ContextPtr& ctx);
  // One event, on the loop's task.
  void handle(const platform::InputEvent& e);

  // --- loop task
  void trigger(double x, double y);
  void translate(int count, double x, double y);
  // Hides what is shown and empties the request slot; waits a little when something was
  // visible, so that the screen is read without it. Also before region and write starts.
  void prepareCapture();

  // --- UI thread
  void showResult(const core::DictResult& r, int64_t elapsed, double x, double y, const core::Capture& c,
                  platform::Refine refine);
  void startWordContext();
  void switchMode(PopupMode m);
  void showMessage(const std::string& text, double x, double y);
  void moveRule(double x, double y);
  void pressRule(double x, double y);
  void dismiss();

 private:
  void refineContext(int capID, platform::Refine refine);
  // A sentence or paragraph popup translates its capture's text anew when that changed.
  void retranslate();
  bool superseded() const;
  // The capture at the point, run beside the loop; nothing when an event other than a pointer
  // move came meanwhile (the capture is told to stop and its answer dropped).
  // whole: the refinement too, before the answer comes back.
  std::optional<core::Result<platform::OCRCaptureResult>> captureAside(bool ocr, bool wide, bool whole,
                                                                       double x, double y);
  // A sentence popup's capture gets its paragraph once it is read.
  void readParagraph(int capID, platform::Refine refine);
  // The popup of capture capID takes a context read on for it (UI thread); false when it shows
  // another or nothing.
  bool adoptContext(int capID, core::Capture c);
  void onUi(std::function<void()> fn);

  void setAnchor(double x, double y) {
    *d_.anchorX = x;
    *d_.anchorY = y;
  }

  Deps d_;
  // The captures' threads: those that a later event replaced may still be stopping.
  core::LateThreads replaced_;
};

// The popup's requests and event loop, made by the composition root (app/program) and kept
// by the application object (`road`) and the popup's callbacks, with what the loop drives
// (declared first, so that it outlives the loop). The write assistant and the region selector
// start from here: loop->prepareCapture and loop->showMessage, requests->beginContent,
// requestContext and translator.
struct PopupRoad {
  explicit PopupRoad(platform::Capturer c) : capture(std::move(c)) {}
  platform::Capturer capture;
  core::FreeTranslator free;
  std::unique_ptr<RoadServices> services;
  std::unique_ptr<DiagnosticsWindow> diagnostics;
  std::unique_ptr<RegionWindows> region;
  std::shared_ptr<WriteWindow> write;  // the write assistant, when it is installed
  std::unique_ptr<Requests> requests;
  std::unique_ptr<EventLoop> loop;
};

}  // namespace qs::app
