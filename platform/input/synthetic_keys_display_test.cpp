// Synthetic Ctrl+C against a real GTK text view on the test display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/input/x11_key_injector.h"

// clang-format off
// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

// Asks the CLIPBOARD owner for UTF-8 text; empty when there is none.
std::string ReadClipboard(Display* dpy, Window w) {
  Atom clip = XInternAtom(dpy, "CLIPBOARD", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False),
       prop = XInternAtom(dpy, "QS_CLIP", False);
  XConvertSelection(dpy, clip, utf8, prop, w, CurrentTime);
  XFlush(dpy);
  auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end) {
    XEvent e;
    if (XCheckTypedWindowEvent(dpy, w, SelectionNotify, &e)) {
      if (e.xselection.property == None) return "";
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      std::string out;
      if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after,
                             &data) == Success &&
          data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      return out;
    }
    std::this_thread::sleep_for(5ms);
  }
  return "";
}

TEST(SyntheticKeysDisplay, CopyTakesTheSelectionOfAGtkTextView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const char* fixture = std::getenv("QS_GTK_TEXT_FIXTURE");
  if (!fixture) GTEST_SKIP() << "QS_GTK_TEXT_FIXTURE not set";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(fixture, fixture, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[64] = {};
  bool ready = fgets(line, sizeof line, f) && std::string(line) == "ready\n";

  std::string got;
  if (ready) {
    ASSERT_TRUE(SendCopy());
    Display* dpy = XOpenDisplay(nullptr);
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    for (int i = 0; i < 40 && got != "fixture"; i++) {
      got = ReadClipboard(dpy, w);
      if (got != "fixture") std::this_thread::sleep_for(50ms);
    }
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(f);
  ASSERT_TRUE(ready) << "the GTK fixture did not start";
  EXPECT_EQ(got, "fixture");
}

}  // namespace
}  // namespace qs::platform
