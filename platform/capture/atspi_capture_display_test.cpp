// The accessibility capture and the foreground program against a real GTK window on the test
// display, inside a D-Bus session with the accessibility bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/capture/atspi_capture.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/frontmost_app.h"
#include "platform/screen/dpi.h"
#include "platform/screen/screen.h"
#include "platform/system.h"
#include "platform/testing/fixture_program.h"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros would break the headers above.
#include <X11/keysym.h>

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

using Fixture = testing::FixtureProgram;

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
    auto c = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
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
  auto outside = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), now.X + now.W + 30,
                           now.Y + now.H / 2);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "光标不在文字上");

  EXPECT_EQ(FrontmostApp(*sys.Owners()).Name, std::filesystem::path(path).filename().string());
}

// GTK 4 answers no point query and gives character boxes in window coordinates only: the
// character is found from those boxes, placed by the window's own position and the margin its
// title bar's shadow leaves.
TEST(AtspiCaptureDisplay, ReadsWordsOfAGtk4Window) {
  const char* path = std::getenv("DISPLAY") ? std::getenv("QS_GTK4_CAPTURE_FIXTURE") : nullptr;
  if (!path) GTEST_SKIP() << "needs an X display and QS_GTK4_CAPTURE_FIXTURE";
  System sys;
  sys.EnableAccessibility();
  Fixture fx(path, {"--at", "300", "200"});
  ASSERT_TRUE(fx.Ready()) << "the GTK 4 fixture did not start";
  const std::string first = "The quick brown fox jumps over the lazy dog. It sleeps now.";
  // Where the fixture's runs hold the word: a share of the run's width from its left.
  struct Case {
    std::string run;
    double at;
    std::string word, sentence, paragraph;
    bool wordBox;
  } cases[] = {
      {"brown", 0.5, "brown", "The quick brown fox jumps over the lazy dog.", first, true},
      {"The", 0.2, "The", "The quick brown fox jumps over the lazy dog.", first, true},
      {"now.", 0.3, "now", "It sleeps now.", first, false},
      {"paragraph", 0.9, "paragraph", "Second paragraph here.", "Second paragraph here.", true},
      {"中文测试句子。", 3.5 / 7, "测试", "中文测试句子。", "中文测试句子。", false},
      {"日本語のテキストです。", 5.5 / 11, "テキスト", "日本語のテキストです。", "日本語のテキストです。",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    ASSERT_TRUE(fx.words.count(c.run));
    core::Rect box = CentreDIP(sys, fx.words[c.run]);
    auto got = CaptureWhenReady(sys, box.X + box.W * c.at, box.Y + box.H / 2);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Method, "UIA");
    EXPECT_EQ(got->Token, c.word);
    EXPECT_EQ(got->Sentence, c.sentence);
    EXPECT_EQ(got->Paragraph, c.paragraph);
    if (!c.wordBox) continue;
    EXPECT_NEAR(got->WordRect.X, box.X, 2);
    EXPECT_NEAR(got->WordRect.Y, box.Y, 2);
    EXPECT_NEAR(got->WordRect.W, box.W, 2);
    EXPECT_NEAR(got->WordRect.H, box.H, 3);
  }
  // Below the last line, and right of the first: no word there.
  core::Rect last = CentreDIP(sys, fx.words["日本語のテキストです。"]);
  auto below =
      CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), last.X + 5, last.Y + last.H + 40);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().Message(), "光标不在文字上");
  core::Rect now = CentreDIP(sys, fx.words["now."]);
  auto right = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), now.X + now.W + 30,
                         now.Y + now.H / 2);
  ASSERT_FALSE(right);
  EXPECT_EQ(right.error().Message(), "光标不在文字上");
}

// A text file as an editor holds it: paragraphs broken into lines by hand, a blank line between
// them. A word's sentence and paragraph run on over the line feeds inside a paragraph.
TEST(AtspiCaptureDisplay, HandWrappedTextReadsWholeSentencesAndParagraphs) {
  const char* path = FixturePath();
  if (!path) GTEST_SKIP() << "needs an X display and QS_GTK_CAPTURE_FIXTURE";
  System sys;
  sys.EnableAccessibility();
  const std::string first = "The old sailor repaired his boat near the quiet harbour. Fresh paint",
                    second = "covered the wooden deck, and the ropes were coiled beside the mast.",
                    third = "Every morning the fishermen gather at the market to sell their catch.",
                    fourth = "Children watch the boats return while their parents count the money.";
  Fixture fx(path, {"--text", first + "\n" + second + "\n\n" + third + "\n" + fourth});
  ASSERT_TRUE(fx.Ready()) << "the GTK fixture did not start";
  const std::string paint = "Fresh paint covered the wooden deck, and the ropes were coiled beside the mast.";
  const struct {
    const char* word;
    std::string sentence, paragraph;
  } cases[] = {
      {"paint", paint, first + " " + second},
      {"covered", paint, first + " " + second},
      {"fishermen", third, third + " " + fourth},
      {"Children", fourth, third + " " + fourth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(fx.words.count(c.word));
    core::Rect box = CentreDIP(sys, fx.words[c.word]);
    auto got = CaptureWhenReady(sys, box.X + box.W / 2, box.Y + box.H / 2);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Token, c.word);
    EXPECT_EQ(got->Sentence, c.sentence);
    EXPECT_EQ(got->Paragraph, c.paragraph);
  }
}

// The program's UI thread runs the default main context. Taps of the trigger reach the window
// under the pointer while the first capture of a double tap runs and the second follows at
// once: every capture answers, none waits out a call's limit for an answer already received.
TEST(AtspiCaptureDisplay, QuickCapturesAnswerWhileTheDefaultContextRuns) {
  const char* path = FixturePath();
  if (!path) GTEST_SKIP() << "needs an X display and QS_GTK_CAPTURE_FIXTURE";
  System sys;
  sys.EnableAccessibility();
  Fixture fx(path);
  ASSERT_TRUE(fx.Ready()) << "the GTK fixture did not start";
  core::Rect box = CentreDIP(sys, fx.words["brown"]);
  const double x = box.X + box.W / 2, y = box.Y + box.H / 2;
  ASSERT_TRUE(CaptureWhenReady(sys, x, y));

  struct UiThread {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread t{[this] { g_main_loop_run(loop); }};
    ~UiThread() {
      g_main_loop_quit(loop);
      t.join();
      g_main_loop_unref(loop);
    }
  } ui;
  testing::XTestDriver keys;
  ASSERT_TRUE(keys.Ok());
  const uint8_t trigger = keys.Keycode(XK_Control_R);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    for (int tap = 0; tap < 2; ++tap) {
      keys.Tap(trigger);
      auto got = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Token, "brown");
    }
    std::this_thread::sleep_for(100ms);
  }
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
    System sys;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (FrontmostApp(*sys.Owners()).Lower != "kitty" && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(50ms);

    int axCalls = 0;
    CaptureReaders readers =
        sys.Readers([](const core::ContextPtr&, bool, double, double) -> Result<OCRCaptureResult> {
          core::Capture c;
          c.Token = "brown";
          c.Method = "OCR";
          return OCRCaptureResult{c, nullptr};
        });
    auto ax = readers.Accessibility;
    readers.Accessibility = [&](const core::ContextPtr& ctx, double x, double y) {
      ++axCalls;
      return ax(ctx, x, y);
    };
    core::Rect box = CentreDIP(sys, fx.words["brown"]);
    auto got = Capturer(readers).Capture(core::Context::Background(), true, false, box.X + box.W / 2,
                                         box.Y + box.H / 2);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->C.Method, "OCR");
    EXPECT_EQ(got->C.AppName, "kitty");
    EXPECT_EQ(axCalls, 0);

    auto off = Capturer(readers).Capture(core::Context::Background(), false, false, box.X, box.Y);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().Message(), "这个程序需要截图识别，但截图识别已关闭");
  }
  std::filesystem::remove_all(dir);
}

// A desktop as users have it: openbox stacking the windows, started for these tests alone.
class AtspiDesktopDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wm_ = new testing::WindowManager;
    sys_ = new System;
  }
  static void TearDownTestSuite() {
    delete sys_;
    delete wm_;
    sys_ = nullptr;
    wm_ = nullptr;
  }
  void SetUp() override {
    path_ = FixturePath();
    if (!path_) GTEST_SKIP() << "needs an X display and QS_GTK_CAPTURE_FIXTURE";
    ASSERT_TRUE(wm_->Ok()) << "openbox did not start";
    sys_->EnableAccessibility();
  }
  static core::Result<core::Capture> At(const PxRect& r) {
    core::Rect box = CentreDIP(*sys_, r);
    return CaptureAX(core::Context::Background(), *sys_->Screen(), sys_->Worker(), box.X + box.W / 2,
                     box.Y + box.H / 2);
  }
  // Reads the word a fixture shows once the registry knows the fixture.
  static void ExpectRegistered(const Fixture& fx, const std::string& word) {
    ASSERT_TRUE(fx.words.count(word)) << word;
    core::Rect box = CentreDIP(*sys_, fx.words.at(word));
    auto got = CaptureWhenReady(*sys_, box.X + box.W / 2, box.Y + box.H / 2);
    ASSERT_TRUE(got) << word << ": " << got.error().Message();
    ASSERT_EQ(got->Token, word);
  }
  static testing::WindowManager* wm_;
  static System* sys_;
  const char* path_ = nullptr;
};
testing::WindowManager* AtspiDesktopDisplay::wm_ = nullptr;
System* AtspiDesktopDisplay::sys_ = nullptr;

TEST_F(AtspiDesktopDisplay, TheWindowUnderThePointerAnswers) {
  // Bottom: a long first line, partly under the top window. Then a minimised window exactly
  // where the top window's words are, and the top window.
  Fixture bottom(path_, {"--text", "Pack my box with five dozen liquor jugs and then quietly sing ever after",
                         "--at", "300", "40"});
  Fixture hidden(path_, {"--text", "hidden lambda", "--at", "0", "0", "--iconify"});
  Fixture top(path_, {"--text", "The sun rose", "--at", "0", "0"});
  ASSERT_TRUE(bottom.Ready() && hidden.Ready() && top.Ready()) << "a GTK fixture did not start";
  ASSERT_EQ(hidden.words["hidden"].Left, top.words["The"].Left);
  ExpectRegistered(bottom, "after");
  ExpectRegistered(top, "The");

  struct Case {
    const Fixture& fx;
    std::string word;
    const Fixture* shows;  // the window whose word must be read there; null: any but this word
  };
  std::vector<Case> cases = {
      {top, "The", &top},        {top, "sun", &top},        {top, "rose", &top},
      {hidden, "hidden", &top},  {hidden, "lambda", &top},  {bottom, "after", &bottom},
      {bottom, "ever", &bottom}, {bottom, "Pack", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto got = At(c.fx.words.at(c.word));
    if (!c.shows) {
      if (got) {
        EXPECT_NE(got->Token, c.word);
      }
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Method, "UIA");
    if (c.shows == &c.fx) {
      EXPECT_EQ(got->Token, c.word);
    } else {
      EXPECT_TRUE(c.shows->words.count(got->Token)) << got->Token;
    }
  }

  // Raised over the top window, the bottom one answers where it was covered.
  wm_->Activate(bottom.Window());
  auto end = std::chrono::steady_clock::now() + 5s;
  core::Result<core::Capture> got = core::Fail("");
  while (!(got = At(bottom.words["Pack"])) || got->Token != "Pack") {
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Token, "Pack");
}

TEST_F(AtspiDesktopDisplay, AMenuOverAWindowAnswersForItself) {
  Fixture below(path_, {"--text", "Beneath the menu lies this line", "--at", "0", "0"});
  ASSERT_TRUE(below.Ready()) << "a GTK fixture did not start";
  ExpectRegistered(below, "Beneath");
  const PxRect& under = below.words["menu"];
  Fixture menu(path_, {"--text", "Menu owner", "--at", "900", "500", "--popup",
                       std::to_string(under.Left - 4), std::to_string(under.Top - 4)});
  ASSERT_TRUE(menu.Ready()) << "a GTK fixture did not start";
  ExpectRegistered(menu, "owner");
  auto got = At(under);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Token, "Popupword");
}

TEST_F(AtspiDesktopDisplay, TextInsideANotebookPage) {
  for (const char* tabs : {"shown", "hidden"}) {
    SCOPED_TRACE(tabs);
    Fixture fx(path_, {"--notebook", tabs});
    ASSERT_TRUE(fx.Ready()) << "the GTK fixture did not start";
    ExpectRegistered(fx, "brown");
    auto got = At(fx.words["Second"]);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Token, "Second");
    EXPECT_EQ(got->Sentence, "Second paragraph here.");
  }
}

TEST_F(AtspiDesktopDisplay, AFrozenProgramElsewhereCostsNothing) {
  Fixture frozen(path_, {"--text", "Frozen words stay here", "--at", "0", "500"});
  Fixture live(path_, {"--text", "Live words answer fast", "--at", "800", "0"});
  ASSERT_TRUE(frozen.Ready() && live.Ready()) << "a GTK fixture did not start";
  ExpectRegistered(frozen, "Frozen");
  ExpectRegistered(live, "Live");
  frozen.Freeze();
  // A call to the frozen program would take its whole limit and mark the capture stuck.
  for (const char* word : {"Live", "answer", "fast"}) {
    SCOPED_TRACE(word);
    auto got = At(live.words[word]);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Token, word);
  }
  // Over the frozen program itself the capture gives up on its first call, well before the
  // worker's own limit, so the next capture finds the worker free.
  auto stuck = At(frozen.words["words"]);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().Message(), "AT-SPI 无响应");
  auto next = At(live.words["Live"]);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ(next->Token, "Live");
  frozen.Thaw();
}

// Under a window manager too, a GTK 4 window's words are found where it placed the window.
TEST_F(AtspiDesktopDisplay, AGtk4WindowWhereTheManagerPutIt) {
  const char* gtk4 = std::getenv("QS_GTK4_CAPTURE_FIXTURE");
  if (!gtk4) GTEST_SKIP() << "needs QS_GTK4_CAPTURE_FIXTURE";
  Fixture below(path_, {"--text", "Beneath lies another program", "--at", "0", "0"});
  Fixture fx(gtk4, {"--at", "420", "260"});
  ASSERT_TRUE(below.Ready() && fx.Ready()) << "a fixture did not start";
  ExpectRegistered(fx, "brown");
  for (const char* word : {"quick", "lazy", "Second", "here."}) {
    SCOPED_TRACE(word);
    auto got = At(fx.words.at(word));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Token, std::string(word).substr(0, std::string(word).find('.')));
  }
}

// A program that answered nothing is not waited for again for a while: the next capture over it
// fails at once, so the screen is read without delay.
TEST_F(AtspiDesktopDisplay, AProgramThatDidNotAnswerIsNotWaitedForAgain) {
  Fixture frozen(path_, {"--text", "Silent words stay here", "--at", "0", "500"});
  ASSERT_TRUE(frozen.Ready()) << "a GTK fixture did not start";
  ExpectRegistered(frozen, "Silent");
  frozen.Freeze();
  auto timed = [&](const char* word) {
    auto t0 = std::chrono::steady_clock::now();
    auto got = At(frozen.words[word]);
    EXPECT_FALSE(got) << word;
    if (!got) {
      EXPECT_EQ(got.error().Message(), "AT-SPI 无响应") << word;
    }
    return std::chrono::steady_clock::now() - t0;
  };
  const auto first = timed("words");
  for (const char* word : {"stay", "here", "Silent"}) {
    SCOPED_TRACE(word);
    EXPECT_LT(timed(word) * 2, first);
  }
  frozen.Thaw();
}

// A program that does not answer costs the lookup nothing, the first one over it included: a
// program not known to answer has its screen read at once beside the accessibility read, which
// has no grace to wait out, nor the calls to the program their limits.
TEST_F(AtspiDesktopDisplay, TheFirstLookupOverAFrozenProgramWaitsForNoAnswer) {
  Fixture frozen(path_, {"--text", "Stopped words stay here", "--at", "0", "500"});
  ASSERT_TRUE(frozen.Ready()) << "a GTK fixture did not start";
  ExpectRegistered(frozen, "Stopped");
  frozen.Freeze();
  CaptureReaders readers =
      sys_->Readers([](const core::ContextPtr&, bool, double, double) -> Result<OCRCaptureResult> {
        core::Capture c;
        c.Token = "words";
        c.Method = "OCR";
        return OCRCaptureResult{c, nullptr};
      });
  core::Rect box = CentreDIP(*sys_, frozen.words["words"]);
  const auto t0 = std::chrono::steady_clock::now();
  auto got = Capturer(readers).Capture(core::Context::Background(), true, false, box.X + box.W / 2,
                                       box.Y + box.H / 2);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->C.Method, "OCR");
  EXPECT_LT(took, kAccessibilityGrace);
  frozen.Thaw();
}

// Switches the accessibility bus on or off, as the desktop's setting would.
bool SetBusSwitch(bool on) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  g_object_unref(bus);
  return r != nullptr;
}

std::optional<bool> BusSwitch() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* r =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return std::nullopt;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  bool on = g_variant_get_boolean(v);
  g_variant_unref(v);
  g_variant_unref(r);
  return on;
}

// The child half of the test below, in a process of its own (the switch is looked at once per
// process): start-up and two captures, logging to standard error.
TEST(AccessibilityBusSwitch, Child) {
  if (!std::getenv("QS_BUS_SWITCH_CHILD")) GTEST_SKIP() << "run by AccessibilityBusSwitch.LoggedOnceWhenOff";
  System sys;
  sys.EnableAccessibility();
  sys.EnableAccessibility();
  (void)CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), 5, 5);
}

TEST(AccessibilityBusSwitch, LoggedOnceWhenOff) {
  if (!std::getenv("DISPLAY") || !BusSwitch()) GTEST_SKIP() << "needs the accessibility bus";
  bool was = *BusSwitch();
  auto run = [] {
    std::string cmd = "QS_BUS_SWITCH_CHILD=1 /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_filter=AccessibilityBusSwitch.Child 2>&1";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    return out;
  };
  auto count = [](const std::string& out, const std::string& what) {
    int n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  const std::string line = "桌面的无障碍总线原先是关闭的，已替你打开";
  ASSERT_TRUE(SetBusSwitch(false));
  std::string off = run();
  EXPECT_EQ(count(off, line), 1) << off;
  EXPECT_EQ(BusSwitch(), std::optional<bool>(true));
  // Already on: nothing to say.
  EXPECT_EQ(count(run(), line), 0);
  SetBusSwitch(was);
}

}  // namespace
}  // namespace qs::platform
