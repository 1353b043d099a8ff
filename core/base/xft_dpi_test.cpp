#include "core/base/xft_dpi.h"

#include <gtest/gtest.h>

namespace qs::core {
namespace {

TEST(DPI, ParsesXftDPIFromTheResourceDatabase) {
  struct Case {
    const char* db;
    std::optional<int> want;
  } cases[] = {
      {"Xft.dpi:\t144\nXft.antialias:\t1\n", 144},
      {"Xcursor.size: 24\n*Xft.dpi: 120\n", 120},
      {"Xft.dpi:96\nXft.dpi:192", 192},  // the last definition wins
      {"Xft.hinting: 1\n", std::nullopt},
      {"Xft.dpi:\tabc\n", std::nullopt},
      {"Xft.dpi: 0\n", std::nullopt},
      {"", std::nullopt},
      // One rule for the toolkit and the screen layer: whole DPI, 24 to 960.
      {"Xft.dpi: 120.6\n", 121},
      {"Xft.dpi: 24\n", 24},
      {"Xft.dpi: 960\n", 960},
      {"Xft.dpi: 23\n", std::nullopt},
      {"Xft.dpi: 5000\n", std::nullopt},
      {"Xft.dpi: 144\nXft.dpi: 5000\n", 144},  // an insane later value does not override
  };
  for (const auto& c : cases) EXPECT_EQ(ParseXftDPI(c.db), c.want) << c.db;
}

}  // namespace
}  // namespace qs::core
