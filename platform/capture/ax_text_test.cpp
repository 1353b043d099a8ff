#include "platform/capture/ax_text.h"

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "platform/capture/app_names.h"

namespace qs::platform {
namespace {

using core::FromRunes;
using core::ToRunes;

TEST(AxParagraph, CutsAtLineFeedsAfterNormalisingBreaks) {
  struct Case {
    std::string text;
    int offset;
    std::string want;
    int wantOffset;
  };
  std::vector<Case> cases = {
      {"one two\r\nthree four\rfive", 11, "three four", 2},
      {"one two\r\nthree four\rfive", 0, "one two", 0},
      {"one two\nthree", 13, "three", 5},  // end of text
      {"a\n\nb", 2, "", 0},                // an empty line
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = paragraphAround(ToRunes(c.text), c.offset);
    EXPECT_EQ(FromRunes(p.Text), c.want);
    EXPECT_EQ(p.Offset, c.wantOffset);
  }
}

TEST(AxParagraph, KeepsAtMost3000RunesAroundTheOffset) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "word ";  // 10000 runes, one paragraph
  auto runes = ToRunes(text);
  auto p = paragraphAround(runes, 5002);
  EXPECT_LE(p.Text.size(), 3000u);
  EXPECT_GT(p.Text.size(), 2900u);
  ASSERT_GE(p.Offset, 0);
  EXPECT_EQ(p.Text.substr(p.Offset - 2, 4), U"word");
  auto c = axCaptureFromText(p);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Token, "word");
  EXPECT_EQ(c->Method, "UIA");
}

TEST(AxParagraph, NoWordAtOffset) {
  auto c = axCaptureFromText(paragraphAround(ToRunes("   "), 1));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "光标处没有词");
}

TEST(WordBox, FourPixelsOfSlack) {
  PxRect box{100, 50, 140, 70};
  EXPECT_TRUE(nearWordBox(box, {144, 60}));
  EXPECT_FALSE(nearWordBox(box, {145, 60}));
  EXPECT_TRUE(nearWordBox(box, {96, 46}));
  EXPECT_FALSE(nearWordBox(box, {120, 75}));
}

TEST(FrontmostApp, NamesFromExecutablePath) {
  struct Case {
    std::string path, name, lower;
  };
  std::vector<Case> cases = {
      {"/usr/bin/kitty", "kitty", "kitty"},
      {"/opt/WezTerm/wezterm-gui", "wezterm-gui", "wezterm-gui"},
      {"/usr/lib/firefox-esr/Firefox-ESR.bin", "Firefox-ESR", "firefox-esr"},
      {"/home/u/.local/bin/tool", "tool", "tool"},
  };
  for (auto& c : cases) {
    auto n = appNamesFromPath(c.path);
    EXPECT_EQ(n.Name, c.name);
    EXPECT_EQ(n.Lower, c.lower);
  }
}

}  // namespace
}  // namespace qs::platform
