/*
 * Tests the vocabulary book end to end on Linux with a fake clock, a fixed time zone and a
 * temporary directory. They cover the counting and saving rules of Record, the edits and their
 * version bumps, list order, statistics and streaks across daylight saving, and the exact file
 * format and mode. They also cover delayed, merged saves counted with inotify, Clear against a
 * pending save, setting aside broken or odd files, retries after failed writes, bounding of loaded
 * review state, the change callback's thread, and concurrent use. Log lines are captured through a
 * replaced sink, so tests can check how many lines each failure logs.
 */
#include "core/store/vocab.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <sstream>
#include <thread>

#include "core/base/log.h"
#include "core/testing/file_size_limit.h"
#include "core/testing/scoped_time_zone.h"
#include "core/testing/test_dir.h"

namespace qs::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A local wall-clock time in the test's zone.
Time Local(int y, int mo, int d, int h, int mi = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // mktime reads the fields as local time in the test's zone; tm_isdst -1 lets it decide whether
  // summer time applies.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

// A lookup without time or meaning; Record stamps the time itself.
Lookup Seen(std::string sentence, std::string surface = "", std::string app = "") {
  Lookup l;
  l.Sentence = std::move(sentence);
  l.Surface = std::move(surface);
  l.App = std::move(app);
  return l;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts renames onto one file name, i.e. completed atomic writes.
class WriteCounter {
 public:
  WriteCounter(const fs::path& dir, std::string name) : name_(std::move(name)) {
    // Watches the directory for IN_MOVED_TO, the event a rename into it produces. The descriptor
    // is non-blocking so Take can drain the queue without waiting.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  ~WriteCounter() { ::close(fd_); }
  int Take() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      // With IN_NONBLOCK an empty queue makes read fail, which ends the drain.
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        // Events for other names in the directory are not counted.
        if (ev->len > 0 && name_ == ev->name) ++count_;
        // Each event is the fixed header followed by len bytes of name, padding included.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    // Returns the count since the last call and resets it.
    return std::exchange(count_, 0);
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

class VocabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "vocab.json").string();
    // Every test starts at a fixed winter-time morning, local time.
    clock_.Set(Local(2026, 3, 5, 10));
    // The sink may be called from the book's worker thread, so lines are collected under logMu_.
    oldSink_ = SetLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override { SetLogSink(oldSink_); }
  std::unique_ptr<Vocab> Open() { return OpenVocab(path_, clock_); }
  // Uses the word as its own surface form. The default sentence "s" makes repeated calls reuse one
  // sentence.
  VocabEntry Look(Vocab& v, const std::string& word, const std::string& sentence = "s") {
    return v.Record("en", word, "", "", Seen(sentence, word));
  }
  std::vector<fs::path> AsideFiles() const {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(dir_)) {
      if (f.path().filename().string().starts_with("vocab.json.broken-")) out.push_back(f.path());
    }
    return out;
  }

  std::vector<std::string> TakeLog() {
    std::lock_guard lock(logMu_);
    return std::exchange(log_, {});
  }

  // A fixed zone keeps local dates and the offsets in the expected text independent of the
  // machine.
  ScopedTimeZone zone_{ScopedTimeZone::kNewYork};
  LogSink oldSink_;
  std::mutex logMu_;
  std::vector<std::string> log_;
  testing::TestDir dir_{"vocab"};
  std::string path_;
  FakeClock clock_;
};

TEST_F(VocabTest, RepeatsOfOneSentenceCountOncePerMinute) {
  auto v = OpenVocab("", clock_);
  const Time start = clock_.Now();
  EXPECT_EQ(Look(*v, "walk").Count, 1);
  clock_.Advance(seconds(30));
  // The same sentence 30 seconds later is not counted and adds no lookup.
  VocabEntry e = Look(*v, "walk");
  EXPECT_EQ(e.Count, 1);
  EXPECT_FALSE(e.Saved);
  EXPECT_EQ(e.Lookups.size(), 1u);

  // 61 seconds after the first, the same sentence counts again. The second count saves the word,
  // due at once with the start ease, and Added stays at the first lookup.
  clock_.Set(start + seconds(61));
  e = Look(*v, "walk");
  EXPECT_EQ(e.Count, 2);
  EXPECT_TRUE(e.Saved);
  EXPECT_EQ(e.Due, clock_.Now());
  EXPECT_EQ(e.Ease, 2.5);
  EXPECT_EQ(e.Added, start);
  EXPECT_EQ(v->DueCount(), 1);

  // Another sentence counts at once.
  EXPECT_EQ(Look(*v, "walk", "other").Count, 3);
}

TEST_F(VocabTest, KeepsTheNewestFiveLookupsAndTheFirstSpelling) {
  auto v = OpenVocab("", clock_);
  Look(*v, "Walk", "s0");
  // Six lookups with different sentences: the count reaches 6, only s1 to s5 are kept, and the
  // word keeps its first spelling "Walk".
  for (int i = 1; i < 6; ++i) Look(*v, "walk", "s" + std::to_string(i));
  auto all = v->All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Word, "Walk");
  EXPECT_EQ(all[0].Count, 6);
  ASSERT_EQ(all[0].Lookups.size(), 5u);
  EXPECT_EQ(all[0].Lookups.front().Sentence, "s1");
  EXPECT_EQ(all[0].Lookups.back().Sentence, "s5");
  // Other languages are other words.
  v->Record("de", "walk", "", "", {});
  EXPECT_EQ(v->Len(), 2u);
}

TEST_F(VocabTest, PhoneticAndMeaningOnlyReplacedByNonEmpty) {
  auto v = OpenVocab("", clock_);
  v->Record("en", "walk", "wɔːk", "走", {});
  // Empty phonetic and meaning keep the stored ones; a non-empty meaning replaces the stored one.
  VocabEntry e = v->Record("en", "walk", "", "", {});
  EXPECT_EQ(e.Phonetic, "wɔːk");
  EXPECT_EQ(e.Meaning, "走");
  EXPECT_EQ(v->Record("en", "walk", "", "步行", {}).Meaning, "步行");
}

TEST_F(VocabTest, UnsavedWordReturnsToReviewOnItsNextLookup) {
  auto v = OpenVocab("", clock_);
  Look(*v, "walk", "a");
  Look(*v, "walk", "b");
  // Two counted lookups saved the word; unsaving takes it out of the due count.
  v->SetSaved("en", "walk", false);
  EXPECT_EQ(v->DueCount(), 0);
  clock_.Advance(seconds(5));
  EXPECT_TRUE(Look(*v, "walk", "b").Saved);  // not counted, still saved again
  v->SetKnown("en", "walk", true);
  // A counted lookup does not save a known word again.
  VocabEntry e = Look(*v, "walk", "c");
  EXPECT_FALSE(e.Saved);
  EXPECT_TRUE(e.Known);
}

TEST_F(VocabTest, EditsChangeOnlyWhatTheyShould) {
  auto v = OpenVocab("", clock_);
  Look(*v, "walk", "short");
  clock_.Advance(minutes(2));
  // The two lookups are two minutes apart, so both count, and the entry has two lookups with this
  // sentence.
  Look(*v, "walk", "short");
  uint64_t ver = v->Version();

  // Each of these six calls changes nothing (empty sentence, other language, sentence no lookup
  // has, empty meaning, already saved, absent word), so none bumps the version.
  v->Amend("en", "walk", "");
  v->Amend("fr", "walk", "x");
  v->SetMeaning("en", "walk", "nothing like it", "步行");
  v->SetMeaning("en", "walk", "short", "");
  v->SetSaved("en", "walk", true);  // already saved
  v->SetSaved("en", "nope", true);
  EXPECT_EQ(v->Version(), ver);

  v->SetMeaning("en", "walk", "short", "步行");  // the newest of the two
  v->Amend("en", "walk", "the full sentence");
  auto e = v->All()[0];
  // The older lookup with the same sentence gets no meaning; only the newest does.
  EXPECT_EQ(e.Lookups[0].Meaning, "");
  EXPECT_EQ(e.Lookups[1].Meaning, "步行");
  EXPECT_EQ(e.Lookups[1].Sentence, "the full sentence");
  // Two edits took effect, so the version rose by two.
  EXPECT_EQ(v->Version(), ver + 2);

  v->SetKnown("en", "walk", true);
  v->SetKnown("en", "walk", true);  // counted again
  // Each SetKnown bumps the version, even on a word already known.
  EXPECT_EQ(v->Version(), ver + 4);
  e = v->All()[0];
  EXPECT_TRUE(e.Known);
  // Marking a word known also unsaves it.
  EXPECT_FALSE(e.Saved);
  v->SetSaved("en", "walk", true);
  e = v->All()[0];
  EXPECT_TRUE(e.Saved);
  EXPECT_FALSE(e.Known);
  // Saving again clears Known; the ease is the start value.
  EXPECT_EQ(e.Ease, 2.5);

  v->Delete("en", "nope");
  // ver + 6 counts the SetSaved above and this Delete of an absent word, which bumps the version
  // too.
  EXPECT_EQ(v->Version(), ver + 6);
  // Words are found case-insensitively, so "WALK" deletes "walk".
  v->Delete("en", "WALK");
  EXPECT_EQ(v->Len(), 0u);
}

TEST_F(VocabTest, ReviewSchedulesAndCounts) {
  auto v = OpenVocab("", clock_);
  Look(*v, "walk", "a");
  Look(*v, "walk", "b");
  // The first Good is due one day after the fake clock's now, the second three days after.
  EXPECT_EQ(v->Review("en", "walk", GradeGood), clock_.Now() + hours(24));
  EXPECT_EQ(v->Review("en", "walk", GradeGood), clock_.Now() + hours(72));
  auto e = v->All()[0];
  EXPECT_EQ(e.Reviews, 2);
  EXPECT_EQ(e.Reps, 2);
  // Today holds two counted lookups and two reviews.
  EXPECT_EQ(v->Stats().Days.back(), (DayStat{2, 2}));

  const uint64_t ver = v->Version();
  // A review of an absent word returns kZeroTime and leaves the version as it was.
  EXPECT_EQ(v->Review("en", "gone", GradeGood), kZeroTime);
  EXPECT_EQ(v->Version(), ver);
}

TEST_F(VocabTest, ListsAreOrderedCopies) {
  auto v = OpenVocab("", clock_);
  const Time t0 = clock_.Now();
  // Each fruit gets two lookups with different sentences at t0, so all three are saved and due at
  // t0.
  for (const char* w : {"cherry", "apple", "banana"}) {
    Look(*v, w, "a");
    Look(*v, w, "b");
  }
  clock_.Advance(minutes(1));
  Look(*v, "date");
  v->SetSaved("en", "banana", false);
  v->SetSaved("en", "banana", true);  // due one minute later than the others

  auto all = v->All();
  ASSERT_EQ(all.size(), 4u);
  // Newest lookup first; equal times by key.
  EXPECT_EQ(all[0].Word, "date");
  EXPECT_EQ(all[1].Word, "apple");
  EXPECT_EQ(all[2].Word, "banana");
  EXPECT_EQ(all[3].Word, "cherry");

  auto due = v->Due();
  // "date" has one lookup and is not saved, so three words are due, and banana's later due time
  // puts it last.
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(due[2].Word, "banana");
  EXPECT_EQ(due[0].Due, t0);
  v->Review("en", "apple", GradeGood);
  // A Good moves apple a day ahead, leaving two words due.
  EXPECT_EQ(v->DueCount(), 2);

  all[1].Lookups.clear();
  // Changing the returned copy leaves the book as it was.
  EXPECT_EQ(v->All()[1].Lookups.size(), 2u);
}

TEST_F(VocabTest, StatsCountStatesAndTheStreak) {
  auto v = OpenVocab("", clock_);
  const Time today = clock_.Now();
  // One word on each of the four previous days, none today.
  for (int back = 4; back >= 1; --back) {
    clock_.Set(today - hours(24) * back);
    Look(*v, "w" + std::to_string(back));
  }
  clock_.Set(today);
  VocabStats s = v->Stats();
  // The streak is 4 although today has no lookup yet: an empty today does not break it.
  EXPECT_EQ(s.Streak, 4);
  EXPECT_EQ(s.Total, 4);
  EXPECT_EQ(s.New, 4);
  ASSERT_EQ(s.Days.size(), 14u);
  // Days[13] is today, so Days[12] down to Days[9] are the four earlier days and Days[8] the day
  // before them.
  EXPECT_EQ(s.Days[13], DayStat{});
  EXPECT_EQ(s.Days[12], (DayStat{1, 0}));
  EXPECT_EQ(s.Days[9], (DayStat{1, 0}));
  EXPECT_EQ(s.Days[8], DayStat{});

  Look(*v, "a", "x");
  Look(*v, "a", "y");  // saved, due now
  Look(*v, "b", "x");
  Look(*v, "b", "y");
  v->Review("en", "b", GradeGood);  // learning, not due
  Look(*v, "c");
  v->SetKnown("en", "c", true);
  s = v->Stats();
  // Today's lookups extend the streak to 5.
  EXPECT_EQ(s.Streak, 5);
  EXPECT_EQ(s.Total, 7);
  EXPECT_EQ(s.New, 4);
  // The four older words stay new. a is due and b is learning but not due, so Learning counts both
  // a and b. c is known.
  EXPECT_EQ(s.Learning, 2);
  EXPECT_EQ(s.Due, 1);
  EXPECT_EQ(s.Known, 1);
  // Today: five counted lookups (a twice, b twice, c once) and one review.
  EXPECT_EQ(s.Days[13], (DayStat{5, 1}));

  // Two quiet days break it.
  clock_.Set(today + hours(48));
  EXPECT_EQ(v->Stats().Streak, 0);
}

TEST_F(VocabTest, DaysAreCalendarDatesAcrossDaylightSaving) {
  auto v = OpenVocab("", clock_);
  // Clocks go forward on 2026-03-08, back on 2026-11-01: those days have 23 and 25 hours.
  for (const Time t : {Local(2026, 3, 7, 23, 30), Local(2026, 3, 8, 0, 30), Local(2026, 3, 8, 23, 30),
                       Local(2026, 3, 9, 0, 30)}) {
    clock_.Set(t);
    Look(*v, "w", FormatRFC3339(t));
  }
  VocabStats s = v->Stats();  // at 00:30 on the 9th, 23 hours after 00:30 on the 8th
  // Local calendar dates decide the days, not 24-hour spans: the 23:30 and 00:30 lookups fall on
  // different dates, and the 23-hour spring-forward day holds two.
  EXPECT_EQ(s.Days[13], (DayStat{1, 0}));
  EXPECT_EQ(s.Days[12], (DayStat{2, 0}));
  EXPECT_EQ(s.Days[11], (DayStat{1, 0}));
  EXPECT_EQ(s.Streak, 3);

  auto fall = OpenVocab("", clock_);
  for (const Time t : {Local(2026, 10, 31, 23, 30), Local(2026, 11, 1, 23, 30)}) {
    clock_.Set(t);
    fall->Record("en", "w", "", "", Seen(FormatRFC3339(t)));
  }
  clock_.Set(Local(2026, 11, 2, 23, 0));  // 24.5 hours after the last lookup
  s = fall->Stats();
  // Today has no lookup, yet the streak of 2 still runs through yesterday and the fall-back day
  // before it.
  EXPECT_EQ(s.Days[13], DayStat{});
  EXPECT_EQ(s.Days[12], (DayStat{1, 0}));
  EXPECT_EQ(s.Days[11], (DayStat{1, 0}));
  EXPECT_EQ(s.Streak, 2);
}

TEST_F(VocabTest, FileRoundTripAndFormat) {
  {
    auto v = Open();
    v->Record("en", "Walk", "wɔːk", "走", Seen("We walked.", "walked", "firefox"));
    clock_.Set(Local(2026, 7, 1, 12));  // summer time: another offset
    v->Record("en", "walk", "", "", Seen("Walk on."));
    // A first Hard gives half a day, so the word is due at local midnight with ease 2.35.
    v->Review("en", "walk", GradeHard);
    // Record stamps a lookup even with an empty Lookup, so its time is written.
    v->Record("ja", "猫", "", "", {});
    v->Flush();
  }
  const std::string text = ReadText(path_);
  // Empty strings, false flags and zero numbers are absent. Each time's offset follows winter or
  // summer time on its date, and the unset due time is written as the zero time in UTC.
  EXPECT_EQ(text,
            "{\n"
            " \"words\": [\n"
            "  {\n"
            "   \"word\": \"Walk\",\n"
            "   \"lang\": \"en\",\n"
            "   \"phonetic\": \"wɔːk\",\n"
            "   \"meaning\": \"走\",\n"
            "   \"lookups\": [\n"
            "    {\n"
            "     \"time\": \"2026-03-05T10:00:00-05:00\",\n"
            "     \"surface\": \"walked\",\n"
            "     \"sentence\": \"We walked.\",\n"
            "     \"app\": \"firefox\"\n"
            "    },\n"
            "    {\n"
            "     \"time\": \"2026-07-01T12:00:00-04:00\",\n"
            "     \"sentence\": \"Walk on.\"\n"
            "    }\n"
            "   ],\n"
            "   \"count\": 2,\n"
            "   \"saved\": true,\n"
            "   \"due\": \"2026-07-02T00:00:00-04:00\",\n"
            "   \"interval\": 0.5,\n"
            "   \"ease\": 2.35,\n"
            "   \"reviews\": 1,\n"
            "   \"added\": \"2026-03-05T10:00:00-05:00\"\n"
            "  },\n"
            "  {\n"
            "   \"word\": \"猫\",\n"
            "   \"lang\": \"ja\",\n"
            "   \"lookups\": [\n"
            "    {\n"
            "     \"time\": \"2026-07-01T12:00:00-04:00\"\n"
            "    }\n"
            "   ],\n"
            "   \"count\": 1,\n"
            "   \"due\": \"0001-01-01T00:00:00Z\",\n"
            "   \"added\": \"2026-07-01T12:00:00-04:00\"\n"
            "  }\n"
            " ],\n"
            " \"days\": {\n"
            "  \"2026-03-05\": {\n"
            "   \"lookups\": 1\n"
            "  },\n"
            "  \"2026-07-01\": {\n"
            "   \"lookups\": 2,\n"
            "   \"reviews\": 1\n"
            "  }\n"
            " }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The file is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto before = OpenVocab(path_, clock_);
  auto reopened = before->All();
  ASSERT_EQ(reopened.size(), 2u);
  EXPECT_EQ(reopened[0].Word, "Walk");
  // Times read back equal the local instants they were written from.
  EXPECT_EQ(reopened[0].Due, Local(2026, 7, 2, 0));
  EXPECT_EQ(reopened[0].Lookups[1].Time, Local(2026, 7, 1, 12));
  EXPECT_EQ(before->Stats().Days.back(), (DayStat{2, 1}));
  // A good file is not set aside.
  EXPECT_TRUE(AsideFiles().empty());
  // Decoding what was encoded gives the same book.
  auto book = DecodeVocabFile(text);
  ASSERT_TRUE(book.has_value());
  // Encoding the decoded book reproduces the file byte for byte.
  EXPECT_EQ(EncodeVocabFile(*book), text);
}

TEST_F(VocabTest, ABurstOfChangesIsOneWrite) {
  // Created before the book opens, so every rename onto the file is seen.
  WriteCounter writes(dir_, "vocab.json");
  auto v = Open();
  v->Record("en", "walk", "", "", Seen("We walk"));
  v->SetMeaning("en", "walk", "We walk", "走");
  v->Amend("en", "walk", "We walk home.");
  v->Flush();
  // Three changes within the delay produce one save, which Flush waits for.
  EXPECT_EQ(writes.Take(), 1);
  auto e = OpenVocab(path_, clock_)->All();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Lookups[0].Sentence, "We walk home.");
  EXPECT_EQ(e[0].Lookups[0].Meaning, "走");

  // A change that changes nothing writes nothing.
  v->SetSaved("en", "walk", false);
  v->Flush();
  // Unsaving a word that was never saved changes nothing, so no write is scheduled.
  EXPECT_EQ(writes.Take(), 0);
  v->Flush();  // nothing pending: returns at once
}

TEST_F(VocabTest, SavesByItselfAfterTheDelay) {
  auto v = Open();
  const auto t0 = steady_clock::now();
  Look(*v, "walk");
  const auto deadline = t0 + seconds(10);
  while (!fs::exists(path_) && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(fs::exists(path_));
  // The file must not appear sooner than the 500 ms delay.
  EXPECT_GE(steady_clock::now() - t0, milliseconds(500));
}

TEST_F(VocabTest, ShutdownWritesAPendingSave) {
  // The book is destroyed at the end of this statement, and that writes the pending save before
  // the reopen.
  Look(*Open(), "walk");
  EXPECT_EQ(OpenVocab(path_, clock_)->Len(), 1u);
}

TEST_F(VocabTest, ClearWithAPendingSaveLeavesAnEmptyBook) {
  auto v = Open();
  Look(*v, "walk");
  v->Clear();
  EXPECT_EQ(v->Len(), 0u);
  v->Flush();
  // Clear with a save pending: that save writes the empty book, an empty words array with no days
  // member.
  EXPECT_EQ(ReadText(path_), "{\n \"words\": []\n}");
}

TEST_F(VocabTest, ClearWithNothingPendingLeavesNoFile) {
  auto v = Open();
  Look(*v, "walk");
  v->Flush();
  ASSERT_TRUE(fs::exists(path_));
  const uint64_t ver = v->Version();
  v->Clear();
  v->Flush();
  // With no save pending, Clear deletes the file and nothing writes it back.
  EXPECT_FALSE(fs::exists(path_));
  // Clear bumps the version once.
  EXPECT_EQ(v->Version(), ver + 1);
  // Clear drops the day counts too.
  EXPECT_EQ(v->Stats().Days.back(), DayStat{});
}

TEST_F(VocabTest, SaveCreatesTheFolder) {
  // The folders above the file do not exist yet; the save creates them.
  path_ = (dir_ / "data" / "quillsnap" / "vocab.json").string();
  auto v = Open();
  Look(*v, "walk");
  v->Flush();
  EXPECT_EQ(OpenVocab(path_, clock_)->Len(), 1u);
}

TEST_F(VocabTest, ABrokenBookIsSetAsideNotOverwritten) {
  // Truncated JSON, empty text, a non-object, and members of the wrong type each make the whole
  // file unreadable.
  const char* cases[] = {
      "{\"words\": [{\"word\": \"walk\", \"lang\": \"en\", \"count\": 3",
      "",
      "[]",
      "{\"words\": 5}",
      "{\"words\": [{\"word\": \"walk\", \"count\": \"3\"}]}",
      "{\"words\": [{\"word\": \"walk\", \"due\": \"yesterday\"}]}",
      "{\"words\": [], \"days\": {\"2026-03-05\": {\"lookups\": true}}}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::ofstream(path_, std::ios::binary) << text;
    {
      auto v = Open();
      EXPECT_EQ(v->Len(), 0u);
      // Opening leaves no file at the path and moves the bad file aside with its bytes unchanged.
      EXPECT_FALSE(fs::exists(path_));
      auto aside = AsideFiles();
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(ReadText(aside[0]), text);
      const auto log = TakeLog();
      // Exactly one warning, naming the aside path.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_TRUE(log[0].starts_with(kWarnPrefix)) << log[0];
      EXPECT_NE(log[0].find(aside[0].string()), std::string::npos) << log[0];
      Look(*v, "new");
      v->Flush();
      // The later save writes a new file and leaves the aside copy as it was.
      EXPECT_EQ(ReadText(aside[0]), text);
    }
    // The new file holds only the word looked up after opening.
    EXPECT_EQ(OpenVocab(path_, clock_)->Len(), 1u);
    // Aside copies are removed, so the next case sees exactly one.
    for (const auto& p : AsideFiles()) fs::remove(p);
  }
}

TEST_F(VocabTest, AFailedSaveIsReportedAndWrittenLater) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<Vocab>&)> retry;
  } cases[] = {
      {"by Flush", [](std::unique_ptr<Vocab>& v) { EXPECT_TRUE(v->Flush()); }},
      {"by the next change",
       [this](std::unique_ptr<Vocab>& v) {
         Look(*v, "last");
         EXPECT_TRUE(v->Flush());
       }},
      {"on shutdown", [](std::unique_ptr<Vocab>& v) { v.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto full = std::make_unique<testing::FileSizeLimit>(0);  // no write gets through, as on a full disk
    TakeLog();
    auto v = Open();
    Look(*v, "walk");
    // Flush reports the failed write.
    EXPECT_FALSE(v->Flush());
    for (int i = 0; i < 3; ++i) Look(*v, "w" + std::to_string(i));
    // Changes made while the save is owed keep failing, and Flush still reports it.
    EXPECT_FALSE(v->Flush());
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);  // one cause, one line
    // The warning starts with the warn prefix and a fixed message.
    EXPECT_TRUE(log[0].starts_with(std::string(kWarnPrefix) + "保存词汇本失败：")) << log[0];
    // No file appears while writes fail.
    EXPECT_FALSE(fs::exists(path_));

    full.reset();  // room again
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0)
        << "nothing is left behind";
    // Each case retries in one of three ways: by Flush, by the next change, or by destruction.
    c.retry(v);
    // At least the four words looked up so far reach the file, five when the retry adds one.
    EXPECT_GE(OpenVocab(path_, clock_)->Len(), 4u);
  }
}

TEST_F(VocabTest, ReviewStateFromTheFileIsBounded) {
  // Huge values are held at the top of their ranges and negative ones at the bottom, while an ease
  // of 0 stays 0 as not set.
  struct Case {
    const char* fields;
    double interval, ease;
    int count;
  } cases[] = {
      {R"("interval": 1e300, "ease": 1e300, "count": 5000000000)", kMaxInterval, kMaxEase, INT_MAX},
      {R"("interval": -3, "ease": 0.2, "count": -5000000000)", 0, kMinEase, INT_MIN},
      {R"("interval": 12.5, "ease": 0)", 12.5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string text =
        std::string(R"({"words": [{"word": "w", "lang": "en", "saved": true, )") + c.fields + "}]}";
    auto book = DecodeVocabFile(text);
    ASSERT_TRUE(book.has_value());
    const VocabEntry& e = book->Words.begin()->second;
    EXPECT_EQ(e.Interval, c.interval);
    EXPECT_EQ(e.Ease, c.ease);
    EXPECT_EQ(e.Count, c.count);
    // Whatever was loaded, each grade lands between now and kMaxInterval days ahead.
    for (const Grade g : {GradeAgain, GradeHard, GradeGood}) {
      const VocabEntry r = e.Schedule(g, clock_.Now());
      EXPECT_LE(r.Due, clock_.Now() + hours(24) * int(kMaxInterval));
      EXPECT_GE(r.Due, clock_.Now());
    }
  }
}

TEST_F(VocabTest, AsideNamesNeverReplaceEarlierOnes) {
  for (int i = 0; i < 3; ++i) {
    std::ofstream(path_, std::ios::binary) << "broken " << i;
    Open();  // same second each time
  }
  // Three opens within one second still give three distinct aside names.
  EXPECT_EQ(AsideFiles().size(), 3u);
}

TEST_F(VocabTest, AnUnreadableBookIsSetAside) {
  // A directory at the path cannot be read as a file, so it is moved aside like a bad file.
  fs::create_directory(path_);  // reading fails
  auto v = Open();
  EXPECT_EQ(v->Len(), 0u);
  ASSERT_EQ(AsideFiles().size(), 1u);
  EXPECT_TRUE(fs::is_directory(AsideFiles()[0]));
}

TEST_F(VocabTest, SomethingOtherThanAFileIsSetAsideAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    fs::file_type aside;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       fs::file_type::symlink},
      {"larger than any book",
       [](const std::string& p) {
         std::ofstream(p) << "{\"words\": [";
         fs::resize_file(p, uintmax_t{3} << 30);  // sparse: no disk is used
       },
       fs::file_type::regular},
  };
  // Three non-books: a FIFO, a link to an endless device, and a 3 GiB sparse file. Each must be
  // moved aside with its file type kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.plant(path_);
    std::promise<size_t> len;
    auto fut = len.get_future();
    // Opening runs on its own thread, so a hang shows as a timeout instead of stopping the test.
    std::thread opener([&] { len.set_value(Open()->Len()); });
    // A stuck open is released by a writer, so the test ends with its failure either way.
    const bool done = fut.wait_for(seconds(30)) == std::future_status::ready;
    if (!done) ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
    opener.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(fut.get(), 0u);
    ASSERT_EQ(AsideFiles().size(), 1u);
    // symlink_status looks at the moved entry itself, so a link is checked as a link.
    EXPECT_EQ(fs::symlink_status(AsideFiles()[0]).type(), c.aside);
    // One warning per case.
    EXPECT_EQ(TakeLog().size(), 1u);
  }
}

TEST_F(VocabTest, AMissingOrMinimalBookIsNew) {
  EXPECT_EQ(Open()->Len(), 0u);
  // A null words member and unknown members give an empty book.
  std::ofstream(path_) << "{\"words\": null, \"unknown\": 1}";
  EXPECT_EQ(Open()->Len(), 0u);
  std::ofstream(path_)
      << R"({"words": [{"word": "A", "lang": "en"}, {"word": "a", "lang": "en", "count": 2}]})";
  auto v = Open();
  ASSERT_EQ(v->Len(), 1u);
  EXPECT_EQ(v->All()[0].Count, 2);
  EXPECT_TRUE(AsideFiles().empty());
  // Neither text is set aside or logged.
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(VocabTest, ChangeCallbackRunsOffTheCallersThreadAndMayUseTheBook) {
  auto v = OpenVocab("", clock_);
  std::mutex mu;
  std::condition_variable cv;
  size_t seenLen = 0;
  std::thread::id where;
  // The callback takes the book's mutex through Len, so it must not run while the caller holds
  // that mutex.
  v->SetOnChange([&] {
    const size_t n = v->Len();  // takes the book's mutex
    std::lock_guard lock(mu);
    seenLen = n;
    where = std::this_thread::get_id();
    cv.notify_all();
  });
  Look(*v, "walk");
  std::unique_lock lock(mu);
  // Waits until the callback has seen one word.
  ASSERT_TRUE(cv.wait_for(lock, seconds(10), [&] { return seenLen == 1; }));
  // The callback ran on the notifier thread, not on this one.
  EXPECT_NE(where, std::this_thread::get_id());
  // Releases mu so the callback can take it while Clear runs.
  lock.unlock();
  v->Clear();  // Clear notifies too
  lock.lock();
  // Clear's notification brings a callback that sees the empty book.
  ASSERT_TRUE(cv.wait_for(lock, seconds(10), [&] { return seenLen == 0 && v->Len() == 0; }));
}

TEST_F(VocabTest, ConcurrentUse) {
  auto v = Open();
  std::atomic<int> calls{0};
  // The callback reads the book while the writers take turns changing it.
  v->SetOnChange([&] {
    (void)v->DueCount();
    calls.fetch_add(1);
  });
  constexpr int kThreads = 4, kWords = 40;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads start together. Each records, explains and reviews all forty words with its own
    // sentence, so every record counts.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kWords; ++i) {
        const std::string w = "w" + std::to_string(i);
        const std::string s = "t" + std::to_string(t);
        v->Record("en", w, "", "", Seen(s));
        v->SetMeaning("en", w, s, "m");
        v->Review("en", w, GradeGood);
        (void)v->All();
        (void)v->Stats();
        (void)v->Due();
        // Flushes are interleaved with the writes.
        if (i % 10 == 0) v->Flush();
      }
    });
  }
  // A reader polling the way the tray does while the writers run.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      (void)v->Version();
      (void)v->DueCount();
    }
  });
  for (auto& th : threads) th.join();
  done.store(true);
  reader.join();
  v->Flush();
  EXPECT_EQ(v->Len(), size_t(kWords));
  // Today: 4 × 40 = 160 counted lookups and 160 reviews.
  EXPECT_EQ(v->Stats().Days.back(), (DayStat{kThreads * kWords, kThreads * kWords}));
  // Each word is counted once per thread because each thread's sentence differs.
  for (const auto& e : v->All()) EXPECT_EQ(e.Count, kThreads);
  auto reread = OpenVocab(path_, clock_);
  // The file written by the last Flush holds the same day counts.
  EXPECT_EQ(reread->Stats().Days.back(), (DayStat{kThreads * kWords, kThreads * kWords}));
  // Pending calls may be merged, so only "at least once" is checked.
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
}  // namespace qs::core
