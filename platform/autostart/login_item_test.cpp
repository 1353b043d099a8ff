/*
 * Tests LoginItem against entry paths in a per-process temporary folder, so no real autostart
 * folder is touched. They cover turning the entry on and off, including turning it off twice. They
 * check the exact Exec quoting of each reserved character through AutostartEntry. They also check
 * that a rejected program path or an unwritable folder returns an error while enabled() still
 * reports off.
 */
#include "platform/autostart/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qs::platform {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folders.
  fs::path dir = fs::temp_directory_path() / ("qs-login-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(dir); }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(dir / "autostart", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
};

TEST(LoginItem, OnWritesTheEntryOffRemovesIt) {
  TempDir t;
  LoginItem item((t.dir / "autostart/quillsnap.desktop").string(), "/opt/quill snap/bin/quillsnap");
  EXPECT_FALSE(item.enabled());
  ASSERT_TRUE(item.set(true).has_value());
  EXPECT_TRUE(item.enabled());
  std::string text = readAll(item.path());
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Quillsnap\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/quill snap/bin/quillsnap\"\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(item.path() + ".tmp"));
  ASSERT_TRUE(item.set(false).has_value());
  EXPECT_FALSE(item.enabled());
  // unlink of a missing file fails with ENOENT, which set(false) treats as success.
  EXPECT_TRUE(item.set(false).has_value());  // already off
}

TEST(LoginItem, ExecQuotesEveryReservedCharacter) {
  struct Case {
    std::string program, exec;
  } cases[] = {
      {"/usr/bin/quillsnap", "Exec=\"/usr/bin/quillsnap\""},
      {"/a\"b", "Exec=\"/a\\\\\"b\""},
      {"/a$HOME", "Exec=\"/a\\\\$HOME\""},
      {"/a`x`", "Exec=\"/a\\\\`x\\\\`\""},
      {"/a\\b", "Exec=\"/a\\\\\\\\b\""},
      {"/100%", "Exec=\"/100%%\""},
  };
  for (const auto& c : cases) {
    std::string entry = AutostartEntry(c.program);
    EXPECT_NE(entry.find(c.exec + "\n"), std::string::npos) << entry;
  }
}

TEST(LoginItem, FailuresLeaveTheRealState) {
  TempDir t;
  fs::create_directories(t.dir / "autostart");
  LoginItem bad((t.dir / "autostart/quillsnap.desktop").string(), "/usr/bin/quill\nsnap");
  EXPECT_FALSE(bad.set(true).has_value());
  EXPECT_FALSE(bad.enabled());
  // A file where the folder should be stands in for a folder the user cannot write (root
  // writes through permissions).
  fs::path blocked = t.dir / "blocked";
  // A regular file at "blocked" makes creating the entry's folder fail, so set(true) must return
  // an error with a message.
  std::ofstream(blocked) << "x";
  LoginItem item((blocked / "quillsnap.desktop").string(), "/usr/bin/quillsnap");
  auto st = item.set(true);
  ASSERT_FALSE(st.has_value());
  EXPECT_FALSE(st.error().Message().empty());
  EXPECT_FALSE(item.enabled());
}

}  // namespace
}  // namespace qs::platform
