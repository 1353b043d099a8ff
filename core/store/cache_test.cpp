/*
 * Exercises the line-file cache through its public calls and by reading back the file it writes,
 * each test in its own folder. Covers loading malformed, overlong, torn and non-regular files,
 * growth to 1.5 × limit and compaction to the newest keys, lines too long to write, stalled
 * compaction writes, permissions, Clear, memory-only use, broken UTF-8 and concurrency.
 */
#include "core/store/cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <sstream>
#include <thread>

#include "core/testing/test_dir.h"

namespace qs::core {
namespace {

namespace fs = std::filesystem;

class CacheFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (dir_ / "explain.jsonl").string(); }

  std::vector<std::string> FileLines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  void WriteFile(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

  testing::TestDir dir_{"cache"};
  std::string path_;
};

// Only the last part varies, so Parts(i) gives a distinct key for each i.
std::vector<std::string> Parts(int i) {
  return {"en", "zh-Hans", "word" + std::to_string(i)};
}

TEST(CacheKey, HashOfPartsJoinedByNul) {
  // SHA-256("abc") begins ba7816bf...
  EXPECT_EQ(cacheKey({"abc"}), "ba7816bf8f01cfea414140de5dae2223");
  // NUL joining keeps split points apart, yet one part already holding a NUL collides with two
  // parts.
  EXPECT_NE(cacheKey({"ab", "c"}), cacheKey({"a", "bc"}));
  EXPECT_EQ(cacheKey({"a", "b"}), cacheKey({std::string("a\0b", 3)}));
}

TEST_F(CacheFile, LoadSkipsBadLinesAndTheLastValueWins) {
  const std::string k1 = cacheKey(Parts(1)), k2 = cacheKey(Parts(2));
  // Only the k2 line and the two k1 lines are entries; the rest are skipped, and the later k1 line
  // replaces the earlier.
  WriteFile("{\"k\":\"" + k1 +
            "\",\"t\":\"old\",\"p\":\"m1\"}\n"
            "not json\n"
            "{\"k\":\"\",\"t\":\"empty key\"}\n"
            "{\"k\":5,\"t\":\"number key\"}\n"
            "\n"
            "{\"k\":\"" +
            k2 +
            "\",\"t\":\"two\"}\n"
            "{\"k\":\"" +
            k1 + "\",\"t\":\"new\"}");  // last line without a line feed
  auto c = OpenCache(path_, 10);
  EXPECT_EQ(c->Len(), 2u);
  EXPECT_EQ(c->Get(Parts(1)), (CacheEntry{"new", ""}));
  EXPECT_EQ(c->Get(Parts(2)), (CacheEntry{"two", ""}));
  EXPECT_FALSE(c->Get(Parts(3)).has_value());
}

TEST_F(CacheFile, OverlongLineIsSkipped) {
  // The middle line is longer than the 1 << 20 bytes the loader reads, so it is dropped while the
  // lines around it still load.
  WriteFile("{\"k\":\"" + cacheKey(Parts(1)) + "\",\"t\":\"a\"}\n{\"k\":\"x\",\"t\":\"" +
            std::string(1 << 20, 'x') + "\"}\n{\"k\":\"" + cacheKey(Parts(2)) + "\",\"t\":\"b\"}\n");
  auto c = OpenCache(path_, 10);
  EXPECT_EQ(c->Len(), 2u);
  EXPECT_TRUE(c->Get(Parts(1)).has_value());
  EXPECT_EQ(c->Get(Parts(2))->Text, "b");
}

TEST_F(CacheFile, PutNeverWritesALineTheLoaderRefuses) {
  // Control characters are written as \u0001: six bytes each, 1.2 MB for this text.
  const std::string huge(200 * 1024, '\x01');
  // With limit 4, a Put compacts once the file would hold more than six lines.
  auto c = OpenCache(path_, 4);
  for (int i = 1; i <= 5; ++i) c->Put("t" + std::to_string(i), "", Parts(i));
  c->Put(huge, "", Parts(6));
  c->Put("t7", "", Parts(7));
  // Keys 1 to 5 and 7 are in the file; the huge line was counted, then uncounted when it was not
  // written, so t7 made the sixth line and no compaction ran.
  EXPECT_EQ(OpenCache(path_, 4)->Len(), 6u);  // all but the huge one
  c->Put("t8", "", Parts(8));                 // compacts to 5..8, the huge one among them
  EXPECT_EQ(c->Get(Parts(6))->Text, huge);    // still served from memory
  auto again = OpenCache(path_, 4);
  // The huge entry is skipped while encoding the compaction, so only three of the four kept keys
  // reach the file.
  EXPECT_EQ(again->Len(), 3u);
  for (int i : {5, 7, 8}) EXPECT_EQ(again->Get(Parts(i))->Text, "t" + std::to_string(i)) << i;
  for (const auto& line : FileLines()) EXPECT_LE(line.size(), size_t(1) << 20);
}

// Each case leaves the file ending mid-line; the next Put must still write its line whole and end
// with a line feed.
TEST_F(CacheFile, AFileLeftWithoutItsLastLineEndTakesTheNextLineWhole) {
  struct Case {
    const char* name;
    std::function<void(Cache&)> tear;
  } cases[] = {
      {"a write cut short by the file size limit",
       [this](Cache& c) {
         // A write that crosses the limit stores part of the line, then fails.
         struct rlimit old {};
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
         // SIGXFSZ would end the test process; ignored, the oversized write returns an error
         // instead.
         auto handler = ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit low = old;
         // Only ten more bytes fit, fewer than the entry line, so the append stores part of it and
         // then fails.
         low.rlim_cur = fs::file_size(path_) + 10;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
         c.Put("lost", "", Parts(2));
         ::setrlimit(RLIMIT_FSIZE, &old);
         ::signal(SIGXFSZ, handler);
       }},
      {"a crash in the middle of a line",
       [this](Cache&) { std::ofstream(path_, std::ios::binary | std::ios::app) << "{\"k\":\"abc"; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove(path_);
    auto c = OpenCache(path_, 10);
    c->Put("one", "", Parts(1));
    tc.tear(*c);
    c->Put("three", "", Parts(3));
    auto again = OpenCache(path_, 10);
    EXPECT_EQ(again->Get(Parts(1))->Text, "one");
    EXPECT_EQ(again->Get(Parts(3))->Text, "three");
    EXPECT_FALSE(again->Get(Parts(2)).has_value());
    std::ifstream in(path_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST_F(CacheFile, ReadersDoNotWaitForACompactionsWrite) {
  // The compaction's write stalls until the test lets it go, then fails.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> stall = true;
  // Only compactions go through this writer; appends open the file directly.
  Cache c(path_, 2, [&](const std::string& path, std::string_view data, unsigned mode) -> Status {
    if (!stall) return writeFileAtomic(path, data, mode);
    released.wait();
    return Fail("stalled write failed");
  });
  stall = false;
  // Limit 2 allows three lines, so these three Puts only append.
  for (int i = 1; i <= 3; ++i) c.Put("t", "", Parts(i));
  stall = true;
  // The fourth Put compacts and blocks inside the stalled writer on its own thread.
  std::thread writer([&] { c.Put("t4", "", Parts(4)); });
  auto reader = std::async(std::launch::async, [&] {
    while (!c.Get(Parts(4))) std::this_thread::yield();
    return c.Len();
  });
  const bool answered = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "Get waited for the file";
  // Let the stalled write go: it fails, and the next Put compacts again.
  release.set_value();
  writer.join();
  if (answered) {
    // Memory was trimmed before the write began, so two keys remain even though the write fails.
    EXPECT_EQ(reader.get(), 2u);
  }
  stall = false;
  // The failed compaction marked the next Put to compact, so this one drops key 3 and writes keys
  // 4 and 5.
  c.Put("t5", "", Parts(5));
  auto again = OpenCache(path_, 2);
  EXPECT_EQ(again->Len(), 2u);
  EXPECT_TRUE(again->Get(Parts(4)).has_value());
  EXPECT_TRUE(again->Get(Parts(5)).has_value());
}

TEST_F(CacheFile, SomethingOtherThanAFileIsReplacedByTheNextWrite) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"larger than any cache",
       [](const std::string& p) {
         // Starts like an entry but is 1 GiB, past the loader's size bound.
         std::ofstream(p) << "{\"k\":\"";
         fs::resize_file(p, uintmax_t{1} << 30);  // sparse: no disk is used
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.plant(path_);
    std::promise<std::unique_ptr<Cache>> opened;
    auto fut = opened.get_future();
    // Opening runs on its own thread so that an open blocking on the FIFO cannot hang the test.
    std::thread opener([&] { opened.set_value(OpenCache(path_, 10)); });
    // A stuck open is released by a writer, so the test ends with its failure either way.
    const bool done = fut.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Opening the FIFO for writing releases a reader stuck in its open.
    if (!done) ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
    opener.join();
    ASSERT_TRUE(done);
    auto cache = fut.get();
    EXPECT_EQ(cache->Len(), 0u);
    cache->Put("one", "", Parts(1));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_EQ(FileLines().size(), 1u);
    EXPECT_EQ(OpenCache(path_, 10)->Get(Parts(1))->Text, "one");
  }
}

TEST_F(CacheFile, GrowsToOneAndAHalfLimitThenCompactsToTheNewest) {
  auto c = OpenCache(path_, 4);
  for (int i = 0; i < 6; ++i) c->Put("t" + std::to_string(i), "m", Parts(i));
  EXPECT_EQ(FileLines().size(), 6u);
  c->Put("t6", "m", Parts(6));
  const auto lines = FileLines();
  // The seventh Put compacts to the four newest keys, 3 to 6, kept in insertion order.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "{\"k\":\"" + cacheKey(Parts(3)) + "\",\"t\":\"t3\",\"p\":\"m\"}");
  EXPECT_EQ(c->Len(), 4u);
  EXPECT_FALSE(c->Get(Parts(2)).has_value());
  EXPECT_EQ(c->Get(Parts(6)), (CacheEntry{"t6", "m"}));

  // The file holds the same as memory, and appends resume after the compaction.
  c->Put("t7", "", Parts(7));
  // After compaction the count restarts at four, so one append makes five without compacting.
  EXPECT_EQ(FileLines().size(), 5u);
  auto again = OpenCache(path_, 4);
  EXPECT_EQ(again->Len(), 5u);
  EXPECT_EQ(again->Get(Parts(7)), (CacheEntry{"t7", ""}));
}

TEST_F(CacheFile, AKeyStoredAgainKeepsItsEarlyPlace) {
  auto c = OpenCache(path_, 2);
  c->Put("a", "", Parts(1));
  c->Put("b", "", Parts(2));
  c->Put("a2", "", Parts(1));  // replaced, still the oldest
  c->Put("c", "", Parts(3));   // fourth line: compacts
  // Key 1 was inserted first, so it is the one dropped, although a2 came after b.
  EXPECT_FALSE(c->Get(Parts(1)).has_value());
  EXPECT_EQ(c->Get(Parts(2))->Text, "b");
  EXPECT_EQ(c->Get(Parts(3))->Text, "c");
  EXPECT_EQ(FileLines().size(), 2u);
}

TEST_F(CacheFile, PutCreatesFolderAndFilePrivately) {
  const std::string path = (dir_ / "cache" / "deep" / "translate.jsonl").string();
  auto c = OpenCache(path, 3000);
  EXPECT_EQ(c->Len(), 0u);
  c->Put("译文", "google", {"en", "zh-Hans", "g", "hello"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(OpenCache(path, 3000)->Get({"en", "zh-Hans", "g", "hello"}), (CacheEntry{"译文", "google"}));
}

TEST_F(CacheFile, ClearRemovesTheFileUntilTheNextPut) {
  auto c = OpenCache(path_, 10);
  c->Put("a", "", Parts(1));
  c->Clear();
  EXPECT_FALSE(c->Get(Parts(1)).has_value());
  EXPECT_EQ(c->Len(), 0u);
  EXPECT_FALSE(fs::exists(path_));
  c->Put("b", "", Parts(2));
  EXPECT_EQ(FileLines().size(), 1u);
}

TEST_F(CacheFile, MemoryOnlyNeverWritesNorDrops) {
  auto c = OpenCache("", 2);
  for (int i = 0; i < 20; ++i) c->Put("t", "", Parts(i));
  EXPECT_EQ(c->Len(), 20u);
  c->Clear();
  EXPECT_EQ(c->Len(), 0u);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CacheFile, BrokenUtf8IsStoredReplaced) {
  auto c = OpenCache(path_, 10);
  c->Put("bad \xff text", "", Parts(1));
  // Memory keeps the raw byte; only the file line has it replaced by U+FFFD.
  EXPECT_EQ(c->Get(Parts(1))->Text, "bad \xff text");
  EXPECT_EQ(OpenCache(path_, 10)->Get(Parts(1))->Text, "bad \xEF\xBF\xBD text");
}

TEST_F(CacheFile, ConcurrentPutsAndGets) {
  auto c = OpenCache(path_, 50);
  std::latch start(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 200; ++i) {
        c->Put("v", "", Parts(t * 1000 + i));
        (void)c->Get(Parts(t * 1000 + i / 2));
        (void)c->Len();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 800 distinct keys: 76 stores to the first compaction, then one every 26.
  EXPECT_EQ(c->Len(), 50u + (800 - 76) % 26);
  // File and fresh load match memory, so no line was lost or doubled.
  EXPECT_EQ(FileLines().size(), c->Len());
  EXPECT_EQ(OpenCache(path_, 50)->Len(), c->Len());
}

}  // namespace
}  // namespace qs::core
