// The real program when its accessibility bus is gone or goes away under it: it lives on and
// reads words from the screen; a bus that comes up, or comes back, is used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/input/trigger_machine.h"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kPopupTitle = "Quillsnap 查词";

bool popupMapped() {
  return testing::MappedWindow(kPopupTitle).has_value();
}

// An accessibility bus of the test's own at a fixed socket path, with the registry the
// desktop's bus starts on demand. Stopped with the object; the socket file is left behind, as
// a bus that died leaves it.
class A11yBus {
 public:
  explicit A11yBus(std::string socket) : socket_(std::move(socket)) {}
  ~A11yBus() { stop(); }
  std::string address() const { return "unix:path=" + socket_; }
  bool start() {
    fs::remove(socket_);
    int out[2];
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, so that the registry it starts goes with it; and nothing of the
      // test's output held open, so that a runner waiting for it does not wait for them.
      ::setpgid(0, 0);
      ::dup2(out[1], 1);
      if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
      ::close(out[0]);
      const std::string addr = "--address=" + address();
      ::setenv("AT_SPI_BUS_ADDRESS", address().c_str(), 1);  // for the registry it starts
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon",
              "--config-file=/usr/share/defaults/at-spi2/accessibility.conf", "--nofork", "--print-address=1",
              addr.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);  // the address once it listens
    ::close(out[0]);
    if (n <= 0) return false;
    // The registry starts on the first call to it, as the desktop's bus starts it at once.
    const std::string ping = "dbus-send --bus=" + address() +
                             " --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry "
                             "org.freedesktop.DBus.Peer.Ping </dev/null >/dev/null 2>&1";
    return std::system(ping.c_str()) == 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);  // the bus and the registry it started
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

class AccessibilityBusDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    ASSERT_TRUE(testing::InstallBuiltDict(home, "cedict-zh-en")) << "run tools/prepare_data.sh first";
    std::ofstream(home.dataDir() + "/settings.json")
        << nlohmann::json{{"target_lang", "en"}, {"dict_prompted", true}, {"context_translate", false}}.dump(
               2);
    const char* old = std::getenv("AT_SPI_BUS_ADDRESS");
    if (old) saved_ = old;
    ASSERT_TRUE(bus.start());
    // The fixture and the program find this bus, not the desktop's.
    ::setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("AT_SPI_BUS_ADDRESS", saved_->c_str(), 1);
    else
      ::unsetenv("AT_SPI_BUS_ADDRESS");
  }

  void startFixture() {
    fixture = std::make_unique<testing::CaptureFixture>(home);
    ASSERT_TRUE(fixture->ok()) << fixture->program.log();
    ASSERT_TRUE(fixture->focus());
  }

  // Right Ctrl over the word; the log line of the capture that followed, empty when none came.
  std::string lookUp(const std::string& word) {
    const size_t from = app->log().size();
    const auto& w = fixture->words.at(word);
    x.MoveTo(w.cx(), w.cy());
    x.Sleep(50ms);
    x.Tap(x.Keycode(XK_Control_R));
    std::string line;
    testing::WaitUntil(
        [&] {
          const std::string log = app->log();
          const size_t at = log.find(" 个字符，", from);
          if (at == std::string::npos) return false;
          const size_t begin = log.rfind('\n', at) + 1, end = log.find('\n', at);
          line = log.substr(begin, end - begin);
          return true;
        },
        10s);
    if (testing::WaitUntil(popupMapped, 2s))
      testing::RepeatUntil([&] { x.Tap(x.Keycode(XK_Escape)); }, [] { return !popupMapped(); }, 2s);
    // Past the window in which taps count together, so the next lookup is a first press.
    x.Sleep(std::chrono::milliseconds(platform::kPressCountMs + 200));
    return line;
  }
  // Taps until a lookup read the word through the accessibility tree: the registry learns of a
  // new program a little later.
  bool lookUpAccessible(const std::string& word) {
    for (int i = 0; i < 20; ++i) {
      if (lookUp(word).find("[AT-SPI]") != std::string::npos) return true;
      if (app->waitExit(0ms)) return false;
    }
    return false;
  }

  TempHome home;
  A11yBus bus{home.root() + "/a11y-bus"};
  std::optional<std::string> saved_;
  platform::testing::XTestDriver x;
  std::unique_ptr<testing::CaptureFixture> fixture;
  std::unique_ptr<Program> app;
};

TEST_F(AccessibilityBusDisplay, ALostBusFallsBackToTheScreenAndABusThatComesUpIsUsed) {
  const std::string socket = home.root() + "/a11y-bus";
  // The program starts while the bus's socket is stale: its bus died and left it behind.
  bus.stop();
  ASSERT_TRUE(fs::exists(socket));
  startFixture();
  app = std::make_unique<Program>(home);
  ASSERT_TRUE(app->waitForLog("OCR 预热完成")) << app->log();
  ASSERT_TRUE(app->waitForLog("全局键盘监听已启动")) << app->log();
  auto screenReads = [&](const std::string& when, int taps) {
    for (int tap = 1; tap <= taps; ++tap) {
      SCOPED_TRACE(when + ", tap " + std::to_string(tap));
      const std::string line = lookUp("中文");
      ASSERT_FALSE(app->waitExit(0ms)) << "the program ended\n" << app->log();
      EXPECT_NE(line.find("[OCR] 2 个字符"), std::string::npos) << app->log();
    }
  };
  screenReads("stale socket", 2);
  EXPECT_NE(app->log().find("无障碍总线"), std::string::npos) << app->log();
  // And with no socket at all.
  fs::remove(socket);
  screenReads("no socket", 1);

  // The bus comes up at that address: a program started on it is read through it.
  ASSERT_TRUE(bus.start());
  fixture.reset();
  startFixture();
  ASSERT_TRUE(lookUpAccessible("中文")) << app->log();

  // It dies under the running program and comes back, twice: the screen is read while it is
  // gone, and the next lookup after it is back reads through it again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t from = app->log().size();
    bus.stop();
    fixture.reset();
    startFixture();
    screenReads("the bus died", 2);
    EXPECT_NE(app->log().find("无障碍总线断开了", from), std::string::npos) << app->log();
    ASSERT_TRUE(bus.start());
    fixture.reset();
    startFixture();
    ASSERT_TRUE(lookUpAccessible("中文")) << app->log();
    EXPECT_NE(app->log().find("无障碍总线已恢复", from), std::string::npos) << app->log();
  }
}

}  // namespace
}  // namespace qs::app
