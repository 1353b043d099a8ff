#include "app/shell/dict_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell/quillsnap.h"
#include "app/testing/harness.h"
#include "core/base/log.h"
#include "core/dict/dict_download.h"
#include "core/dict/dict_writer.h"
#include "core/testing/test_http_server.h"
#include "toolkit/testing/headless_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using core::testing::ServedRequest;
using core::testing::ServerConn;
using core::testing::TestHTTPServer;
namespace fs = std::filesystem;

// 1 << 20 = 1048576 bytes. CutAfter1MB stops the body here, so a cut download leaves a .part file
// of exactly this size.
constexpr int64_t kMiB = 1 << 20;

// QS_BUILD_DIR if set, else "build", with "/dicts" appended. For example, unset gives
// "build/dicts".
std::string BuildDicts() {
  const char* b = std::getenv("QS_BUILD_DIR");
  return std::string(b ? b : "build") + "/dicts";
}

// Whole serves each file in full. CutAfter1MB announces the full length but closes after the first
// MiB. Corrupt flips one byte in the middle of every dictionary file.
enum class Serve { Whole, CutAfter1MB, Corrupt };

// The dictionary server over the real files of build/dicts, answering ranges.
class DictServer {
 public:
  // Atomic because the test changes it between downloads while Handle reads it for each request.
  std::atomic<Serve> mode{Serve::Whole};
  // Status used for catalogue replies only; the throttling test sets 500 to make a fetch fail.
  std::atomic<int> catalogStatus{200};
  std::string catalog = testing::ReadFile(BuildDicts() + "/dicts.json");

  std::string Base() const { return server.URL() + "/dicts/"; }
  std::vector<ServedRequest> Requests() { return server.Requests(); }
  // Counts every request for the catalogue path seen so far, failed ones included.
  int CatalogRequests() {
    int n = 0;
    for (auto& r : Requests()) n += r.path == "/dicts/dicts.json";
    return n;
  }

 private:
  // A "Range: bytes=N-" header is parsed with stoull, which stops at the '-'. For example,
  // "bytes=1048576-" gives from = 1048576, a body of the remaining bytes, status 206 and
  // "Content-Range: bytes 1048576-(size-1)/size". With no Range header it serves the whole file
  // with 200.
  void Handle(const ServedRequest& req, ServerConn& c) {
    if (req.path == "/dicts/dicts.json") return c.Reply(catalogStatus, catalog);
    // Drops the 7-character "/dicts/" prefix to find the file in the build folder; a file that
    // reads empty is answered as missing.
    std::string file = testing::ReadFile(BuildDicts() + "/" + req.path.substr(std::string("/dicts/").size()));
    if (file.empty()) return c.Reply(404, "missing");
    // XOR with 0x55 changes one byte in the middle, so a download of the file cannot install; the
    // corrupt case expects an error and no file.
    if (mode == Serve::Corrupt) file[file.size() / 2] ^= 0x55;
    const std::string range = req.Header("Range");
    const size_t from = range.starts_with("bytes=") ? std::stoull(range.substr(6)) : 0;
    const std::string body = file.substr(from);
    core::HTTPHeaders h;
    if (from > 0)
      h.push_back({"Content-Range", fmt::format("bytes {}-{}/{}", from, file.size() - 1, file.size())});
    // Whole and Corrupt modes reply in a single call.
    if (mode != Serve::CutAfter1MB) return c.Reply(from > 0 ? 206 : 200, body, h);
    // The headers are written by hand so that Content-Length promises the whole remaining body.
    // Only its first MiB is then written before the connection closes, and the client sees a short
    // transfer.
    c.Write(ServerConn::Head(from > 0 ? 206 : 200, h) + "Content-Length: " + std::to_string(body.size()) +
            "\r\n\r\n");
    c.Write(std::string_view(body).substr(0, kMiB));
    c.Close();
  }

  // Declared last, so it is built after the fields Handle reads and destroyed before them.
  TestHTTPServer server{[this](const ServedRequest& r, ServerConn& c) { Handle(r, c); }};
};

// A manager over a fresh folder whose background tasks the fixture joins.
struct Manager {
  // Every task is started on a new std::thread with a background context and recorded under mu for
  // join(). The clock is the FakeClock below, so the throttling test controls time, and every
  // change notification bumps changes.
  explicit Manager(std::string base, std::string dir) {
    mgr = std::make_unique<DictManager>(DictManagerOptions{
        .dir = std::move(dir),
        .baseURL = [base] { return base; },
        .startTask =
            [this](std::string, std::function<void(const core::ContextPtr&)> fn) {
              std::lock_guard lock(mu);
              threads.emplace_back([fn = std::move(fn)] { fn(core::Context::Background()); });
            },
        .clock = &clock,
        .parent = nullptr,
    });
    mgr->setOnChange([this] { ++changes; });
  }
  ~Manager() { join(); }
  // Loops because a task may start further tasks. The list is swapped out under the lock so
  // running tasks can add threads while earlier ones are joined, and join returns only after a
  // pass finds the list empty.
  void join() {
    for (;;) {
      std::vector<std::thread> all;
      {
        std::lock_guard lock(mu);
        all.swap(threads);
      }
      if (all.empty()) return;
      for (auto& t : all) t.join();
    }
  }

  // clock, changes, mu and threads are declared before mgr, so they already exist when the
  // constructor hands their addresses to DictManager.
  core::FakeClock clock{std::chrono::system_clock::now()};
  std::atomic<int> changes{0};
  std::mutex mu;
  std::vector<std::thread> threads;
  std::unique_ptr<DictManager> mgr;
};

// Linear search of the catalogue by identifier; nullopt if no row matches.
std::optional<core::CatalogDict> Row(const DictManager& m, std::string_view id) {
  for (auto& c : m.catalog()) {
    if (c.Info.ID == id) return c;
  }
  return std::nullopt;
}

class DictManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(BuildDicts() + "/cedict-zh-en.qsd.gz")) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "no dictionaries in " << BuildDicts();
      GTEST_SKIP() << "run tools/prepare_data.sh first";
    }
  }
  // Lists the .part files left in the folder, which are the partial downloads kept for resuming.
  std::vector<std::string> Parts() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) {
      if (e.path().string().ends_with(".part")) out.push_back(e.path());
    }
    return out;
  }

  testing::TempHome home;
  std::string dir = home.root() + "/dicts";
  DictServer server;
};

TEST_F(DictManagerTest, DownloadsInstallsAndLooksUpAcrossLanguageSpellings) {
  Manager m(server.Base(), dir);
  // refreshCatalog works in a background task; join() waits for it before the checks.
  m.mgr->refreshCatalog(false);
  m.join();
  // false with an empty message means the last fetch reported no error.
  EXPECT_EQ(m.mgr->catalogStatus(), (std::pair<bool, std::string>{false, ""}));
  ASSERT_EQ(m.mgr->catalog().size(), 4u);
  EXPECT_TRUE(fs::exists(dir + "/dicts.json"));

  // The catalogue says "zh-Hans"; a Chinese text in any spelling finds it.
  auto rec = m.mgr->recommended("zh-Hant", "en");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Info.ID, "cedict-zh-en");
  // Three catalogue rows have the target "en" and one has "zh-Hans".
  EXPECT_EQ(m.mgr->byTarget("en").matching.size(), 3u);
  EXPECT_EQ(m.mgr->byTarget("zh-Hans").matching.size(), 1u);
  // The catalogue holds no English-English dictionary, so nothing is recommended.
  EXPECT_FALSE(m.mgr->recommended("en", "en"));

  std::vector<int64_t> seen;
  // Records the bytes done at each change while the download exists; the later checks want at
  // least two samples and no decrease.
  m.mgr->setOnChange([&] {
    if (auto d = m.mgr->download("cedict-zh-en")) seen.push_back(d->done);
  });
  m.mgr->startDownload(*rec);
  // A second start while the first is running must not open another transfer; the count of .qsd.gz
  // requests below checks this.
  m.mgr->startDownload(*rec);  // one download per dictionary
  m.join();
  ASSERT_TRUE(m.mgr->installedInfo("cedict-zh-en"))
      << (m.mgr->download("cedict-zh-en") ? m.mgr->download("cedict-zh-en")->err : "");
  // A finished download is no longer listed as a download.
  EXPECT_FALSE(m.mgr->download("cedict-zh-en"));
  EXPECT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  int transfers = 0;
  for (auto& r : server.Requests()) transfers += r.path.ends_with(".qsd.gz");
  EXPECT_EQ(transfers, 1);

  // Both Chinese source spellings reach the one installed dictionary.
  for (auto [src, dst] :
       std::vector<std::pair<const char*, const char*>>{{"zh-Hans", "en"}, {"zh-Hant", "en"}}) {
    auto r = m.mgr->lookup(src, dst, "中文");
    ASSERT_TRUE(r.Found()) << src;
    EXPECT_EQ(r.Dict.ID, "cedict-zh-en");
  }
  EXPECT_TRUE(m.mgr->available("zh-Hans", "en"));
  EXPECT_FALSE(m.mgr->available("zh-Hans", "zh-Hant"));
  EXPECT_FALSE(m.mgr->lookup("zh-Hans", "zh-Hant", "中文").Found());
  // A query of only spaces finds nothing.
  EXPECT_FALSE(m.mgr->lookup("zh-Hans", "en", "  ").Found());

  // A new manager over the folder opens what was installed and reads the cached catalogue.
  Manager again("http://127.0.0.1:1/dicts/", dir);
  // Port 1 gets no answer, so both results here come from the folder: the installed file and the
  // cached dicts.json.
  EXPECT_TRUE(again.mgr->installedInfo("cedict-zh-en"));
  EXPECT_EQ(again.mgr->catalog().size(), 4u);

  // Removal affects this manager's view and deletes the file on disk.
  m.mgr->remove("cedict-zh-en");
  EXPECT_FALSE(m.mgr->installedInfo("cedict-zh-en"));
  EXPECT_FALSE(fs::exists(dir + "/cedict-zh-en.qsd"));
  EXPECT_FALSE(m.mgr->lookup("zh-Hans", "en", "中文").Found());
  // The other manager still holds its own open copy of the deleted file.
  EXPECT_TRUE(again.mgr->lookup("zh-Hans", "en", "中文").Found());
}

TEST_F(DictManagerTest, CutTransferResumesAndCorruptDownloadIsRemoved) {
  Manager m(server.Base(), dir);
  // fetchCatalog runs on the calling thread, so no join is needed before reading the rows.
  ASSERT_TRUE(m.mgr->fetchCatalog(core::Context::Background()));
  auto row = Row(*m.mgr, "cedict-zh-en");
  ASSERT_TRUE(row);

  // The cut transfer fails after 1 MiB. It leaves an error, a stopped download and one .part file
  // of kMiB bytes, and nothing installed.
  server.mode = Serve::CutAfter1MB;
  m.mgr->startDownload(*row);
  m.join();
  auto failed = m.mgr->download("cedict-zh-en");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->err.empty());
  EXPECT_FALSE(failed->running());
  ASSERT_EQ(Parts().size(), 1u);
  EXPECT_EQ(int64_t(fs::file_size(Parts()[0])), kMiB);
  EXPECT_FALSE(m.mgr->installedInfo("cedict-zh-en"));

  // The retry must resume, and its last request carries "Range: bytes=1048576-". Success consumes
  // the .part file.
  server.mode = Serve::Whole;
  m.mgr->startDownload(*row);
  m.join();
  EXPECT_TRUE(m.mgr->installedInfo("cedict-zh-en"));
  EXPECT_EQ(server.Requests().back().Header("Range"), fmt::format("bytes={}-", kMiB));
  EXPECT_TRUE(Parts().empty());

  m.mgr->remove("cedict-zh-en");
  // A corrupt transfer ends with an error, with neither the .part file nor the .qsd file left
  // behind.
  server.mode = Serve::Corrupt;
  m.mgr->startDownload(*row);
  m.join();
  ASSERT_TRUE(m.mgr->download("cedict-zh-en"));
  EXPECT_FALSE(m.mgr->download("cedict-zh-en")->err.empty());
  EXPECT_TRUE(Parts().empty());
  EXPECT_FALSE(fs::exists(dir + "/cedict-zh-en.qsd"));
  // Cancelling a failed download forgets it.
  m.mgr->cancelDownload("cedict-zh-en");
  EXPECT_FALSE(m.mgr->download("cedict-zh-en"));
}

TEST_F(DictManagerTest, CatalogueFetchesAtMostEveryTenMinutes) {
  Manager m(server.Base(), dir);
  // The first fetch fails with 500, leaves an error message and no rows, and still counts as one
  // catalogue request.
  server.catalogStatus = 500;
  m.mgr->refreshCatalog(false);
  m.join();
  EXPECT_TRUE(m.mgr->catalogStatus().second.starts_with("获取词典列表失败："))
      << m.mgr->catalogStatus().second;
  EXPECT_TRUE(m.mgr->catalog().empty());
  server.catalogStatus = 200;
  struct Step {
    std::chrono::seconds advance;
    bool force;
    int fetches;  // catalogue requests so far
  };
  // Trace of the expected counts. At 0s the failed fetch still holds the limit, so the count stays
  // at 1, and it is still 1 at 599s. A forced refresh fetches anyway, giving 2. 599s after that
  // the count is still 2, and one more second, 600s in all, allows fetch 3.
  for (auto s :
       std::vector<Step>{{0s, false, 1}, {599s, false, 1}, {0s, true, 2}, {599s, false, 2}, {1s, false, 3}}) {
    m.clock.Advance(s.advance);
    m.mgr->refreshCatalog(s.force);
    m.join();
    EXPECT_EQ(server.CatalogRequests(), s.fetches);
  }
  // The last fetch succeeded, so the error is cleared and all four rows are present.
  EXPECT_EQ(m.mgr->catalogStatus().second, "");
  EXPECT_EQ(m.mgr->catalog().size(), 4u);
}

// The catalogue folder the build writes beside the program installs the English-Chinese
// dictionary with no server at all, and an English form reaches its headword.
TEST_F(DictManagerTest, InstallsFromTheCatalogueBesideTheProgram) {
  const char* b = std::getenv("QS_BUILD_DIR");
  // Absolute path of the catalogue folder the build places beside the program, under the same
  // build root as BuildDicts.
  const std::string local = fs::absolute(std::string(b ? b : "build") + "/app/dicts").string();
  if (!fs::exists(local + "/ecdict-en-zh.qsd.gz")) {
    if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "no catalogue in " << local;
    GTEST_SKIP() << "run tools/prepare_data.sh first";
  }
  ::unsetenv("QUILLSNAP_DICT_URL");
  const std::string base = core::DictBaseURL(local);
  ASSERT_TRUE(base.starts_with("file://")) << base;
  Manager m(base, dir);
  m.mgr->refreshCatalog(false);
  m.join();
  EXPECT_EQ(m.mgr->catalogStatus(), (std::pair<bool, std::string>{false, ""}));
  std::vector<std::string> ids;
  for (const auto& d : m.mgr->catalog()) ids.push_back(d.Info.ID);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"cedict-zh-en", "ecdict-en-zh", "edict-ja-en", "freedict-de-en"}));
  auto rec = m.mgr->recommended("en", "zh-Hans");
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->Info.ID, "ecdict-en-zh");
  m.mgr->startDownload(*rec);
  m.join();
  ASSERT_TRUE(m.mgr->installedInfo("ecdict-en-zh"))
      << (m.mgr->download("ecdict-en-zh") ? m.mgr->download("ecdict-en-zh")->err : "");
  EXPECT_TRUE(Parts().empty());
  // The inflected form reaches the headword "library", and InflectedFrom keeps the form that was
  // asked.
  core::DictResult r = m.mgr->lookup("en", "zh-Hans", "libraries");
  ASSERT_TRUE(r.Main);
  EXPECT_EQ(r.Main->Word, "library");
  EXPECT_EQ(r.InflectedFrom, "libraries");
  EXPECT_EQ(r.Main->Tags, (std::vector<std::string>{"zk", "gk", "ielts"}));
  EXPECT_EQ(r.Dict.License, "MIT");
}

// A record with one word and one sense.
core::DictRecord Rec(std::string word, std::string sense) {
  core::DictRecord r;
  r.Word = std::move(word);
  r.Senses = {std::move(sense)};
  return r;
}

// Small dictionaries written for one case.
void WriteSmall(const std::string& path, const std::string& id, const std::string& source,
                const std::string& target, std::vector<core::DictRecord> records) {
  // Name copies the identifier and version is "1". The ASSERT returns from this void helper, not
  // from the calling test.
  core::DictInfo info;
  info.ID = id;
  info.Name = id;
  info.Source = source;
  info.Target = target;
  info.Version = "1";
  ASSERT_TRUE(core::WriteDict(path, info, records));
}

TEST(DictManager, OpensTheFolderSafelyAndChoosesDictionariesInOrder) {
  testing::TempHome home;
  const std::string dir = home.root() + "/dicts";
  fs::create_directories(dir);
  // This file and the next share the identifier "en-zh"; the checks below expect the "b-" file's
  // sense.
  WriteSmall(dir + "/a-en-zh.qsd", "en-zh", "en", "zh-Hans", {Rec("bank", "银行")});
  WriteSmall(dir + "/b-en-zh.qsd", "en-zh", "en", "zh-Hans", {Rec("bank", "河岸")});
  WriteSmall(dir + "/en-en.qsd", "en-en", "en", "en", {Rec("bank", "edge"), Rec("shore", "land by water")});
  // The identifier "../evil" is refused when the folder is opened. This is one of the two logged
  // open failures, and its file is left on disk.
  WriteSmall(dir + "/evil.qsd", "../evil", "en", "zh-Hans", {Rec("bank", "坏")});
  // The file name differs from its identifier, so removal must find the file by what was opened.
  WriteSmall(dir + "/shown-as.qsd", "other-id", "en", "ja", {Rec("bank", "銀行")});
  std::ofstream(dir + "/broken.qsd") << "not a dictionary";
  // A leftover .tmp file is deleted on open, while the .part file is kept for resuming.
  std::ofstream(dir + "/x.qsd.tmp") << "left over";
  std::ofstream(dir + "/y.qsd.gz.part") << "resumable";

  std::vector<std::string> lines;
  // The log sink captures only the manager's construction and is then restored; lines starting
  // with the open-failure prefix are counted.
  auto old = core::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Manager m("http://127.0.0.1:1/dicts/", dir);
  core::SetLogSink(old);
  EXPECT_FALSE(fs::exists(dir + "/x.qsd.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/y.qsd.gz.part"));
  int openFailures = 0;
  for (auto& l : lines) openFailures += l.starts_with("打开词典 ");
  EXPECT_EQ(openFailures, 2);  // the broken file and the unsafe identifier

  std::vector<std::string> ids;
  for (auto& i : m.mgr->installedList()) ids.push_back(i.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"en-en", "en-zh", "other-id"}));
  std::vector<std::string> order;
  for (auto& i : m.mgr->candidates("en", "zh-Hant")) order.push_back(i.ID);
  // Expected order for English to Traditional Chinese: the Chinese dictionary first, then en-en,
  // then the Japanese one.
  EXPECT_EQ(order, (std::vector<std::string>{"en-zh", "en-en", "other-id"}));

  // The later of two files with one identifier serves, converted for a Traditional target.
  auto bank = m.mgr->lookup("en", "zh-Hant", "bank");
  ASSERT_TRUE(bank.Main);
  EXPECT_EQ(bank.Main->Senses, std::vector<std::string>{"河岸"});
  // The Simplified target gives the same sense as the Traditional one, and both are answered by
  // en-zh.
  EXPECT_EQ(m.mgr->lookup("en", "zh-Hans", "bank").Main->Senses, std::vector<std::string>{"河岸"});
  EXPECT_EQ(m.mgr->lookup("en", "zh-Hant", "bank").Dict.ID, "en-zh");
  // A word missing there comes from the next dictionary, unconverted.
  auto shore = m.mgr->lookup("en", "zh-Hant", "shore");
  // en-zh has no "shore", so the answer falls through to en-en.
  EXPECT_EQ(shore.Dict.ID, "en-en");
  ASSERT_TRUE(shore.Main);
  EXPECT_EQ(shore.Main->Senses, std::vector<std::string>{"land by water"});
  // Nothing anywhere: the first dictionary's empty answer still names it.
  auto none = m.mgr->lookup("en", "zh-Hant", "zzz");
  EXPECT_FALSE(none.Found());
  // An answer that finds nothing still names en-zh, the first candidate.
  EXPECT_EQ(none.Dict.ID, "en-zh");

  // Removal deletes the file that was opened for the identifier.
  m.mgr->remove("other-id");
  // Removing "other-id" deletes shown-as.qsd. evil.qsd was never opened, so it stays.
  EXPECT_FALSE(fs::exists(dir + "/shown-as.qsd"));
  EXPECT_TRUE(fs::exists(dir + "/evil.qsd"));
}

TEST(DictManager, LookupsRunWhileADictionaryIsRemoved) {
  testing::TempHome home;
  const std::string dir = home.root() + "/dicts";
  fs::create_directories(dir);
  WriteSmall(dir + "/en-zh.qsd", "en-zh", "en", "zh-Hans", {Rec("bank", "银行")});
  Manager m("http://127.0.0.1:1/dicts/", dir);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  // Counts successful lookups until stop is set, so removal can happen while lookups are in
  // flight.
  std::thread reader([&] {
    while (!stop) found += m.mgr->lookup("en", "zh-Hans", "bank").Found();
  });
  // The removal must meet lookups in flight: let the reader find the word first.
  for (int i = 0; i < 10000 && found == 0; ++i) std::this_thread::sleep_for(1ms);
  // Waits up to about 10000 sleeps of 1ms for the reader's first hit before removing.
  ASSERT_GT(found, 0) << "the reader never found the word";
  m.mgr->remove("en-zh");
  stop = true;
  reader.join();
  EXPECT_GT(found, 0);
  // Once removal has returned, the word is gone and the file is deleted.
  EXPECT_FALSE(m.mgr->lookup("en", "zh-Hans", "bank").Found());
  EXPECT_FALSE(fs::exists(dir + "/en-zh.qsd"));
}

TEST(DictManager, FormatSize) {
  // Below 1 MiB the size is shown in whole KB, rounded up: 1025 bytes gives 2 KB and 1048575 gives
  // 1024 KB. From 1048576 it is MB with one decimal: 5024902 / 1048576 ≈ 4.79, shown as 4.8 MB.
  for (auto [bytes, text] : std::vector<std::pair<int64_t, std::string>>{{0, "0 KB"},
                                                                         {1, "1 KB"},
                                                                         {1000, "1 KB"},
                                                                         {1025, "2 KB"},
                                                                         {1048575, "1024 KB"},
                                                                         {1048576, "1.0 MB"},
                                                                         {5024902, "4.8 MB"}}) {
    EXPECT_EQ(formatSize(bytes), text) << bytes;
  }
}

// The first-dictionary offer over a catalogue with an English dictionary.
TEST(DictManager, FirstDictionaryOfferIsMadeOnce) {
  // The en-zh row has size 2097152 bytes, which the prompt is expected to show as "约 2.0 MB".
  std::string catalog =
      R"({"dicts":[{"id":"de-en","name":"德英","source":"de","target":"en","version":"1","file":"de.gz","size":10},)"
      R"({"id":"en-zh","name":"英汉词典","source":"en","target":"zh-Hans","version":"1","file":"en.gz","size":2097152}]})";
  // Serves the catalogue and answers 404 to everything else. The lambda reads catalog by
  // reference, so the replacement made for the last case takes effect.
  TestHTTPServer server([&](const ServedRequest& r, ServerConn& c) {
    c.Reply(r.path == "/dicts/dicts.json" ? 200 : 404, r.path == "/dicts/dicts.json" ? catalog : "");
  });
  struct Case {
    const char* name;
    bool english;  // the catalogue holds an English dictionary
    int answer;    // button chosen
    bool asked, prompted, downloading;
  };
  // Cases: answering button 1 ("later"), answering button 0 ("download"), and a catalogue with no
  // English dictionary, where nothing is asked.
  for (const auto& c : std::vector<Case>{{"later", true, 1, true, true, false},
                                         {"download", true, 0, true, true, true},
                                         {"no English dictionary", false, 0, false, false, false}}) {
    SCOPED_TRACE(c.name);
    if (!c.english) catalog = R"({"dicts":[{"id":"de-en","source":"de","target":"en","file":"de.gz"}]})";
    testing::TempHome home;
    auto h = std::make_unique<ui::HeadlessHost>();
    ui::HeadlessHost& host = *h;
    Quillsnap app(Parts{.host = std::move(h),
                        .secrets = nullptr,
                        .secretLimit = 1s,
                        .env = [](std::string_view) { return std::string(); },
                        .hooks = {},
                        .system = nullptr});
    app.settingsPath = home.root() + "/settings.json";
    const std::string base = server.URL() + "/dicts/";
    // Tasks go through the app's own startTask under the app context, and stopTasks at the end of
    // each case stops them.
    app.dicts = std::make_unique<DictManager>(DictManagerOptions{
        .dir = home.root() + "/dicts",
        .baseURL = [base] { return base; },
        .startTask =
            [&app](std::string n, std::function<void(const core::ContextPtr&)> fn) {
              app.startTask(std::move(n), std::move(fn));
            },
        .clock = nullptr,
        .parent = app.appContext(),
    });
    // Sets the button index the headless host returns for the next message.
    host.answerMessage(c.answer);
    // Two rounds check that the offer is made at most once. promptFirstDict runs on its own thread
    // while this thread pumps the host, so work sent to the UI can finish, and a last pump drains
    // anything left.
    for (int round = 0; round < 2; ++round) {
      std::atomic<bool> done{false};
      std::thread offer([&] {
        app.promptFirstDict(core::Context::Background());
        done = true;
      });
      while (!done) {
        host.pump();
        std::this_thread::sleep_for(1ms);
      }
      offer.join();
      host.pump();
    }
    // Exactly one message when asked, none otherwise.
    ASSERT_EQ(host.messages().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(app.snapshot().settings.DictPrompted, c.prompted);
    if (c.asked) {
      const auto& d = host.messages()[0];
      EXPECT_EQ(d.title, "下载离线词典");
      EXPECT_EQ(d.buttons, (std::vector<std::string>{"下载", "以后再说"}));
      EXPECT_NE(d.text.find("下载「英汉词典」？"), std::string::npos) << d.text;
      EXPECT_NE(d.text.find("约 2.0 MB。"), std::string::npos) << d.text;
    }
    // Choosing download starts the en-zh download and opens the settings window; the other cases
    // do neither.
    EXPECT_EQ(app.dicts->download("en-zh").has_value(), c.downloading);
    EXPECT_EQ(bool(app.settingsWin), c.downloading);
    app.stopTasks();
  }
}

}  // namespace
}  // namespace qs::app
