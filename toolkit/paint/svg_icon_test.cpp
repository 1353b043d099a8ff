/*
 * Checks SvgIcon by drawing each parsed icon into a 24 x 24 ARGB surface in opaque black and
 * reading the alpha channel back. Chosen pixels on a shape's run must read above 100, and chosen
 * pixels off it must read below 20. A second test lists documents the parser must refuse:
 * unsupported elements and attributes, malformed path data and broken nesting. It also checks that
 * a document wrapped in an XML declaration and a comment is accepted.
 */
#include "toolkit/paint/svg_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs::ui {
namespace {

// Wraps a body in the root element the icons use: a 0 0 24 24 viewBox, no fill and a 2-wide round
// stroke. A body's coordinates therefore land one to one on the 24 x 24 test surface.
std::string doc(std::string_view body) {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
                     R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )"
                     R"(stroke-linejoin="round">)") +
         std::string(body) + "</svg>";
}

// The icon's coverage (0..255) at each pixel when drawn into 24 x 24.
struct Coverage {
  // The surface is made in the member initializer, which runs before the constructor body draws
  // into it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
  explicit Coverage(const SvgIcon& icon) {
    cairo_t* cr = cairo_create(s);
    // The rectangle matches the 24-unit viewBox, so the scale is 1 and no centring offset applies.
    icon.draw(cr, {0, 0, 24, 24}, Color{0, 0, 0, 255});
    cairo_destroy(cr);
    // Pending drawing must reach the surface memory before at() reads the raw bytes.
    cairo_surface_flush(s);
  }
  ~Coverage() { cairo_surface_destroy(s); }
  // Rows are stride bytes apart, which can be more than 24 * 4, and each pixel takes four bytes.
  // The last of those four bytes is read as the coverage.
  int at(int x, int y) const {
    const uint8_t* d = cairo_image_surface_get_data(s);
    return d[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
  }
};

struct Point {
  int x, y;
};

// Each case names pixels that must be inked and pixels that must stay blank. For example, the
// circle with r 10 about (12, 12) passes through (12, 2) and (2, 12), while its centre stays empty
// because fill is none.
TEST(SvgIcon, ShapesAndPathCommandsInkWhereTheyRun) {
  struct Case {
    std::string_view what, body;
    std::vector<Point> inked, blank;
  };
  const Case cases[] = {
      {"circle",
       R"(<circle cx="12" cy="12" r="10"/>)",
       {{12, 2}, {2, 12}, {21, 12}, {12, 21}},
       {{12, 12}, {1, 1}}},
      {"arc of a padlock's shackle, relative",
       R"(<path d="M7 11V7a5 5 0 0 1 10 0v4"/>)",
       {{12, 2}, {7, 9}, {16, 9}},
       {{12, 7}, {12, 12}}},
      {"numbers run together: m9 12 2 2 4-4",
       R"(<path d="m9 12 2 2 4-4"/>)",
       {{10, 13}, {11, 14}, {14, 11}},
       {{12, 9}, {9, 15}}},
      {"a dot from a tiny line", R"(<path d="M12 8h.01"/>)", {{12, 8}}, {{12, 12}, {8, 8}}},
      {"polyline", R"(<polyline points="12 6 12 12 16 14"/>)", {{12, 8}, {14, 13}}, {{8, 8}, {18, 18}}},
      {"line", R"(<line x1="2" y1="20" x2="22" y2="20"/>)", {{4, 20}, {20, 20}}, {{12, 12}}},
      {"filled rounded rectangle",
       R"(<rect x="4" y="4" width="16" height="16" rx="4" fill="black"/>)",
       {{12, 12}, {5, 12}},
       {{1, 1}, {22, 22}}},
      {"cubic and smooth cubic",
       R"(<path d="M2 12C2 4 10 4 12 12S22 20 22 12"/>)",
       {{12, 12}, {2, 12}},
       {{12, 2}, {12, 22}}},
      {"closed path", R"(<path d="M4 4H20V20H4Z"/>)", {{4, 12}, {20, 12}, {12, 4}, {12, 20}}, {{12, 12}}},
      {"group with the stroke turned off",
       R"(<g stroke="none"><path d="M4 4H20"/></g><path d="M4 20H20"/>)",
       {{12, 20}},
       {{12, 4}}},
  };
  // ASSERT_TRUE stops the test at the first document that fails to parse, so Coverage never
  // dereferences an empty result.
  for (const auto& c : cases) {
    auto icon = SvgIcon::parse(doc(c.body));
    ASSERT_TRUE(icon) << c.what;
    Coverage cov(*icon);
    // The 100 and 20 thresholds leave room for antialiasing: a 2-wide stroke along y = 20 covers y
    // 19 to 21, so its centre row is fully inked but its edges are only partly inked.
    for (auto [x, y] : c.inked) EXPECT_GT(cov.at(x, y), 100) << c.what << " at " << x << "," << y;
    for (auto [x, y] : c.blank) EXPECT_LT(cov.at(x, y), 20) << c.what << " at " << x << "," << y;
  }
}

TEST(SvgIcon, DocumentsItCannotDrawFaithfullyDoNotParse) {
  const std::string_view bodies[] = {
      R"~(<text x="2" y="20">A</text>)~",                  // not a shape
      R"~(<path d="M2 2L20 20" transform="scale(2)"/>)~",  // transforms are not read
      R"~(<path d="M2 2L20 20" stroke-dasharray="2"/>)~",
      R"~(<path d="L2 2"/>)~",       // no starting move
      R"~(<path d="M2"/>)~",         // half a point
      R"~(<path d="M2 2 X 4"/>)~",   // no such command
      R"~(<path d="M2 2L20 20">)~",  // never closed
      R"~(<rect width="ten" height="4"/>)~",
      R"~(<path fill="url(#g)" d="M2 2L20 20"/>)~",
  };
  // These bodies go inside a valid root, so each failure comes from the body alone; the whole
  // documents below are passed unwrapped.
  for (std::string_view b : bodies) EXPECT_FALSE(SvgIcon::parse(doc(b)).has_value()) << b;
  for (std::string_view whole :
       {std::string_view("<svg"), std::string_view(""), std::string_view("<g></g>"),
        std::string_view(R"(<svg viewBox="0 0 24 24"></svg><svg></svg>)"), std::string_view("<svg></g>")})
    EXPECT_FALSE(SvgIcon::parse(whole).has_value()) << whole;
  // A licence comment and an XML declaration around a document are fine.
  EXPECT_TRUE(SvgIcon::parse("<?xml version=\"1.0\"?>\n<!-- @license ISC -->\n" +
                             doc("<circle cx=\"1\" cy=\"1\" r=\"1\"/>") + "\n")
                  .has_value());
}

}  // namespace
}  // namespace qs::ui
