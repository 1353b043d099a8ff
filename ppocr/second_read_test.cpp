// Which first readings are read again by the Japanese recogniser, on boxes of known shape.
#include "ppocr/second_read.h"

#include <gtest/gtest.h>

namespace qs::ppocr {
namespace {

TEST(SecondRead, WantedForLinesThatLookJapanese) {
  const struct {
    const char* Text;
    int W, H;  // the box
    bool Wanted;
  } cases[] = {
      // The main key set keeps の of a Japanese line and drops its other kana.
      {"彼女昨日の本。", 285, 17, true},
      // No kana left, but three characters in a box twenty heights wide.
      {"飲見。", 365, 17, true},
      {"東京。", 287, 17, true},
      // A few katakana are in the main key set too.
      {"シ", 17, 17, true},
      // Nothing read: most such boxes are rules, icons or frames, and reading each again would
      // load the model for readers who never meet Japanese.
      {"", 120, 17, false},
      {"", 12, 17, false},
      // Chinese lines fill their boxes.
      {"我们明天去北京看望老朋友。", 246, 17, false},
      {"如果程序没有响应，请重新启动电脑。", 221, 17, false},
      {"这个 API 返回JSON 格式的数据。", 180, 18, false},
      // Latin lines are never read again, however wide their letters.
      {"The old sailor repaired his boat near the quiet harbour.", 549, 17, false},
      {"W W W", 300, 17, false},
      {"GruBe aus Munchen: suBe Apfel, Ol und Brotchen.", 510, 17, false},
  };
  for (const auto& c : cases) {
    Line l;
    l.Text = c.Text;
    EXPECT_EQ(SecondRead::Wanted(l, Box{0, 0, c.W, c.H}), c.Wanted) << c.Text << " " << c.W << "x" << c.H;
  }
}

// Scores are the mean of each step's best score, as read from real screenshots.
TEST(SecondRead, TheSurerReadingWithKanaWins) {
  const struct {
    const char* First;
    double Sure;
    const char* Second;
    double SecondSure;
    bool Wins;
  } cases[] = {
      {"彼女昨日の本。", 0.9929, "彼女は昨日その本を読みました。", 0.9999, true},
      {"飲見。", 0.9719, "コーヒーを飲みながらニュースを見ます。", 0.9949, true},
      // A screenshot cut near the screen's corner: the second model is a little less sure of
      // itself, but it keeps all the first read and fills its gaps.
      {"彼女昨日の本。", 0.9832, "彼女は昨日その本を読みました。", 0.9815, true},
      // Clearly less sure, and not only filling gaps: the first stays.
      {"彼女昨の本。", 0.9685, "彼女は昨見この本意読みました：", 0.8962, false},
      {"彼女昨日の本。", 0.9832, "彼女は昨日その本を読みました。", 0.9500, false},
      // A Chinese reading the second model turns into lookalike kana, less surely.
      {"工人用口罩。", 0.9900, "エ人用ロ罩。", 0.9890, false},
      // Without kana the second reading never wins, however sure.
      {"東京。", 0.9896, "東京駅。", 0.9990, false},
      {"GruBe aus Munchen", 0.9800, "Grube aus Munchen", 0.9990, false},
      // A box the first model read nothing in is never read again (see Wanted's table above).
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondRead::SecondWins(c.First, c.Sure, c.Second, c.SecondSure), c.Wins)
        << c.First << " " << c.Sure << " -> " << c.Second << " " << c.SecondSure;
  }
}

TEST(SecondRead, KanaRanges) {
  for (char32_t r : {U'ぁ', U'の', U'ゟ', U'ァ', U'ー', U'ヿ', U'ㇰ', U'ｦ', U'ﾟ'}) {
    EXPECT_TRUE(IsKana(r)) << static_cast<unsigned>(r);
  }
  for (char32_t r : {U'本', U'。', U'「', U'a', U'ü', U'ß', U'가', U'〆'}) {
    EXPECT_FALSE(IsKana(r)) << static_cast<unsigned>(r);
  }
}

}  // namespace
}  // namespace qs::ppocr
