// The real program against what it may find in its data folder and its session: planted
// FIFOs and devices, huge files, a frozen first instance, open modes, no display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

// Prefix of the line the program logs once it has started. Each test that expects a normal start
// waits for it before it checks anything else.
constexpr const char* kStarted = "Quillsnap 已启动：";

// Returns the full paths of the entries directly inside dir whose file name begins with prefix, in
// directory-iteration order. The tests use it to find files that were set aside or left behind
// under a generated suffix.
std::vector<std::string> entriesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
  }
  return out;
}

// Each case plants one object that is not a data file into a fresh data folder. The program must
// still log its start within 60 seconds and exit with status 0 on SIGTERM; a blocking open of a
// FIFO or an unbounded read of /dev/zero would stall before the start line.
TEST(DataFolderDisplay, SomethingOtherThanADataFileNeverHoldsUpTheStart) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> plant;
    const char* logged;  // a line the start must log, or empty
  } cases[] = {
      {"FIFO at the book",
       [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/vocab.json").c_str(), 0600), 0); },
       "词汇本文件无法读取"},
      {"FIFO at the cache",
       [](const std::string& d) {
         // The FIFO can only be made once the cache subfolder exists.
         fs::create_directories(d + "/cache");
         ASSERT_EQ(::mkfifo((d + "/cache/explain.jsonl").c_str(), 0600), 0);
       },
       ""},
      {"cache linked to /dev/zero",
       [](const std::string& d) {
         fs::create_directories(d + "/cache");
         // A symbolic link, so the program meets /dev/zero only by following the name.
         fs::create_symlink("/dev/zero", d + "/cache/translate.jsonl");
       },
       ""},
      {"settings linked to /dev/zero",
       [](const std::string& d) { fs::create_symlink("/dev/zero", d + "/settings.json"); },
       "设置文件无法读取"},
      {"200 MB of settings",
       [](const std::string& d) {
         std::ofstream(d + "/settings.json") << "{\"model\": \"";
         // The file begins with an unterminated JSON string and is padded with zero bytes to 200
         // << 20 = 209,715,200 bytes, so it is both oversized and not valid JSON.
         fs::resize_file(d + "/settings.json", 200u << 20);  // sparse: no disk is used
       },
       "设置文件无法读取"},
      {"FIFO at the catalogue",
       [](const std::string& d) {
         fs::create_directories(d + "/dicts");
         ASSERT_EQ(::mkfifo((d + "/dicts/dicts.json").c_str(), 0600), 0);
       },
       ""},
      {"FIFO at the updater's state",
       [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/updater.json").c_str(), 0600), 0); }, ""},
  };
  // Each case gets its own TempHome so that a planted object never carries over into the next
  // case; SCOPED_TRACE tags any failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home.dataDir());
    c.plant(home.dataDir());
    Program p(home);
    ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
    // An empty logged text means the case checks only that the start went through.
    if (*c.logged) {
      EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(30s), 0) << p.log();
  }
}

// Only paused has a value of the wrong type (a string). The start must still go through, log that
// key by name, and set the untouched original text aside byte for byte under a name beginning
// "settings.json.broken-".
TEST(DataFolderDisplay, OneWrongValueKeepsTheOtherSettingsAndTheFileAside) {
  TempHome home;
  fs::create_directories(home.dataDir());
  const std::string settings = home.dataDir() + "/settings.json";
  const std::string text =
      R"({"openai_model":"my-model-keep","api_format":"openai","target_lang":"en","paused":"no"})";
  std::ofstream(settings) << text;
  Program p(home);
  ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
  EXPECT_NE(p.log().find("设置文件里 paused 的值无效"), std::string::npos) << p.log();
  const auto aside = entriesStartingWith(home.dataDir(), "settings.json.broken-");
  // Exactly one copy is set aside; finding none or two fails the test here.
  ASSERT_EQ(aside.size(), 1u) << p.log();
  EXPECT_EQ(testing::ReadFile(aside[0]), text);
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(30s), 0) << p.log();
}

// The first instance is stopped with SIGSTOP once it is up. The second must end on its own within
// 120 seconds with a non-zero status and the data-folder message, and must never log its start.
TEST(DataFolderDisplay, AFrozenFirstInstanceKeepsTheDataFolderToItself) {
  TempHome home;
  Program first(home);
  ASSERT_TRUE(first.waitForLog(kStarted, 60s)) << first.log();
  first.signal(SIGSTOP);
  Program second(home);
  // The session bus gives up on the frozen first after its own time-out; the lock does not.
  const auto status = second.waitExit(120s);
  // The first is resumed before the assertions, so a failing ASSERT does not leave a stopped
  // process behind; the final SIGTERM then checks that it still exits cleanly.
  first.signal(SIGCONT);
  ASSERT_TRUE(status.has_value()) << second.log();
  EXPECT_NE(*status, 0) << second.log();
  EXPECT_NE(second.log().find("另一个 Quillsnap 正在使用数据文件夹"), std::string::npos) << second.log();
  EXPECT_EQ(second.log().find("已启动"), std::string::npos) << second.log();
  first.signal(SIGTERM);
  EXPECT_EQ(first.waitExit(30s), 0) << first.log();
}

// A first instance may quit just as a second start hands over to it: it answered the start's
// first question, then left the bus. The start then runs as the program, rather than ending with
// the bus's English error (with a frozen first, the data folder's lock still keeps it out).
TEST(DataFolderDisplay, AStartWhoseFirstInstanceQuitsMeanwhileRunsItself) {
  // A fake first instance that answers the start and then leaves the bus; ready() confirms it is
  // in place before the program is launched.
  testing::FakeDesktop first({.leavingFirst = true});
  ASSERT_TRUE(first.ready());
  TempHome home;
  Program p(home);
  ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
  // The fake must report that it left, and the program's log must carry the hand-over message even
  // though the program started normally.
  EXPECT_TRUE(first.waitFor("left").has_value());
  EXPECT_NE(p.log().find("无法交给已在运行的实例"), std::string::npos) << p.log();
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(30s), 0) << p.log();
}

// The data folder is made readable by group and others (0755) beforehand. After starting, the
// program must have narrowed the folder to 0700 and written settings.json as 0600, and after it
// exits no settings.json.tmp file may remain.
TEST(DataFolderDisplay, AnOpenDataFolderIsClosedAndTheSettingsAreTheUsersOnly) {
  TempHome home;
  fs::create_directories(home.dataDir());
  ::chmod(home.dataDir().c_str(), 0755);
  Program p(home);
  ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
  const std::string settings = home.dataDir() + "/settings.json";
  // Settings are written some time after the start line, so this polls for up to 30 seconds.
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(settings); }, 30s)) << p.log();
  struct stat st {};
  ASSERT_EQ(::stat(home.dataDir().c_str(), &st), 0);
  // Only the permission bits are compared; masking with 0777 drops the file-type bits from
  // st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(30s), 0) << p.log();
  // Checked after exit, so a write still in progress at shutdown is counted too.
  EXPECT_TRUE(entriesStartingWith(home.dataDir(), "settings.json.tmp").empty());
}

// With XDG_RUNTIME_DIR empty and TMPDIR pointing into the temporary home, two runs in a row must
// leave exactly one "quillsnap-tray-" entry in TMPDIR, not one per run.
TEST(DataFolderDisplay, RunsWithoutARuntimeFolderLeaveNoFolderEach) {
  TempHome home;
  const std::string tmp = home.root() + "/tmp";
  fs::create_directories(tmp);
  for (int run = 0; run < 2; ++run) {
    Program p(home, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp}});
    ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(30s), 0) << p.log();
  }
  EXPECT_EQ(entriesStartingWith(tmp, "quillsnap-tray-").size(), 1u);
}

TEST(DataFolderDisplay, WithoutADisplayItSaysSoInChinese) {
  // Two cases are tried: an empty DISPLAY, and a display number that has no server.
  // WAYLAND_DISPLAY is emptied in both.
  for (const char* display : {"", ":987"}) {
    SCOPED_TRACE(display);
    TempHome home;
    Program p(home, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    const auto status = p.waitExit(30s);
    ASSERT_TRUE(status.has_value()) << p.log();
    EXPECT_NE(*status, 0);
    EXPECT_NE(p.log().find("请在 X11 桌面会话里启动 Quillsnap"), std::string::npos) << p.log();
    // A start refused for lack of a display must not write a settings file.
    EXPECT_FALSE(fs::exists(home.dataDir() + "/settings.json"));
  }
}

}  // namespace
}  // namespace qs::app
