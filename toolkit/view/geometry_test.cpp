#include "toolkit/view/geometry.h"

#include <gtest/gtest.h>

namespace qs::ui {
namespace {

// Screen rectangles that capture and placement hand each other: the values a DIP screen holds
// (halves from 150 % scaling, negative origins left of the primary monitor) survive both ways.
TEST(Geometry, CoreRectsConvertBothWays) {
  const core::Rect cases[] = {
      {0, 0, 0, 0}, {12.5, 40.5, 96, 18.5}, {-1920, -200.25, 1920, 1080}, {7679.5, 4319.5, 0.5, 0.5}};
  for (const core::Rect& r : cases) {
    Rect u = toUI(r);
    EXPECT_EQ(toCore(u), r) << r.X << "," << r.Y;
    EXPECT_EQ(u.empty(), r.Empty());
    EXPECT_EQ(u.right(), static_cast<float>(r.X + r.W));
  }
}

}  // namespace
}  // namespace qs::ui
