// The X bindings the capture uses while another connection of the process holds a server grab,
// as GTK does while it finds the window under the pointer: none may open a connection then.
#include "platform/x11_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/capture/x11_windows.h"
#include "platform/screen/x11_screen.h"
#include "platform/screen/x11_screenshot.h"
#include "platform/system.h"
#include "platform/testing/server_grab.h"

namespace qs::platform {
namespace {

TEST(X11Connection, TheCapturesBindingsOpenNoConnectionWhileAnotherHoldsAGrab) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    std::function<std::function<void()>()> make;
  } cases[] = {
      {"pointer",
       [] {
         auto screen = NewX11ScreenSource();
         return [screen] {
           PxPoint p;
           screen->Pointer(&p);
         };
       }},
      {"monitors", [] { return [screen = NewX11ScreenSource()] { screen->Layout(); }; }},
      {"screenshot",
       [] {
         auto shots = std::make_shared<X11ShotSource>(NewX11ScreenSource());
         return [shots] { (void)shots->Grab(100, 100, 20, 10); };
       }},
      {"window under the pointer",
       [] {
         std::shared_ptr<WindowOwners> owners = NewX11WindowOwners();
         return [owners] { owners->Under({100, 100}); };
       }},
      {"foreground window",
       [] {
         std::shared_ptr<WindowOwners> owners = NewX11WindowOwners();
         return [owners] { owners->Foreground(); };
       }},
      {"foreground program through the system's owners",
       [] {
         std::shared_ptr<System> sys = std::make_shared<System>();
         return [sys] { (void)FrontmostApp(*sys->Owners()); };
       }},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(testing::FinishesUnderAGrab(c.make)) << c.name << " hung under a server grab";
}

}  // namespace
}  // namespace qs::platform
