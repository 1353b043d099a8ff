// The program a word came from, as the popup and the vocabulary book name it: the one whose
// window is under the pointer, not the one holding the focus.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "app/testing/atspi_reader.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;

constexpr const char* kPopupTitle = "Quillsnap 查词";

// A window of this test process away from the fixture, holding the input focus.
class FocusedWindow {
 public:
  FocusedWindow() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 1400, 700, 300, 200, 0, 0, 0xffffff);
    XStoreName(dpy_, win_, "focus holder");
    const long pid = ::getpid();
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
  }
  ~FocusedWindow() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
  bool focus() {
    if (!dpy_ || !testing::WaitForWindow("focus holder")) return false;
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    return true;
  }

 private:
  Display* dpy_ = nullptr;
  unsigned long win_ = 0;
};

TEST(SourceAppDisplay, ThePopupAndTheBookNameTheProgramUnderThePointer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  TempHome home;
  ASSERT_TRUE(testing::InstallBuiltDict(home, "cedict-zh-en")) << "run tools/prepare_data.sh first";
  std::ofstream(home.dataDir() + "/settings.json")
      << nlohmann::json{{"target_lang", "en"}, {"dict_prompted", true}, {"context_translate", false}}.dump(2);
  testing::AccessibleReader reader;
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  // Read from the screen (a terminal's name) and through the accessibility tree (another's).
  for (const std::string name : {"kitty", "leafpad"}) {
    SCOPED_TRACE(name);
    testing::CaptureFixture fixture(home, name);
    ASSERT_TRUE(fixture.ok()) << fixture.program.log();
    FocusedWindow other;
    ASSERT_TRUE(other.focus());
    Program app(home);
    ASSERT_TRUE(app.waitForLog("OCR 预热完成")) << app.log();
    ASSERT_TRUE(app.waitForLog("全局键盘监听已启动")) << app.log();
    const auto& w = fixture.words.at("中文");
    x.MoveTo(w.cx(), w.cy());
    x.Sleep(50ms);
    x.Tap(x.Keycode(XK_Control_R));
    ASSERT_TRUE(app.waitForLog(" 个字符，", 10s)) << app.log();
    // The footer's small text is read as a screen reader reads it: recognising it from the
    // screen misread "kitty" now and then.
    std::string shown;
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          shown = testing::Dump(reader.read(kPopupTitle));
          return shown.find(name + " · ") != std::string::npos;
        },
        5s))
        << shown;
    EXPECT_EQ(shown.find("app_tests"), std::string::npos) << shown;
    app.signal(SIGTERM);
    ASSERT_EQ(app.waitExit(), 0) << app.log();
    const std::string book = testing::ReadFile(home.dataDir() + "/vocab.json");
    EXPECT_NE(book.find("\"" + name + "\""), std::string::npos) << book;
    EXPECT_EQ(book.find("app_tests"), std::string::npos) << book;
    std::remove((home.dataDir() + "/vocab.json").c_str());
  }
}

}  // namespace
}  // namespace qs::app
