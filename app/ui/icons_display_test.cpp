// The real program with one built-in picture spoiled: it stops at start, naming the fault,
// rather than at the first window that would draw the picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/testing/harness.h"
#include "app/ui/icons.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;

TEST(ArtDisplay, ABrokenBuiltInIconStopsTheProgramAtStart) {
  const char* src = std::getenv("QS_SOURCE_DIR");
  ASSERT_TRUE(src);
  const std::string svg =
      testing::ReadFile(std::string(src) + "/app/ui/icons/" + std::string(kIconFiles[0]) + ".svg");
  ASSERT_FALSE(svg.empty());
  std::string exe = testing::ReadFile(testing::ProgramPath());
  const size_t at = exe.find(svg);
  ASSERT_NE(at, std::string::npos) << "the icon is not embedded as it is";
  // Same length, no longer a document the icon reader reads.
  for (size_t i = 0; i < svg.size(); ++i) exe[at + i] = '#';
  testing::TempHome home;
  const std::string spoiled = home.root() + "/quillsnap";
  std::ofstream(spoiled, std::ios::binary) << exe;
  ASSERT_EQ(::chmod(spoiled.c_str(), 0755), 0);

  testing::Program p(home, {}, spoiled);
  auto status = p.waitExit(10s);
  ASSERT_TRUE(status) << p.log();
  EXPECT_NE(*status, 0);
  EXPECT_NE(p.log().find("内置图像损坏：" + std::string(kIconFiles[0])), std::string::npos) << p.log();
  EXPECT_EQ(p.log().find("Quillsnap 已启动"), std::string::npos) << p.log();
}

}  // namespace
}  // namespace qs::app
