// The X bindings the capture uses while another connection of the process holds a server grab,
// as GTK does while it finds the window under the pointer: none may open a connection then.
#include "platform/x11_connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/capture/x11_windows.h"
#include "platform/screen/x11_screen.h"
#include "platform/screen/x11_screenshot.h"

// clang-format off
// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// clang-format on

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

// Runs the call on a thread while this process grabs the server on a connection of its own and
// then asks the server something through an extension, which takes Xlib's process-wide lock.
// Returns in a child process so that a hang can be ended: true when the child finished.
bool FinishesUnderAGrab(const std::function<std::function<void()>()>& makeCall) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    XInitThreads();
    auto call = makeCall();  // made before the grab, as the program makes its parts at start
    Display* toolkit = XOpenDisplay(nullptr);
    if (!toolkit) _exit(2);
    XGrabServer(toolkit);
    XSync(toolkit, False);
    std::thread worker(call);
    std::this_thread::sleep_for(300ms);  // the worker is inside its call by now
    Window root, child;
    double rx, ry, wx, wy;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    XIQueryPointer(toolkit, 2, DefaultRootWindow(toolkit), &root, &child, &rx, &ry, &wx, &wy, &buttons, &mods,
                   &group);
    free(buttons.mask);
    XUngrabServer(toolkit);
    XSync(toolkit, False);
    worker.join();
    _exit(0);
  }
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(100ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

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
  };
  for (const auto& c : cases)
    EXPECT_TRUE(FinishesUnderAGrab(c.make)) << c.name << " hung under a server grab";
}

}  // namespace
}  // namespace qs::platform
