#include "toolkit/text/fonts.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"
#include "toolkit/text/text.h"

namespace qs::ui {
namespace {

TEST(Fonts, TextUsesTheProjectFontsWhateverTheMachineHas) {
  PangoContext* ctx = TextContext();
  const char* conf = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(conf, nullptr);
  EXPECT_TRUE(std::string(conf).ends_with("fonts.conf"));
  PangoFontDescription* fd = pango_font_description_from_string("sans-serif 13px");
  PangoFont* font = pango_context_load_font(ctx, fd);
  ASSERT_NE(font, nullptr);
  PangoFontDescription* got = pango_font_describe(font);
  EXPECT_STREQ(pango_font_description_get_family(got), "Noto Sans CJK SC");
  pango_font_description_free(got);
  pango_font_description_free(fd);
  g_object_unref(font);

  // Metrics of the fixed family at 96 DPI without hinting.
  HeadlessHost host;
  TestWindow w(host, [](Frame& f) {
    f.column({.items = Align::Start}, [&] {
      f.key("latin");
      f.text("Hello, world", {.size = 13});
      f.key("han");
      f.text("你好世界", {.size = 13});
    });
  });
  Rect latin = w.find("latin")->bounds, han = w.find("han")->bounds;
  EXPECT_EQ(han.w, 52) << "four full-width characters of 13 DIP";
  EXPECT_EQ(latin.h, han.h);
  EXPECT_EQ(han.h, 19);
  EXPECT_NEAR(latin.w, 74, 1);
}

}  // namespace
}  // namespace qs::ui
