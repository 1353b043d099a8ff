// A host without a desktop, for tests: a fake clock, one 1920x1080 display whose work area is
// the whole screen, posted work run when the test pumps, timers fired by advancing the clock,
// scripted dialog answers and a clipboard that records what was put on it. The thread that
// creates it is its UI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/clock.h"
#include "toolkit/host/host.h"
#include "toolkit/testing/fake_clipboard.h"

namespace qs::ui {

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(const WindowSpec& spec, std::unique_ptr<View> v, Rect frame)
      : Window(std::move(v)), spec_(spec), frame_(frame) {
    view_->setMenuOpener([this](Menu m, Rect anchor) {
      menu_ = std::move(m);
      menuAnchor_ = anchor;
      ++menusOpened_;
    });
  }
  void show() override { shown(true); }
  void showInactive() override { shown(false); }
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  Rect frame() const override { return frame_; }
  void setFrame(const Rect& r) override { frame_ = r; }
  void setOpacity(float o) override { opacity_ = o; }
  void redraw() override { redraws_++; }
  void takeKeyboard(bool on) override { keyboard_ = on; }
  void close() override;
  // A close request as the system would send it; true when the window closed.
  bool requestClose();

  const WindowSpec& spec() const { return spec_; }
  float opacity() const { return opacity_; }
  bool activated() const { return activated_; }
  bool keyboard() const { return keyboard_; }
  bool closed() const { return closed_; }
  int redraws() const { return redraws_; }

  // The element menu open now (the last one opened, until chosen from or dismissed), and
  // the element rectangle it was shown at.
  const std::optional<Menu>& openMenu() const { return menu_; }
  Rect menuAnchor() const { return menuAnchor_; }
  int menusOpened() const { return menusOpened_; }
  // Closes the open menu, then runs the entry with this label as a click on it would; false
  // (menu left open) when there is no such entry or it cannot be chosen.
  bool chooseMenu(std::string_view label);
  void dismissMenu() { menu_.reset(); }

 private:
  void shown(bool activate) {
    visible_ = true;
    activated_ = activate;
  }
  WindowSpec spec_;
  Rect frame_;
  float opacity_ = 1;
  bool visible_ = false, activated_ = false, keyboard_ = false, closed_ = false;
  int redraws_ = 0;
  std::optional<Menu> menu_;
  Rect menuAnchor_;
  int menusOpened_ = 0;
};

class HeadlessHost : public Host {
 public:
  HeadlessHost();
  ~HeadlessHost() override;

  core::FakeClock& clock() { return clock_; }
  void setTheme(const Theme& t) { theme_ = t; }

  // Runs posted work and due timers on the calling (UI) thread; returns how many ran.
  int pump();
  // Moves the fake clock forward, firing timers as their times come.
  void advance(double ms);

  // Scripted dialog answers, used in order; without one a dialog is dismissed.
  void answerMessage(int button) { messageAnswers_.push_back(button); }
  void answerSave(std::optional<std::string> path) { saveAnswers_.push_back(std::move(path)); }
  const std::vector<MessageDialog>& messages() const { return messages_; }
  const std::vector<SaveDialog>& saves() const { return saves_; }
  // Every text put on the clipboard, in order; and the shell requests.
  const std::vector<std::string>& clipboardLog() const { return clipLog_; }
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::string>& revealed() const { return revealed_; }
  const std::vector<std::string>& revealedFiles() const { return revealedFiles_; }
  int restores() const { return restores_; }

  // Host
  double nowMs() const override;
  Theme theme() const override { return theme_; }
  std::unique_ptr<Window> createWindow(const WindowSpec& spec, ViewFn view) override;
  bool onUiThread() const override { return std::this_thread::get_id() == ui_; }
  void post(std::function<void()> f) override;
  core::Status runAndWait(std::function<void()> f) override;
  TimerId after(double ms, std::function<void()> f) override;
  void cancelTimer(TimerId id) override;
  void quit() override;
  bool quitting() const override { return quitting_; }
  std::vector<Display> displays() const override;
  std::string clipboardText() override;
  void setClipboardText(std::string_view text) override;
  ClipboardSnapshot snapshotClipboard() override;
  void restoreClipboard(const ClipboardSnapshot& snap) override;
  SystemClipboard& systemClipboard() override { return board_; }
  FakeSystemClipboard& fakeClipboard() { return board_; }
  core::Result<int> message(const MessageDialog& d) override;
  DialogOwner dialogOwner(Window& w) override { return std::make_shared<Window*>(&w); }
  core::Result<std::optional<std::string>> saveFile(const SaveDialog& d) override;
  core::Status openURL(std::string_view url) override;
  core::Status revealFolder(std::string_view path) override;
  core::Status revealFile(std::string_view path) override;

 private:
  core::FakeClock clock_;
  std::chrono::system_clock::time_point start_;
  Theme theme_;
  std::thread::id ui_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::multimap<double, std::pair<TimerId, std::function<void()>>> timers_;
  TimerId nextTimer_ = 1;
  std::atomic<bool> quitting_{false};
  ClipboardSnapshot clip_;
  FakeSystemClipboard board_;
  std::vector<std::string> clipLog_, opened_, revealed_, revealedFiles_;
  int restores_ = 0;
  std::deque<int> messageAnswers_;
  std::deque<std::optional<std::string>> saveAnswers_;
  std::vector<MessageDialog> messages_;
  std::vector<SaveDialog> saves_;
};

}  // namespace qs::ui
