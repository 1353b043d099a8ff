// The one consumer of the input events: a tap looks the word up and shows the popup, two or
// three taps translate the sentence or paragraph, pointer moves and presses dismiss the
// popup, Escape hides it even when pinned. Captures run on the loop's own task, one at a
// time; every change of the popup runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/requests.h"
#include "core/free_translate.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/ocr_capture.h"
#include "platform/input/input_event.h"

namespace qs::app {

// "没有取到" + what + "：" + the error's text.
std::string captureErrorText(std::string_view what, const core::Error& e);

class EventLoop {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // Filled by the input hooks; the loop is its only reader.
    std::shared_ptr<platform::EventQueue> events{};
    Popup* popup = nullptr;
    Requests* requests = nullptr;
    core::Vocab* vocab = nullptr;
    std::function<core::Settings()> snapshot{};
    std::function<LLMUse()> llm{};
    StartTask start{};
    // The capture at the pointer (recognition on or off, wide mode for sentences).
    std::function<core::Result<platform::OCRCaptureResult>(bool ocr, bool wide, double x, double y)>
        capture{};
    LookupFn lookup{};
    // Some installed dictionary serves (source, target); the catalogue's recommendation.
    std::function<bool(const std::string&, const std::string&)> hasDict{};
    std::function<std::optional<std::string>(const std::string&, const std::string&)> recommended{};
    // Optional: what every capture tells the diagnostics window.
    std::function<void(const core::Result<platform::OCRCaptureResult>&)> noteCapture{};
    // Optional windows beside the popup (inline overlay, region selector, write assistant,
    // welcome window). Each may be left empty.
    std::function<bool()> inlineVisible{};
    std::function<void()> closeInline{};
    std::function<bool(double, double)> inlineContains{};
    std::function<void()> cancelRegion{};
    std::function<void(double, double)> startRegion{};
    std::function<void(double, double)> startWrite{};
    std::function<void(const std::string&)> triedWord{};
    double* anchorX = nullptr;
    double* anchorY = nullptr;
  };
  explicit EventLoop(Deps d);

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
  bool superseded() const;
  void onUi(std::function<void()> fn);

  void setAnchor(double x, double y) {
    *d_.anchorX = x;
    *d_.anchorY = y;
  }

  Deps d_;
};

// The popup's requests and event loop, made by the composition root (app/program) and kept by the application
// object
// (`road`) and the popup's callbacks. The write assistant and the region selector start from
// here: loop->prepareCapture and loop->showMessage, requests->beginContent, requestContext and
// translator.
struct PopupRoad {
  explicit PopupRoad(platform::Capturer c) : capturer(std::move(c)) {}
  platform::Capturer capturer;
  core::FreeTranslator free;
  std::unique_ptr<Requests> requests;
  std::unique_ptr<EventLoop> loop;
  std::function<void(double, double)> startWrite;  // the write assistant's, when it is installed
};

}  // namespace qs::app
