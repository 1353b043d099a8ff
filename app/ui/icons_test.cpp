#include "app/ui/icons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace qs::app {
namespace {

TEST(Art, EveryIconParsesAndTheLogoIsSquare) {
  loadArt();
  for (int i = 0; i < kIconCount; ++i) EXPECT_TRUE(icon(Icon(i)).valid()) << i;
  // Kept at the size it is drawn at, not at the 1024 pixels of its file.
  EXPECT_EQ(appLogo().width(), kLogoSide);
  EXPECT_EQ(appLogo().height(), kLogoSide);
  // The file's picture resampled: points across it match the full-size picture's.
  const ui::Bitmap full = mustBitmap(builtInArt().logo);
  ASSERT_EQ(full.width(), 1024);
  auto pixel = [](const ui::Bitmap& b, int x, int y) {
    cairo_surface_t* s = b.surface();
    cairo_surface_flush(s);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                             cairo_image_surface_get_stride(s) * y)[x];
  };
  for (int at : {kLogoSide / 4, kLogoSide / 2, kLogoSide * 3 / 4}) {
    const uint32_t small = pixel(appLogo(), at, at), big = pixel(full, at * 4 + 2, at * 4 + 2);
    for (int shift : {0, 8, 16, 24})
      EXPECT_NEAR(int(small >> shift & 0xff), int(big >> shift & 0xff), 24)
          << "at " << at << " byte " << shift / 8;
  }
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
