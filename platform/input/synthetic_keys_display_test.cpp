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
#include "platform/testing/xtest_driver.h"

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

TEST(SyntheticKeysDisplay, CopyTakesTheSelectionOfAGtkTextView) {
  // Skips without a display; the GTK fixture path also has to come from the environment.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const char* fixture = std::getenv("QS_GTK_TEXT_FIXTURE");
  if (!fixture) GTEST_SKIP() << "QS_GTK_TEXT_FIXTURE not set";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child sends its stdout into the pipe and runs the fixture; 127 marks a failed exec.
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(fixture, fixture, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[64] = {};
  // fgets blocks until the fixture prints "ready", or returns nothing at EOF if the fixture died.
  bool ready = fgets(line, sizeof line, f) && std::string(line) == "ready\n";

  std::string got;
  if (ready) {
    ASSERT_TRUE(SendCopy());
    testing::XTestDriver x;
    // Polls up to 40 times, 50 ms apart (about 2 s), for the clipboard to hold the fixture's
    // selected text.
    for (int i = 0; i < 40 && got != "fixture"; i++) {
      got = x.ClipboardText();
      if (got != "fixture") std::this_thread::sleep_for(50ms);
    }
  }
  // The child is stopped and reaped before any assertion, so a failure cannot leave it running.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(f);
  ASSERT_TRUE(ready) << "the GTK fixture did not start";
  EXPECT_EQ(got, "fixture");
}

}  // namespace
}  // namespace qs::platform
