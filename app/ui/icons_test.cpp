#include "app/ui/icons.h"

#include <gtest/gtest.h>

namespace qs::app {
namespace {

TEST(Art, EveryIconParsesAndTheLogoIsSquare) {
  loadArt();
  for (int i = 0; i < kIconCount; ++i) EXPECT_TRUE(icon(Icon(i)).valid()) << i;
  EXPECT_EQ(appLogo().width(), 1024);
  EXPECT_EQ(appLogo().height(), 1024);
}

TEST(ArtDeathTest, BytesThatAreNotAPngStopTheProgram) {
  EXPECT_DEATH(mustBitmap("not a png"), "内置图像损坏");
}

}  // namespace
}  // namespace qs::app
