#include "platform/capture/atspi_capture.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "platform/capture/ax_text.h"
#include "platform/capture/com_thread.h"
#include "platform/capture/window_at.h"
#include "platform/capture/x11_windows.h"
#include "platform/screen/screen.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qs::platform {

namespace {

using core::Capture;
using core::Result;

constexpr const char* kNoAnswer = "AT-SPI 无响应";

// Each call into the application under the pointer waits at most this long; no other
// application is asked anything, so a frozen program elsewhere costs nothing.
constexpr int kCallTimeoutMs = 200;
constexpr int kMaxAncestors = 4;
// Bounds on the search below an element that does not answer "accessible at point".
constexpr int kMaxDepth = 64;
constexpr int kMaxChildren = 256;

struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct ErrorSink {
  GError* e = nullptr;
  ~ErrorSink() { reset(); }
  GError** operator&() {
    reset();
    return &e;
  }
  void reset() {
    if (e) g_error_free(e);
    e = nullptr;
  }
  explicit operator bool() const { return e != nullptr; }
};

GVariant* A11yStatusCall(GDBusConnection* bus, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
}

// Turns the accessibility bus's switch on, saying so when it was off: the switch is the
// desktop's own setting and stays on after this program ends.
void SetEnabledFlag() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    core::Warn("AT-SPI 无障碍总线不可用（没有 D-Bus 会话），取词只能用截图识别");
    return;
  }
  GVariant* got = A11yStatusCall(bus, "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
  if (!got) {
    core::Warn("AT-SPI 无障碍总线不可用（org.a11y.Bus 没有应答），取词只能用截图识别");
    g_object_unref(bus);
    return;
  }
  GVariant* inner = nullptr;
  g_variant_get(got, "(v)", &inner);
  bool on = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(got);
  if (!on) {
    GVariant* set = A11yStatusCall(
        bus, "Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
    if (set) {
      g_variant_unref(set);
      core::Warn(
          "桌面的无障碍总线原先是关闭的，已替你打开（org.a11y.Status.IsEnabled，桌面的辅助功能设置，"
          "退出后仍保持打开）；在此之前启动的程序要重新启动才能直接取词");
    } else {
      core::Warn("桌面的无障碍总线是关闭的，也无法打开；取词只能用截图识别");
    }
  }
  g_object_unref(bus);
}

// libatspi attaches each direct connection to an application to the process's default main
// context, which the UI thread runs: that thread then reads the answers to the worker's calls
// off the socket, and the worker waits out its whole call limit for an answer already there.
// The direct connections are moved to this context, which only the worker runs. The shared
// accessibility bus stays where it is: the toolkit's own accessibility serves the UI over it.
GMainContext* WorkerContext() {
  static GMainContext* const context = g_main_context_new();
  return context;
}

// Worker thread only: what arrived on the direct connections since the last capture.
void DispatchWorkerContext() {
  while (g_main_context_iteration(WorkerContext(), FALSE)) {
  }
}

// Worker thread only.
void KeepOnWorker(AtspiAccessible* app) {
  AtspiApplication* owner = ATSPI_OBJECT(app)->app;
  if (owner && owner->bus && owner->bus != atspi_get_a11y_bus())
    atspi_dbus_connection_setup_with_g_main(owner->bus, WorkerContext());
}

// The root window's AT_SPI_BUS, which the bus launcher sets (and leaves behind when it dies).
// Worker thread only.
std::string RootWindowBusAddress() {
  static Display* const dpy = XOpenDisplay(nullptr);
  if (!dpy) return {};
  const Atom name = XInternAtom(dpy, "AT_SPI_BUS", True);
  if (name == 0) return {};
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), name, 0, 4096, False, XA_STRING, &type, &format, &n,
                         &after, &data) == 0 &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return out;
}

// The session bus's org.a11y.Bus.GetAddress; empty when nothing answers.
std::string SessionBusAddress() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return {};
  GVariant* r = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                            "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(session);
  if (!r) return {};
  const gchar* a = nullptr;
  g_variant_get(r, "(&s)", &a);
  std::string out = a ? a : "";
  g_variant_unref(r);
  return out;
}

// Where libatspi will look for the accessibility bus, in its own order. Worker thread only.
std::string A11yBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return env;
  if (std::string root = RootWindowBusAddress(); !root.empty()) return root;
  return SessionBusAddress();
}

// Whether something accepts connections at one of the address's local sockets. Addresses of
// other transports are taken as they are: libatspi then finds out itself, without stopping.
bool Listening(const std::string& address) {
  bool any = false;
  for (size_t from = 0; from <= address.size();) {
    size_t end = address.find(';', from);
    if (end == std::string::npos) end = address.size();
    const std::string one = address.substr(from, end - from);
    from = end + 1;
    if (!one.starts_with("unix:")) {
      if (!one.empty()) return true;
      continue;
    }
    std::string path;
    bool abstract = false;
    for (size_t k = 5; k < one.size();) {
      size_t comma = one.find(',', k);
      if (comma == std::string::npos) comma = one.size();
      const std::string kv = one.substr(k, comma - k);
      k = comma + 1;
      if (kv.starts_with("path=")) path = kv.substr(5);
      if (kv.starts_with("abstract=")) path = kv.substr(9), abstract = true;
    }
    if (path.empty()) continue;
    // Escaped bytes ("%2f") as D-Bus addresses write them.
    std::string raw;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '%' && i + 2 < path.size()) {
        raw.push_back(char(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        raw.push_back(path[i]);
      }
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const size_t off = abstract ? 1 : 0;
    if (raw.size() + off >= sizeof sa.sun_path) continue;
    std::memcpy(sa.sun_path + off, raw.data(), raw.size());
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + off + raw.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    any = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0;
    ::close(fd);
    if (any) return true;
  }
  return any;
}

// libatspi stops the whole process when it cannot reach its bus, so the bus is looked at before
// each use and recognition reads the word meanwhile. A start that found no bus is made again
// once there is one. The library cannot be started a second time once it has been connected
// (its caches are gone and the desktop object dangles), so a bus lost after that stays lost
// until the program restarts. Empty when ready, else why not. Worker thread only.
std::string EnsureAtspi() {
  enum class State { Never, NoBus, Connected, Lost };
  static State state = State::Never;
  static bool asked = false, warned = false;
  static DBusConnection* conn = nullptr;
  if (!asked) {
    asked = true;
    SetEnabledFlag();
  }
  if (state == State::Lost) return "无障碍总线断开过，重新启动 Quillsnap 后才能直接取词";
  const std::string address = A11yBusAddress();
  const bool up = !address.empty() && Listening(address);
  if (state == State::Connected && up && dbus_connection_get_is_connected(conn)) return {};
  if (state == State::Connected) {
    state = State::Lost;
    core::Warn("无障碍总线断开了，之后用截图识别取词；重新启动 Quillsnap 可恢复直接取词");
    return "无障碍总线断开了";
  }
  if (!up) {
    if (!warned) {
      warned = true;
      core::Warn("无障碍总线连不上（{}），先用截图识别取词，总线恢复后自动重连",
                 address.empty() ? "找不到它的地址" : address);
    }
    return "无障碍总线连不上";
  }
  if (state == State::NoBus) atspi_exit();  // the start that found no bus
  const int r = atspi_init();               // 0: started, 1: already running
  conn = r > 1 ? nullptr : atspi_get_a11y_bus();
  if (!conn) {
    state = State::NoBus;
    return "无法连接 AT-SPI";
  }
  dbus_connection_ref(conn);
  // No grace period for programs that have just started: a frozen newcomer would hold the
  // worker for the whole grace period.
  atspi_set_timeout(kCallTimeoutMs, -1);
  state = State::Connected;
  if (warned) {
    warned = false;
    core::Log("无障碍总线已恢复，取词重新使用 AT-SPI");
  }
  return {};
}

// Watches the calls of one capture: a call that takes the full time limit means the application
// does not answer (some calls report no error then), and the capture stops there.
class Calls {
 public:
  bool Stuck() const { return stuck_; }
  template <class F>
  void Run(F&& call) {
    auto t0 = std::chrono::steady_clock::now();
    call();
    if (std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(kCallTimeoutMs * 9 / 10))
      stuck_ = true;
  }
  // Runs a call that reports into err; true when it failed.
  template <class F>
  bool Failed(ErrorSink& err, F&& call) {
    Run(call);
    return static_cast<bool>(err);
  }

 private:
  bool stuck_ = false;
};

bool HasState(AtspiAccessible* a, AtspiStateType s, Calls& calls) {
  Ref<AtspiStateSet> set;
  calls.Run([&] { set.reset(atspi_accessible_get_state_set(a)); });
  return set && atspi_state_set_contains(set.get(), s);
}

std::optional<PxRect> ExtentsOf(AtspiAccessible* a, Calls& calls) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(a));
  if (!c) return std::nullopt;
  ErrorSink err;
  AtspiRect* r = nullptr;
  if (calls.Failed(err, [&] { r = atspi_component_get_extents(c.get(), ATSPI_COORD_TYPE_SCREEN, &err); }) ||
      !r)
    return std::nullopt;
  PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  return box;
}

int ChildCount(AtspiAccessible* a, Calls& calls) {
  ErrorSink err;
  int n = 0;
  if (calls.Failed(err, [&] { n = atspi_accessible_get_child_count(a, &err); })) return 0;
  return std::clamp(n, 0, kMaxChildren);
}

Ref<AtspiAccessible> Child(AtspiAccessible* a, int i, Calls& calls) {
  ErrorSink err;
  AtspiAccessible* c = nullptr;
  if (calls.Failed(err, [&] { c = atspi_accessible_get_child_at_index(a, i, &err); })) {
    if (c) g_object_unref(c);
    return nullptr;
  }
  return Ref<AtspiAccessible>(c);
}

AtspiRole RoleOf(AtspiAccessible* a, Calls& calls) {
  ErrorSink err;
  AtspiRole r = ATSPI_ROLE_INVALID;
  calls.Failed(err, [&] { r = atspi_accessible_get_role(a, &err); });
  return r;
}

// The registered applications that run in one of the processes, their direct connections on
// the worker's context. The registry answers this without asking the applications.
std::vector<Ref<AtspiAccessible>> AppsOf(const std::vector<long>& pids) {
  std::vector<Ref<AtspiAccessible>> out;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return out;
  ErrorSink err;
  int apps = atspi_accessible_get_child_count(desktop.get(), &err);
  for (int i = 0; i < apps; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &err));
    if (!app) continue;
    KeepOnWorker(app.get());
    long pid = static_cast<long>(atspi_accessible_get_process_id(app.get(), &err));
    if (!err && std::ranges::find(pids, pid) != pids.end()) out.push_back(std::move(app));
  }
  return out;
}

// The frame of the window among its program's frames.
Ref<AtspiAccessible> FrameOf(const std::vector<Ref<AtspiAccessible>>& apps, const PxRect& window, PxPoint p,
                             Calls& calls) {
  std::vector<Ref<AtspiAccessible>> frames;
  std::vector<FrameView> views;
  for (const auto& app : apps) {
    int n = ChildCount(app.get(), calls);
    for (int j = 0; j < n && !calls.Stuck(); ++j) {
      Ref<AtspiAccessible> f = Child(app.get(), j, calls);
      if (!f) continue;
      FrameView v;
      Ref<AtspiStateSet> states;
      calls.Run([&] { states.reset(atspi_accessible_get_state_set(f.get())); });
      auto has = [&](AtspiStateType t) { return states && atspi_state_set_contains(states.get(), t); };
      v.Showing = has(ATSPI_STATE_SHOWING) && has(ATSPI_STATE_VISIBLE);
      v.Iconified = has(ATSPI_STATE_ICONIFIED);
      if (v.Showing && !v.Iconified) {
        auto e = ExtentsOf(f.get(), calls);
        if (!e) continue;
        v.Extents = *e;
      }
      views.push_back(v);
      frames.push_back(std::move(f));
    }
    if (calls.Stuck()) return nullptr;
  }
  int i = frameForWindow(views, window, p);
  if (i < 0) return nullptr;
  return std::move(frames[i]);
}

// A showing child whose extents hold the point; page tabs are looked through, since a notebook
// page's extents are only its tab (or nothing when the tabs are hidden).
Ref<AtspiAccessible> ChildHolding(AtspiAccessible* a, PxPoint p, Calls& calls, int depth) {
  if (depth > 2) return nullptr;
  int n = ChildCount(a, calls);
  for (int i = 0; i < n && !calls.Stuck(); ++i) {
    Ref<AtspiAccessible> c = Child(a, i, calls);
    if (!c || !HasState(c.get(), ATSPI_STATE_SHOWING, calls)) continue;
    if (auto e = ExtentsOf(c.get(), calls); e && containsPx(*e, p)) return c;
    if (RoleOf(c.get(), calls) == ATSPI_ROLE_PAGE_TAB) {
      if (auto inner = ChildHolding(c.get(), p, calls, depth + 1)) return inner;
    }
  }
  return nullptr;
}

bool HasText(AtspiAccessible* a) {
  Ref<AtspiText> t{atspi_accessible_get_text_iface(a)};
  return t != nullptr;
}

// The deepest element at the point inside the frame.
Ref<AtspiAccessible> ElementAt(Ref<AtspiAccessible> cur, PxPoint p, Calls& calls) {
  for (int depth = 0; depth < kMaxDepth && !calls.Stuck(); ++depth) {
    Ref<AtspiAccessible> child;
    if (Ref<AtspiComponent> c{atspi_accessible_get_component_iface(cur.get())}) {
      ErrorSink err;
      AtspiAccessible* at = nullptr;
      calls.Failed(err, [&] {
        at = atspi_component_get_accessible_at_point(c.get(), p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err);
      });
      child.reset(at);
    }
    if (child && child.get() == cur.get()) child.reset();
    // Stopped short of any text: look among the children whose extents hold the point.
    if (!child && !HasText(cur.get())) child = ChildHolding(cur.get(), p, calls, 0);
    if (!child) break;
    cur = std::move(child);
  }
  return cur;
}

std::u32string TextRange(AtspiText* t, int start, int end) {
  ErrorSink err;
  gchar* s = atspi_text_get_text(t, start, end, &err);
  if (!s) return {};
  std::u32string r = core::ToRunes(s);
  g_free(s);
  return r;
}

std::optional<PxRect> Extents(AtspiText* t, int start, int end) {
  ErrorSink err;
  AtspiRect* r = atspi_text_get_range_extents(t, start, end, ATSPI_COORD_TYPE_SCREEN, &err);
  if (!r) return std::nullopt;
  PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  if (err || box.Right <= box.Left || box.Bottom <= box.Top) return std::nullopt;
  return box;
}

Result<Capture> TextAt(AtspiText* t, const MonitorLayout& layout, PxPoint p, const WordCheck& isWord) {
  ErrorSink err;
  int offset = atspi_text_get_offset_at_point(t, p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err);
  if (err || offset < 0) return core::Fail("光标不在文字上");
  std::optional<PxRect> wordBox;
  if (AtspiTextRange* w = atspi_text_get_string_at_offset(t, offset, ATSPI_TEXT_GRANULARITY_WORD, &err)) {
    if (w->end_offset > w->start_offset) wordBox = Extents(t, w->start_offset, w->end_offset);
    g_free(w->content);
    g_free(w);
  }
  if (wordBox && !nearWordBox(*wordBox, p)) return core::Fail("光标不在文字上");
  int count = atspi_text_get_character_count(t, &err);
  if (err || count < 0) count = 0;
  int from = std::max(0, offset - kAxWindowRunes);
  int to = std::min(count, offset + kAxWindowRunes);
  std::u32string window = TextRange(t, from, to);
  AxParagraph para = paragraphAround(window, offset - from);
  auto c = axCaptureFromText(para, isWord);
  if (!c) return c;
  // The token's own box: the accessibility word is a whole run in Japanese and Chinese.
  std::u32string token = core::ToRunes(c->Token);
  int paraStart = offset - para.Offset;  // document offset of the paragraph's first rune
  std::u32string_view ptext(para.Text);
  size_t best = std::u32string::npos;
  for (size_t at = ptext.find(token); at != std::u32string::npos; at = ptext.find(token, at + 1)) {
    if (best == std::u32string::npos ||
        std::abs(static_cast<int>(at) - para.Offset) < std::abs(static_cast<int>(best) - para.Offset))
      best = at;
    if (static_cast<int>(at) > para.Offset) break;
  }
  std::optional<PxRect> tokenBox;
  if (best != std::u32string::npos && !token.empty()) {
    int s = paraStart + static_cast<int>(best);
    tokenBox = Extents(t, s, s + static_cast<int>(token.size()));
  }
  if (tokenBox) wordBox = tokenBox;
  if (wordBox) c->WordRect = PxRectToDIP(layout, *wordBox);
  return c;
}

bool IsPassword(AtspiAccessible* a) {
  ErrorSink err;
  return atspi_accessible_get_role(a, &err) == ATSPI_ROLE_PASSWORD_TEXT;
}

Result<Capture> AxCaptureOnWorker(const MonitorLayout& layout, PxPoint p, const WordCheck& isWord) {
  if (std::string why = EnsureAtspi(); !why.empty()) return core::Fail(why);
  DispatchWorkerContext();
  std::optional<PointedWindow> win = WindowAtPoint(p);
  if (!win) return core::Fail("光标处没有可访问的元素");
  std::vector<Ref<AtspiAccessible>> apps = AppsOf(win->Pids);
  Calls calls;
  Ref<AtspiAccessible> frame = apps.empty() ? nullptr : FrameOf(apps, win->W.Outer, p, calls);
  Ref<AtspiAccessible> el = frame ? ElementAt(std::move(frame), p, calls) : nullptr;
  if (calls.Stuck()) return core::Fail(kNoAnswer);
  if (!el) return core::Fail("光标处没有可访问的元素");
  for (int level = 0; level <= kMaxAncestors && el; ++level) {
    if (IsPassword(el.get())) break;  // never read
    if (Ref<AtspiText> t{atspi_accessible_get_text_iface(el.get())})
      return TextAt(t.get(), layout, p, isWord);
    ErrorSink err;
    el.reset(atspi_accessible_get_parent(el.get(), &err));
  }
  return core::Fail("元素不支持读取文字（没有 AT-SPI Text 接口）");
}

}  // namespace

void EnableAccessibility(COMWorker& worker) {
  worker.Run(kAccessibilityLimit, [] { EnsureAtspi(); });
}

Result<Capture> CaptureAX(ScreenSource& screen, COMWorker& worker, double x, double y, WordCheck isWord) {
  const MonitorLayout layout = screen.Layout();
  PxPoint p = DIPToPx(layout, x, y);
  auto slot = std::make_shared<std::optional<Result<Capture>>>();
  bool done = worker.Run(kAccessibilityLimit, [slot, p, layout, isWord = std::move(isWord)] {
    *slot = AxCaptureOnWorker(layout, p, isWord);
  });
  if (!done || !*slot) return core::Fail(kNoAnswer);
  return std::move(**slot);
}

}  // namespace qs::platform
