/*
 * Checks that ReleaseFontPages drops the resident pages of font mappings without changing drawn
 * text, that it spares privately written mappings and files without a font name, and that text
 * resolves to the project fonts with fixed metrics. ResidentOf sums the Rss lines of matching
 * mappings in smaps; Draw renders text into an 8-bit alpha buffer so runs can be compared byte for
 * byte.
 */
#include "toolkit/text/fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/testing/test_window.h"
#include "toolkit/text/text.h"

namespace qs::ui {
namespace {

// Resident kilobytes of the mappings of this process whose path contains `part`.
long ResidentOf(const std::string& part) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool in_it = false;
  long kb = 0;
  while (std::getline(in, line)) {
    // A mapping header starts with a hex address with '-' before the first space; field lines such
    // as "AnonHugePages:" also start with a hex letter but hold no '-' there, so the second test
    // rejects them.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      // Each header resets in_it, so Rss lines count only for the mapping just named.
      in_it = line.find(part) != std::string::npos;
      continue;
    }
    long v = 0;
    if (in_it && std::sscanf(line.c_str(), "Rss: %ld kB", &v) == 1) kb += v;
  }
  return kb;
}

std::vector<unsigned char> Draw(const char* text, int weight) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1600, 120);
  cairo_t* cr = cairo_create(s);
  PangoLayout* l = NewLayout(text, 24, weight);
  pango_cairo_show_layout(cr, l);
  g_object_unref(l);
  cairo_surface_flush(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  // The whole buffer, padding included, is copied before the surface is destroyed.
  std::vector<unsigned char> px(d, d + cairo_image_surface_get_stride(s) * 120);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return px;
}

// Text drawn after the font pages went back is the same, and the pages came back only as read.
TEST(Fonts, ReleasedFontPagesComeBackWhenTextIsDrawnAgain) {
  const char* text = "谢谢你们的帮助，我们明天见。漢字の読み方を調べる";
  auto before = Draw(text, 400);
  // Both weights are drawn so that regular and bold faces are mapped and touched.
  auto bold = Draw(text, 700);
  ASSERT_GT(ResidentOf("NotoSansCJK"), 0) << "drawing Han text touched no page of the CJK fonts";
  EXPECT_GT(ReleaseFontPages(), 0);
  EXPECT_EQ(ResidentOf("NotoSansCJK"), 0);
  // The pages are read back from the file, so the pixels must match the first drawing exactly.
  EXPECT_EQ(Draw(text, 400), before);
  EXPECT_EQ(Draw(text, 700), bold);
  EXPECT_GT(ResidentOf("NotoSansCJK"), 0);
}

// Only read-only mappings that the file holds whole lose their pages: a mapping with a private
// copy keeps what was written to it, whatever its name, and other files are left alone.
TEST(Fonts, ReleasingFontPagesKeepsPrivateCopiesAndOtherFiles) {
  struct Case {
    const char* name;
    bool written;  // a private copy written, then made read-only
    bool released;
  };
  // A written private copy under a font name is kept, an untouched .otf is released, and a .dat
  // file is not a font name and is kept.
  const Case cases[] = {{"copy.ttf", true, false}, {"plain.otf", false, true}, {"plain.dat", false, false}};
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const Case& c : cases) {
    const std::string path = ::testing::TempDir() + c.name;
    {
      std::ofstream out(path, std::ios::binary);
      std::string body(page * 4, 'f');
      out << body;
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    // The written case ends as r--p too after mprotect, so only the page flags tell it from a
    // plain read-only mapping.
    void* at = ::mmap(nullptr, page * 4, PROT_READ | (c.written ? PROT_WRITE : 0), MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(at, MAP_FAILED);
    auto* p = static_cast<volatile char*>(at);
    if (c.written) {
      for (long i = 0; i < page * 4; i += page) p[i] = 'w';
      ASSERT_EQ(::mprotect(at, page * 4, PROT_READ), 0);
    }
    long sum = 0;
    // Reading one byte per page makes every page resident before the release.
    for (long i = 0; i < page * 4; i += page) sum += p[i];
    ASSERT_GT(ResidentOf(c.name), 0) << c.name;
    ReleaseFontPages();
    EXPECT_EQ(ResidentOf(c.name) == 0, c.released) << c.name;
    // Written pages must still read 'w'; dropping them would bring back the file's 'f'.
    for (long i = 0; i < page * 4; i += page) EXPECT_EQ(p[i], c.written ? 'w' : 'f') << c.name << " at " << i;
    ::munmap(at, page * 4);
    std::remove(path.c_str());
    (void)sum;
  }
}

TEST(Fonts, TextUsesTheProjectFontsWhateverTheMachineHas) {
  PangoContext* ctx = TextContext();
  const char* conf = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(conf, nullptr);
  EXPECT_TRUE(std::string(conf).ends_with("fonts.conf"));
  PangoFontDescription* fd = pango_font_description_from_string("sans-serif 13px");
  PangoFont* font = pango_context_load_font(ctx, fd);
  ASSERT_NE(font, nullptr);
  PangoFontDescription* got = pango_font_describe(font);
  // The generic sans-serif family must resolve to the project's CJK face.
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
  // Four full-width characters at 13 each give 4 × 13 = 52; both lines share one height of 19, and
  // the Latin width may vary by one.
  EXPECT_EQ(han.w, 52) << "four full-width characters of 13 DIP";
  EXPECT_EQ(latin.h, han.h);
  EXPECT_EQ(han.h, 19);
  EXPECT_NEAR(latin.w, 74, 1);
}

}  // namespace
}  // namespace qs::ui
