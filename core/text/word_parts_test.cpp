#include "core/text/word_parts.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace qs::core {
namespace {

TEST(SplitParts, Table) {
  struct Case {
    std::string word;
    std::vector<std::string> want;
  } cases[] = {
      {"getJSONValue", {"get", "json", "value"}},
      {"snake_case_name", {"snake", "case", "name"}},
      {"mp3", {"mp"}},
      {"UTF8Reader", {"utf", "reader"}},
      {"fileName", {"file", "name"}},
      {"XMLParser", {"xml", "parser"}},
      {"HTTP", {"http"}},
      {"well-known", {"well", "known"}},
      {"x²y", {"x", "y"}},         // a superscript is no digit: it splits the field
      {"İstanbul", {"i̇stanbul"}},  // full lower case keeps the dot above
      {"straßeName", {"straße", "name"}},
      {"ÜberGröße", {"über", "größe"}},
      {"2024", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : SplitParts(ToRunes(c.word))) got.push_back(FromRunes(p));
    EXPECT_EQ(got, c.want) << c.word;
  }
}

}  // namespace
}  // namespace qs::core
