// The GTK 3 host: the application (GtkApplication, one instance per user session: a second
// start hands its arguments to the first over the D-Bus session bus and exits), the UI thread
// (the one that calls run or init), windows and panels, timers, displays, the clipboard,
// dialogs and the shell. Sizes cross this seam in DIP; DIP to physical pixels uses Xft.dpi
// like the platform layer.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "toolkit/host/host.h"

namespace qs::ui {

// g_signal_connect takes a function pointer of any type (G_CALLBACK as a function, so that
// lambdas with braces inside can be passed).
template <class F>
GCallback Callback(F* f) {
  return reinterpret_cast<GCallback>(f);
}

// gtk_init_check on X11 (XWayland in a Wayland session) and without GL: on a display where no GTK
// program has left its visuals on the root window, GDK would probe GL on opening it and map the GL
// driver (tens of megabytes, LLVM with it) into a program that draws with Cairo only. The
// environment is the user's own again afterwards, so that the programs started from here (a
// browser, the file manager) are not held to it. Call it before any other thread runs.
bool InitGtkWithoutGL();

class GtkHost : public Host {
 public:
  explicit GtkHost(std::string appId);
  ~GtkHost() override;

  // Without the application: initialises GTK on the calling thread (tests, tools). False
  // without a display.
  bool init();
  // Runs the application until quit. ready runs once on the first instance when it starts;
  // secondInstance gets the arguments of each later start. In a later start this hands its
  // arguments over and returns at once with the first instance's answer (0); when the hand-over
  // fails (no session bus, or the first ended meanwhile) it runs as an instance of its own.
  int run(int argc, char** argv, std::function<void()> ready,
          std::function<void(std::vector<std::string>)> secondInstance);

  // Physical pixels per DIP (Xft.dpi / 96), and per GTK pixel (GDK's integer scale).
  double dipScale() const { return dipScale_; }
  void refreshDPI();
  GtkApplication* application() const { return app_; }
  // The startup notification id of the later start being handed over (empty when it had
  // none); valid while secondInstance runs.
  const std::string& handoverStartupId() const { return startupId_; }

  // Host
  double nowMs() const override;
  Theme theme() const override;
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
  SystemClipboard& systemClipboard() override { return *board_; }
  core::Result<int> message(const MessageDialog& d) override;
  DialogOwner dialogOwner(Window& w) override;
  core::Result<std::optional<std::string>> saveFile(const SaveDialog& d) override;
  core::Status openURL(std::string_view url) override;
  core::Status revealFolder(std::string_view path) override;
  core::Status revealFile(std::string_view path) override;

 private:
  struct Waiter;
  // Waits for an answer posted back by UI work; fails when the host quits first.
  template <class T>
  core::Result<T> ask(std::function<void(std::function<void(T)>)> start);
  void failWaiters();
  // Runs without the session bus's one-instance check.
  int runAlone(int argc, char** argv);

  std::string appId_;
  GtkApplication* app_ = nullptr;
  std::thread::id ui_;
  std::atomic<bool> quitting_{false};
  double dipScale_ = 1;
  bool started_ = false;
  std::function<void()> ready_;
  std::function<void(std::vector<std::string>)> second_;
  std::string startupId_;

  std::unique_ptr<SystemClipboard> board_;

  std::mutex mu_;
  std::set<std::shared_ptr<Waiter>> waiters_;
  std::map<TimerId, guint> timers_;
  TimerId nextTimer_ = 1;
};

// The clipboard a synthetic copy or paste borrows, served through the host's UI thread.
std::unique_ptr<SystemClipboard> MakeGtkSystemClipboard(GtkHost& host);

// The GtkWindow of a window made by GtkHost (null for other hosts): for menus and the like
// anchored to a window.
GtkWidget* NativeWidget(Window& w);

// DIP <-> GTK pixels for a widget: GTK pixels are physical pixels over GDK's integer scale.
double DIPToGtk(const GtkHost& host, GtkWidget* w);

}  // namespace qs::ui
