/*
 * Drives the review page through the vocabulary window fixture. Words are looked up to make them
 * due and the window is opened on the review page. The tests then press keys and click keyed
 * widgets, and check the texts, the view's round state and the book.
 */
#include "app/vocab/review.h"

#include "app/vocab/vocab_window_fixture.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;

class ReviewTest : public VocabWindowTest {
 protected:
  // A word looked up twice: saved and due now.
  void dueWord(const std::string& word, const std::string& sentence, const std::string& meaning = "") {
    look("en", word, sentence, meaning);
    look("en", word, sentence + " ");
    book->Amend("en", word, sentence);
  }
  void startReview() {
    open();
    // goTo starts the round here, because the page was not review before.
    view->goTo("review");
    frames();
  }
};

TEST_F(ReviewTest, NothingDueShowsTheEndPageAtOnce) {
  // A single lookup does not make the word due, so the round is empty from the start.
  look("en", "walk");
  startReview();
  EXPECT_EQ(text("done-title"), "现在没有要复习的词");
  EXPECT_EQ(text("done-note"), "查过两次的词、浮窗里点了书签的词会进复习，到期了托盘菜单里会提醒你。");
  ASSERT_TRUE(w->click("to-all"));
  EXPECT_EQ(view->page, "all");
}

TEST_F(ReviewTest, AForgottenCardComesBackAtTheEndOfTheRound) {
  dueWord("walk", "We walk home.", "走");
  startReview();
  EXPECT_EQ(text("progress"), "1 / 1");
  EXPECT_EQ(text("prompt"), "We \u2003\u2003\u2003\u2003 home.") << "the blank as a gap";
  EXPECT_EQ(text("meta"), monthDay(host.clock().Now()) + " · 查过 2 次");
  ASSERT_TRUE(w->click("reveal"));
  EXPECT_EQ(text("prompt"), "We walk home.");
  EXPECT_EQ(text("answer"), "walk");
  // 忘了 puts the same card back at the end, now as the second of two.
  ASSERT_TRUE(w->click("grade-忘了"));
  EXPECT_EQ(text("progress"), "2 / 2");
  EXPECT_TRUE(w->has("card-" + bookKey("en", "walk")));
  // Space reveals the answer and 3 grades it 记得, which ends the round with two reviews recorded
  // for one word.
  w->press(ui::keys::Space);
  w->press('3');
  EXPECT_EQ(text("done-title"), "这一轮复习完了，共 2 个");
  EXPECT_EQ(text("done-note"), "今天一共复习了 2 次，已经连续学习 1 天。");
  EXPECT_EQ(book->All()[0].Reviews, 2);
  ASSERT_TRUE(w->click("to-overview"));
  EXPECT_EQ(view->page, "overview");
}

TEST_F(ReviewTest, GradePreviewsOfANewWord) {
  dueWord("walk", "We walk home.");
  startReview();
  w->press(ui::keys::Enter);
  // Each button previews the wait its grade would give: the schedule's due time minus now,
  // formatted by untilText.
  EXPECT_EQ(text("grade-忘了"), "忘了  1 10 分钟后");
  EXPECT_EQ(text("grade-模糊"), "模糊  2 12 小时后");
  EXPECT_EQ(text("grade-记得"), "记得  3 1 天后");
  EXPECT_EQ(w->find("grade-记得")->label, "记得");
  // The fixed button width set in reviewPage.
  EXPECT_FLOAT_EQ(w->find("grade-记得")->bounds.w, 132);
}

TEST_F(ReviewTest, KeysFollowTheCardsState) {
  dueWord("walk", "We walk home.", "走");
  dueWord("run", "Run fast.");
  startReview();
  // The test reads which word came first rather than assuming an order.
  const std::string first = view->due[0].Word;
  // Grade keys do nothing while the answer is hidden.
  for (char k : {'1', '2', '3'}) w->press(ui::Key(k));
  EXPECT_EQ(view->done, 0);
  EXPECT_FALSE(view->revealed);
  // H shows the hint of a word with a meaning (walk) and changes nothing visible otherwise.
  w->press('h');
  EXPECT_EQ(w->has("hint-text"), first == "walk");
  // There is no hint button either way: for walk the hint was just used, and run has no meaning.
  EXPECT_FALSE(w->has("hint"));
  w->press(ui::keys::Space);
  EXPECT_TRUE(view->revealed);
  EXPECT_FALSE(w->has("hint-text"));
  // Space and Enter do nothing once it is shown.
  w->press(ui::keys::Space);
  w->press(ui::keys::Enter);
  EXPECT_EQ(view->done, 0);
  EXPECT_TRUE(view->revealed);
  // 2 grades the card 模糊, which is not re-queued, so the total stays 2.
  w->press('2');
  EXPECT_EQ(view->done, 1);
  EXPECT_FALSE(view->revealed || view->hinted);
  EXPECT_EQ(text("progress"), "2 / 2");
  // The second word: the hint button only for a word with a meaning.
  EXPECT_EQ(w->has("hint"), view->due[1].Word == "walk");
}

TEST_F(ReviewTest, PromptsWithoutASentenceOrWithoutAMatch) {
  look("en", "walk");
  look("en", "walk");
  look("en", "run", "Nothing here.");
  look("en", "run", "Nothing here. ");
  book->Amend("en", "run", "Nothing here.");
  startReview();
  ASSERT_EQ(view->due.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::string word = view->due[size_t(view->done)].Word;
    // walk has no sentence, so the bare word shows. run's sentence lacks the word, so the whole
    // sentence shows. Both stay the same before and after revealing.
    const std::string want = word == "walk" ? "walk" : "Nothing here.";
    EXPECT_EQ(text("prompt"), want) << "hidden";
    ASSERT_TRUE(w->click("reveal"));
    EXPECT_EQ(text("prompt"), want) << "shown";
    ASSERT_TRUE(w->click("grade-记得"));
  }
}

TEST_F(ReviewTest, KnownOnTheLastCardEndsTheRound) {
  dueWord("walk", "We walk home.");
  startReview();
  ASSERT_TRUE(clickUnder("page-review", "known"));
  EXPECT_EQ(text("done-title"), "这一轮复习完了，共 1 个");
  // The known button skips Review, so no review is recorded.
  EXPECT_EQ(book->All()[0].Reviews, 0) << "no review recorded";
  EXPECT_EQ(book->Stats().Known, 1);
  ASSERT_TRUE(w->click("to-overview"));
  EXPECT_TRUE(w->find("tile-已掌握")->text.ends_with(" 1"));
}

}  // namespace
}  // namespace qs::app
