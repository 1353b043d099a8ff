// Naming the program whose word is read from the processes behind the windows.
#include "platform/capture/frontmost_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace qs::platform {
namespace {

// Hands back fixed owner lists so each case sets both lookups; Under ignores the point.
struct FakeOwners : WindowOwners {
  std::vector<long> foreground, under;
  std::vector<long> Foreground() override { return foreground; }
  std::vector<long> Under(PxPoint) override { return under; }
};

TEST(FrontmostApp, UnderThePointElseTheForeground) {
  const long self = getpid();
  const long gone = 2147483647;  // no such process: its executable cannot be read
  // The name every case that finds a program expects, since self is this test process.
  const std::string selfName = std::filesystem::read_symlink("/proc/self/exe").stem().string();
  struct Case {
    const char* name;
    std::vector<long> foreground, under;
    std::string want;
  } cases[] = {
      {"the window under the point", {gone}, {self}, selfName},
      {"the first owner whose executable reads", {}, {gone, self}, selfName},
      {"the foreground when nothing is under the point", {self}, {}, selfName},
      {"the foreground when no owner under the point reads", {self}, {gone}, selfName},
      {"nothing when neither has a readable owner", {gone}, {gone}, ""},
      {"nothing without windows", {}, {}, ""},
  };
  for (const auto& c : cases) {
    // A fresh fake per case; the point {10, 10} only passes through to Under.
    FakeOwners owners;
    owners.foreground = c.foreground;
    owners.under = c.under;
    // In the fourth case Under yields only gone, whose link fails to read, so AppUnder returns an
    // empty name. AppAt then asks Foreground, whose self reads.
    EXPECT_EQ(AppAt(owners, {10, 10}).Name, c.want) << c.name;
  }
}

}  // namespace
}  // namespace qs::platform
