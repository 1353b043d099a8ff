#include "core/dict/dict_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/digest.h"
#include "core/base/gzip.h"
#include "core/net/http_client.h"
#include "core/testing/test_http_server.h"

namespace qs::core {
namespace {

using namespace std::chrono_literals;
using testing::ServedRequest;
using testing::ServerConn;
using testing::TestHTTPServer;
namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces the file's contents; the tests use it to plant part files of a chosen length.
void WriteFile(const fs::path& p, std::string_view data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Range answers like a range-honouring server; IgnoreRange always sends the whole file with 200;
// Refuse always answers 416. Short sends half with 200, and WrongRange sends a 206 from byte 0
// whatever was asked. Chunked and Slow send with no length, Slow pausing between 512-byte chunks.
// Overlong sends the file plus extra data, and Stall sends half and then stops.
enum class Mode { Range, IgnoreRange, Chunked, Slow, WrongRange, Refuse, Short, Overlong, Stall };

// A dictionary server: the catalogue and one compressed file, answering ranges as told.
class DictServer {
 public:
  // Compresses the payload once; `gz` is what the catalogue size and every download refer to.
  explicit DictServer(std::string plain) : plain(std::move(plain)), gz(*Gzip(this->plain)) {}

  std::string Base() const { return server.URL() + "/dicts/"; }
  // A catalogue entry whose size, installed size and checksum all match the served archive, so
  // downloading it succeeds in Range mode.
  CatalogDict Entry() const {
    CatalogDict e;
    e.Info.ID = "en-zh";
    e.Info.Version = "3";
    e.File = "files/en-zh.qsd.gz";
    e.Size = static_cast<int64_t>(gz.size());
    e.InstalledSize = static_cast<int64_t>(plain.size());
    e.SHA256 = Sha256Hex(plain);
    return e;
  }
  std::vector<ServedRequest> Requests() { return server.Requests(); }

  std::string plain, gz;
  // Atomic because the server thread reads it while the test thread changes it.
  std::atomic<Mode> mode{Mode::Range};
  // The catalogue text states a size of 10, unrelated to the real archive, so the fetch test can
  // tell that the value came from this text.
  std::string catalog =
      R"({"dicts":[{"id":"en-zh","name":"英汉","version":"3","file":"files/en-zh.qsd.gz","size":10}]})";
  std::atomic<int> catalogStatus{200};

 private:
  void Serve(const ServedRequest& req, ServerConn& c) {
    // Any path other than the catalogue and the one archive gets a 404.
    if (req.path == "/dicts/dicts.json") return c.Reply(catalogStatus, catalog);
    if (req.path != "/dicts/files/en-zh.qsd.gz") return c.Reply(404, "missing");
    std::string range = req.Header("Range");
    // Takes the number after "bytes="; stoull stops at the trailing '-'.
    size_t from = range.starts_with("bytes=") ? std::stoull(range.substr(6)) : 0;
    std::string total = std::to_string(gz.size());
    switch (mode.load()) {
      case Mode::IgnoreRange:
        return c.Reply(200, gz);
      case Mode::Refuse:
        return c.Reply(416, "", {{"Content-Range", "bytes */" + total}});
      case Mode::Short:
        return c.Reply(200, gz.substr(0, gz.size() / 2));
      case Mode::Overlong: {
        // The file, then more than a megabyte the catalogue knows nothing of.
        c.StartChunked(200);
        c.Chunk(gz);
        // Up to 64 chunks of 32 KiB (2 MiB) follow; the loop ends early once a chunk fails to
        // send, as it does when the client has hung up.
        for (int i = 0; i < 64 && c.Chunk(std::string(32 * 1024, 'z')); ++i) {
        }
        return c.EndChunked();
      }
      case Mode::Stall:
        // Half the archive arrives, then nothing for 20 seconds and no end, so only an idle
        // timeout can end the read.
        c.StartChunked(200);
        c.Chunk(gz.substr(0, gz.size() / 2));
        c.Sleep(20s);
        return;
      case Mode::WrongRange:
        // Claims to start at byte 0 whatever range was asked for.
        return c.Reply(206, gz.substr(0),
                       {{"Content-Range", "bytes 0-" + std::to_string(gz.size() - 1) + "/" + total}});
      case Mode::Chunked:
      case Mode::Slow: {
        c.StartChunked(200);
        for (size_t i = 0; i < gz.size(); i += 512) {
          // A false return from Sleep ends the reply, so a client that has gone away does not hold
          // the server for the rest of the body.
          if (mode == Mode::Slow && !c.Sleep(25ms)) return;
          c.Chunk(gz.substr(i, 512));
        }
        return c.EndChunked();
      }
      case Mode::Range:
        // A start of 0 gets a plain 200 with a length, a start past the end gets a 416 with the
        // total, and anything else gets a 206 with the matching Content-Range.
        if (from == 0) return c.Reply(200, gz);
        if (from >= gz.size()) return c.Reply(416, "", {{"Content-Range", "bytes */" + total}});
        return c.Reply(206, gz.substr(from),
                       {{"Content-Range", fmt::format("bytes {}-{}/{}", from, gz.size() - 1, total)}});
    }
  }

  TestHTTPServer server{[this](const ServedRequest& req, ServerConn& c) { Serve(req, c); }};
};

// Deterministic lines of ASCII and multi-byte text, grown until the string is at least n bytes, so
// every run serves the same archive.
std::string Payload(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += fmt::format("word{} 释义{}\n", i, i * 7919 % 1000);
  return s;
}

class DictDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and a counter, and removed rather than created, so
    // DownloadDict's own folder creation is exercised.
    dir = fs::temp_directory_path() / fmt::format("qs-dl-{}-{}", ::getpid(), counter++);
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path Part() const { return dir / "en-zh-3.qsd.gz.part"; }
  fs::path Installed() const { return dir / "en-zh.qsd"; }

  Status Download(const CatalogDict& e, const DownloadProgress& p = nullptr) {
    return DownloadDict(Context::Background(), srv.Base(), dir.string(), p, e);
  }

  static inline int counter = 0;
  fs::path dir;
  // Built for each test, so the mode, catalogue and request log start fresh.
  DictServer srv{Payload(20000)};
};

TEST(DictBaseURL, FromEnvironmentWithOneSlash) {
  ::unsetenv("QUILLSNAP_DICT_URL");
  // With the variable unset and no local folder, the built-in base is used, and it ends in
  // "/dicts/".
  EXPECT_TRUE(DictBaseURL().ends_with("/dicts/"));
  // Both spellings, with and without the slash, give exactly one trailing slash.
  for (const char* v : {"http://127.0.0.1:9/dicts", "http://127.0.0.1:9/dicts/"}) {
    ::setenv("QUILLSNAP_DICT_URL", v, 1);
    EXPECT_EQ(DictBaseURL(), "http://127.0.0.1:9/dicts/") << v;
  }
  ::setenv("QUILLSNAP_DICT_URL", "", 1);
  // An empty value counts as unset.
  EXPECT_TRUE(DictBaseURL().starts_with("https://"));
  ::unsetenv("QUILLSNAP_DICT_URL");
}

TEST(DictCatalogFetch, ReadsTheCatalogueAndReportsFailures) {
  DictServer srv("x");
  auto rows = FetchDictCatalog(Context::Background(), srv.Base());
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Info.ID, "en-zh");
  EXPECT_EQ((*rows)[0].Size, 10);
  // The first request must carry no-cache.
  EXPECT_EQ(srv.Requests().at(0).Header("Cache-Control"), "no-cache");

  srv.catalogStatus = 503;
  auto down = FetchDictCatalog(Context::Background(), srv.Base());
  ASSERT_FALSE(down);
  // A 503 is reported as "HTTP" followed by the status.
  EXPECT_EQ(down.error().Message(), "HTTP 503");

  srv.catalogStatus = 200;
  srv.catalog = "<html>portal</html>";
  // A body that is not catalogue JSON fails to decode.
  EXPECT_FALSE(FetchDictCatalog(Context::Background(), srv.Base()));

  // Over 1 MiB of padding: the read is cut at the limit and the truncated JSON fails to decode.
  srv.catalog = R"({"dicts":[], "pad":")" + std::string(1 << 20, 'x') + "\"}";
  EXPECT_FALSE(FetchDictCatalog(Context::Background(), srv.Base()));
}

TEST_F(DictDownload, FreshDownloadInstallsAndCleansUp) {
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto st = Download(srv.Entry(), [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(dir / "en-zh.qsd.tmp"));
  ASSERT_FALSE(calls.empty());
  // The last progress call is (archive size, archive size), from the unthrottled final report.
  EXPECT_EQ(calls.back(), std::pair(srv.Entry().Size, srv.Entry().Size));
  // No part file existed, so the first request asks for no range.
  EXPECT_FALSE(srv.Requests().at(0).HasHeader("Range"));
}

TEST_F(DictDownload, ResumesWithRangeOrRestartsOnWholeAnswer) {
  // Both modes are asked for "bytes=1000-". Range answers with a 206 from 1000; IgnoreRange
  // answers with a 200 that truncates the part and starts over. Both install the same file.
  for (Mode mode : {Mode::Range, Mode::IgnoreRange}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteFile(Part(), srv.gz.substr(0, 1000));
    srv.mode = mode;
    auto st = Download(srv.Entry());
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(ReadFile(Installed()), srv.plain);
    EXPECT_EQ(srv.Requests().back().Header("Range"), "bytes=1000-");
  }
}

TEST_F(DictDownload, CompletePartNeedsNoRequest) {
  fs::create_directories(dir);
  WriteFile(Part(), srv.gz);
  ASSERT_TRUE(Download(srv.Entry()));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
  // A part exactly the catalogue size is used as it is, without any request.
  EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(DictDownload, OverlongPartIsTruncatedAndRestarted) {
  fs::create_directories(dir);
  // Longer than the catalogue size, so the part is emptied locally before any request, which
  // therefore asks for no range.
  WriteFile(Part(), srv.gz + "garbage from an older file");
  auto st = Download(srv.Entry());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_FALSE(srv.Requests()[0].HasHeader("Range"));
}

TEST_F(DictDownload, RefusedRangeOfUnknownSize) {
  fs::create_directories(dir);
  CatalogDict e = srv.Entry();
  // Size 0 means the catalogue gives no expected size.
  e.Size = 0;
  // The part already holds the whole file: the refusal confirms it.
  WriteFile(Part(), srv.gz);
  // The 416's total equals the part length, so the download counts the part as complete.
  srv.mode = Mode::Refuse;
  auto st = Download(e);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadFile(Installed()), srv.plain);

  // The part is longer than the file: it is dropped and fetched again from the start.
  WriteFile(Part(), srv.gz + "tail");
  srv.mode = Mode::Range;
  auto again = Download(e);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
  // The last request, the retry after truncation, carries no range.
  EXPECT_FALSE(srv.Requests().back().HasHeader("Range"));
}

TEST_F(DictDownload, UnknownSizeTakesContentLengthOrAnyLength) {
  CatalogDict e = srv.Entry();
  e.Size = 0;
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto record = [&](int64_t d, int64_t t) { calls.emplace_back(d, t); };
  // Range mode sends Content-Length, which becomes the total in the progress reports.
  ASSERT_TRUE(Download(e, record));
  EXPECT_EQ(calls.back(),
            std::pair(static_cast<int64_t>(srv.gz.size()), static_cast<int64_t>(srv.gz.size())));

  calls.clear();
  // Chunked has no length, so the total stays 0 and the body is taken up to the cap.
  srv.mode = Mode::Chunked;
  auto st = Download(e, record);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(calls.back(), std::pair(static_cast<int64_t>(srv.gz.size()), int64_t{0}));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
}

TEST_F(DictDownload, TransferFailuresKeepThePart) {
  srv.mode = Mode::Short;
  // Short sends half with 200 while the catalogue size is known, so the call fails with the held
  // and expected byte counts.
  auto st = Download(srv.Entry());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            fmt::format("下载不完整（{} / {} 字节）", srv.gz.size() / 2, srv.gz.size()));
  EXPECT_EQ(fs::file_size(Part()), srv.gz.size() / 2);

  // The kept half is resumed from.
  srv.mode = Mode::Range;
  ASSERT_TRUE(Download(srv.Entry()));
  // The retry asks for the rest, starting exactly at the kept half.
  EXPECT_EQ(srv.Requests().back().Header("Range"), fmt::format("bytes={}-", srv.gz.size() / 2));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);

  CatalogDict missing = srv.Entry();
  missing.File = "files/nothing.gz";
  auto nf = Download(missing);
  ASSERT_FALSE(nf);
  EXPECT_EQ(nf.error().Message(), "HTTP 404");
  // The earlier success removed the part, but this call created a new empty one before its request
  // was answered.
  EXPECT_TRUE(fs::exists(Part()));
}

TEST_F(DictDownload, RangeStartingElsewhereIsNotAppended) {
  fs::create_directories(dir);
  WriteFile(Part(), srv.gz.substr(0, 500));
  // The 206 starts at 0 while 500 bytes are held, so the part is emptied rather than appended to,
  // and the next download starts fresh.
  srv.mode = Mode::WrongRange;
  auto st = Download(srv.Entry());
  ASSERT_FALSE(st);
  EXPECT_EQ(fs::file_size(Part()), 0u);
  srv.mode = Mode::Range;
  ASSERT_TRUE(Download(srv.Entry()));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
}

TEST_F(DictDownload, BadArchiveAndChecksum) {
  fs::create_directories(dir);
  CatalogDict e = srv.Entry();
  // A part of 'x' bytes exactly the catalogue size is taken as complete, so unpacking runs on data
  // that is not gzip.
  WriteFile(Part(), std::string(static_cast<size_t>(e.Size), 'x'));
  auto bad = Download(e);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("解压失败：")) << bad.error().Message();
  // An archive that fails to unpack deletes its part.
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(dir / "en-zh.qsd.tmp"));

  // Zeroing the last 20 bytes damages the end of the stream, so unpacking fails part way through.
  WriteFile(Part(), srv.gz.substr(0, srv.gz.size() - 20) + std::string(20, '\0'));
  auto truncated = Download(e);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().Message().starts_with("解压失败："));

  // A checksum that matches nothing: the part and the temporary file are removed and nothing is
  // installed.
  e.SHA256 = std::string(64, 'a');
  auto sum = Download(e);
  ASSERT_FALSE(sum);
  EXPECT_EQ(sum.error().Message(), "校验失败，请重新下载");
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(dir / "en-zh.qsd.tmp"));
  EXPECT_FALSE(fs::exists(Installed()));

  e = srv.Entry();
  // An upper-case checksum still matches.
  for (char& c : e.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(Download(e));
  // With no checksum the check is skipped, and the rename replaces the existing installed file.
  e.SHA256.clear();
  WriteFile(Installed(), "older");
  ASSERT_TRUE(Download(e));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
}

TEST_F(DictDownload, DecompressionIsCappedAtTheInstalledSize) {
  CatalogDict e = srv.Entry();
  // 1000 is far below the 20000-byte payload, so the first block read past it fails before
  // anything is kept.
  e.InstalledSize = 1000;
  auto st = Download(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "解压失败：解压后超过 1000 字节");
  EXPECT_FALSE(fs::exists(dir / "en-zh.qsd.tmp"));
}

TEST_F(DictDownload, BodyLongerThanTheCatalogueSaysStopsAtItsSize) {
  srv.mode = Mode::Overlong;
  // The body runs past the catalogue size, so the part holds exactly that size and the call fails
  // as incomplete.
  auto st = Download(srv.Entry());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("下载不完整（")) << st.error().Message();
  EXPECT_TRUE(st.error().Message().ends_with(fmt::format(" / {} 字节）", srv.gz.size())))
      << st.error().Message();
  EXPECT_EQ(fs::file_size(Part()), srv.gz.size());
  // What was kept is the whole file: the next attempt installs it without asking again.
  const size_t asked = srv.Requests().size();
  // The full-length part meets the early return, so no request is made.
  ASSERT_TRUE(Download(srv.Entry()));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
  EXPECT_EQ(srv.Requests().size(), asked);
}

TEST_F(DictDownload, BodyOfNoKnownSizeStopsAtTheCap) {
  fs::create_directories(dir);
  srv.mode = Mode::Overlong;
  HTTPClient client;
  // The cap is well below the 2 MiB of extra data, so the body passes it; with expected 0 and no
  // length, the part is emptied.
  const int64_t cap = static_cast<int64_t>(srv.gz.size()) + 100000;
  auto st = fetchResumable(Context::Background(), client, srv.Base() + srv.Entry().File, Part().string(), 0,
                           nullptr, cap);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), fmt::format("下载超过 {} 字节", cap));
  EXPECT_EQ(fs::file_size(Part()), 0u);
}

TEST_F(DictDownload, BodyThatStopsArrivingFailsWithoutADeadline) {
  fs::create_directories(dir);
  srv.mode = Mode::Stall;
  // A 200 ms idle limit, used with a background context that has no deadline.
  HTTPClient client({.bodyIdleTimeout = 200ms});
  auto start = std::chrono::steady_clock::now();
  auto st = fetchResumable(Context::Background(), client, srv.Base() + srv.Entry().File, Part().string(),
                           srv.Entry().Size, nullptr);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrorKind::Timeout)) << st.error().Message();
  // The 5-second bound shows that the idle timeout, not the server's 20-second sleep, ended the
  // read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // What arrived is kept for the next attempt.
  EXPECT_EQ(fs::file_size(Part()), srv.gz.size() / 2);
}

TEST_F(DictDownload, DecompressionWithoutInstalledSizeIsBoundedByTheCompressedSize) {
  // Four megabytes of one letter pack into a few kilobytes: far past any dictionary's ratio.
  DictServer bomb(std::string(4 << 20, 'a'));
  // The limit is the archive size times 32 in both cases; with size 0 it comes from the part
  // file's length.
  for (int64_t size : {static_cast<int64_t>(bomb.gz.size()), int64_t{0}}) {
    fs::remove_all(dir);
    CatalogDict e = bomb.Entry();
    e.InstalledSize = 0;
    e.Size = size;
    auto st = DownloadDict(Context::Background(), bomb.Base(), dir.string(), nullptr, e);
    ASSERT_FALSE(st) << size;
    EXPECT_EQ(st.error().Message(), fmt::format("解压失败：解压后超过 {} 字节", bomb.gz.size() * 32)) << size;
    EXPECT_FALSE(fs::exists(dir / "en-zh.qsd.tmp"));
    EXPECT_FALSE(fs::exists(dir / "en-zh.qsd"));
  }
  // An ordinary dictionary without an installed size still installs.
  CatalogDict e = srv.Entry();
  e.InstalledSize = 0;
  ASSERT_TRUE(Download(e));
  EXPECT_EQ(ReadFile(Installed()), srv.plain);
}

TEST_F(DictDownload, NamesThatAreNotSafeFileNames) {
  struct Case {
    const char* id;
    const char* version;
  };
  // Ids and versions that climb out, hide, contain a slash, are empty or use non-ASCII letters;
  // each fails with a message that starts with the dictionary prefix.
  for (auto [id, version] : {Case{"../evil", "1"}, Case{".hidden", "1"}, Case{"a/b", "1"}, Case{"", "1"},
                             Case{"ok", "1/../../x"}, Case{"ok", ".."}, Case{"名字", "1"}}) {
    CatalogDict e = srv.Entry();
    e.Info.ID = id;
    e.Info.Version = version;
    auto st = Download(e);
    ASSERT_FALSE(st) << id << " " << version;
    EXPECT_TRUE(st.error().Message().starts_with("词典")) << st.error().Message();
  }
  // The names are rejected before any request is made and before the folder is created.
  EXPECT_TRUE(srv.Requests().empty());
  EXPECT_FALSE(fs::exists(dir));
  // The test asserts that SafeNamePart rejects "a..b" and accepts the other two.
  for (const char* ok : {"en-zh", "v1.2_3", "a..b"})
    EXPECT_EQ(SafeNamePart(ok), std::string(ok) != "a..b") << ok;
}

TEST_F(DictDownload, CancelledTransferKeepsWhatArrived) {
  srv.mode = Mode::Slow;
  // The first progress report at 256 bytes or more cancels the context; Slow mode keeps the rest
  // of the body coming slowly enough for the cancellation to land mid-transfer.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::atomic<int> progressCalls{0};
  auto st = DownloadDict(
      ctx, srv.Base(), dir.string(),
      [&, c = cancel](int64_t done, int64_t) {
        if (done >= 256 && ++progressCalls == 1) c();
      },
      srv.Entry());
  ASSERT_FALSE(st);
  // The error is the context's cancellation, and the bytes written before it stay in the part.
  EXPECT_TRUE(st.error().Is(ErrorKind::Canceled));
  EXPECT_GT(fs::file_size(Part()), 0u);
}

TEST_F(DictDownload, ProgressAtMostTenTimesASecondPlusTheEnd) {
  srv.mode = Mode::Slow;
  std::vector<std::chrono::steady_clock::time_point> at;
  auto e = srv.Entry();
  ASSERT_TRUE(Download(e, [&](int64_t, int64_t) { at.push_back(std::chrono::steady_clock::now()); }));
  ASSERT_GE(at.size(), 2u);
  // Every gap between reports except the last is at least 100 ms; the final report may follow at
  // once.
  for (size_t i = 1; i + 1 < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 100ms);
}

// A catalogue folder on this machine, as the build writes one beside the program.
class LocalCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name with a space checks percent-encoding through FileURL and decoding through
    // LocalPath.
    root = fs::temp_directory_path() / fmt::format("qs-local-{}-{}", ::getpid(), counter++);
    fs::remove_all(root);
    fs::create_directories(root / "cat dir" / "files");
    folder = root / "cat dir";
    plain = Payload(300000);
    gz = *Gzip(plain);
    WriteFile(folder / "files" / "en-zh.qsd.gz", gz);
    entry.Info.ID = "en-zh";
    entry.Info.Version = "3";
    entry.File = "files/en-zh.qsd.gz";
    entry.Size = static_cast<int64_t>(gz.size());
    entry.InstalledSize = static_cast<int64_t>(plain.size());
    entry.SHA256 = Sha256Hex(plain);
    // The catalogue is written with EncodeDictCatalog, so its entry compares equal to `entry`
    // after fetching.
    WriteFile(folder / "dicts.json", EncodeDictCatalog({entry}));
    // The install folder is left uncreated for DownloadDict to make.
    dir = root / "installed";
    ::unsetenv("QUILLSNAP_DICT_URL");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path Part() const { return dir / "en-zh-3.qsd.gz.part"; }

  static inline int counter = 0;
  fs::path root, folder, dir;
  std::string plain, gz;
  CatalogDict entry;
};

TEST_F(LocalCatalog, BaseAddressPointsAtTheFolderUnlessTheEnvironmentSaysOtherwise) {
  const std::string local = folder.string();
  EXPECT_EQ(DictBaseURL(local), FileURL(local + "/"));
  EXPECT_TRUE(DictBaseURL(local).starts_with("file://"));
  EXPECT_NE(DictBaseURL(local).find("cat%20dir/"), std::string::npos);
  // A trailing slash on the folder path makes no difference.
  EXPECT_EQ(DictBaseURL(local + "/"), DictBaseURL(local));
  // A folder without a catalogue, or none at all: the built-in server.
  EXPECT_EQ(DictBaseURL((root / "nothing").string()), DictBaseURL());
  EXPECT_EQ(DictBaseURL(""), DictBaseURL());
  EXPECT_TRUE(DictBaseURL().starts_with("https://"));
  ::setenv("QUILLSNAP_DICT_URL", "http://127.0.0.1:9/dicts", 1);
  // The environment overrides even a folder that has a catalogue.
  EXPECT_EQ(DictBaseURL(local), "http://127.0.0.1:9/dicts/");
  ::unsetenv("QUILLSNAP_DICT_URL");
}

TEST_F(LocalCatalog, CatalogueAndDownloadReadTheFolderThroughEveryAddressForm) {
  for (const std::string& base : {DictBaseURL(folder.string()), folder.string() + "/"}) {
    auto rows = FetchDictCatalog(Context::Background(), base);
    ASSERT_TRUE(rows) << base << ": " << rows.error().Message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0], entry);
    fs::remove_all(dir);
    ASSERT_TRUE(DownloadDict(Context::Background(), base, dir.string(), nullptr, (*rows)[0])) << base;
    EXPECT_EQ(ReadFile(dir / "en-zh.qsd"), plain) << base;
    EXPECT_FALSE(fs::exists(Part()));
  }
}

TEST_F(LocalCatalog, PartFilesResumeOrRestartAsWithARangeServer) {
  const std::string base = DictBaseURL(folder.string());
  struct Case {
    // An empty part gets a 200 from the folder and a partial one a 206 of the rest. One missing
    // byte gives a one-byte 206. A part longer than the known size is emptied before asking.
    std::string name, part;
  } cases[] = {
      {"empty part", ""},
      {"first half", gz.substr(0, gz.size() / 2)},
      {"all but one byte", gz.substr(0, gz.size() - 1)},
      // Longer than the file: the range is refused and the transfer starts over.
      {"too long", gz + "zzzz"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteFile(Part(), c.part);
    std::vector<std::pair<int64_t, int64_t>> seen;
    auto st = DownloadDict(
        Context::Background(), base, dir.string(),
        [&](int64_t done, int64_t total) { seen.emplace_back(done, total); }, entry);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
    EXPECT_EQ(ReadFile(dir / "en-zh.qsd"), plain) << c.name;
    ASSERT_FALSE(seen.empty()) << c.name;
    // Each case ends with a report of the full archive size.
    EXPECT_EQ(seen.back(), std::make_pair(entry.Size, entry.Size)) << c.name;
  }
  // An unknown size takes the file's own length, and a known whole part needs no read at all.
  CatalogDict unsized = entry;
  // With size 0, the folder's 200 supplies the file length as the expected size.
  unsized.Size = 0;
  fs::remove_all(dir);
  ASSERT_TRUE(DownloadDict(Context::Background(), base, dir.string(), nullptr, unsized));
  EXPECT_EQ(ReadFile(dir / "en-zh.qsd"), plain);
}

TEST_F(LocalCatalog, FailuresNameTheirReason) {
  struct Case {
    std::string name, base, file, want;
  } cases[] = {
      {"no catalogue", (root / "none").string() + "/", "", "无法打开"},
      {"catalogue is a folder", root.string() + "/", "", "不是普通文件"},
      {"missing file", folder.string() + "/", "files/gone.qsd.gz", "无法打开"},
      {"climbs out", folder.string() + "/", "../cat dir/files/en-zh.qsd.gz", "不合规"},
      {"a folder", folder.string() + "/", "files", "不是普通文件"},
  };
  // dicts.json under root is made a folder, so fetching the catalogue from root fails as not a
  // regular file.
  fs::create_directories(root / "dicts.json");
  for (const auto& c : cases) {
    Status st;
    if (c.file.empty()) {
      auto rows = FetchDictCatalog(Context::Background(), c.base);
      ASSERT_FALSE(rows) << c.name;
      st = Fail(rows.error());
    } else {
      CatalogDict e = entry;
      e.File = c.file;
      e.Size = 0;
      st = DownloadDict(Context::Background(), c.base, dir.string(), nullptr, e);
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_NE(st.error().Message().find(c.want), std::string::npos) << c.name << ": " << st.error().Message();
  }
  // A cancelled context stops a local read as it stops a transfer.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // Cancelled before the call, and FileGet checks the context before opening anything.
  cancel();
  EXPECT_FALSE(DownloadDict(ctx, folder.string() + "/", dir.string(), nullptr, entry));
}

}  // namespace
}  // namespace qs::core
