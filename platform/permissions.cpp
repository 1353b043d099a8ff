#include "platform/permissions.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fmt/format.h>
#include <gio/gio.h>

#include <cctype>

namespace qs::platform {

namespace {

bool AccessibilityBus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool found = false;
  for (const char* method : {"ListNames", "ListActivatableNames"}) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                              G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    if (!r) continue;
    GVariantIter* it = nullptr;
    const gchar* name = nullptr;
    g_variant_get(r, "(as)", &it);
    while (!found && g_variant_iter_next(it, "&s", &name)) found = g_strcmp0(name, "org.a11y.Bus") == 0;
    g_variant_iter_free(it);
    g_variant_unref(r);
    if (found) break;
  }
  g_object_unref(bus);
  return found;
}

}  // namespace

Permissions CheckPermissions() {
  Permissions p;
  if (Display* d = XOpenDisplay(nullptr)) {
    int op = 0, ev = 0, err = 0, major = 2, minor = 2;
    p.XInput2 = XQueryExtension(d, "XInputExtension", &op, &ev, &err) &&
                XIQueryVersion(d, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
    int tev = 0, terr = 0, tmaj = 0, tmin = 0;
    p.XTest = XTestQueryExtension(d, &tev, &terr, &tmaj, &tmin);
    XCloseDisplay(d);
  }
  p.Accessibility = AccessibilityBus();
  return p;
}

std::string FormatPermissions(const Permissions& p) {
  return fmt::format("{{XInput2:{} XTest:{} Accessibility:{}}}", p.XInput2, p.XTest, p.Accessibility);
}

std::string WaylandNotice(const std::function<std::string(std::string_view)>& env) {
  std::string type = env("XDG_SESSION_TYPE");
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type != "wayland" && env("WAYLAND_DISPLAY").empty()) return {};
  return "这是 Wayland 会话：只有在 X11 程序上能取词，原生 Wayland 窗口（GTK 4 "
         "程序、终端、文件管理器等）上按触发键"
         "没有反应。登录时选 Xorg 会话（例如登录界面的「GNOME on Xorg」），所有程序上都能取词。";
}

}  // namespace qs::platform
