/*
 * Finds the accessibility bus address and checks whether anything listens there, without linking
 * the accessibility library. A11yBusAddress tries the AT_SPI_BUS_ADDRESS variable first, then the
 * root window's AT_SPI_BUS property read over one process-wide X connection, then the session
 * bus's org.a11y.Bus.GetAddress. Listening walks the address's ';'-separated entries, decodes each
 * unix path or abstract name, and tries a stream connect. An entry of any other transport counts
 * as listening. SetEnabledFlag reads org.a11y.Status.IsEnabled on the session bus, sets it to true
 * when it is not, and logs what happened.
 */
#include "platform/capture/atspi_bus.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/log.h"
#include "platform/x11_connection.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qs::platform {

namespace {

GVariant* A11yStatusCall(GDBusConnection* bus, const char* method, GVariant* args) {
  // This is a Properties Get or Set on the a11y bus object, waiting at most 1000 ms with no
  // reply-type check.
  return g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
}

// One connection for the process, opened on first use; never closed.
Display* BusDisplay() {
  // A function-local static is initialized once even across threads. A null result is kept as
  // well, so a failed open is never retried.
  static Display* const dpy = OpenOwnDisplay();
  return dpy;
}

// The root window's AT_SPI_BUS, which the bus launcher sets (and leaves behind when it dies).
std::string RootWindowBusAddress() {
  Display* const dpy = BusDisplay();
  if (!dpy) return {};
  // Passing True makes XInternAtom return 0 instead of creating the atom when no client has
  // interned it, meaning no property can exist.
  const Atom name = XInternAtom(dpy, "AT_SPI_BUS", True);
  if (name == 0) return {};
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // At most 4096 four-byte units are read, and only 8-bit STRING data is taken. A property of
  // another type or format gives an empty address.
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
  // g_bus_get_sync returns a new reference, released once the call is done.
  g_object_unref(session);
  if (!r) return {};
  const gchar* a = nullptr;
  // "&s" borrows the string from the reply, so it is copied before the reply is unreferenced.
  g_variant_get(r, "(&s)", &a);
  std::string out = a ? a : "";
  g_variant_unref(r);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A D-Bus address value with its "%xx" escapes decoded; false when one is malformed.
bool Unescaped(const std::string& value, std::string& out) {
  out.clear();
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // Both hex digits must exist before the end. "%2f" decodes to one byte, 0x2f, while a trailing
    // "%2" or "%" fails.
    const int hi = i + 2 < value.size() ? HexDigit(value[i + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(value[i + 2]) : -1;
    if (lo < 0) return false;
    out.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace

void PrepareA11yBusAddress() {
  BusDisplay();
}

std::string A11yBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return env;
  if (std::string root = RootWindowBusAddress(); !root.empty()) return root;
  return SessionBusAddress();
}

bool Listening(const std::string& address) {
  bool any = false;
  // Using <= lets a final entry with no ';' after it be read. Empty entries from ";;" or a
  // trailing ';' are skipped.
  for (size_t from = 0; from <= address.size();) {
    size_t end = address.find(';', from);
    if (end == std::string::npos) end = address.size();
    const std::string one = address.substr(from, end - from);
    from = end + 1;
    if (!one.starts_with("unix:")) {
      // Any non-empty entry of another transport ends the search as listening, even if later unix
      // entries would fail.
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
    // Escaped bytes ("%2f") as D-Bus addresses write them; any other escape makes the whole
    // address one no bus stands behind (any X client may have written it).
    std::string raw;
    if (!Unescaped(path, raw)) return false;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const size_t off = abstract ? 1 : 0;
    // The socket path field must still hold the leading zero of an abstract name, or the
    // terminating zero of a path. Entries too long for it are skipped.
    if (raw.size() + off >= sizeof sa.sun_path) continue;
    std::memcpy(sa.sun_path + off, raw.data(), raw.size());
    // A path address counts its trailing zero byte, while an abstract name is counted by length
    // only, after its leading zero.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + off + raw.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    any = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) == 0;
    ::close(fd);
    if (any) return true;
  }
  return any;
}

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
  // Only a boolean true counts as on. A missing or non-boolean value leads to the Set below.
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

}  // namespace qs::platform
