// The real program never maps a GL driver, whatever ran on the display before it, and the
// programs it starts get the user's own GL setting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"

extern char** environ;

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kStarted = "Quillsnap 已启动：";

// A display of its own that no GTK program has opened: its root window has no GDK_VISUALS, as
// on a desktop where the program is the first GTK 3 program of the login.
class FreshDisplay {
 public:
  FreshDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], 3);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1280x720x24", "-nolisten",  "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &files, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    ::close(fds[1]);
    // Xvfb says its number once it takes connections.
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~FreshDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FreshDisplay(const FreshDisplay&) = delete;
  FreshDisplay& operator=(const FreshDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// The mapped files of a GL driver (Mesa's, LLVM it brings, the GLX vendor library) in a maps text.
std::string glMappings(const std::string& maps) {
  std::string found;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"_dri.so", "libLLVM", "libGLX_", "libGL.so", "libEGL_mesa", "libgallium"}) {
      if (line.find(name) != std::string::npos) found += line + "\n";
    }
  }
  return found;
}

TEST(NoGLDisplay, OnAFreshDisplayTheProgramMapsNoGLDriver) {
  FreshDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  TempHome home;
  Program p(home, {{"DISPLAY", display.name()}, {"GDK_GL", ""}});
  ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
  const std::string maps = testing::ReadFile("/proc/" + std::to_string(p.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(glMappings(maps), "");
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(30s), 0) << p.log();
}

// The website opens in the desktop's browser, here a script that writes down its environment.
TEST(NoGLDisplay, TheBrowserItStartsGetsTheUsersOwnGLSetting) {
  struct Case {
    const char* users;  // "" for none
    const char* seen;   // the browser's GDK_GL line, "" for none
  } cases[] = {{"", ""}, {"gles", "GDK_GL=gles"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users);
    testing::FakeDesktop desk({.watcher = true});
    ASSERT_TRUE(desk.ready());
    TempHome home;
    const std::string apps = home.dataHome() + "/applications", seen = home.root() + "/browser-env";
    fs::create_directories(apps);
    fs::create_directories(home.root() + "/config");
    std::ofstream(apps + "/test-browser.sh")
        << "#!/bin/sh\nenv > '" << seen << ".part'\nmv '" << seen << ".part' '" << seen << "'\n";
    fs::permissions(apps + "/test-browser.sh", fs::perms::owner_all);
    std::ofstream(apps + "/test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << apps << "/test-browser.sh %u\n"
        << "MimeType=x-scheme-handler/https;\n";
    std::ofstream(home.root() + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n";
    Program p(home, {{"GDK_GL", c.users}});
    ASSERT_TRUE(p.waitForLog(kStarted, 60s)) << p.log();
    ASSERT_TRUE(desk.waitFor("registered", 10s)) << p.log();
    ASSERT_TRUE(testing::WaitUntil([&] { return desk.ask("click 访问官网").rfind("error", 0) != 0; }, 10s))
        << p.log();
    ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(seen); }, 10s)) << p.log();
    std::string line;
    std::istringstream env(testing::ReadFile(seen));
    for (std::string l; std::getline(env, l);) {
      if (l.rfind("GDK_GL=", 0) == 0) line = l;
    }
    EXPECT_EQ(line, c.seen);
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(30s), 0) << p.log();
  }
}

}  // namespace
}  // namespace qs::app
