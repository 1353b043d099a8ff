#include "platform/permissions.h"

#include <gtest/gtest.h>

#include <map>

namespace qs::platform {
namespace {

TEST(WaylandNotice, SaidOnlyInAWaylandSession) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool said;
  } cases[] = {
      {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
      {"nothing set (a test display)", {}, false},
      {"a Wayland session", {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"the session type alone", {{"XDG_SESSION_TYPE", "Wayland"}}, true},
      {"the Wayland display alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"an empty Wayland display", {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", ""}}, false},
      {"a tty session", {{"XDG_SESSION_TYPE", "tty"}}, false},
  };
  for (const auto& c : cases) {
    auto env = [&](std::string_view name) {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::string() : it->second;
    };
    const std::string notice = WaylandNotice(env);
    EXPECT_EQ(!notice.empty(), c.said) << c.name;
    if (c.said) {
      EXPECT_NE(notice.find("X11 程序"), std::string::npos) << notice;
      EXPECT_NE(notice.find("GNOME on Xorg"), std::string::npos) << notice;
    }
  }
}

}  // namespace
}  // namespace qs::platform
