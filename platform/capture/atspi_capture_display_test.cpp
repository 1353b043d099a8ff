// The accessibility capture and the foreground program against a real GTK window on the test
// display, inside a D-Bus session with the accessibility bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/capture/atspi_capture.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/frontmost_app.h"
#include "platform/screen/dpi.h"
#include "platform/screen/screen.h"
#include "platform/system.h"

extern char** environ;

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

// The fixture program under a given path; its target words' rectangles in root pixels.
class Fixture {
 public:
  explicit Fixture(const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    f_ = fdopen(out[0], "r");
    char line[256];
    while (pid_ > 0 && fgets(line, sizeof line, f_)) {
      std::string l(line);
      if (l == "ready\n") {
        ready_ = true;
        break;
      }
      std::istringstream in(l);
      std::string tag, word;
      PxRect r;
      int w, h;
      in >> tag >> word >> r.Left >> r.Top >> w >> h;
      r.Right = r.Left + w, r.Bottom = r.Top + h;
      words[word] = r;
    }
  }
  ~Fixture() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (f_) fclose(f_);
  }
  bool Ready() const { return ready_; }
  std::map<std::string, PxRect> words;

 private:
  pid_t pid_ = -1;
  FILE* f_ = nullptr;
  bool ready_ = false;
};

const char* FixturePath() {
  if (!std::getenv("DISPLAY")) return nullptr;
  return std::getenv("QS_GTK_CAPTURE_FIXTURE");
}

core::Rect CentreDIP(System& sys, const PxRect& r) {
  return PxRectToDIP(sys.Screen()->Layout(), r);
}

// The registry learns of a new application asynchronously: retry until it answers.
core::Result<core::Capture> CaptureWhenReady(System& sys, double x, double y) {
  auto end = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    auto c = CaptureAX(*sys.Screen(), sys.Worker(), x, y);
    if (c || std::chrono::steady_clock::now() > end) return c;
    std::this_thread::sleep_for(100ms);
  }
}

TEST(AtspiCaptureDisplay, ReadsWordsOfAGtkWindow) {
  const char* path = FixturePath();
  if (!path) GTEST_SKIP() << "needs an X display and QS_GTK_CAPTURE_FIXTURE";
  System sys;
  sys.EnableAccessibility();
  Fixture fx(path);
  ASSERT_TRUE(fx.Ready()) << "the GTK fixture did not start";

  struct Case {
    std::string word, sentence, paragraph;
  };
  const std::string first = "The quick brown fox jumps over the lazy dog. It sleeps now.";
  std::vector<Case> cases = {
      {"brown", "The quick brown fox jumps over the lazy dog.", first},
      {"Second", "Second paragraph here.", "Second paragraph here."},
      {"can", "Labels can be read as well.", "Labels can be read as well."},
      {"测试", "中文测试句子。", "中文测试句子。"},
      {"テキスト", "日本語のテキストです。", "日本語のテキストです。"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(fx.words.count(c.word));
    core::Rect box = CentreDIP(sys, fx.words[c.word]);
    auto got = CaptureWhenReady(sys, box.X + box.W / 2, box.Y + box.H / 2);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Method, "UIA");
    EXPECT_EQ(got->Token, c.word);
    EXPECT_EQ(got->Sentence, c.sentence);
    EXPECT_EQ(got->Paragraph, c.paragraph);
    EXPECT_NEAR(got->WordRect.X, box.X, 2);
    EXPECT_NEAR(got->WordRect.Y, box.Y, 2);
    EXPECT_NEAR(got->WordRect.W, box.W, 2);
    EXPECT_NEAR(got->WordRect.H, box.H, 3);
  }

  // Right of the end of the first line: the nearest word is too far away.
  core::Rect now = CentreDIP(sys, fx.words["now."]);
  auto outside = CaptureAX(*sys.Screen(), sys.Worker(), now.X + now.W + 30, now.Y + now.H / 2);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "光标不在文字上");

  EXPECT_EQ(FrontmostApp().Name, std::filesystem::path(path).filename().string());
}

TEST(AtspiCaptureDisplay, TerminalNamesGoStraightToTheScreenshot) {
  const char* path = FixturePath();
  if (!path) GTEST_SKIP() << "needs an X display and QS_GTK_CAPTURE_FIXTURE";
  // /proc/PID/exe resolves links, so the program runs from a copy named kitty.
  auto dir = std::filesystem::temp_directory_path() / ("qs-kitty-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto kitty = dir / "kitty";
  std::filesystem::copy_file(path, kitty, std::filesystem::copy_options::overwrite_existing);
  {
    Fixture fx(kitty.string());
    ASSERT_TRUE(fx.Ready()) << "the GTK fixture did not start";
    auto end = std::chrono::steady_clock::now() + 20s;
    while (FrontmostApp().Lower != "kitty" && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(50ms);

    int axCalls = 0;
    System sys;
    CaptureReaders readers = sys.Readers([](bool, double, double) -> Result<OCRCaptureResult> {
      core::Capture c;
      c.Token = "brown";
      c.Method = "OCR";
      return OCRCaptureResult{c, nullptr};
    });
    auto ax = readers.Accessibility;
    readers.Accessibility = [&](double x, double y) {
      ++axCalls;
      return ax(x, y);
    };
    core::Rect box = CentreDIP(sys, fx.words["brown"]);
    auto got = Capturer(readers).Capture(true, false, box.X + box.W / 2, box.Y + box.H / 2);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->C.Method, "OCR");
    EXPECT_EQ(got->C.AppName, "kitty");
    EXPECT_EQ(axCalls, 0);

    auto off = Capturer(readers).Capture(false, false, box.X, box.Y);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().Message(), "这个程序需要截图识别，但截图识别已关闭");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs::platform
