/*
 * Tests writeFileAtomic and ReadDataFile in a fresh test folder that has a data and an outside
 * subfolder. Each table-driven case rebuilds the data folder, plants links, folders, a FIFO or a
 * size limit, and then checks the result by content, by lstat mode bits and by the folder listing.
 * Reads run through finishes, so a blocked FIFO read ends the test as a failure rather than a
 * hang.
 */
#include "core/base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "core/testing/file_size_limit.h"
#include "core/testing/test_dir.h"

namespace qs::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole content as bytes. A file that cannot be opened gives an empty string, because the
// stream yields no characters.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Uses lstat, so a link's own mode is reported, not its target's. The 07777 mask drops the
// file-type bits and keeps the permission, setuid, setgid and sticky bits. A failed lstat records
// a non-fatal test failure.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Only the direct entries of dir, so a temporary left beside the target shows up as an extra name.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Links planted in data_ point into outside_, so any write that follows a link shows up as a
// change outside the folder being written.
class AtomicWrite : public ::testing::Test {
 protected:
  testing::TestDir dir_{"files"};
  fs::path data_ = dir_ / "data";
  fs::path outside_ = dir_ / "outside";
  void SetUp() override {
    fs::create_directories(data_);
    fs::create_directories(outside_);
  }
};

TEST_F(AtomicWrite, PlantedLinksAreNeverFollowed) {
  struct Case {
    const char* name;
    // Plants something in the data folder before the write of data/settings.json.
    std::function<void(const fs::path& target, const fs::path& victim)> plant;
  } cases[] = {
      {"link at the old temporary name",
       [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t.string() + ".tmp"); }},
      {"link at the target", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }},
      {"dangling link at the old temporary name",
       [](const fs::path& t, const fs::path& v) {
         fs::create_symlink(v.parent_path() / "missing", t.string() + ".tmp");
       }},
  };
  // data_ is rebuilt for every case, so a link planted by one case is gone before the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    const fs::path victim = outside_ / "victim";
    std::ofstream(victim) << "precious";
    ::chmod(victim.c_str(), 0644);
    const fs::path target = data_ / "settings.json";
    c.plant(target, victim);

    // Victim content and mode are unchanged. The missing file was not created through the dangling
    // link. The target is now a regular file of its own; symlink_status does not follow links.
    ASSERT_TRUE(writeFileAtomic(target.string(), "new", 0600));
    EXPECT_EQ(readAll(victim), "precious");
    EXPECT_EQ(modeOf(victim), 0644u);
    // The dangling case points at outside_/missing, so a write that followed it would create this
    // file.
    EXPECT_FALSE(fs::exists(outside_ / "missing"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
  }
}

// Umask 0077 would strip the group and other bits from 0644 if the mode were only passed to open.
// Umask is process-wide, so it is restored right after the call. The second pass replaces the file
// the first one wrote.
TEST_F(AtomicWrite, ModeIsExactlyTheOneAskedForAndNothingIsLeftBeside) {
  for (unsigned mode : {0600u, 0644u}) {
    const fs::path target = data_ / "book.json";
    const mode_t old = ::umask(0077);
    auto st = writeFileAtomic(target.string(), "x", mode);
    ::umask(old);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(modeOf(target), mode);
    // Exactly one entry, so no temporary file remains after a successful write.
    EXPECT_EQ(names(data_), std::set<std::string>{"book.json"});
  }
}

TEST_F(AtomicWrite, AFailedWriteLeavesNothingAndKeepsTheTarget) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> prepare;
    std::function<Status(const fs::path& target)> write;
  } cases[] = {
      {"full disk", [](const fs::path& t) { std::ofstream(t) << "old"; },
       [](const fs::path& t) {
         // The 64 KiB payload is sixteen times the 4096 given to FileSizeLimit, so the write fails
         // partway through.
         testing::FileSizeLimit limit(4096);
         return writeFileAtomic(t.string(), std::string(64 * 1024, 'x'), 0600);
       }},
      // A folder in the target's place makes the rename fail.
      {"rename refused", [](const fs::path& t) { fs::create_directories(t / "x"); },
       [](const fs::path& t) { return writeFileAtomic(t.string(), "data", 0600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    const fs::path target = data_ / "vocab.json";
    c.prepare(target);
    const auto before = names(data_);
    // The listing taken before the write must match the one after: no temporary is left behind,
    // and nothing is removed.
    EXPECT_FALSE(c.write(target));
    EXPECT_EQ(names(data_), before);
    // Only the full-disk case has a regular file with old content; in the rename case the target
    // is a folder.
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(readAll(target), "old");
    }
  }
}

// Runs f on a thread of its own and waits for it with a generous limit; `unblock` releases a
// reader that is stuck all the same, so that the test ends either way.
bool finishes(const std::function<void()>& f, const std::function<void()>& unblock) {
  // If f never returns, the join below still waits for it, so unblock has to make f return.
  std::promise<void> done;
  auto fut = done.get_future();
  std::thread t([&] {
    f();
    done.set_value();
  });
  const bool ok = fut.wait_for(30s) == std::future_status::ready;
  if (!ok) unblock();
  t.join();
  return ok;
}

// 200u << 20 is 200 MiB, far above the 1 MiB limit (1 << 20) used below. The zero link reaches a
// device through a link, data_ itself is a folder, and the link case follows a link to a regular
// file, which must be accepted.
TEST_F(AtomicWrite, DataFilesAreRegularFilesOfBoundedSize) {
  const fs::path fifo = data_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = data_ / "big";
  {
    std::ofstream(big) << "";
    fs::resize_file(big, 200u << 20);  // sparse: no disk is used
  }
  std::ofstream(data_ / "small") << "hello";
  fs::create_symlink("/dev/zero", data_ / "zero");
  fs::create_symlink(data_ / "small", data_ / "link");
  struct Case {
    fs::path path;
    bool ok;
    std::string text;
  } cases[] = {
      {fifo, false, ""}, {data_ / "zero", false, ""},      {data_, false, ""},
      {big, false, ""},  {data_ / "small", true, "hello"}, {data_ / "link", true, "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> got;
    ASSERT_TRUE(finishes([&] { got = ReadDataFile(c.path.string(), 1 << 20); },
                         [&] { ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); }));
    ASSERT_EQ(got.has_value(), c.ok) << (got ? *got : got.error().Message());
    if (c.ok) {
      EXPECT_EQ(*got, c.text);
    } else {
      // Refusals must not be reported as NotFound, because that kind is kept for a path where
      // nothing exists.
      EXPECT_FALSE(got.error().Is(ErrorKind::NotFound)) << got.error().Message();
    }
  }
  auto missing = ReadDataFile((data_ / "none").string(), 1 << 20);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  // The bound holds at its edge: a file of exactly the limit is read, one byte more is not.
  EXPECT_TRUE(ReadDataFile((data_ / "small").string(), 5));
  EXPECT_FALSE(ReadDataFile((data_ / "small").string(), 4));
}

}  // namespace
}  // namespace qs::core
