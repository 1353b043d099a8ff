// German in a terminal as the user meets it: xterm shows "Straße", which the recognition models
// read as "StraBe"; a tap over it shows the German dictionary's entry for "Straße" and keeps the
// word with its sentence spelt right in the vocabulary book, the past tense "wurde" in it as
// read though the dictionary keys only "würde" (Hunspell's German forms know it). An English
// "fur" stays as read.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "app/testing/atspi_reader.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/input/trigger_machine.h"
#include "platform/testing/xtest_driver.h"

// Xlib last: its macros (Status, None) would clash with the project's names.
#include <X11/keysym.h>

extern char** environ;

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;

constexpr const char* kPopupTitle = "Quillsnap 查词";
constexpr int kCols = 60, kRows = 4;

// xterm at the screen's top left showing the lines, in DejaVu Sans Mono 14; killed at the end.
class Terminal {
 public:
  explicit Terminal(const TempHome& home, const std::string& text) {
    const std::string file = home.root() + "/german.txt";
    std::ofstream(file) << text;
    const std::string cat = "cat " + file + "; exec sleep 100000";
    const std::string geometry = std::to_string(kCols) + "x" + std::to_string(kRows) + "+40+40";
    const char* argv[] = {
        "xterm",          "-T", "qs-german", "-fa", "DejaVu Sans Mono", "-fs",  "14", "-geometry",
        geometry.c_str(), "-e", "sh",        "-c",  cat.c_str(),        nullptr};
    if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Terminal() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(GermanDisplay, ATerminalsGermanWordReachesTheDictionarySpeltRight) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  TempHome home;
  ASSERT_TRUE(testing::InstallBuiltDict(home, "freedict-de-en")) << "run tools/prepare_data.sh first";
  std::ofstream(home.dataDir() + "/settings.json")
      << nlohmann::json{{"target_lang", "en"}, {"dict_prompted", true}, {"context_translate", false}}.dump(2);
  Terminal term(home, "Die Straße wurde nicht für Autos gebaut.\nThe fox has soft fur and runs.\n");
  ASSERT_TRUE(term.started());
  auto win = testing::WaitForWindow("qs-german");
  ASSERT_TRUE(win);
  testing::AccessibleReader reader;
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  Program app(home);
  ASSERT_TRUE(app.waitForLog("OCR 预热完成")) << app.log();
  ASSERT_TRUE(app.waitForLog("全局键盘监听已启动")) << app.log();
  // The middle of a character cell of the terminal's text.
  const double cellW = win->w / double(kCols), cellH = win->h / double(kRows);
  auto tap = [&](int col, int row) {
    x.MoveTo(win->x + int((col + 0.5) * cellW), win->y + int((row + 0.5) * cellH));
    x.Sleep(50ms);
    x.Tap(x.Keycode(XK_Control_R));
  };
  struct Case {
    int col, row;
    std::string shown, sense;  // the word in the popup's header, a word of its senses ("" none)
  };
  const std::vector<Case> cases = {
      {6, 0, "Straße", "street"},
      {18, 1, "fur", ""},
  };
  // How many lines of the log hold the text.
  auto logged = [&](std::string_view text) {
    const std::string log = app.log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  int taps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    tap(c.col, c.row);
    ++taps;
    // The word, then its sentence read whole around it.
    ASSERT_TRUE(testing::WaitUntil([&] { return logged("补全上下文") >= taps; }, 10s)) << app.log();
    std::string shown;
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          shown = testing::Dump(reader.read(kPopupTitle));
          return shown.find(c.shown) != std::string::npos &&
                 (c.sense.empty() || shown.find(c.sense) != std::string::npos);
        },
        5s))
        << shown;
    x.Tap(x.Keycode(XK_Escape));
    // The next tap is a lookup of its own, not the second of a double tap.
    x.Sleep(std::chrono::milliseconds(platform::kDoubleTapMs + 100));
  }
  app.signal(SIGTERM);
  ASSERT_EQ(app.waitExit(), 0) << app.log();
  const std::string book = testing::ReadFile(home.dataDir() + "/vocab.json");
  EXPECT_NE(book.find("\"Straße\""), std::string::npos) << book;
  EXPECT_NE(book.find("Die Straße wurde nicht für Autos gebaut."), std::string::npos) << book;
  EXPECT_EQ(book.find("StraBe"), std::string::npos) << book;
}

}  // namespace
}  // namespace qs::app
