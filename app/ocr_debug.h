// The recognition diagnostics window: the screenshot of the latest recognition at the pointer
// with its lines, words, characters, the picked word and the pointer drawn over it, a status
// line and the list of lines. A follow switch captures at the pointer by itself. The view lives
// in the application object while the window is open; everything but the hook and the follow
// task runs on the UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/quillsnap.h"
#include "app/ui/style.h"
#include "core/base/context.h"
#include "platform/capture/ocr_capture.h"
#include "toolkit/host/host.h"
#include "toolkit/paint/bitmap.h"

namespace qs::app {

inline constexpr const char* kOCRDebugTitle = "截图识别调试";

class OCRDebugView {
 public:
  explicit OCRDebugView(Quillsnap& a) : a(a) {}

  // A record from the capture layer; one without an image is ignored.
  void show(const platform::OCRDebug& record);
  // Starts or ends the follow task.
  void setFollow(bool on);
  // The window closed: nothing more is shown and the follow task ends.
  void closed();
  void view(ui::Frame& f);

  Quillsnap& a;
  std::unique_ptr<ui::Window> win;
  platform::OCRDebug frame;
  ui::Bitmap bitmap;
  int frames = 0;
  std::string note;
  bool follow = false;
  bool words = true;
  core::CancelFunc stop;
  bool gone = false;

 private:
  void status(ui::Frame& f, const Palette& p);
  void canvas(ui::Frame& f, const Palette& p);
  void lines(ui::Frame& f, const Palette& p);
};

// "#3 · 2 行 · 41ms · 截图 900x400".
std::string ocrStatusText(int frames, const platform::OCRDebug& record);
// The scale from the record's frame to the canvas: at most 2, the frame fitting 948 DIP.
float ocrCanvasScale(const core::Rect& frame);
// The remark about a capture that read no screenshot; empty for a failed or recognised one.
std::string captureNote(const core::Capture* capture, core::Time now);

// What the follow task reads and does; tests give fakes.
struct FollowDeps {
  std::function<std::optional<std::pair<double, double>>()> pointer;
  // Whether the point lies on the diagnostics window (asked on the UI thread).
  std::function<bool(double, double)> overWindow;
  std::function<void(double, double)> capture;
  std::chrono::milliseconds tick{250};
  // A pointer that has not moved is captured again after this.
  std::chrono::milliseconds rest{1000};
};
// Runs until stop is done.
void followLoop(const core::ContextPtr& stop, const FollowDeps& d);

void openOCRDebug(Quillsnap& app);
// Every capture of the trigger flow: one that read no screenshot leaves a note in the window.
void noteCapture(Quillsnap& app, const core::Capture* capture);

}  // namespace qs::app
