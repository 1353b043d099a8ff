/*
 * Runs a scripted self-test, chosen by environment variables at start, in a background task.
 * startSelfTest waits until the system input hook is active. Then either PopupSelfTest walks the
 * popup through a dictionary result, two messages, a burst and a sentence translation, logging
 * bounds and saving a PNG per stage, or recordSelfTest opens settings and starts hotkey recording.
 * Every UI step goes through host().runAndWait from the task thread, and every wait goes through
 * ctx->WaitFor, returning as soon as that returns true. boundsText, durationText and sentenceLine
 * build the log lines the display tests match.
 */
#include "app/selftest.h"

#include <cairo.h>
#include <fmt/format.h>

#include <thread>

#include "app/popup/popup.h"
#include "app/settings/settings_view.h"
#include "app/shell/dict_manager.h"
#include "app/shell/event_loop.h"
#include "app/shell/paths.h"
#include "app/shell/quillsnap.h"
#include "app/shell/requests.h"
#include "core/base/log.h"
#include "platform/input/key_names.h"
#include "platform/screen/shot.h"
#include "platform/system.h"

namespace qs::app {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fixed texts the popup stages show; the display tests search the log for lines built around them.
constexpr const char* kNoWord = "没有取到词：光标处没有识别到英文词";
constexpr const char* kNoWordLong =
    "没有取到词：AT-SPI：光标处没有可访问的元素；OCR：光标处没有识别到可以查的词";
constexpr const char* kSentence = "The usual approach is to attach a unique key to every request.";
constexpr const char* kParagraph =
    "The usual approach is to attach a unique key to every request. The server stores the key with the "
    "result.";

// fmt's "{}" prints the shortest form of the float, so 740.0f gives "740" and 351.5f gives
// "351.5".
std::string number(float v) {
  return fmt::format("{}", v);
}

// The popup's stretch of the screen as a PNG file in the folder; a failure is only logged.
void writeShot(platform::ShotSource& shots, const ui::Rect& r, const std::string& path) {
  // A failed grab only warns; the stage's log line has already been written.
  auto shot = platform::GrabScreen(shots, core::Rect{r.x, r.y, r.w, r.h});
  if (!shot) {
    core::Warn("[自检] 截图失败：{}", shot.error().Message());
    return;
  }
  platform::Shot s = shot->rgba();
  // An RGB24 surface stores each pixel as a native 32-bit word with red in bits 16 to 23, green in
  // 8 to 15 and blue in 0 to 7, so the RGBA bytes are repacked and alpha is dropped: bytes 0x10,
  // 0x20, 0x30 become 0xff102030.
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.Width, s.Height);
  unsigned char* dst = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  // Each row advances by its own buffer's stride, since cairo may pad its rows differently from
  // the shot.
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* in = s.Pix->data() + size_t(y) * size_t(s.Stride);
    auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(stride));
    for (int x = 0; x < s.Width; ++x)
      out[x] = 0xff000000u | uint32_t(in[4 * x]) << 16 | uint32_t(in[4 * x + 1]) << 8 | in[4 * x + 2];
  }
  // Tells cairo its pixel memory was written directly, before it reads that memory to encode the
  // PNG.
  cairo_surface_mark_dirty(surf);
  if (cairo_surface_write_to_png(surf, path.c_str()) != CAIRO_STATUS_SUCCESS)
    core::Warn("[自检] 无法写入 {}", path);
  // The surface is released whether or not the write succeeded.
  cairo_surface_destroy(surf);
}

}  // namespace

std::string sentenceLine(int state, const std::string& text, const std::string& provider) {
  // A failure counts as offline when the error text holds either of the two connection markers.
  // The line then adds the hint and keeps the original text in brackets.
  if (state == aiFailed) {
    // Without a network every free engine fails to connect; the other stages do not need one.
    const bool offline = text.find("连不上") != std::string::npos || text.find("超时") != std::string::npos;
    if (offline) return "[自检] 句子翻译失败：连不上翻译服务，这台机器可能没有联网（" + text + "）";
    return "[自检] 句子翻译失败：" + text;
  }
  // Any state other than done or failed, such as waiting, reports that there is no result yet.
  if (state != aiDone) return "[自检] 句子翻译：还没有结果";
  // An empty provider leaves the brackets out instead of writing an empty pair.
  if (provider.empty()) return "[自检] 句子翻译：" + text;
  return "[自检] 句子翻译：" + text + "（" + provider + "）";
}

namespace {

class PopupSelfTest {
 public:
  PopupSelfTest(Quillsnap& app, std::string shots) : app_(app), shots_(std::move(shots)) {}

  void run(const core::ContextPtr& ctx) {
    double px = 0, py = 0;
    // The demo point is the work area's horizontal centre, one third of the way down, truncated to
    // whole pixels: a 1920 x 1080 area at the origin gives (960, 360).
    onUi([&] {
      ui::Rect work = app_.host().displayNear({0, 0}).workArea;
      px = int(work.x) + int(work.w) / 2;
      py = int(work.y) + int(work.h) / 3;
    });
    core::Capture c;
    c.Token = "idempotent";
    c.Line = "Make the migration idempotent so re-running it is safe.";
    c.Method = "UIA";
    c.AppName = "终端";
    c.Lang = "en";
    // An 80 x 18 word box centred on the demo point.
    c.WordRect = {px - 40, py - 9, 80, 18};
    // Without a dictionary manager the result stays empty.
    core::DictResult r = app_.dicts ? app_.dicts->lookup("en", "zh-Hans", c.Token) : core::DictResult{};

    onUi([&] { showResult(r, c, px, py); });
    // Each stage waits 700 ms before reading bounds. A false return means the wait was cut short,
    // and the run ends.
    if (!stage(ctx, "live-result.png")) return;
    onUi([&] { message(kNoWord, px, py); });
    if (!stage(ctx, "live-message.png")) return;
    onUi([&] { message(kNoWordLong, px, py); });
    if (!stage(ctx, "live-message-long.png")) return;
    // The result is shown again and replaced by the message after 700 ms with no picture, so the
    // burst below logs the window just after a switch.
    onUi([&] { showResult(r, c, px, py); });
    if (ctx->WaitFor(700ms)) return;
    onUi([&] { message(kNoWord, px, py); });

    const auto t0 = Clock::now();
    // Six UI round trips back to back, each logging the time since t0 and the window bounds at
    // that moment.
    for (int i = 0; i < 6; ++i) {
      onUi([&] {
        auto ms = std::chrono::round<std::chrono::milliseconds>(Clock::now() - t0);
        core::Log("[自检] 连拍 {}：{} 后，窗口 {} {}", fmt::format("burst-{}.png", i), durationText(ms),
                  boundsText(bounds()), "");
      });
    }

    // A copy of the word capture, with sentence and paragraph filled in for the translation stage.
    core::Capture sc = c;
    sc.Method = "UIA";
    sc.Sentence = kSentence;
    sc.Paragraph = kParagraph;
    onUi([&] {
      app_.popup->hide();
      app_.popup->newCapture();
      app_.road->requests->showTranslation(modeSentence, kSentence, 30, px, py, sc);
    });
    // Three seconds for the translation, then the stage's own 700 ms before its picture.
    if (ctx->WaitFor(3s)) return;
    if (!stage(ctx, "live-sentence.png")) return;
    onUi([&] {
      const PopupState& s = app_.popup->state();
      // Reads the popup's translation state inside the UI call and logs it through sentenceLine.
      core::Log("{}", sentenceLine(s.tr, s.trText, s.trProvider));
      app_.popup->hide();
    });
  }

 private:
  // The lambdas passed here capture locals by reference, which requires runAndWait to have run fn
  // before it returns.
  void onUi(std::function<void()> fn) { (void)app_.host().runAndWait(std::move(fn)); }
  ui::Rect bounds() { return app_.popup->window().frame(); }

  void showResult(const core::DictResult& r, const core::Capture& c, double x, double y) {
    // Each show starts from a hidden popup, and showResult also starts a new capture.
    app_.popup->hide();
    app_.popup->newCapture();
    app_.road->loop->showResult(r, 42, x, y, c, nullptr);
  }
  void message(const char* text, double x, double y) {
    app_.popup->hide();
    app_.road->loop->showMessage(text, x, y);
  }

  // Waits, logs the popup's bounds under the stage's name and leaves its picture.
  bool stage(const core::ContextPtr& ctx, const std::string& name) {
    // Returns false when the wait is cut short, which run treats as the end of the test.
    if (ctx->WaitFor(700ms)) return false;
    ui::Rect b;
    onUi([&] {
      b = bounds();
      core::Log("[自检] 截图 {}：窗口 {} {}", name, boundsText(b), "");
    });
    // The picture is taken only when a system layer exists, using the bounds just read.
    if (app_.system) writeShot(*app_.system->Shots(), b, shots_ + "/" + name);
    return true;
  }

  Quillsnap& app_;
  std::string shots_;
};

void recordSelfTest(Quillsnap& app, const core::ContextPtr& ctx) {
  auto onUi = [&app](std::function<void()> fn) { (void)app.host().runAndWait(std::move(fn)); };
  onUi([&app] {
    app.openSettings();
    // Recording starts only if a settings view exists after openSettings.
    if (auto* v = app.settingsView.view.get()) v->startRecording(HotkeyKind::Trigger);
  });
  // Gives 1.3 s in all for a key to be recorded; either wait returning true ends the test before
  // the log line.
  if (ctx->WaitFor(300ms) || ctx->WaitFor(1s)) return;
  onUi([&app] {
    SettingsView* v = app.settingsView.view.get();
    const bool recording = v && v->recording();
    // Logs the hotkey now in the settings and whether the view is still recording, both read in
    // one UI call.
    core::Log("[自检] 录制后的热键：{}，仍在录制：{}", platform::HotkeyLabel(app.snapshot().settings.Hotkey),
              recording ? "true" : "false");
    // Never leave the keyboard grabbed by a recording nobody finishes.
    if (recording) v->finishRecording(std::nullopt);
  });
}

}  // namespace

std::string boundsText(const ui::Rect& r) {
  return fmt::format("{{X:{} Y:{} W:{} H:{}}}", number(r.x), number(r.y), number(r.w), number(r.h));
}

std::string durationText(std::chrono::milliseconds ms) {
  if (ms.count() == 0) return "0s";
  if (ms.count() < 1000) return fmt::format("{}ms", ms.count());
  // Under a second the result is in milliseconds; otherwise it is in seconds to three places, with
  // trailing zeros and a bare point dropped. 1400 ms gives "1.400" and then "1.4s", and 10000 ms
  // gives "10.000" and then "10s", because the zero loop stops at the point.
  std::string s = fmt::format("{:.3f}", double(ms.count()) / 1000.0);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "s";
}

void startSelfTest(Quillsnap& app) {
  // Both variables are read once, on the calling thread, and captured by value in the task.
  const std::string mode = SystemEnv("QUILLSNAP_SELFTEST");
  const std::string shots = SystemEnv("QUILLSNAP_SHOTS");
  app.startTask("自检", [&app, mode, shots](const core::ContextPtr& ctx) {
    // Polls the UI thread every 200 ms until the system layer exists and its input is active, then
    // allows 500 ms more.
    auto installed = [&app] {
      bool on = false;
      (void)app.host().runAndWait([&] { on = app.system && app.system->Input().Active(); });
      return on;
    };
    while (!installed()) {
      if (ctx->WaitFor(200ms)) return;
    }
    if (ctx->WaitFor(500ms)) return;
    // The popup test needs a shots folder, a popup and app.road. Any other combination, such as
    // popup mode without QUILLSNAP_SHOTS, does nothing.
    if (mode == "popup" && !shots.empty() && app.popup && app.road) {
      PopupSelfTest(app, shots).run(ctx);
    } else if (mode == "record") {
      recordSelfTest(app, ctx);
    }
  });
}

}  // namespace qs::app
