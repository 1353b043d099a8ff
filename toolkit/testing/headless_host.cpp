/*
 * Stands in for the platform in tests with no real windows. Its fake clock moves only when
 * advance() is called, and pump() runs posted work and due timers on the caller's thread. The
 * clipboard is kept in memory, and dialogs are answered from queued answers while every request is
 * recorded. nowMs() counts from start_, the clock's first reading, so time begins at 0. advance()
 * steps the clock from one due timer to the next, so each timer runs at its own time and in order.
 */
#include "toolkit/testing/headless_host.h"

#include <future>

namespace qs::ui {

// Repeated calls return early, so the close notification fires once per window.
void HeadlessWindow::close() {
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  notifyClosed();
}

// Returns false and leaves the menu open when there is no menu, the label is unknown or the entry
// is disabled. The menu is moved out and menu_ is cleared before choose runs, so menu_ is already
// empty while the chosen action runs.
bool HeadlessWindow::chooseMenu(std::string_view label) {
  if (!menu_) return false;
  int i = menu_->indexOf(label);
  if (i < 0) return false;
  const MenuEntry& e = menu_->entries()[size_t(i)];
  if (!e.enabled) return false;
  Menu m = std::move(*menu_);
  menu_.reset();
  m.choose(size_t(i));
  return true;
}

// askClose can veto the close; the window then stays open and the call returns false.
bool HeadlessWindow::requestClose() {
  if (!askClose()) return false;
  close();
  return true;
}

// The thread that constructs the host is recorded as its UI thread.
HeadlessHost::HeadlessHost()
    : clock_(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56))),
      start_(clock_.Now()),
      ui_(std::this_thread::get_id()) {}

HeadlessHost::~HeadlessHost() {
  quit();
}

double HeadlessHost::nowMs() const {
  return std::chrono::duration<double, std::milli>(clock_.Now() - start_).count();
}

std::unique_ptr<Window> HeadlessHost::createWindow(const WindowSpec& spec, ViewFn view) {
  Rect frame{0, 0, spec.w, spec.h};
  // A centred window is placed on the same 1920 x 1080 display that displays() reports. For
  // example, a 480 x 520 window lands at (720, 280).
  if (spec.centered) frame = {(1920 - spec.w) / 2, (1080 - spec.h) / 2, spec.w, spec.h};
  return std::make_unique<HeadlessWindow>(spec, std::make_unique<View>(std::move(view), this), frame);
}

void HeadlessHost::post(std::function<void()> f) {
  std::lock_guard lock(mu_);
  posted_.push_back(std::move(f));
  cv_.notify_all();
}

// On the UI thread the work runs at once, since waiting would block the only thread that runs the
// queue. From any other thread, it is posted and polled every 5 ms until a pump on the UI thread
// runs it. The promise is shared, so the posted job can still set it after this call has returned.
core::Status HeadlessHost::runAndWait(std::function<void()> f) {
  if (quitting_) return core::Fail(kQuittingText);
  if (onUiThread()) {
    f();
    return {};
  }
  auto done = std::make_shared<std::promise<bool>>();
  auto fut = done->get_future();
  post([f = std::move(f), done] {
    f();
    done->set_value(true);
  });
  // Waits until the UI thread ran it, or the host quits (the work is then dropped).
  for (;;) {
    if (fut.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return {};
    if (quitting_) return core::Fail(kQuittingText);
  }
}

TimerId HeadlessHost::after(double ms, std::function<void()> f) {
  std::lock_guard lock(mu_);
  TimerId id = nextTimer_++;
  // Timers are ordered by due time in the fake clock's milliseconds, and each gets a fresh id.
  timers_.emplace(nowMs() + ms, std::make_pair(id, std::move(f)));
  return id;
}

// Scans for the id; an unknown or already-run id changes nothing.
void HeadlessHost::cancelTimer(TimerId id) {
  std::lock_guard lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

// Posted work runs before any due timer. The lock is released while a job runs, so the job may
// post work or set timers, and those are picked up in the same call. Returns how many jobs ran.
int HeadlessHost::pump() {
  int ran = 0;
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(mu_);
      if (!posted_.empty()) {
        f = std::move(posted_.front());
        posted_.pop_front();
      } else if (!timers_.empty() && timers_.begin()->first <= nowMs()) {
        f = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
      }
    }
    if (!f) return ran;
    f();
    ++ran;
  }
}

// For example, advance(400) with a timer due at 150 moves the clock to 150 and pumps, then moves
// it to 400 and pumps again. A timer set during a pump is found on the next pass. With ms 0, the
// clock stays put and the queue is pumped once.
void HeadlessHost::advance(double ms) {
  double end = nowMs() + ms;
  for (;;) {
    double next;
    {
      std::lock_guard lock(mu_);
      next = timers_.empty() ? end : std::min(end, timers_.begin()->first);
    }
    double now = nowMs();
    if (next > now)
      clock_.Advance(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double, std::milli>(next - now)));
    pump();
    if (next >= end) return;
  }
}

void HeadlessHost::quit() {
  quitting_ = true;
  cv_.notify_all();
}

std::vector<Display> HeadlessHost::displays() const {
  return {Display{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
}

std::string HeadlessHost::clipboardText() {
  for (const auto& [mime, bytes] : clip_.formats)
    if (mime == "text/plain;charset=utf-8") return bytes;
  return {};
}

// Replaces every held format with the one text and logs the text.
void HeadlessHost::setClipboardText(std::string_view text) {
  clip_.formats = {{"text/plain;charset=utf-8", std::string(text)}};
  clipLog_.emplace_back(text);
}

ClipboardSnapshot HeadlessHost::snapshotClipboard() {
  return clip_;
}

void HeadlessHost::restoreClipboard(const ClipboardSnapshot& snap) {
  clip_ = snap;
  ++restores_;
}

// With no answer queued, the dialog is answered with its cancel button.
core::Result<int> HeadlessHost::message(const MessageDialog& d) {
  if (quitting_) return core::Fail(kQuittingText);
  std::lock_guard lock(mu_);
  messages_.push_back(d);
  if (messageAnswers_.empty()) return d.cancelButton;
  int a = messageAnswers_.front();
  messageAnswers_.pop_front();
  return a;
}

// With no answer queued, an empty optional is returned, meaning no file was chosen.
core::Result<std::optional<std::string>> HeadlessHost::saveFile(const SaveDialog& d) {
  if (quitting_) return core::Fail(kQuittingText);
  std::lock_guard lock(mu_);
  saves_.push_back(d);
  if (saveAnswers_.empty()) return std::optional<std::string>{};
  auto a = saveAnswers_.front();
  saveAnswers_.pop_front();
  return a;
}

core::Status HeadlessHost::openURL(std::string_view url) {
  opened_.emplace_back(url);
  return {};
}

core::Status HeadlessHost::revealFolder(std::string_view path) {
  revealed_.emplace_back(path);
  return {};
}

core::Status HeadlessHost::revealFile(std::string_view path) {
  std::lock_guard lock(mu_);
  revealedFiles_.emplace_back(path);
  return {};
}

}  // namespace qs::ui
