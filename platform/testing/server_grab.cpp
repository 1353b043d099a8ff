#include "platform/testing/server_grab.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// clang-format off
// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// clang-format on

namespace qs::platform::testing {

using namespace std::chrono_literals;

// Checks whether a call finishes while another X connection holds a server grab. It runs in a
// forked child so that a hang cannot stall the test process. The child builds the call, grabs the
// server, runs the call on a thread, makes a pointer query under the grab, then ungrabs and joins.
// The parent polls for up to 40 seconds (400 × 100 ms), returns true only on exit status 0, and
// kills the child otherwise.
bool FinishesUnderAGrab(const std::function<std::function<void()>()>& makeCall) {
  pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends the child if it is still running after 60 seconds.
    alarm(60);
    // Called before any other Xlib use, since the worker thread may use Xlib alongside this
    // thread.
    XInitThreads();
    auto call = makeCall();
    Display* toolkit = XOpenDisplay(nullptr);
    // Exit status 2 makes the parent return false.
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
    // A round trip on the grabbing connection while the worker's call is in flight.
    XIQueryPointer(toolkit, 2, DefaultRootWindow(toolkit), &root, &child, &rx, &ry, &wx, &wy, &buttons, &mods,
                   &group);
    // Xlib allocates the button mask for the caller to free.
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

}  // namespace qs::platform::testing
