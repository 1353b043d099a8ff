// The seam between the toolkit and the desktop: windows, the UI thread, timers, displays, the
// clipboard, dialogs and the shell. GtkHost serves the program, HeadlessHost the tests.
// Unless a method says otherwise it is called on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "toolkit/host/clipboard.h"
#include "toolkit/view/frame.h"
#include "toolkit/view/geometry.h"
#include "toolkit/view/theme.h"
#include "toolkit/view/view.h"

namespace qs::ui {

// What waiting work is told once the application is quitting.
inline constexpr const char* kQuittingText = "程序正在退出";

enum class TitleBar { Normal, Hidden };

// A window to create. Sizes in DIP. A panel is frameless, stays on top, skips the task bar
// and never takes the focus unless asked to (Window::takeKeyboard).
struct WindowSpec {
  std::string title{};
  float w = 400, h = 300;
  float minW = 0, minH = 0;
  bool resizable = true;
  TitleBar titleBar = TitleBar::Normal;
  bool centered = true;
  bool panel = false;
  bool transparent = false;  // a see-through background where a compositor runs
  // Rounded corners (DIP): outside them the window is see-through where a compositor runs
  // (with transparent) and cut away by a shape mask where none runs.
  float radius = 0;
  // Override-redirect: no window manager moves, resizes, decorates or stacks it; it lies exactly
  // where setFrame puts it and never takes the focus.
  bool overlay = false;
};

// One window of the host around a View. UI thread only.
class Window {
 public:
  virtual ~Window() = default;
  View& view() { return *view_; }

  virtual void show() = 0;          // shows and activates
  virtual void showInactive() = 0;  // shows without taking the focus
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual Rect frame() const = 0;  // outer frame in DIP, screen coordinates
  virtual void setFrame(const Rect& r) = 0;
  virtual void setOpacity(float opacity) = 0;
  virtual void redraw() = 0;  // a frame soon
  // Panels: accept the keyboard focus (true) or go back to never taking it (false).
  virtual void takeKeyboard(bool on) = 0;
  // Closes for good (no close request is asked).
  virtual void close() = 0;
  // Holds the pointer and the keyboard for this window while it is shown (true), or gives them
  // back (false; hiding gives them back too). True when held, or to be taken once mapped.
  virtual bool grabInput(bool) { return false; }

  // Asked when the user or the system wants to close: return false to refuse.
  void onCloseRequest(std::function<bool()> f) { closeRequest_ = std::move(f); }
  void onClosed(std::function<void()> f) { closed_.push_back(std::move(f)); }
  void afterFrame(std::function<void(Frame&)> f) { view_->afterFrame(std::move(f)); }

 protected:
  explicit Window(std::unique_ptr<View> v) : view_(std::move(v)) { view_->window_ = this; }
  bool askClose() { return !closeRequest_ || closeRequest_(); }
  void notifyClosed() {
    auto fs = std::move(closed_);
    for (auto& f : fs) f();
  }
  std::unique_ptr<View> view_;

 private:
  std::function<bool()> closeRequest_;
  std::vector<std::function<void()>> closed_;
};

// A display in DIP: its bounds, the work area (without panels and docks) and DIP scale.
struct Display {
  Rect bounds{};
  Rect workArea{};
  float scale = 1;  // physical pixels per DIP
};

enum class MessageKind { Info, Warning, Error, Question };

// Keeps a dialog above its window; made on the UI thread by Host::dialogOwner, it may be held
// by a background task after the window closed (the dialog then has no owner).
using DialogOwner = std::shared_ptr<const void>;

struct MessageDialog {
  std::string title{}, text{};  // the message, and the detail below it
  MessageKind kind = MessageKind::Info;
  std::vector<std::string> buttons{"确定"};
  int defaultButton = 0;  // Enter answers it
  int cancelButton = -1;  // Esc and closing the dialog answer it; -1 answers -1
  DialogOwner owner{};
};

struct SaveDialog {
  std::string title{};
  std::string folder{};                                        // starting folder, or empty
  std::string suggestedName{};                                 // file name offered
  std::string accept = "保存";                                 // the accepting button
  std::vector<std::pair<std::string, std::string>> filters{};  // (label, pattern "*.txt")
  DialogOwner owner{};
};

using TimerId = uint64_t;

class Host {
 public:
  virtual ~Host() = default;

  // Milliseconds on the host's monotonic (or fake) clock; any thread.
  virtual double nowMs() const = 0;
  virtual Theme theme() const = 0;

  virtual std::unique_ptr<Window> createWindow(const WindowSpec& spec, ViewFn view) = 0;

  // --- the UI thread; any thread may call these
  virtual bool onUiThread() const = 0;
  virtual void post(std::function<void()> f) = 0;
  // Runs f on the UI thread and waits for it (at once when already there). Fails at once,
  // without running f, once the application is quitting.
  virtual core::Status runAndWait(std::function<void()> f) = 0;
  // Runs f once on the UI thread after a delay.
  virtual TimerId after(double ms, std::function<void()> f) = 0;
  virtual void cancelTimer(TimerId id) = 0;
  virtual void quit() = 0;
  virtual bool quitting() const = 0;

  // --- displays
  virtual std::vector<Display> displays() const = 0;
  // The display containing the point, else the nearest one.
  Display displayNear(Point p) const;

  // --- clipboard
  virtual std::string clipboardText() = 0;
  virtual void setClipboardText(std::string_view text) = 0;
  virtual ClipboardSnapshot snapshotClipboard() = 0;
  virtual void restoreClipboard(const ClipboardSnapshot& snap) = 0;
  // The clipboard as a synthetic copy or paste borrows it; background tasks only.
  virtual SystemClipboard& systemClipboard() = 0;

  // --- dialogs: called from a background task, which waits for the answer; the dialog runs
  // on the UI thread. message answers the index of the button (-1 when dismissed); saveFile
  // the chosen path or nothing when cancelled. Both fail once the application quits.
  virtual core::Result<int> message(const MessageDialog& d) = 0;
  // UI thread: the owner handle of a window for the dialogs it asks.
  virtual DialogOwner dialogOwner(Window& w) = 0;
  virtual core::Result<std::optional<std::string>> saveFile(const SaveDialog& d) = 0;

  // --- shell
  virtual core::Status openURL(std::string_view url) = 0;
  // The file manager is not waited for: a failure it answers later is logged.
  virtual core::Status revealFolder(std::string_view path) = 0;
  // Opens the file's folder in the file manager with the file selected.
  virtual core::Status revealFile(std::string_view path) = 0;
};

}  // namespace qs::ui
