// The X bindings the capture uses while another connection of the process holds a server grab,
// as GTK does while it finds the window under the pointer: none may open a connection then.
#include "platform/x11_connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Once the start is over no connection opens, whoever asks: the hang under a grab cannot come
// back through a caller added later. In a child process, since the refusal lasts for the
// process.
TEST(X11Connection, NoConnectionOpensOnceTheStartIsOver) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  pid_t pid = fork();
  if (pid == 0) {
    Display* before = OpenOwnDisplay();
    if (!before) _exit(2);
    CloseOwnDisplay(before);
    EndOpeningDisplays();
    for (int i = 0; i < 2; ++i)
      if (Display* after = OpenOwnDisplay()) {
        CloseOwnDisplay(after);
        _exit(3);
      }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no connection before; 3: a connection after the start";
}

}  // namespace
}  // namespace qs::platform
