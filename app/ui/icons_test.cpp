#include "app/ui/icons.h"

#include <gtest/gtest.h>

#include <functional>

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

// One broken picture among the built-in ones stops the program, naming it.
TEST(ArtDeathTest, ABrokenBuiltInPictureStopsTheProgramNamingIt) {
  struct Case {
    const char* name;
    std::function<void(ArtBytes&)> spoil;
    const char* named;
  };
  const Case cases[] = {
      {"an icon that is not SVG", [](ArtBytes& b) { b.icons[3].second = "<svg"; }, "内置图像损坏："},
      {"an empty icon", [](ArtBytes& b) { b.icons.back().second = ""; }, "内置图像损坏："},
      {"a logo that is not PNG", [](ArtBytes& b) { b.logo = b.logo.substr(0, 100); },
       "内置图像损坏：logo.png"},
  };
  const ArtBytes good = builtInArt();
  EXPECT_EQ(parseArt(good).icons.size(), size_t(kIconCount));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArtBytes b = good;
    c.spoil(b);
    EXPECT_DEATH(parseArt(b), c.named);
  }
}

}  // namespace
}  // namespace qs::app
