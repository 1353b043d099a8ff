/*
 * Tests the review step, the entry helpers and the card export against one fixed instant. They
 * trace the Good sequence of 1, 3, 8 and 20 days, the Hard and Again penalties down to the ease
 * floor, the bounding of extreme or negative stored state and of counters already at INT_MAX, the
 * status and key rules, the surface-first cloze, and the exact exported text.
 */
#include "core/store/vocab_entry.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/store/vocab_export.h"

namespace qs::core {
namespace {

using namespace std::chrono;

// A fixed UTC instant, so the expected due times are plain offsets from it.
const Time kNow = sys_days{2026y / 3 / 5} + hours(15);

// A saved word due at kNow with the start ease and no reviews, the state a second counted lookup
// leaves.
VocabEntry SavedWord() {
  VocabEntry e;
  e.Word = "walk";
  e.Lang = "en";
  e.Saved = true;
  e.Ease = kStartEase;
  e.Due = kNow;
  return e;
}

TEST(VocabSchedule, GoodGivesOneThreeThenEightDays) {
  VocabEntry e = SavedWord();
  // 1 and 3 are fixed steps; then 3 × 2.5 rounds 7.5 up to 8 and 8 × 2.5 gives 20. Good leaves the
  // ease unchanged.
  const double want[] = {1, 3, 8, 20};
  for (int i = 0; i < 4; ++i) {
    e = e.Schedule(GradeGood, kNow);
    EXPECT_EQ(e.Interval, want[i]) << i;
    EXPECT_EQ(e.Reps, i + 1);
    EXPECT_EQ(e.Due, kNow + hours(24) * int(want[i]));
  }
  EXPECT_EQ(e.Ease, 2.5);

  e = e.Schedule(GradeAgain, kNow);
  EXPECT_EQ(e.Reps, 0);
  EXPECT_EQ(e.Lapses, 1);
  // Again takes 0.2 from the ease: 2.5 − 0.2 = 2.3, compared as doubles because of rounding.
  EXPECT_DOUBLE_EQ(e.Ease, 2.3);
  EXPECT_EQ(e.Interval, 0);
  EXPECT_EQ(e.Due, kNow + minutes(10));
}

TEST(VocabSchedule, HardAndTheEaseFloor) {
  VocabEntry e = SavedWord();
  VocabEntry h = e.Schedule(GradeHard, kNow);
  // With no reps, Hard gives half a day, keeps Reps at 0 and takes 0.15 from the ease, leaving
  // 2.35.
  EXPECT_EQ(h.Interval, 0.5);
  EXPECT_EQ(h.Due, kNow + hours(12));
  EXPECT_EQ(h.Reps, 0);
  EXPECT_DOUBLE_EQ(h.Ease, 2.35);

  e.Reps = 2;
  e.Interval = 3;
  h = e.Schedule(GradeHard, kNow);
  // After two reps, Hard gives 1.2 × 3 = 3.6 days. The due time is checked to a millisecond
  // because fractional days are cast to ticks.
  EXPECT_DOUBLE_EQ(h.Interval, 3.6);
  EXPECT_NEAR(duration<double>(h.Due - kNow).count(), 3.6 * 86400, 1e-3);
  EXPECT_EQ(h.Reps, 2);

  e.Interval = 0.5;  // never below a day once learnt
  EXPECT_EQ(e.Schedule(GradeHard, kNow).Interval, 1);

  // 1.35 − 0.15 and 1.35 − 0.2 both fall below the floor and are held at 1.3.
  e.Ease = 1.35;
  EXPECT_DOUBLE_EQ(e.Schedule(GradeHard, kNow).Ease, 1.3);
  EXPECT_DOUBLE_EQ(e.Schedule(GradeAgain, kNow).Ease, 1.3);
}

TEST(VocabSchedule, IntervalAndEaseStayBounded) {
  // Good every time: the thirteenth review would go past five hundred years.
  VocabEntry e = SavedWord();
  // Twenty Goods at ease 2.5 pass kMaxInterval, so the interval ends at the cap, and each due time
  // matches the capped interval.
  for (int i = 0; i < 20; ++i) {
    e = e.Schedule(GradeGood, kNow);
    ASSERT_LE(e.Interval, kMaxInterval) << i;
    ASSERT_EQ(e.Due, kNow + duration_cast<Time::duration>(duration<double, std::ratio<86400>>(e.Interval)));
  }
  EXPECT_EQ(e.Interval, kMaxInterval);

  // Huge, negative and tiny values for interval and ease. Schedule must bound them before any
  // grade applies.
  struct Case {
    double interval, ease;
  } cases[] = {{1e300, 1e300}, {1e300, 2.5}, {5, 1e300}, {-40, -3}, {1e18, 0.01}};
  for (const auto& c : cases) {
    for (const Grade g : {GradeAgain, GradeHard, GradeGood}) {
      VocabEntry s = SavedWord();
      s.Reps = 4;
      s.Interval = c.interval;
      s.Ease = c.ease;
      const VocabEntry r = s.Schedule(g, kNow);
      EXPECT_GE(r.Interval, 0) << c.interval << " " << c.ease << " " << g;
      EXPECT_LE(r.Interval, kMaxInterval) << c.interval << " " << c.ease << " " << g;
      EXPECT_GE(r.Ease, kMinEase);
      EXPECT_LE(r.Ease, kMaxEase);
      EXPECT_GE(r.Due, kNow);
      EXPECT_LE(r.Due, kNow + hours(24) * int(kMaxInterval));
    }
  }

  // Counters read from the file may already be at the top of their range.
  VocabEntry top = SavedWord();
  top.Reps = top.Lapses = std::numeric_limits<int>::max();
  // Good leaves Reps at INT_MAX and Again leaves Lapses there, without signed overflow.
  EXPECT_EQ(top.Schedule(GradeGood, kNow).Reps, std::numeric_limits<int>::max());
  EXPECT_EQ(top.Schedule(GradeAgain, kNow).Lapses, std::numeric_limits<int>::max());
}

TEST(VocabSchedule, ZeroEaseStartsAtDefaultAndBadGradeChangesNothing) {
  VocabEntry e = SavedWord();
  e.Ease = 0;
  // A zero ease starts at 2.5 before the Again penalty, giving 2.3.
  EXPECT_DOUBLE_EQ(e.Schedule(GradeAgain, kNow).Ease, 2.3);
  // 7 is none of the three grades, so the result equals the input.
  EXPECT_EQ(e.Schedule(static_cast<Grade>(7), kNow), e);
  // The entry itself is left as it was.
  EXPECT_EQ(e.Ease, 0);
}

TEST(VocabEntryTest, StatusKeyAndLastLookup) {
  VocabEntry e = SavedWord();
  e.Word = "Walk";
  // The key is the language, a NUL and the lower-cased word. The literal is given its length of 7
  // so that it keeps the NUL.
  EXPECT_EQ(e.Key(), std::string("en\0walk", 7));
  EXPECT_EQ(e.Status(kNow), StatusDue);
  // One second before Due the saved word is learning, not due: the Due <= now test is inclusive.
  EXPECT_EQ(e.Status(kNow - seconds(1)), StatusLearning);
  e.Known = true;
  EXPECT_EQ(e.Status(kNow), StatusKnown);
  e = VocabEntry{};
  EXPECT_EQ(e.Status(kNow), StatusNew);
  // With no lookups, LastLookup gives a default Lookup whose time is kZeroTime.
  EXPECT_EQ(e.LastLookup(), Lookup{});
  EXPECT_EQ(e.LastLookup().Time, kZeroTime);
}

TEST(VocabEntryTest, ClozePrefersTheSurfaceForm) {
  VocabEntry e;
  e.Word = "run";
  EXPECT_EQ(e.Cloze(), std::make_pair(std::string(), false));
  e.Lookups.push_back({kNow, "ran", "He ran fast", "", ""});
  // The surface "ran" is blanked, although the stored word is "run".
  EXPECT_EQ(e.Cloze(), std::make_pair(std::string("He ____ fast"), true));
  e.Lookups.push_back({kNow, "sprinted", "They run daily", "", ""});
  // The surface "sprinted" is not in the newest sentence, so the stored word "run" is blanked
  // instead.
  EXPECT_EQ(e.Cloze(), std::make_pair(std::string("They ____ daily"), true));
}

TEST(VocabExport, CardsWithHeaderAndTabsBlanked) {
  VocabEntry full;
  full.Word = "walk";
  full.Lang = "en";
  full.Phonetic = "wɔːk";
  full.Meaning = "走";
  full.Lookups.push_back({kNow, "walked", "We walked\thome", "", "步行"});
  VocabEntry bare;
  bare.Word = "猫";
  bare.Lang = "zh-Hans";
  bare.Meaning = "cat\nanimal";
  // The first card's front is the cloze. Its back joins the phonetic, the lookup's meaning
  // (preferred over the entry's) and the sentence with its tab turned into a space. The second
  // entry has no sentence, so its front is the word, and its meaning's newline becomes a space.
  EXPECT_EQ(ExportTSV({full, bare}),
            "#separator:tab\n#html:false\n#columns:正面\t背面\t标签\n"
            "We ____ home\twalk /wɔːk/ — 步行 ｜ We walked home\tquillsnap en\n"
            "猫\t猫 — cat animal\tquillsnap zh-Hans\n");
}

}  // namespace
}  // namespace qs::core
