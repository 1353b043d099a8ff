// The window's overview, list and a review card in both themes, against committed pictures.
// QS_UPDATE_GOLDENS=1 writes the pictures anew (look at them before committing).
#include <cstdlib>
#include <filesystem>

#include "app/vocab/vocab_window_fixture.h"

namespace qs::app {
namespace {

// Pixels whose channels differ by more than this count as different.
constexpr int kTolerance = 40;

class VocabGolden : public VocabWindowTest {
 protected:
  void SetUp() override {
    look("en", "serendipity", "Finding it was pure serendipity.", "意外发现珍宝的运气", "", "Firefox");
    look("en", "serendipity", "Serendipity led us here.");
    look("en", "ubiquitous", "Phones are ubiquitous now.", "无处不在的", "", "Thunderbird");
    look("en", "walk", "We walked home together.", "走；步行", "walked", "Firefox");
    look("en", "walk", "They walk to school.");
    book->Review("en", "walk", core::GradeGood);
    look("ja", "猫", "猫がいる。", "猫");
    book->SetKnown("ja", "猫", true);
    look("en", "ephemeral", "Fame is ephemeral.", "短暂的");
  }

  void check(const std::string& name, bool dark) {
    const char* src = std::getenv("QS_SOURCE_DIR");
    if (!src) GTEST_SKIP() << "QS_SOURCE_DIR unset";
    w->advance(700);  // pages have entered and the chart has grown
    const std::string file = name + (dark ? "-dark" : "-light") + ".png";
    const std::string golden = std::string(src) + "/app/vocab/testdata/" + file;
    if (std::getenv("QS_UPDATE_GOLDENS")) {
      ASSERT_TRUE(w->renderPng(golden).has_value());
      return;
    }
    const std::string out = (std::filesystem::temp_directory_path() / ("qs-vocab-" + file)).string();
    auto diff = w->differingPixels(golden, out, kTolerance);
    ASSERT_TRUE(diff.has_value()) << diff.error().Message();
    // A little slack for antialiasing; a missing block or colour changes far more.
    EXPECT_LE(*diff, 980 * 640 / 500) << "picture: " << out << " golden: " << golden;
  }
};

TEST_F(VocabGolden, OverviewListAndReviewCard) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    check("overview", dark);
    view->goTo("all");
    view->sel = bookKey("en", "walk");
    check("list", dark);
    view->goTo("review");
    w->press('h');
    check("review", dark);
  }
}

}  // namespace
}  // namespace qs::app
