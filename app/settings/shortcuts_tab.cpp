// The shortcuts tab: three recorders fed by the input hooks' gestures.
#include <fmt/format.h>

#include "app/settings/settings_view.h"
#include "app/ui/icons.h"
#include "core/base/log.h"
#include "platform/input/hotkey_rules.h"
#include "platform/input/key_names.h"

namespace qs::app {

using ui::Align;

namespace {

// Shown both when the hooks cannot take the keyboard at the start and when they report losing it
// in the middle of a recording.
constexpr const char* kGrabFailedText = "没能接管键盘，录制不了快捷键（可能有别的程序占用了键盘）";

}  // namespace

// Used in recorder labels and in the conflict message; a value outside the enum gives an empty
// name.
std::string_view hotkeyName(HotkeyKind k) {
  switch (k) {
    case HotkeyKind::Trigger:
      return "触发键";
    case HotkeyKind::Region:
      return "框选翻译的快捷键";
    case HotkeyKind::Write:
      return "写作的快捷键";
  }
  return "";
}

core::Hotkey hotkeyOf(const core::Settings& s, HotkeyKind k) {
  switch (k) {
    case HotkeyKind::Trigger:
      return s.Hotkey;
    case HotkeyKind::Region:
      return s.RegionHotkey;
    case HotkeyKind::Write:
      return s.WriteHotkey;
  }
  return {};
}

void setHotkey(core::Settings& s, HotkeyKind k, const core::Hotkey& h) {
  switch (k) {
    case HotkeyKind::Trigger:
      s.Hotkey = h;
      break;
    case HotkeyKind::Region:
      s.RegionHotkey = h;
      break;
    case HotkeyKind::Write:
      s.WriteHotkey = h;
      break;
  }
}

// Built from a fresh copy of the default settings on each call.
core::Hotkey defaultHotkey(HotkeyKind k) {
  return hotkeyOf(core::DefaultSettings(), k);
}

// Kinds are checked in kHotkeyKinds order, so a clash with both other kinds reports the earlier
// one; self is skipped, so a hotkey never clashes with its own current value.
std::optional<HotkeyKind> hotkeyConflict(const core::Settings& s, HotkeyKind self, const core::Hotkey& h) {
  for (HotkeyKind k : kHotkeyKinds)
    if (k != self && h.Conflicts(hotkeyOf(s, k))) return k;
  return std::nullopt;
}

// Each start takes a new generation that timers and relayed gestures carry, so callbacks left over
// from a cancelled recording are ignored by the next one.
void SettingsView::startRecording(HotkeyKind k) {
  const uint64_t gen = ++recordSeq_;
  recording_ = true;
  recordKind_ = k;
  hasPending_ = false;
  recordErr_.clear();
  recordFocused_ = false;
  auto queue = a_.startRecording();
  stopRecord_ = std::make_shared<std::atomic<bool>>(false);
  armRecordIdle();
  // Everything the start set up is undone before the error is set, so the recorder shows the error
  // instead of waiting for a gesture.
  if (!queue) {
    // The hooks could not take the keyboard: say so rather than wait for a gesture.
    recording_ = false;
    stopRecord_.reset();
    a_.host().cancelTimer(recordIdle_);
    a_.stopRecording();
    recordErr_ = kGrabFailedText;
    return;
  }
  watchFocus();
  std::weak_ptr<SettingsView*> weak = self_;
  ui::Host& host = a_.host();
  // The task waits in 100 ms slices, so the stop flag or a done context ends it within about that
  // time; each gesture is posted with its generation and dropped if the view is gone.
  a_.spawn("录制快捷键", [queue, stop = stopRecord_, weak, gen, &host, ctx = a_.context()] {
    while (!stop->load() && !ctx->Done()) {
      auto r = queue->Receive(std::chrono::milliseconds(100));
      if (!r || stop->load()) continue;
      host.post([weak, gen, r = *r] {
        if (auto v = weak.lock()) {
          (*v)->onRecorded(gen, r);
          (*v)->redraw();
        }
      });
    }
  });
}

// Called on every accepted gesture, so the 15 s limit counts from the last one; the old timer is
// cancelled first.
void SettingsView::armRecordIdle() {
  a_.host().cancelTimer(recordIdle_);
  const uint64_t gen = recordSeq_;
  std::weak_ptr<SettingsView*> weak = self_;
  recordIdle_ = a_.host().after(kRecordIdleMs, [weak, gen] {
    auto v = weak.lock();
    if (!v || !(*v)->recording_ || (*v)->recordSeq_ != gen) return;
    (*v)->finishRecording(std::nullopt);
    (*v)->redraw();
  });
}

// While the hooks hold the keyboard the toolkit hears of no focus change, so the window's
// focus is asked for: another window taking it ends the recording as a cancel. A recording
// started while the window did not have the focus (the self-test's) waits until it has.
void SettingsView::watchFocus() {
  // recordFocused_ latches once the window is seen with the focus; until then no poll ends the
  // recording.
  if (!a_.focusElsewhere(win_)) recordFocused_ = true;
  const uint64_t gen = recordSeq_;
  std::weak_ptr<SettingsView*> weak = self_;
  // Each poll re-arms this timer; its id is not kept, so only the generation and recording checks
  // stop it.
  a_.host().after(kFocusPollMs, [weak, gen] {
    auto v = weak.lock();
    if (!v || !(*v)->recording_ || (*v)->recordSeq_ != gen) return;
    SettingsView& s = **v;
    if (!s.recordFocused_ || !s.a_.focusElsewhere(s.win_)) {
      s.watchFocus();
      return;
    }
    s.finishRecording(std::nullopt);
    s.redraw();
  });
}

void SettingsView::onRecorded(uint64_t gen, const platform::Recorded& r) {
  // Gestures that belong to an older or already ended recording are ignored.
  if (!recording_ || gen != recordSeq_) return;
  armRecordIdle();
  switch (r.Kind) {
    // The latest tap replaces any pending one, and its timer captures the code: after taps on 162
    // then 163, the first timer finds pending_ 163 and returns.
    case platform::RecordTap: {
      pending_ = r.Keycode;
      hasPending_ = true;
      std::weak_ptr<SettingsView*> weak = self_;
      uint16_t code = r.Keycode;
      a_.host().after(kTapWaitMs, [weak, gen, code] {
        auto v = weak.lock();
        if (!v) return;
        SettingsView& s = **v;
        if (!s.recording_ || s.recordSeq_ != gen || !s.hasPending_ || s.pending_ != code) return;
        s.finishRecording(core::Hotkey{.Type = "modifier_tap", .Keycode = code});
        s.redraw();
      });
      break;
    }
    // Stored at once; finishRecording clears the pending tap, so that tap's timer then does
    // nothing.
    case platform::RecordDoubleTap:
      finishRecording(core::Hotkey{.Type = "modifier_tap", .Keycode = r.Keycode, .Double = true});
      break;
    case platform::RecordCombo: {
      // A modifier pressed alone arrives as a combination and is skipped without an error.
      if (platform::IsModifierKey(r.Keycode)) break;
      // A non-empty message refuses the combination: the message is shown and the recording goes
      // on.
      if (std::string err = platform::ValidateCombo(r.Modifiers, r.Keycode); !err.empty()) {
        recordErr_ = err;
        break;
      }
      finishRecording(core::Hotkey{.Type = "combo", .Keycode = r.Keycode, .Modifiers = r.Modifiers});
      break;
    }
    case platform::RecordMouse:
      finishRecording(core::Hotkey{.Type = "mouse", .Keycode = r.Keycode, .Modifiers = r.Modifiers});
      break;
    case platform::RecordCancel:
      finishRecording(std::nullopt);
      break;
    // finishRecording empties the error, so the error is set after it.
    case platform::RecordGrabFailed:
      finishRecording(std::nullopt);
      recordErr_ = kGrabFailedText;
      break;
  }
}

// A conflicting hotkey keeps the recording running with an error and drops the pending tap;
// nullopt always ends the recording as a cancel. Ending stops the hooks, flags the relay task and
// cancels the idle timer before the hotkey is written.
void SettingsView::finishRecording(std::optional<core::Hotkey> h) {
  if (h) {
    core::Settings s = a_.snapshot();
    if (auto other = hotkeyConflict(s, recordKind_, *h)) {
      recordErr_ = "和" + std::string(hotkeyName(*other)) + "用的是同一个键，换一个";
      hasPending_ = false;
      return;
    }
  }
  a_.stopRecording();
  if (stopRecord_) {
    stopRecord_->store(true);
    stopRecord_.reset();
  }
  a_.host().cancelTimer(recordIdle_);
  recordIdle_ = 0;
  recording_ = false;
  hasPending_ = false;
  recordErr_.clear();
  if (h) {
    HotkeyKind k = recordKind_;
    core::Hotkey v = *h;
    a_.updateSettings([k, v](core::Settings& s) { setHotkey(s, k, v); });
  }
}

std::string SettingsView::hotkeyFootnote() const {
  if (recording_)
    return "单按一下修饰键 = 单击触发，快速按两下 = 双击触发；也可以按组合键，或按鼠标中键、侧键。按 Esc "
           "取消。";
  return "点击右侧的框录制新的快捷键：单击或双击一个修饰键、组合键（如 Alt+Space），或鼠标中键、侧键。"
         "通过远程桌面使用时，部分软件只会发送左侧的修饰键。";
}

// Clicking the active recorder cancels it; clicking another one ends any running recording first,
// so one recording runs at a time.
void SettingsView::recorder(ui::Frame& f, HotkeyKind k, int n, const Palette& p, const core::Settings& s) {
  const core::Hotkey cur = hotkeyOf(s, k);
  const core::Hotkey def = defaultHotkey(k);
  const bool active = recording_ && recordKind_ == k;
  const std::string key = fmt::format("recorder-{}", n);
  f.row({.gap = 6, .items = Align::Center}, [&] {
    f.key(key);
    ui::Ref b;
    b = f.button({.padX = 8,
                  .h = 28,
                  .minW = 168,
                  .justify = Align::Center,
                  .items = Align::Center,
                  .radius = 6,
                  .border = active ? p.accent : p.separator,
                  .borderW = active ? 2.f : 1.f},
                 [&] {
                   b = f.current();
                   f.row({.gap = 4, .justify = Align::Center, .items = Align::Center}, [&] {
                     if (active) {
                       f.text(hasPending_ ? "再按一次 = 双击…" : "请按下快捷键…",
                              {.size = 12, .color = p.accent});
                       return;
                     }
                     auto caps = platform::HotkeyCaps(cur);
                     for (const auto& c : caps.Caps) keycap(f, c, 12, p);
                     if (!caps.Prefix.empty()) f.text(caps.Prefix, {.size = 12, .color = p.secondary});
                   });
                 });
    b.label("录制" + std::string(hotkeyName(k)));
    buttonFX(b, p.fill, mix(p.fill, p.text, 0.05f));
    if (b.clicked()) {
      if (active) {
        finishRecording(std::nullopt);
      } else {
        if (recording_) finishRecording(std::nullopt);
        startRecording(k);
      }
    }
    // Reset shows only when nothing is recording, the hotkey differs from its default, and that
    // default clashes with no other kind.
    bool differs = !(cur == def);
    bool defFree = !hotkeyConflict(s, k, def);
    if (!recording_ && differs && defFree) {
      if (iconButton(f, "reset-" + key, icon(Icon::RotateCcw), "恢复默认", 24, 13, p, p.secondary).clicked())
        a_.updateSettings([k, def](core::Settings& st) { setHotkey(st, k, def); });
    }
  });
}

// Each recorder's index is int(kind), which gives the keys recorder-0 to recorder-2.
void SettingsView::shortcuts(ui::Frame& f, const Palette& p, const core::Settings& s) {
  struct Row {
    const char* label;
    const char* detail;
    HotkeyKind kind;
  } rows[] = {
      {"查词", "按一下查单词，连按两下翻译句子、三下翻译段落", HotkeyKind::Trigger},
      {"框选翻译", "在屏幕上拖一个框，译文盖在原文上", HotkeyKind::Region},
      {"写作", "把输入框里选中的文字翻译成外语或润色，再替换回去", HotkeyKind::Write},
  };
  std::vector<Content> contents;
  for (const auto& r : rows)
    contents.push_back([&, r] {
      row(
          f, r.label, r.detail, [&] { recorder(f, r.kind, int(r.kind), p, s); }, p);
    });
  section(f, "", hotkeyFootnote(), contents, p);
  // Shown while recordErr_ holds text, which includes the time after a failed grab has ended the
  // recording.
  if (!recordErr_.empty()) {
    f.key("record-error");
    statusLabel(f, icon(Icon::TriangleAlert), recordErr_, p.danger);
  }
}

}  // namespace qs::app
