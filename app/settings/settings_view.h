// The settings window's view: a caption bar with six tab buttons above a scrolling content
// area, rebuilt from a fresh settings snapshot on every frame. Every change of a setting goes
// through the application's updateSettings; the view keeps only display state (menu names,
// input drafts, the model tab's status line, the hotkey recording). One view per open window;
// it lives on the UI thread and is dropped when the window closes, so that late results of
// its background work are dropped with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_app.h"
#include "app/ui/style.h"
#include "toolkit/paint/svg_icon.h"
#include "toolkit/view/frame.h"

namespace qs::app {

enum class NoticeKind { None = 0, Success = 1, Error = 2, Busy = 3 };

enum class HotkeyKind { Trigger = 0, Region = 1, Write = 2 };
inline constexpr HotkeyKind kHotkeyKinds[] = {HotkeyKind::Trigger, HotkeyKind::Region, HotkeyKind::Write};
std::string_view hotkeyName(HotkeyKind k);
core::Hotkey hotkeyOf(const core::Settings& s, HotkeyKind k);
void setHotkey(core::Settings& s, HotkeyKind k, const core::Hotkey& h);
core::Hotkey defaultHotkey(HotkeyKind k);
// The first other kind whose hotkey in s conflicts with h.
std::optional<HotkeyKind> hotkeyConflict(const core::Settings& s, HotkeyKind self, const core::Hotkey& h);

// "%s：%s": an action and the error that stopped it.
std::string fmtErr(std::string_view action, const core::Error& e);
// (text, goes online) of the free translation for the local-only flag.
std::pair<std::string, bool> freeTranslateRoute(bool localOnly);
// Last four runes of a key, or the whole key when it is shorter.
std::string keyTail(std::string_view key);
std::string_view formatNameOf(std::string_view format);
std::string dictDesc(int64_t size, const core::DictInfo& info);
// The credits of the dictionary data: the dictionaries the program publishes, always, and every
// other offered or installed one by its header's attribution and licence.
std::string dictCredits(const std::vector<core::DictInfo>& offered);
// The model route line of the privacy tab and whether it goes online.
std::pair<std::string, bool> modelRoute(const LLMDecision& llm);

class SettingsView;

struct SettingsTab {
  std::string title;
  const ui::SvgIcon* icon;
  void (SettingsView::*build)(ui::Frame&, const Palette&, const core::Settings&);
};

class SettingsView {
 public:
  explicit SettingsView(SettingsApp& a);
  ~SettingsView();
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  // The window this view draws in (for redraws, closing and dialog owners); null headless.
  void attach(ui::Window* win) { win_ = win; }
  void view(ui::Frame& f);
  void redraw();
  // The window is closing: a recording is cancelled and a pending field save is written.
  void closed();
  // Selects the tab with this title; false when none has it.
  bool selectTab(std::string_view title);
  static std::vector<SettingsTab> tabs();

  // --- hotkey recording
  void startRecording(HotkeyKind k);
  void onRecorded(uint64_t gen, const platform::Recorded& r);
  void finishRecording(std::optional<core::Hotkey> h);
  bool recording() const { return recording_; }

  // --- the tab builders
  void general(ui::Frame& f, const Palette& p, const core::Settings& s);
  void shortcuts(ui::Frame& f, const Palette& p, const core::Settings& s);
  void dictionaries(ui::Frame& f, const Palette& p, const core::Settings& s);
  void ai(ui::Frame& f, const Palette& p, const core::Settings& s);
  void privacy(ui::Frame& f, const Palette& p, const core::Settings& s);
  void about(ui::Frame& f, const Palette& p, const core::Settings& s);

  // --- the model tab's actions
  std::string format() const;
  void loadFormat(std::string_view format, const core::Settings& s);
  void selectFormat(std::string_view format);
  void saveFields();
  void keyChanged();
  void saveKey(std::function<void(bool stored)> then = {});
  void deleteKey();
  void testConnection();
  void detectOllama();
  const std::string& notice() const { return notice_; }
  NoticeKind noticeKind() const { return noticeKind_; }

  // How long a recording waits for a gesture before it ends as a cancel.
  static constexpr double kRecordIdleMs = 15000;
  static constexpr double kTapWaitMs = 430;
  // How often a running recording checks that its window still has the keyboard focus.
  static constexpr double kFocusPollMs = 200;
  static constexpr double kKeyDelayMs = 800;
  // Field edits are written this long after the last keystroke, so typing never waits on
  // the settings file.
  static constexpr double kFieldDelayMs = 300;
  // A keyring call that has not answered by then is reported as failed.
  static constexpr double kSecretLimitMs = 10000;

 private:
  void toolbar(ui::Frame& f, const std::vector<SettingsTab>& tabs, const Palette& p);
  void recorder(ui::Frame& f, HotkeyKind k, int n, const Palette& p, const core::Settings& s);
  std::string hotkeyFootnote() const;
  void translationSection(ui::Frame& f, const Palette& p, const core::Settings& s);
  std::pair<std::string, bool> keyStatus();
  void dictRow(ui::Frame& f, const Palette& p, const core::CatalogDict& d);
  static void confirmClearVocab(SettingsApp& app, std::weak_ptr<SettingsView*> weak, size_t words,
                                ui::DialogOwner owner);
  void writeFields();
  // Runs done on the UI thread if this view still lives.
  void postBack(std::function<void()> done);
  void runSecret(std::function<core::Status()> op, std::function<void(const core::Status&)> done);
  void armRecordIdle();
  void watchFocus();
  void setNotice(std::string text, NoticeKind kind) {
    notice_ = std::move(text);
    noticeKind_ = kind;
  }

  SettingsApp& a_;
  ui::Window* win_ = nullptr;
  std::shared_ptr<SettingsView*> self_;  // weak copies find out whether the view still lives

  std::string formatName_, apiKeyDraft_, model_, baseURL_;
  uint64_t keySeq_ = 0;
  std::string notice_;
  NoticeKind noticeKind_ = NoticeKind::None;
  std::string loginErr_;
  bool recording_ = false;
  HotkeyKind recordKind_ = HotkeyKind::Trigger;
  uint64_t recordSeq_ = 0;
  uint16_t pending_ = 0;
  bool hasPending_ = false;
  std::string recordErr_;
  std::shared_ptr<std::atomic<bool>> stopRecord_;  // set to end the relay task
  ui::TimerId recordIdle_ = 0;
  bool recordFocused_ = false;  // the window has had the focus during this recording
  bool openAtLogin_ = false;
  int tab_ = 0;
  std::string tgtName_, tgtCode_, engineName_, engineCode_;
  bool fieldsDirty_ = false;
  uint64_t fieldSeq_ = 0;
  bool secretBusy_ = false;
  // A key store asked for while the keyring was busy, and who waits for it.
  bool keyQueued_ = false;
  std::vector<std::function<void(bool stored)>> queuedThens_;

  friend class SettingsViewTest;
};

}  // namespace qs::app
