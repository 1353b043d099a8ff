// The real program never maps a GL driver, whatever ran on the display before it, and the
// programs it starts get the user's own GL setting.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kStarted = "Quillsnap 已启动：";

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
  testing::FreshDisplay display;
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
