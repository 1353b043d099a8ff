/*
 * Runs the GtkApplication, marshals work to the UI thread and converts display geometry to DIP. A
 * start registers on the session bus: as the primary it takes every command line, its own and
 * later ones, through one handler; as a remote start it hands over its arguments, and it falls
 * back to runAlone when registration or the hand-over fails. post queues closures as idle sources;
 * ask and runAndWait block a background caller on a Waiter until the UI answers or quit fails
 * every waiter. Timers and waiters share mu_.
 */
#include "toolkit/gtk/gtk_host.h"

#include <optional>
#include <string>

#include "core/base/log.h"
#include "toolkit/gtk/dpi.h"
#include "toolkit/gtk/gtk_x11.h"
#include "toolkit/text/fonts.h"

namespace qs::ui {

namespace {

// Heap box for a posted closure: runTask runs it once and removes its source, and freeTask deletes
// it when the source is destroyed, whether or not it ran.
struct Task {
  std::function<void()> f;
};

gboolean runTask(gpointer data) {
  auto* t = static_cast<Task*>(data);
  t->f();
  return G_SOURCE_REMOVE;
}
void freeTask(gpointer data) {
  delete static_cast<Task*>(data);
}

// What GLib prints while a second start hands over: its own line when that fails.
std::string* handoverSaid = nullptr;
// Appends whatever GLib prints to stderr to the string handoverSaid points at; while it is null,
// the text is dropped.
void keepHandoverLine(const gchar* text) {
  if (handoverSaid) *handoverSaid += text;
}

}  // namespace

// One background caller waiting for the UI thread.
struct GtkHost::Waiter {
  // done is set once the UI thread answered and failed once failWaiters ran; the caller in ask
  // wakes on either.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, failed = false;
};

GtkHost::GtkHost(std::string appId)
    : appId_(std::move(appId)), ui_(std::this_thread::get_id()), board_(MakeGtkSystemClipboard(*this)) {}

GtkHost::~GtkHost() {
  failWaiters();
  if (app_) g_object_unref(app_);
}

bool InitGtkWithoutGL() {
  // GDK reads the setting once, as it starts.
  constexpr const char* kSetting = "GDK_GL";
  // Kept so that the user's own value, or its absence, comes back after init: an unset GDK_GL
  // stays unset for programs started later.
  const char* had = g_getenv(kSetting);
  const std::optional<std::string> users = had ? std::optional<std::string>(had) : std::nullopt;
  g_setenv(kSetting, "disable", TRUE);
  // The windows, hooks and screenshots are X11's: in a Wayland session the program runs on
  // XWayland, not as a Wayland client.
  gdk_set_allowed_backends("x11");
  const bool ok = gtk_init_check(nullptr, nullptr);
  if (users)
    g_setenv(kSetting, users->c_str(), TRUE);
  else
    g_unsetenv(kSetting);
  return ok;
}

bool GtkHost::init() {
  UseProjectFonts();
  // Set before GTK starts so that onUiThread holds for the calling thread from here on.
  ui_ = std::this_thread::get_id();
  if (!InitGtkWithoutGL()) return false;
  refreshDPI();
  return true;
}

void GtkHost::refreshDPI() {
  // Recomputed when the application starts, so a DPI change between construction and start is
  // seen.
  dipScale_ = DisplayDPI() / kBaseDPI;
}

int GtkHost::run(int argc, char** argv, std::function<void()> ready,
                 std::function<void(std::vector<std::string>)> secondInstance) {
  UseProjectFonts();
  ui_ = std::this_thread::get_id();
  ready_ = std::move(ready);
  second_ = std::move(secondInstance);
  // With this flag the primary gets its own arguments and each remote start's arguments through
  // the command-line handler below.
  app_ = gtk_application_new(appId_.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* err = nullptr;
  // Registration decides before run whether this process is the primary or a remote start.
  if (!g_application_register(G_APPLICATION(app_), nullptr, &err)) {
    // No session bus: run alone rather than not at all.
    core::Warn("无法注册单实例：{}", err ? err->message : "");
    if (err) g_error_free(err);
    return runAlone(argc, argv);
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    // The first instance answered, but it may end before it takes the hand-over (a quit just
    // then): GLib would only print its own line and end this start too. The start goes on alone
    // then, where the data folder's lock still keeps out a second instance of a live first.
    std::string said;
    handoverSaid = &said;
    // GLib's message is caught only while the hand-over runs; the previous handler is put back
    // right after.
    GPrintFunc before = g_set_printerr_handler(keepHandoverLine);
    const int rc = g_application_run(G_APPLICATION(app_), argc, argv);
    g_set_printerr_handler(before);
    handoverSaid = nullptr;
    // The first instance's handler below always answers 0, so any other status is GLib's own.
    if (rc == 0) return 0;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    core::Warn("无法交给已在运行的实例（{}）：本次自己启动", said);
    return runAlone(argc, argv);
  }
  g_signal_connect(app_, "command-line",
                   Callback(+[](GApplication* app, GApplicationCommandLine* cl, gpointer self) -> int {
                     auto* h = static_cast<GtkHost*>(self);
                     int n = 0;
                     gchar** args = g_application_command_line_get_arguments(cl, &n);
                     std::vector<std::string> list;
                     for (int i = 1; i < n; ++i) list.emplace_back(args[i]);
                     g_strfreev(args);
                     // The primary's own local start runs ready once and holds the application so
                     // it keeps running without windows; a remote command line goes to second_.
                     if (!g_application_command_line_get_is_remote(cl) && !h->started_) {
                       h->started_ = true;
                       g_application_hold(app);
                       h->refreshDPI();
                       if (h->ready_) h->ready_();
                     } else if (h->second_) {
                       // startupId_ is filled only while second_ runs, which is the window in
                       // which handoverStartupId is valid.
                       h->startupId_.clear();
                       if (GVariant* data = g_application_command_line_get_platform_data(cl)) {
                         const gchar* id = nullptr;
                         if (g_variant_lookup(data, "desktop-startup-id", "&s", &id) && id)
                           h->startupId_ = id;
                         g_variant_unref(data);
                       }
                       h->second_(std::move(list));
                       h->startupId_.clear();
                     }
                     return 0;  // a second start reads a failed hand-over from any other
                   }),
                   this);
  return g_application_run(G_APPLICATION(app_), argc, argv);
}

int GtkHost::runAlone(int argc, char** argv) {
  g_object_unref(app_);
  // The registered application is dropped and replaced by a non-unique one, started through
  // activate, where ready again runs only once.
  app_ = gtk_application_new(appId_.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "activate", Callback(+[](GApplication*, gpointer self) {
                     auto* h = static_cast<GtkHost*>(self);
                     if (!h->started_) {
                       h->started_ = true;
                       g_application_hold(G_APPLICATION(h->app_));
                       h->refreshDPI();
                       if (h->ready_) h->ready_();
                     }
                   }),
                   this);
  return g_application_run(G_APPLICATION(app_), argc, argv);
}

double GtkHost::nowMs() const {
  // Microseconds to milliseconds: 2,500,000 µs gives 2500.0.
  return double(g_get_monotonic_time()) / 1000.0;
}

Theme GtkHost::theme() const {
  Theme t;
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return t;
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  std::string n = name ? name : "";
  g_free(name);
  // Dark when the setting prefers dark or the theme name ends in a dark suffix: "Adwaita-dark"
  // counts, "Adwaita" does not.
  t.dark = dark || n.ends_with("-dark") || n.ends_with("-Dark") || n.ends_with(":dark");
  return t;
}

void GtkHost::post(std::function<void()> f) {
  // The Task is owned by the source: freeTask deletes it after it ran, or when the source is
  // removed unrun.
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new Task{std::move(f)}, freeTask);
}

core::Status GtkHost::runAndWait(std::function<void()> f) {
  if (quitting_) return core::Fail(kQuittingText);
  // On the UI thread f runs inline: waiting there would block the loop that has to run the posted
  // task.
  if (onUiThread()) {
    f();
    return {};
  }
  auto r = ask<bool>([f = std::move(f)](std::function<void(bool)> answer) {
    f();
    answer(true);
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

template <class T>
core::Result<T> GtkHost::ask(std::function<void(std::function<void(T)>)> start) {
  if (quitting_) return core::Fail(kQuittingText);
  // The waiter is registered before the post, so a quit at any point after this still wakes the
  // caller.
  auto w = std::make_shared<Waiter>();
  auto value = std::make_shared<std::optional<T>>();
  {
    std::lock_guard lock(mu_);
    waiters_.insert(w);
  }
  post([this, w, value, start = std::move(start)] {
    // Once quitting, start is skipped; the caller is then woken by failWaiters instead.
    if (quitting_) return;
    start([w, value](T v) {
      std::lock_guard lock(w->mu);
      *value = std::move(v);
      w->done = true;
      w->cv.notify_all();
    });
  });
  std::unique_lock lock(w->mu);
  // There is no time limit: only an answer or failWaiters ends the wait.
  w->cv.wait(lock, [&] { return w->done || w->failed; });
  bool ok = w->done;
  lock.unlock();
  {
    std::lock_guard l(mu_);
    waiters_.erase(w);
  }
  if (!ok) return core::Fail(kQuittingText);
  return std::move(**value);
}
// Explicit instantiations for the answer types that the dialogs use, since the template is defined
// only in this file.
template core::Result<int> GtkHost::ask<int>(std::function<void(std::function<void(int)>)>);
template core::Result<std::optional<std::string>> GtkHost::ask<std::optional<std::string>>(
    std::function<void(std::function<void(std::optional<std::string>)>)>);

void GtkHost::failWaiters() {
  // The set is copied under mu_ so that no waiter's lock is taken while mu_ is held.
  std::set<std::shared_ptr<Waiter>> all;
  {
    std::lock_guard lock(mu_);
    all = waiters_;
  }
  for (const auto& w : all) {
    std::lock_guard l(w->mu);
    w->failed = true;
    w->cv.notify_all();
  }
}

void GtkHost::quit() {
  // Set before failing waiters, so an ask begun after this fails at once; the release matches the
  // hold taken at start.
  quitting_ = true;
  failWaiters();
  if (app_) {
    if (started_) g_application_release(G_APPLICATION(app_));
    g_application_quit(G_APPLICATION(app_));
  }
}

TimerId GtkHost::after(double ms, std::function<void()> f) {
  struct Timer {
    GtkHost* host;
    TimerId id;
    std::function<void()> f;
  };
  std::lock_guard lock(mu_);
  // Ids start at 1 and only increase. A negative ms fires at once, and fractions are truncated
  // (16.7 waits 16).
  TimerId id = nextTimer_++;
  auto* t = new Timer{this, id, std::move(f)};
  guint src = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(std::max(0.0, ms)),
      +[](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        {
          std::lock_guard lock(t->host->mu_);
          // The entry goes before f runs, so a cancelTimer from inside f or later finds nothing
          // and removes no source twice.
          t->host->timers_.erase(t->id);
        }
        t->f();
        return G_SOURCE_REMOVE;
      },
      t, +[](gpointer data) { delete static_cast<Timer*>(data); });
  timers_[id] = src;
  return id;
}

void GtkHost::cancelTimer(TimerId id) {
  std::lock_guard lock(mu_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Removing the source triggers its destroy notify, which deletes the Timer.
  g_source_remove(it->second);
  timers_.erase(it);
}

std::vector<Display> GtkHost::displays() const {
  std::vector<Display> out;
  GdkDisplay* d = gdk_display_get_default();
  // Without a display, one 1920×1080 monitor at scale 1 is assumed.
  if (!d) return {Display{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    // GTK pixels times the GDK scale are physical pixels, divided by dipScale_ they are DIP: GDK
    // scale 1 and dipScale_ 1.5 make a 1920-wide monitor 1280 DIP.
    double k = gdk_monitor_get_scale_factor(m) / dipScale_;  // GTK pixels -> DIP
    auto dip = [k](const GdkRectangle& r) {
      return Rect{float(r.x * k), float(r.y * k), float(r.width * k), float(r.height * k)};
    };
    out.push_back({dip(g), dip(wa), float(dipScale_)});
  }
  return out;
}

double DIPToGtk(const GtkHost& host, GtkWidget* w) {
  // A null widget counts as GDK scale 1, and a scale below 1 is raised to 1: dipScale 2 with GDK
  // scale 2 gives 1.
  int gdkScale = w ? gtk_widget_get_scale_factor(w) : 1;
  return host.dipScale() / std::max(1, gdkScale);
}

}  // namespace qs::ui
