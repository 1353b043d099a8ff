#include "core/text/tokens.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace qs::core {
namespace {

// "start:text" per token, so a failure shows both the cut and the place.
std::vector<std::string> Cut(std::string_view text) {
  std::vector<std::string> out;
  for (const Span& s : Tokens(ToRunes(text))) {
    EXPECT_EQ(static_cast<size_t>(s.End - s.Start), s.Text.size());
    out.push_back(std::to_string(s.Start) + ":" + FromRunes(s.Text));
  }
  return out;
}

TEST(Tokens, CutsAndTrims) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"it's state-of-the-art.", {"0:it's", "5:state-of-the-art"}},
      {"2024", {}},
      {"--verbose", {"0:--verbose"}},  // a leading hyphen stays
      {"...and", {"3:and"}},
      {"'quoted' _private_ trailing- ’tis’", {"1:quoted", "10:private", "19:trailing", "30:tis"}},
      {"v2 2x 3.14 ...", {"0:v2", "3:2x"}},
      {"中文Tower", {"2:Tower"}},
      {"中文，日本語、한국어", {}},
      {"ＡＢＣ full-width", {"4:full-width"}},  // full-width forms never form tokens
      {"Ärger über Straße, naïve café", {"0:Ärger", "6:über", "11:Straße", "19:naïve", "25:café"}},
      {"Привет мир", {"0:Привет", "7:мир"}},
      {"file_name.txt, e.g.", {"0:file_name.txt", "15:e.g"}},
      {"", {}},
      {"- . ' _", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Cut(c.text), c.want) << c.text;
}

TEST(Tokens, TokenAt) {
  struct Case {
    std::string text;
    int index;
    std::string want;  // empty: not found
    int start = 0;
  } cases[] = {
      {"hello world", 0, "hello", 0},
      {"hello world", 4, "hello", 0},
      {"hello world", 5, "hello", 0},   // just after the word
      {"hello  world", 6, ""},          // on a blank between two words
      {"hello world", 6, "world", 6},   // on the first rune of the next word
      {"hello world", 11, "world", 6},  // end of text
      {"hello world", 12, ""},
      {"hello world", -1, ""},
      {"word.", 4, "word", 0},  // on the trimmed full stop: the word ends there
      {"(word)", 0, ""},
      {"中文Tower中文", 1, ""},
      {"中文Tower中文", 3, "Tower", 2},
      {"a-b", 1, "a-b", 0},
  };
  for (const auto& c : cases) {
    auto got = TokenAt(ToRunes(c.text), c.index);
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.text << " @" << c.index << " got " << FromRunes(got->Text);
      continue;
    }
    ASSERT_TRUE(got) << c.text << " @" << c.index;
    EXPECT_EQ(FromRunes(got->Text), c.want) << c.text << " @" << c.index;
    EXPECT_EQ(got->Start, c.start);
  }
}

// TokenAt looks only near the index; it must agree with the full cut everywhere.
TEST(Tokens, TokenAtAgreesWithTokens) {
  std::u32string text = ToRunes("'Tis --flag e.g. x_1 ... mp3. 中文Tower2024 ’end’ -");
  std::vector<Span> all = Tokens(text);
  for (int i = -1; i <= static_cast<int>(text.size()) + 1; ++i) {
    std::optional<Span> want;
    for (const Span& s : all) {
      if (s.Start <= i && i < s.End) {
        want = s;
        break;
      }
    }
    if (!want) {
      for (const Span& s : all) {
        if (s.End == i) {
          want = s;
          break;
        }
      }
    }
    EXPECT_EQ(TokenAt(text, i), want) << i;
  }
}

}  // namespace
}  // namespace qs::core
