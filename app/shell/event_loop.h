// The one consumer of the input events: a tap looks the word up and shows the popup, two or
// three taps translate the sentence or paragraph, pointer moves and presses dismiss the
// popup, Escape hides it even when pinned. Captures run on the loop's own task, one at a
// time; every change of the popup runs on the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/requests.h"
#include "platform/input/input_event.h"
#include "platform/capture/ocr_capture.h"

namespace qs::app {

// "没有取到" + what + "：" + the error's text.
std::string captureErrorText(std::string_view what, const core::Error& e);

class EventLoop {
 public:
  struct Deps {
    ui::Host* host = nullptr;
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
  };
  explicit EventLoop(Deps d);
  ~EventLoop();

  // Runs the loop on its own thread until stop().
  void start(std::shared_ptr<platform::EventQueue> events);
  void stop();
  // One event, on the loop's task (tests drive the loop through it).
  void handle(const platform::InputEvent& e);

  // The pointer position the popup was last shown for.
  double anchorX() const { return anchorX_; }
  double anchorY() const { return anchorY_; }
  void setAnchor(double x, double y) {
    anchorX_ = x;
    anchorY_ = y;
  }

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

  Deps d_;
  std::shared_ptr<platform::EventQueue> events_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  double anchorX_ = 0, anchorY_ = 0;
};

}  // namespace qs::app
