/*
 * Checks ParseXftDPI on resource-database text: a plain or wildcard Xft.dpi entry is read, the
 * last entry wins, and missing, non-numeric, zero or empty input yields nullopt.
 */
#include "toolkit/dpi.h"

#include <gtest/gtest.h>

namespace qs::ui {
namespace {

TEST(DPI, ParsesXftDPIFromTheResourceDatabase) {
  struct Case {
    const char* db;
    std::optional<double> want;
  } cases[] = {
      {"Xft.dpi:\t144\nXft.antialias:\t1\n", 144},
      {"Xcursor.size: 24\n*Xft.dpi: 120\n", 120},
      {"Xft.dpi:96\nXft.dpi:192", 192},  // the last definition wins
      {"Xft.hinting: 1\n", std::nullopt},
      {"Xft.dpi:\tabc\n", std::nullopt},
      {"Xft.dpi: 0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseXftDPI(c.db), c.want) << c.db;
}

}  // namespace
}  // namespace qs::ui
