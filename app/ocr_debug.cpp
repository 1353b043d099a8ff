/*
 * Keeps one recognition record on screen at a time and updates it from two background sources.
 * openOCRDebug stores the view in the application object and installs a hook on the recogniser.
 * Each record goes through postIfAlive to the UI thread, where show turns its screenshot into a
 * bitmap and redraws. setFollow runs followLoop as an application task, and that loop calls the
 * recogniser itself. On close, the handler removes the hook, stops following and marks the view
 * gone, so a record posted later is dropped. The view then outlives the close call by one posted
 * task.
 */
#include "app/ocr_debug.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <span>

#include "app/popup/views.h"
#include "app/ui/icons.h"
#include "core/base/log.h"
#include "platform/screen/screen.h"
#include "toolkit/widgets/switch_widget.h"

namespace qs::app {
namespace {

using ui::Align;
using ui::Color;

// The canvas painters and the legend share these four colours, so each legend swatch matches what
// it marks.
constexpr Color kLineColor = Color::hex(0x007aff);
constexpr Color kWordColor = Color::hex(0xff9500);
constexpr Color kPickedColor = Color::hex(0x34c759);
constexpr Color kPointerColor = Color::hex(0xff3b30);

// Turns a screen rectangle into canvas coordinates by subtracting the captured frame's origin and
// then scaling. For example, with frame.X 140 and s 1.05, a line at X 560 lands at x 441.
ui::Rect mapped(const core::Rect& r, const core::Rect& frame, float s) {
  return {float(r.X - frame.X) * s, float(r.Y - frame.Y) * s, float(r.W) * s, float(r.H) * s};
}

ui::Rect at(const ui::Rect& r, const ui::Rect& origin) {
  return {origin.x + r.x, origin.y + r.y, r.w, r.h};
}

// changed is called only when the switch reports a change and a callback was given. Without a
// callback, the switch writes on directly.
void labeledSwitch(ui::Frame& f, std::string_view key, bool& on, std::string_view text,
                   const std::function<void(bool)>& changed, const Palette& p) {
  f.row({.gap = 6, .items = Align::Center}, [&] {
    if (ui::Switch(f, key, on, {.label = std::string(text)}).changed() && changed) changed(on);
    f.text(text, {.size = 13, .color = p.text, .lines = 1});
  });
}

void legend(ui::Frame& f, std::string_view text, Color c, const Palette& p) {
  f.row({.gap = 5, .items = Align::Center}, [&] {
    f.box({.w = 10, .h = 10, .radius = 2, .border = c, .borderW = 1.5f});
    f.text(text, {.size = 11, .color = p.secondary, .lines = 1});
  });
}

}  // namespace

std::string ocrStatusText(int frames, const platform::OCRDebug& r) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.Elapsed).count();
  return fmt::format("#{} · {} 行 · {}ms · 截图 {}x{}", frames, r.Lines.size(), ms, r.Image.Width,
                     r.Image.Height);
}

// A non-positive width would divide by zero, so it gets the maximum of 2. For example, a width of
// 1896 gives 0.5 and a width of 400 gives 2.37, which is capped at 2.
float ocrCanvasScale(const core::Rect& frame) {
  if (frame.W <= 0) return 2;
  return std::min(2.0f, float(948.0 / frame.W));
}

// An empty result is what noteCapture takes as nothing to post. The clock time is written in local
// time.
std::string captureNote(const core::Capture* c, core::Time now) {
  if (!c || c->Method == "OCR") return {};
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The method as the popup names it: "UIA" is stored, the text came from AT-SPI.
  return fmt::format("{:02}:{:02}:{:02} 刚才的取词走了辅助功能（{}），没有截图", tm.tm_hour, tm.tm_min,
                     tm.tm_sec, methodLabel(c->Method));
}

void followLoop(const core::ContextPtr& stop, const FollowDeps& d) {
  using Clock = std::chrono::steady_clock;
  std::optional<std::pair<double, double>> last;
  Clock::time_point lastAt{};
  // Each turn waits one tick on stop, and the loop ends once that wait reports stop done. A tick
  // with no pointer reading is skipped.
  while (!stop->WaitFor(d.tick)) {
    const auto p = d.pointer();
    if (!p) continue;
    // A resting pointer is read again about once a second, a moving one at every tick.
    if (last && *p == *last && Clock::now() - lastAt < d.rest) continue;
    // Points over the diagnostics window are never captured, and last is not updated for them.
    if (d.overWindow(p->first, p->second)) continue;
    // The rest is counted from when the capture began, so a slow capture does not lengthen the
    // interval between captures.
    const auto began = Clock::now();
    d.capture(p->first, p->second);
    lastAt = began;
    last = p;
  }
}

void OCRDebugView::show(const platform::OCRDebug& r) {
  // A record without a usable image leaves the previous picture and count as they were.
  if (gone || !r.Image.Pix || r.Image.Width <= 0 || r.Image.Height <= 0) return;
  const platform::Shot rgba = r.Image.rgba();
  const std::span<const uint8_t> px(rgba.Pix->data(), rgba.Pix->size());
  // Once a bitmap exists its pixels are replaced in place; only the first record creates one.
  if (bitmap.valid())
    bitmap.replace(rgba.Width, rgba.Height, px);
  else
    bitmap = ui::Bitmap::fromRGBA(rgba.Width, rgba.Height, px);
  frame = r;
  // A new record clears the note, so the note stays only until the next record arrives.
  note.clear();
  frames++;
  if (win) win->redraw();
}

void OCRDebugView::setFollow(bool on) {
  // Any running task is cancelled first, so turning follow on twice restarts the task and does not
  // start a second one.
  if (stop) {
    stop();
    stop = nullptr;
  }
  follow = on;
  // After closed, gone keeps the switch from starting the task again.
  if (!on || gone) return;
  // The context derives from the application's context, so the task also ends when the
  // application's context is cancelled.
  auto [ctx, cancel] = core::Context::WithCancel(a.appContext());
  stop = cancel;
  Quillsnap* app = &a;
  FollowDeps d;
  d.pointer = [app]() -> std::optional<std::pair<double, double>> {
    if (!app->system || !app->system->Screen()) return std::nullopt;
    const auto m = platform::MouseLocation(*app->system->Screen());
    if (!m.Ok) return std::nullopt;
    return std::pair{m.X, m.Y};
  };
  // The window frame is read on the UI thread through runAndWait. If that call fails, the point
  // counts as over the window, and nothing is captured.
  d.overWindow = [app](double x, double y) {
    bool over = false;
    auto st = app->host().runAndWait([&] {
      if (app->ocrDebug && app->ocrDebug->win)
        over = app->ocrDebug->win->frame().contains({float(x), float(y)});
    });
    return over || !st;
  };
  // A failed capture is only logged. A successful one reaches the window through the hook
  // installed by openOCRDebug.
  d.capture = [app](double x, double y) {
    if (!app->ocr) return;
    auto res = app->ocr->CaptureOCR(x, y);
    if (!res) core::Log("跟随鼠标取词失败：{}", res.error().Message());
  };
  // The loop watches ctx from WithCancel, so stop (and not the task's own context argument) ends
  // it.
  a.startTask("跟随鼠标", [ctx, d](const core::ContextPtr&) { followLoop(ctx, d); });
}

void OCRDebugView::closed() {
  gone = true;
  setFollow(false);
}

void OCRDebugView::view(ui::Frame& f) {
  const Palette p = paletteFor(f.theme());
  f.column({.pad = 16, .gap = 12, .grow = 1, .bg = p.window}, [&] {
    f.row({.gap = 16, .items = Align::Center}, [&] {
      // The switch edits a copy, so follow changes only through setFollow.
      bool on = follow;
      labeledSwitch(
          f, "follow", on, "跟随鼠标", [this](bool v) { setFollow(v); }, p);
      // words is bound to the switch directly, so a toggle affects the canvas and the legend from
      // the next frame.
      labeledSwitch(f, "words", words, "词框", {}, p);
      f.spacer();
      status(f, p);
    });
    if (!note.empty()) {
      f.key("note");
      f.text(note, {.size = 11.5f, .color = p.secondary});
    }
    // The bitmap becomes valid with the first shown record. Until then, the hint stands in for the
    // canvas and the list.
    if (bitmap.valid()) {
      canvas(f, p);
      lines(f, p);
    } else {
      f.column({.grow = 1, .justify = Align::Center, .items = Align::Center}, [&] {
        f.key("hint");
        f.text("按触发键取词，或打开「跟随鼠标」，这里会显示截图和识别出的文字框。",
               {.size = 13, .color = p.secondary});
      });
    }
  });
}

void OCRDebugView::status(ui::Frame& f, const Palette& p) {
  f.key("status");
  f.row({.gap = 10, .items = Align::Center}, [&] {
    if (!bitmap.valid()) {
      statusLabel(f, icon(Icon::Info), "还没有识别结果", p.secondary);
      return;
    }
    f.text(ocrStatusText(frames, frame), {.size = 12, .color = p.secondary, .lines = 1});
    // With an error the status shows its message as a warning; otherwise it shows the picked
    // token.
    if (frame.Err)
      statusLabel(f, icon(Icon::TriangleAlert), frame.Err->Message(), p.warning);
    else
      statusLabel(f, icon(Icon::CircleCheck), "取到 " + frame.Picked.Token, p.success);
  });
}

void OCRDebugView::canvas(ui::Frame& f, const Palette& p) {
  const core::Rect fr = frame.Frame;
  // A zero-sized frame returns before the legend, so neither the canvas nor the legend appears.
  if (fr.W <= 0 || fr.H <= 0) return;
  const float s = ocrCanvasScale(fr);
  const float w = float(fr.W) * s, h = float(fr.H) * s;
  f.key("canvas");
  // The box is 2 larger than the picture to fit its 1 px border on each side.
  f.box({.w = w + 2, .h = h + 2, .self = Align::Start, .clip = true, .border = p.separator, .borderW = 1},
        [&] {
          f.image(bitmap, {.w = w, .h = h});
          // The boxes over the picture, in one painter: a line may have hundreds of
          // character boxes.
          f.box({.w = w, .h = h, .absolute = true})
              .paint([rec = frame, s, words = words](const ui::Canvas& cv) {
                const core::Rect& fr = rec.Frame;
                for (const auto& l : rec.Lines) {
                  ui::Rect r = at(mapped(l.R, fr, s), cv.bounds);
                  // Degenerate line rectangles are widened to 1 px so they still show.
                  r.w = std::max(r.w, 1.0f);
                  r.h = std::max(r.h, 1.0f);
                  cv.fillRect(r, 0, kLineColor.alphaTimes(15.0f / 255));
                  cv.strokeRect(r, 0, 1.5f, kLineColor);
                  if (!words) continue;
                  // Word boxes are preferred; the line's character boxes are drawn only when it
                  // has no words.
                  if (!l.Words.empty()) {
                    for (const auto& wd : l.Words)
                      cv.strokeRect(at(mapped(wd.R, fr, s), cv.bounds), 0, 1, kWordColor);
                  } else {
                    for (const auto& rr : l.Runes)
                      cv.strokeRect(at(mapped(rr, fr, s), cv.bounds), 0, 1, kWordColor);
                  }
                }
                // The picked word is marked only when recognition succeeded and its rectangle is
                // not empty.
                if (!rec.Err && !rec.Picked.WordRect.Empty()) {
                  const ui::Rect r = at(mapped(rec.Picked.WordRect, fr, s), cv.bounds);
                  cv.fillRect(r, 0, kPickedColor.alphaTimes(46.0f / 255));
                  cv.strokeRect(r, 0, 2, kPickedColor);
                }
              });
          // Line numbers are laid-out boxes, not painted. Each one sits 12 above its line's top,
          // clamped to the canvas top, and is numbered from 1.
          for (size_t i = 0; i < frame.Lines.size(); i++) {
            const ui::Rect r = mapped(frame.Lines[i].R, fr, s);
            f.box({.padX = 3,
                   .absolute = true,
                   .left = r.x,
                   .top = std::max(0.0f, r.y - 12),
                   .bg = kLineColor,
                   .radius = 3},
                  [&] {
                    f.text(std::to_string(i + 1),
                           {.size = 9, .weight = 600, .color = Color::hex(0xffffff), .lines = 1});
                  });
          }
          // The pointer over everything, the line numbers too.
          f.box({.w = w, .h = h, .absolute = true})
              .paint([x = frame.X, y = frame.Y, fr, s](const ui::Canvas& cv) {
                // Example: with s 1, frame.X 140 and pointer x 500, the cross centres at bounds.x
                // + 360. Its arms are 14 long and 1.5 thick.
                const float px = cv.bounds.x + float(x - fr.X) * s, py = cv.bounds.y + float(y - fr.Y) * s;
                cv.fillRect({px - 7, py - 0.75f, 14, 1.5f}, 0, kPointerColor);
                cv.fillRect({px - 0.75f, py - 7, 1.5f, 14}, 0, kPointerColor);
              });
        });
  f.row({.gap = 14}, [&] {
    legend(f, "行", kLineColor, p);
    // The word legend appears only while word boxes are drawn.
    if (words) legend(f, "词 / 字", kWordColor, p);
    legend(f, "取到的词", kPickedColor, p);
    legend(f, "光标", kPointerColor, p);
  });
}

void OCRDebugView::lines(ui::Frame& f, const Palette& p) {
  f.key("lines");
  f.scroll({.grow = 1, .bg = p.group, .radius = 10, .border = p.separator, .borderW = 1}, [&] {
    if (frame.Lines.empty()) {
      f.key("no-lines");
      f.text("没有识别到文字", {.pad = 12, .size = 12, .color = p.secondary});
      return;
    }
    for (size_t i = 0; i < frame.Lines.size(); i++) {
      const auto& l = frame.Lines[i];
      if (i > 0) f.box({.padL = 12, .h = 1}, [&] { f.box({.h = 1, .grow = 1, .bg = p.separator}); });
      // A line is highlighted when its text equals the picked line's text, so every line with that
      // same text is highlighted.
      const bool picked = !frame.Err && !frame.Picked.Line.empty() && frame.Picked.Line == l.Text;
      // Keys count from 1, matching the numbers shown on the canvas.
      f.key("line-", static_cast<long long>(i + 1));
      f.row({.padX = 12, .padY = 7, .gap = 10, .items = Align::Start}, [&] {
        f.text(std::to_string(i + 1), {.w = 20, .size = 11, .color = p.tertiary, .lines = 1});
        f.key("text");
        f.text(l.Text,
               {.minW = 0, .grow = 1, .size = 13, .color = picked ? p.success : p.text, .selectable = true});
        // These are the raw screen coordinates of the line, not the scaled canvas ones.
        f.text(fmt::format("{:.0f},{:.0f}  {:.0f}×{:.0f}", l.R.X, l.R.Y, l.R.W, l.R.H),
               {.size = 11, .color = p.tertiary, .lines = 1});
      });
    }
  });
}

void openOCRDebug(Quillsnap& app) {
  // While a window exists it is only brought forward, so there is at most one view.
  if (app.ocrDebug && app.ocrDebug->win) {
    ui::Window* w = app.ocrDebug->win.get();
    w->show();
    return;
  }
  auto v = std::make_shared<OCRDebugView>(app);
  app.ocrDebug = v;
  // The window's view and close callbacks use this raw pointer; the view itself is owned by
  // app.ocrDebug.
  OCRDebugView* raw = v.get();
  v->win = app.host().createWindow({.title = kOCRDebugTitle, .w = 980, .h = 720, .resizable = false},
                                   [raw](ui::Frame& f) { raw->view(f); });
  std::weak_ptr<OCRDebugView> weak = v;
  v->win->onClosed([&app, raw] {
    // The hook is removed first, so recognitions after the close post nothing.
    if (app.ocr) app.ocr->SetOCRDebug(nullptr);
    raw->closed();
    // The window is inside its own close: the view and its window go once that returned.
    std::shared_ptr<OCRDebugView> gone = std::move(app.ocrDebug);
    // app.ocrDebug is empty from here on, so reopening builds a fresh view with its counters
    // reset.
    app.host().post([gone] {});
  });
  if (app.ocr) {
    // Called on the recognising thread: the record is copied and handed to the UI thread; a
    // record for a window that closed meanwhile is dropped there.
    app.ocr->SetOCRDebug([host = &app.host(), weak](const platform::OCRDebug& r) {
      // The record is copied into the posted task and shown only if the weak pointer still locks
      // when the task runs.
      postIfAlive(*host, weak, [r](OCRDebugView& view) { view.show(r); });
    });
  }
  v->win->show();
}

void noteCapture(Quillsnap& app, const core::Capture* c) {
  std::string n = captureNote(c, std::chrono::system_clock::now());
  if (n.empty()) return;
  // On the UI thread, the note is skipped when there is no view, the view is gone, or the text is
  // unchanged, which avoids a redraw for a repeated note.
  app.host().post([&app, n = std::move(n)] {
    auto& v = app.ocrDebug;
    if (!v || v->gone || v->note == n) return;
    v->note = n;
    if (v->win) v->win->redraw();
  });
}

}  // namespace qs::app
