#include "toolkit/paint/paint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolkit/testing/test_window.h"
#include "toolkit/text/text_paint.h"

namespace qs::ui {
namespace {

// Paints the view's last frame into an image and reads pixels back (straight alpha).
class Canvas100 {
 public:
  explicit Canvas100(View& v) {
    surf_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* cr = cairo_create(surf_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    v.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surf_);
  }
  ~Canvas100() { cairo_surface_destroy(surf_); }
  Color at(int x, int y) const {
    const uint8_t* d = cairo_image_surface_get_data(surf_);
    uint32_t p = *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(surf_) + x * 4);
    return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
  }

 private:
  cairo_surface_t* surf_;
};

bool near(Color a, Color b, int tol = 2) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

const Color kRed = Color::hex(0xff0000), kBlue = Color::hex(0x0000ff), kWhite = Color::hex(0xffffff);

TEST(Paint, FillsBordersOpacityClipAndScale) {
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.column({}, [&] {
      // A red box with a blue bottom border only.
      f.box({.w = 40, .h = 20, .bg = kRed, .border = kBlue, .borderB = 4});
      // Half-transparent red over white.
      f.box({.w = 40, .h = 20, .bg = kRed, .opacity = 0.5f});
      // A clipping box: its child is cut at 40 DIP.
      f.box({.w = 40, .h = 20, .clip = true},
            [&] { f.box({.w = 80, .h = 20, .absolute = true, .bg = kBlue}); });
      // Scaled to half about its centre.
      f.box({.w = 40, .h = 20, .bg = kRed, .scale = 0.5f});
    });
    // Rounded corners leave the corner pixel unpainted.
    f.box({.w = 30, .h = 30, .absolute = true, .left = 60, .top = 0, .bg = kBlue, .radius = 10});
  });
  Canvas100 c(w.view());
  EXPECT_TRUE(near(c.at(20, 5), kRed));
  EXPECT_TRUE(near(c.at(20, 18), kBlue)) << "bottom border";
  EXPECT_TRUE(near(c.at(20, 1), kRed)) << "no top border";
  EXPECT_TRUE(near(c.at(20, 30), Color::hex(0xff8080), 3)) << "opacity 0.5";
  EXPECT_TRUE(near(c.at(20, 50), kBlue));
  EXPECT_TRUE(near(c.at(60, 50), kWhite)) << "clipped";
  EXPECT_TRUE(near(c.at(20, 70), kRed));
  EXPECT_TRUE(near(c.at(2, 62), kWhite)) << "scaled down";
  EXPECT_TRUE(near(c.at(75, 15), kBlue));
  EXPECT_TRUE(near(c.at(60, 0), kWhite)) << "rounded corner";
}

TEST(Paint, ShadowFallsOutsideTheBox) {
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.box({.w = 40,
           .h = 40,
           .absolute = true,
           .left = 30,
           .top = 30,
           .bg = kWhite,
           .shadow = {.dy = 4, .blur = 6, .color = Color::hexa(0x00000080)}});
  });
  Canvas100 c(w.view());
  EXPECT_TRUE(near(c.at(50, 50), kWhite));
  Color below = c.at(50, 72);
  EXPECT_LT(below.r, 250) << "shadow under the box";
  EXPECT_GT(below.r, 60);
  EXPECT_TRUE(near(c.at(50, 20), kWhite)) << "no shadow far above";
}

TEST(Paint, IconsTakeTheTextColourAndBitmapsFit) {
  auto icon =
      SvgIcon::parse(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                     R"(<rect x="0" y="0" width="24" height="24" fill="black"/></svg>)");
  ASSERT_TRUE(icon);
  EXPECT_FALSE(SvgIcon::parse("<svg").has_value());
  std::vector<uint8_t> px(2 * 1 * 4, 0);
  px[0] = 255, px[3] = 255;  // red, then blue
  px[6] = 255, px[7] = 255;
  Bitmap bmp = Bitmap::fromRGBA(2, 1, px);
  EXPECT_EQ(bmp.width(), 2);
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    f.column({.color = kBlue}, [&] {
      f.icon(*icon, {.size = 20});
      f.image(bmp, {.w = 40, .h = 20});
      f.image(bmp, {.w = 40, .h = 20}, Fit::Crop);
    });
  });
  EXPECT_EQ(w.view().elements()[2].rect, (Rect{0, 0, 20, 20}));
  Canvas100 c(w.view());
  EXPECT_TRUE(near(c.at(10, 10), kBlue)) << "tinted";
  EXPECT_TRUE(near(c.at(5, 30), kRed, 8));
  EXPECT_TRUE(near(c.at(35, 30), kBlue, 8));
  // Cropped to cover 40x20 from a 2x1 image: still left half red, right half blue.
  EXPECT_TRUE(near(c.at(5, 50), kRed, 8));
  // Replaced in place: every copy sees the new pixels.
  std::vector<uint8_t> green{0, 255, 0, 255};
  Bitmap copy = bmp;
  copy.replace(1, 1, green);
  EXPECT_EQ(bmp.width(), 1);
  auto png = Bitmap::fromPNG("not a png");
  EXPECT_FALSE(png.has_value());
}

// An opaque BGRA view paints from the caller's rows, padded ones too, as a copy of them does, and
// keeps them while it lives.
TEST(Paint, AnOpaqueBgraViewReadsItsRowsWhereTheyAre) {
  const int w = 3, h = 2, stride = 16;
  auto px = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stride) * h, 0);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px->data() + y * stride + 4 * x;
      p[0] = uint8_t(10 + x), p[1] = uint8_t(50 + y), p[2] = uint8_t(200 - x), p[3] = 255;
      rgba.insert(rgba.end(), {p[2], p[1], p[0], 255});
    }
  std::weak_ptr<std::vector<uint8_t>> held = px;
  Bitmap view = Bitmap::viewOpaqueBGRA(w, h, stride, px->data(), px);
  const Bitmap copy = Bitmap::fromRGBA(w, h, rgba);
  ASSERT_TRUE(view.valid());
  EXPECT_EQ(cairo_image_surface_get_data(view.surface()), px->data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto at = [&](const Bitmap& b) {
        return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b.surface()) +
                                                  y * cairo_image_surface_get_stride(b.surface()) + 4 * x);
      };
      EXPECT_EQ(at(view), at(copy)) << x << "," << y;
    }
  px.reset();
  EXPECT_FALSE(held.expired());
  view = {};
  EXPECT_TRUE(held.expired());
  std::vector<uint8_t> row(64);
  EXPECT_FALSE(Bitmap::viewOpaqueBGRA(4, 1, 8, row.data(), nullptr).valid()) << "a stride shorter than a row";
}

TEST(Paint, RichSpanBackgroundsAreDrawn) {
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.row({}, [&] {
      f.rich({{.text = "   "}, {.text = "    ", .bg = kRed, .bgRadius = 3}, {.text = "   "}}, {.size = 20});
    });
  });
  Canvas100 c(w.view());
  Rect r = w.view().elements()[2].rect;
  EXPECT_TRUE(near(c.at(int(r.w / 2), int(r.h / 2)), kRed));
  EXPECT_TRUE(near(c.at(1, int(r.h / 2)), kWhite));
}

// A highlighted word on the second line of a wrapped text marks that line only: nothing at the
// end of the line above it.
TEST(Paint, RichSpanBackgroundStaysOnItsLine) {
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.column({.w = 100}, [&] {
      f.key("t");
      f.rich({{.text = "ab\n"}, {.text = "cd", .bg = kRed, .bgRadius = 3}, {.text = " ef"}}, {.size = 14});
    });
  });
  w.frame();
  Canvas100 c(w.view());
  const Rect r = w.find("t")->bounds;
  auto redIn = [&](int y0, int y1) {
    int red = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 100; ++x) red += near(c.at(x, y), kRed, 60);
    return red;
  };
  EXPECT_EQ(redIn(int(r.y) + 1, int(r.y + r.h / 2) - 1), 0) << "the first line";
  EXPECT_GT(redIn(int(r.y + r.h / 2) + 1, int(r.y + r.h) - 1), 0) << "the second line";
}

TEST(Paint, TextLinesAlignWithinTheirBox) {
  // A long line over a short one in a box 100 wide: the short line's ink sits left, in the
  // middle or right by the text's alignment.
  const std::string text = "\u25a0\u25a0\u25a0\u25a0\n\u25a0\u25a0";
  const float sw = PaintText("\u25a0\u25a0", 14).size().w;
  struct Case {
    Align align;
    float from;  // where the short line's ink starts
  };
  for (const Case& k :
       {Case{Align::Start, 0}, Case{Align::Center, (100 - sw) / 2}, Case{Align::End, 100 - sw}}) {
    HeadlessHost host;
    TestWindow w(host, [&](Frame& f) {
      f.column({.w = 100}, [&] {
        f.key("t");
        f.text(text, {.size = 14, .color = kRed, .textAlign = k.align});
      });
    });
    w.frame();
    Canvas100 c(w.view());
    const Rect r = w.find("t")->bounds;
    int inside = 0, outside = 0;
    for (int x = 0; x < 100; ++x) {
      bool red = false;
      for (int y = int(r.h * 0.6f); y < int(r.h * 0.9f); ++y) red |= near(c.at(x, y), kRed, 60);
      (x >= k.from - 1 && x <= k.from + sw + 1 ? inside : outside) += red;
    }
    EXPECT_GT(inside, sw / 2) << int(k.align);
    EXPECT_EQ(outside, 0) << int(k.align);
  }
}

}  // namespace
}  // namespace qs::ui
