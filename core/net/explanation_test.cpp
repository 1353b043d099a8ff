/*
 * A table test of ParseExplanation. It covers labels still arriving, lower-case and Chinese
 * labels, full-width colons, spaces before the colon, and words that only start with a label. It
 * also covers CRLF input, whose carriage returns are trimmed with the other blanks.
 */
#include "core/net/explanation.h"

#include <gtest/gtest.h>

namespace qs::core {
namespace {

using Lines = std::vector<ExplainLine>;

TEST(ParseExplanation, LabelsArrivingAndPlainLines) {
  struct Case {
    const char* name;
    const char* text;
    Lines want;
  };
  const Case cases[] = {
      {"label still arriving", "MEAN", {}},
      {"lower-case label arriving", "  sente ", {}},
      {"three labels",
       "MEANING: 运行\nEXPLAIN: 这里指执行程序\nSENTENCE: 运行这个命令",
       {{ExplainMeaning, "运行"}, {ExplainExplanation, "这里指执行程序"}, {ExplainSentence, "运行这个命令"}}},
      {"label with nothing after it", "MEANING:", {}},
      {"longer word before the colon", "EXPLAINS: it", {{ExplainPlain, "EXPLAINS: it"}}},
      {"lower case keeps its text", "meaning: To Run", {{ExplainMeaning, "To Run"}}},
      {"chinese label and full-width colon", "解释：执行", {{ExplainExplanation, "执行"}}},
      {"blank before colon", "EXPLANATION  : long form", {{ExplainExplanation, "long form"}}},
      {"meaningful is plain", "meaningful words", {{ExplainPlain, "meaningful words"}}},
      {"blank lines and CRLF",
       "\r\n语境义: 跑\r\n\r\n整句：他在跑。\r\n",
       {{ExplainMeaning, "跑"}, {ExplainSentence, "他在跑。"}}},
  };
  // Each row's name is streamed into the failure message, so a mismatch names its row.
  for (const auto& c : cases) EXPECT_EQ(ParseExplanation(c.text), c.want) << c.name;
}

}  // namespace
}  // namespace qs::core
