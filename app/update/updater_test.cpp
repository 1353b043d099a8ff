/*
 * Tests the self-updater and its parts: the state file and the check schedule, manifest parsing
 * and version order, signatures, archive and delta installs with their refusals, cancels, recovery
 * from a killed install, the progress window, the relaunch and the application's hooks. The
 * fixture builds a temporary program folder with an old program, a model and a "data" link to a
 * folder outside it. A local HTTP server serves a manifest signed by a test key, plus a release
 * that fixture flags serve slowly, stalled, streamed or as errors. Dialog answers are queued on a
 * headless host before runCheck, and most tests compare the whole folder tree before and after.
 */
#include "app/update/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/shell/dict_manager.h"
#include "app/shell/quillsnap.h"
#include "app/testing/harness.h"
#include "app/update/delta.h"
#include "app/update/fetch.h"
#include "app/update/manifest.h"
#include "app/update/signature.h"
#include "app/update/updater_state.h"
#include "core/base/digest.h"
#include "core/testing/test_http_server.h"
#include "platform/secrets/memory_secret_store.h"
#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UpdaterState, KeysLeftOutAtTheirDefaultsAndReadBack) {
  // Every field holds its default, so no key is written and only the empty object and newline
  // remain.
  EXPECT_EQ(EncodeUpdaterState({}), "{}\n");
  UpdaterState s{.automaticChecks = false,
                 .automaticDownloads = true,
                 .skippedVersion = "0.9.0",
                 .lastCheck = core::Time(std::chrono::seconds(1800000000))};
  const std::string text = EncodeUpdaterState(s);
  auto j = nlohmann::json::parse(text);
  // All four fields differ from their defaults, so all four keys are present.
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(DecodeUpdaterState(text), s);
  // Bad JSON and values of the wrong type both leave the defaults; automaticChecks stays absent,
  // which reads as on, and the number for lastCheck is ignored.
  EXPECT_TRUE(DecodeUpdaterState("not json").checksOn());
  EXPECT_TRUE(DecodeUpdaterState(R"({"automaticChecks":"no","lastCheck":5})").checksOn());
}

TEST(UpdaterState, NextCheck) {
  const core::Time now = core::Time(std::chrono::seconds(1800000000));
  const std::chrono::seconds day = kCheckInterval;
  struct Case {
    const char* name;
    core::Time last;
    std::optional<core::Time> failure;
    core::Time want;
  } cases[] = {
      {"never checked: soon", core::kZeroTime, std::nullopt, now + 10s},
      {"an hour ago: a day after it", now - 1h, std::nullopt, now - 1h + day},
      {"two days ago: soon", now - 48h, std::nullopt, now + 10s},
      {"in the future: a day from now", now + 5h, std::nullopt, now + day},
      {"failed just now: an hour later", now - 48h, now, now + 1h},
      {"failed long ago: soon", now - 48h, now - 3h, now + 10s},
  };
  // Traced with a one-day interval: two days ago gives a due time of now-24h, raised to now+10s. A
  // failure 3h ago allows a retry at now-2h, also raised to now+10s. A failure just now holds the
  // check to now+1h.
  for (const auto& c : cases)
    EXPECT_EQ(nextCheckTime(UpdaterState{.lastCheck = c.last}, now, day, c.failure), c.want) << c.name;
  // A short interval retries after the interval, not the hour.
  EXPECT_EQ(nextCheckTime(UpdaterState{.lastCheck = now - 48h}, now, 20min, now), now + 20min);
}

TEST(UpdateManifest, VersionsAddressesAndFields) {
  struct Cmp {
    const char *a, *b;
    int want;
  } cmps[] = {{"0.8.1", "0.8.1", 0},   {"0.9.0", "0.8.1", 1}, {"0.8.0", "0.8.1", -1},
              {"v0.8.10", "0.8.9", 1}, {"0.8", "0.8.0", 0},   {"0.9.0-rc1", "0.9.0", -1},
              {"1.0.0", "0.99.99", 1}};
  // A leading "v" is accepted, parts compare as numbers (10 is above 9), a missing part counts as
  // 0, and a pre-release sorts before its release.
  for (const auto& c : cmps) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // A word, or an empty part as in "0..1", gives a result that tests false instead of an ordering.
  EXPECT_FALSE(CompareVersions("latest", "0.8.1"));
  EXPECT_FALSE(CompareVersions("0..1", "0.8.1"));

  // An empty base falls back to the built-in one; a base that ends in a slash gets no second slash
  // before the file name.
  EXPECT_EQ(FeedURL("", "https://u.example"), "https://u.example/update-linux-amd64.json");
  EXPECT_EQ(FeedURL("http://127.0.0.1:9/", "https://u.example"),
            "http://127.0.0.1:9/update-linux-amd64.json");
  for (const char* ok :
       {"https://u.example/a.tar.gz", "http://127.0.0.1:8/a", "http://localhost/a", "http://[::1]:8/a"})
    EXPECT_TRUE(CheckDownloadURL(ok)) << ok;
  // Refused: plain HTTP to another host, other schemes, an empty address, and HTTPS with no host.
  for (const char* bad : {"http://u.example/a", "ftp://127.0.0.1/a", "file:///etc/passwd", "", "https://"})
    EXPECT_FALSE(CheckDownloadURL(bad)) << bad;
  EXPECT_EQ(UpdateUserAgent("Quillsnap", "0.8.1"), "QuillsnapUpdater/1.0 Quillsnap/0.8.1");

  // The optional notes, deltas and previous lists are kept alongside the required fields.
  auto m = ParseManifest(R"({"version":"0.9.0","url":"https://u/a","signature":"c2ln","size":12,"notes":"n",
      "deltas":[{"from":"0.8.1","url":"https://u/d","size":3,"signature":"x"}],"previous":[{"version":"0.8.0"}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size, 12);
  EXPECT_EQ(m->deltas.size(), 1u);
  EXPECT_EQ(m->previous.at(0).version, "0.8.0");
  // Each of version, url and signature is required; a JSON array and truncated JSON are refused
  // too.
  for (const char* bad : {R"({"url":"u","signature":"s"})", R"({"version":"1","signature":"s"})",
                          R"({"version":"1","url":"u"})", "[]", "{"})
    EXPECT_FALSE(ParseManifest(bad)) << bad;
}

// The 32 raw bytes of the SHA-256 digest.
std::string rawSha256(std::string_view bytes) {
  // Each pair of hex digits becomes one byte, so the 64 hex characters give the 32-byte digest
  // that VerifyUpdateSignature takes.
  std::string hex = core::Sha256Hex(bytes), digest;
  for (size_t i = 0; i < hex.size(); i += 2) digest.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return digest;
}

// A key pair made for the test; the public half in Base64.
struct TestKey {
  // Each TestKey makes a fresh Ed25519 pair, so two instances never share a key; this is what lets
  // "another key" cases fail.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free};
  std::string publicKey() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    // n goes in as the buffer's capacity and comes back as the number of bytes written.
    EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
    return EncodeBase64(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  // Base64 of the Ed25519 signature over the SHA-256 digest of the bytes.
  std::string sign(std::string_view bytes) const {
    // The signature covers the raw digest, not the bytes themselves, matching the digest the
    // verifier is given.
    std::string hex = core::Sha256Hex(bytes), digest;
    for (size_t i = 0; i < hex.size(); i += 2)
      digest.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 signs its input in one pass through EVP_DigestSign.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(digest.data()),
                   digest.size());
    return EncodeBase64(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

TEST(UpdateSignature, OverTheDigestWithTheConfiguredKey) {
  TestKey key, other;
  const std::string body = "release bytes";
  const std::string digest = rawSha256(body);
  // 32 key bytes in Base64 with padding take 44 characters.
  EXPECT_EQ(key.publicKey().size(), 44u);
  EXPECT_TRUE(VerifyUpdateSignature(key.publicKey(), digest, key.sign(body)));
  EXPECT_FALSE(VerifyUpdateSignature(other.publicKey(), digest, key.sign(body)));
  EXPECT_FALSE(VerifyUpdateSignature(key.publicKey(), digest, key.sign("other bytes")));
  EXPECT_FALSE(VerifyUpdateSignature(key.publicKey(), digest, "not base64!"));
  // A key that does not decode to a valid Ed25519 key is refused, not treated as an error.
  EXPECT_FALSE(VerifyUpdateSignature("short", digest, key.sign(body)));
  EXPECT_EQ(DecodeBase64(EncodeBase64("ab")), "ab");
  // Padding in the middle of the text is refused.
  EXPECT_FALSE(DecodeBase64("ab=c"));
}

// One entry of a test archive.
struct Entry {
  std::string name{}, data{};
  mode_t type = AE_IFREG;
  // The same field serves both link kinds: a symlink target for AE_IFLNK, and a hard link source
  // for a regular entry.
  std::string link{};  // symlink target, or hard link source
  mode_t perm = 0644;
};

// The archive is built in memory: the write callback appends each block gzip produces to out, and
// pax-restricted format carries long names.
std::string makeTarGz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* p, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(p)->append(static_cast<const char*>(buf), n);
        return la_ssize_t(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.perm);
    // Only a regular entry with no link carries data; links, folders and devices are written with
    // size 0.
    if (e.type == AE_IFLNK) archive_entry_set_symlink(ae, e.link.c_str());
    if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(ae, e.link.c_str());
    archive_entry_set_size(ae, e.type == AE_IFREG && e.link.empty() ? la_int64_t(e.data.size()) : 0);
    archive_write_header(a, ae);
    if (e.type == AE_IFREG && e.link.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Every entry under a folder (links as "-> target"), to compare byte for byte.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    } else
      out[rel + "/"] = "";
  }
  return out;
}

void writeFile(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary) << data;
}

class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qs-update-XXXXXX";
    // mkdtemp makes a folder of its own for each run; the name parts after the slashes follow from
    // this.
    root = ::mkdtemp(tmpl);
    prog = root + "/prog";
    outside = root + "/outside";
    fs::create_directories(prog + "/ocr");
    fs::create_directories(outside);
    writeFile(prog + "/quillsnap", "old program");
    writeFile(prog + "/ocr/det.bin", "old model");
    writeFile(outside + "/keep", "outside");
    // The link gives the installs a way out of the folder; tests then check that nothing under
    // outside was written.
    fs::create_symlink(outside, prog + "/data");
    // These are reset here because the table-driven tests call SetUp again for each case.
    version = "0.9.0";
    extraBody.clear();
    chunked = false;
    signer = &key;
    // The default release replaces the program (mode 0755), replaces det.bin and adds rec.bin, and
    // the files take Entry's default mode of 0644.
    release = makeTarGz({{"quillsnap", "new program", AE_IFREG, "", 0755},
                         {"ocr/", "", AE_IFDIR},
                         {"ocr/det.bin", "new model"},
                         {"ocr/rec.bin", "new recogniser"}});
  }
  void TearDown() override { fs::remove_all(root); }

  // The manifest the feed serves for the current release bytes.
  nlohmann::json manifest() {
    // The signature is made over whatever release holds now, so a case that swaps the release
    // bytes still gets a matching signature unless signer is changed.
    nlohmann::json m{{"version", version},
                     {"url", server.URL() + "/release.tar.gz"},
                     {"size", int64_t(release.size())},
                     {"signature", signer->sign(release)},
                     {"notes", "修好了"}};
    if (!withSize) m.erase("size");
    // A delta from 0.8.1 is offered only when deltaFiles is set; its signature covers the index
    // text that /delta.json serves.
    if (!deltaFiles.empty()) {
      const std::string index = deltaIndex();
      m["deltas"] = {{{"from", "0.8.1"},
                      {"url", server.URL() + "/delta.json"},
                      {"size", int64_t(index.size())},
                      {"signature", deltaSigner->sign(index)}}};
    }
    return m;
  }

  // The list of the delta from 0.8.1: each file of deltaFiles served under /delta/.
  std::string deltaIndex() {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, data] : deltaFiles)
      files.push_back({{"path", path},
                       {"url", server.URL() + "/delta/" + path},
                       {"size", int64_t(data.size())},
                       {"sha256", core::Sha256Hex(data)},
                       {"executable", path == "quillsnap"}});
    nlohmann::json j{{"from", "0.8.1"}, {"version", version}, {"files", files}};
    if (editIndex) editIndex(j);
    return j.dump();
  }

  // Counts every request whose path begins with the prefix; "/delta/" counts each file fetched for
  // a delta.
  size_t requestsFor(std::string_view prefix) {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path.starts_with(prefix);
    return n;
  }

  // The running version is 0.8.1, and pid 4242 names the ".old-4242" files an install moves aside.
  // Root is allowed so that CI runs reach the install; the probe answers with location, and
  // relaunch only counts calls.
  Updater make(std::string publicKey, std::chrono::seconds interval = kCheckInterval) {
    return Updater(UpdaterConfig{.appName = "Quillsnap",
                                 .version = "0.8.1",
                                 .feedURL = FeedURL(server.URL(), "https://unused.example"),
                                 .publicKey = std::move(publicKey),
                                 .statePath = root + "/updater.json",
                                 .downloadPath = root + "/download.tar.gz",
                                 .programDir = prog,
                                 .exePath = prog + "/quillsnap",
                                 .interval = interval,
                                 .pid = 4242,
                                 .testOnlyAllowRoot = true},
                   UpdaterDeps{.host = &host,
                               .start = start,
                               .relaunch = [this] { ++relaunched; },
                               .probe = [this] { return location; },
                               .afterReplace = afterReplace,
                               .progressShown = progressShown});
  }

  std::string root, prog, outside;
  std::string release;
  std::string version = "0.9.0";
  std::string extraBody;
  TestKey key, otherKey;
  const TestKey* signer = &key;
  InstallLocation location{.writable = true, .packaged = false};
  std::function<core::Status(size_t)> afterReplace;
  std::function<void(UpdateProgress*)> progressShown;
  std::function<void(std::string, std::function<void(const core::ContextPtr&)>)> start;
  std::map<std::string, std::string> deltaFiles;
  std::function<void(nlohmann::json&)> editIndex;
  const TestKey* deltaSigner = &key;
  bool withSize = true;
  bool slow = false;
  int relaunched = 0;
  // Atomic because the server handler reads it on its own thread while the test changes it.
  std::atomic<bool> feedDown{false};
  bool chunked = false;
  bool hang = false;
  // Set by the server once it has sent the first bytes of a stalled download; the cancelling
  // threads wait for it.
  std::atomic<bool> served{false};
  ui::HeadlessHost host;
  core::testing::TestHTTPServer server{
      [this](const core::testing::ServedRequest& r, core::testing::ServerConn& c) {
        // A down feed answers 500 to every path, manifest included.
        if (feedDown)
          c.Reply(500, "");
        else if (r.path == "/update-linux-amd64.json")
          c.Reply(200, manifest().dump(), {{"Content-Type", "application/json"}});
        else if (r.path == "/delta.json")
          c.Reply(200, deltaIndex());
        else if (r.path.starts_with("/delta/") && hang && deltaFiles.contains(r.path.substr(7))) {
          // Sends the first two bytes of the file, marks the download as started, then holds the
          // connection open until Sleep reports false.
          c.StartChunked(200);
          c.Chunk(deltaFiles.at(r.path.substr(7)).substr(0, 2));
          served = true;
          while (c.Sleep(20ms)) {
          }
        } else if (r.path.starts_with("/delta/") && deltaFiles.contains(r.path.substr(7)))
          c.Reply(200, deltaFiles.at(r.path.substr(7)));
        else if (r.path == "/release.tar.gz" && slow) {
          // Two pieces some time apart, then nothing more until the client gives up.
          c.StartChunked(200);
          c.Chunk(release.substr(0, release.size() / 3));
          c.Sleep(300ms);
          c.Chunk(release.substr(release.size() / 3, release.size() / 3));
          while (c.Sleep(20ms)) {
          }
        } else if (r.path == "/release.tar.gz" && hang) {
          c.StartChunked(200);
          c.Chunk(release.substr(0, 10));
          while (c.Sleep(20ms) && !served.load()) served = true;
          while (c.Sleep(20ms)) {
          }
        } else if (r.path == "/release.tar.gz" && chunked) {
          // No length announced: the limit holds while the body streams.
          c.StartChunked(200);
          // With no length announced, only the manifest's size can stop the reading once extraBody
          // starts.
          c.Chunk(release);
          c.Chunk(extraBody);
          c.EndChunked();
        } else if (r.path == "/release.tar.gz")
          c.Reply(200, release + extraBody);
        else
          c.Reply(404, "");
      }};
};

TEST_F(UpdaterTest, NewerReleaseReplacesTheFilesAndOffersTheRelaunch) {
  Updater u = make(key.publicKey());
  // Answers are taken in order: the first for the install offer, the second for the relaunch
  // offer.
  host.answerMessage(0);  // 安装更新
  host.answerMessage(0);  // 立即重新启动
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installed);
  auto files = tree(prog);
  EXPECT_EQ(files["quillsnap"], "new program");
  EXPECT_EQ(files["ocr/det.bin"], "new model");
  EXPECT_EQ(files["ocr/rec.bin"], "new recogniser");
  // Each replaced file stays beside the new one, hidden and named with the running pid, until a
  // later start removes it.
  EXPECT_EQ(files[".quillsnap.old-4242"], "old program");
  EXPECT_EQ(files["ocr/.det.bin.old-4242"], "old model");
  EXPECT_TRUE(fs::status(prog + "/quillsnap").permissions() == fs::perms(0755));
  EXPECT_FALSE(fs::exists(prog + "/.update-4242"));
  // Both the staging folder and the downloaded archive are gone once the install succeeds.
  EXPECT_FALSE(fs::exists(root + "/download.tar.gz"));
  EXPECT_EQ(relaunched, 1);

  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].title, "Quillsnap 有新版本可用！");
  EXPECT_EQ(host.messages()[0].text,
            "Quillsnap 0.9.0 现已推出，你当前的版本是 0.8.1。要现在安装吗？\n\n更新说明：\n修好了");
  EXPECT_EQ(host.messages()[1].title, "可以重新启动了");
  EXPECT_EQ(host.messages()[1].text,
            "Quillsnap 0.9.0 已安装，将在下次打开 Quillsnap 时启动。立即重新启动即可开始使用。");
  // Each request, manifest and archive alike, carries the updater's user agent.
  for (const auto& r : server.Requests())
    EXPECT_EQ(r.Header("User-Agent"), "QuillsnapUpdater/1.0 Quillsnap/0.8.1");
  EXPECT_NE(u.lastCheck(), 0);

  // Asked again, the run that installed only offers its relaunch.
  const size_t requests = server.Requests().size();
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installed);
  // The run that installed already makes no request: the server saw no new requests.
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(host.messages().back().title, "可以重新启动了");

  // The next start removes what this one moved aside, and nothing else.
  fs::create_directories(prog + "/.update-77/ocr");
  writeFile(prog + "/.settings.old-x", "kept");
  writeFile(prog + "/.quillsnap.old-4243", "the running one's");
  // Run as a start with pid 4243: the ".old-4242" files and the ".update-77" folder go, while
  // ".quillsnap.old-4243" (this pid's) and ".settings.old-x" stay.
  CleanUpdateLeftovers(prog, 4243);
  files = tree(prog);
  EXPECT_FALSE(files.contains(".quillsnap.old-4242"));
  EXPECT_FALSE(files.contains("ocr/.det.bin.old-4242"));
  EXPECT_FALSE(files.contains(".update-77/"));
  EXPECT_EQ(files[".settings.old-x"], "kept");
  EXPECT_EQ(files[".quillsnap.old-4243"], "the running one's");
  EXPECT_EQ(files["quillsnap"], "new program");
  // The cleanup did not follow the "data" link: outside still holds its one file.
  EXPECT_EQ(tree(outside).size(), 1u);
}

TEST_F(UpdaterTest, RefusedReleasesLeaveTheInstalledFilesAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    CheckOutcome want;
    const char* dialog;
  } cases[] = {
      {"older version", [](UpdaterTest& t) { t.version = "0.8.0"; }, CheckOutcome::upToDate,
       "已是最新版本！"},
      {"same version", [](UpdaterTest& t) { t.version = "0.8.1"; }, CheckOutcome::upToDate, "已是最新版本！"},
      {"skipped version",
       [](UpdaterTest& t) {
         // A skipped version is reported as up to date even on a manual check.
         ASSERT_TRUE(SaveUpdaterState(t.root + "/updater.json", {.skippedVersion = "0.9.0"}));
       },
       CheckOutcome::skipped, "已是最新版本！"},
      {"signed by another key", [](UpdaterTest& t) { t.signer = &t.otherKey; }, CheckOutcome::installFailed,
       "更新出错！"},
      {"entry with ..",
       [](UpdaterTest& t) {
         // From prog, "../x" resolves to root/x, which the loop checks stays absent.
         t.release = makeTarGz({{"quillsnap", "new program"}, {"../x", "escaped"}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"absolute entry",
       [](UpdaterTest& t) {
         t.release = makeTarGz({{"/tmp/qs-abs-x", "escaped"}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"link out of the folder",
       [](UpdaterTest& t) {
         // The link would lead "lib/x" into /etc.
         t.release =
             makeTarGz({{"quillsnap", "new program"}, {"lib", "", AE_IFLNK, "/etc"}, {"lib/x", "bad"}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"hard link",
       [](UpdaterTest& t) {
         t.release = makeTarGz({{"quillsnap", "new program"}, {"pw", "", AE_IFREG, "/etc/passwd"}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"device",
       [](UpdaterTest& t) {
         t.release = makeTarGz({{"quillsnap", "x"}, {"dev", "", AE_IFCHR}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"through a link already in the folder",
       [](UpdaterTest& t) {
         // "data" is a link to outside, so writing "data/keep" would change the outside folder.
         t.release = makeTarGz({{"quillsnap", "new program"}, {"data/keep", "overwritten"}});
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"body over its size", [](UpdaterTest& t) { t.extraBody = "more bytes than the manifest says"; },
       CheckOutcome::installFailed, "更新出错！"},
      {"streamed body over its size",
       [](UpdaterTest& t) {
         // 100000 bytes streamed past the size with no length, which only a limit kept while
         // reading catches.
         t.extraBody = std::string(100000, 'x');
         t.chunked = true;
       },
       CheckOutcome::installFailed, "更新出错！"},
      {"not gzip", [](UpdaterTest& t) { t.release = "plain bytes, not an archive"; },
       CheckOutcome::installFailed, "更新出错！"},
      {"interrupted install",
       [](UpdaterTest& t) {
         // The install fails at the call with index 1, after a file was already replaced, so it
         // must put the replaced file back itself.
         t.afterReplace = [](size_t i) -> core::Status {
           if (i == 1) return core::Fail("断电");
           return {};
         };
       },
       CheckOutcome::installFailed, "更新出错！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's own TearDown and SetUp give each case a fresh folder, server state and
    // release.
    UpdaterTest::TearDown();
    UpdaterTest::SetUp();
    c.arrange(*this);
    const auto before = tree(prog);
    const auto outsideBefore = tree(outside);
    // Each case verifies with key.publicKey(); only signer decides whether the served signature
    // matches.
    Updater u = make(key.publicKey());
    host.answerMessage(0);
    const size_t shown = host.messages().size();
    EXPECT_EQ(u.runCheck(core::Context::Background(), true), c.want);
    // Whatever the reason for refusal, neither the program folder nor the outside folder changed.
    EXPECT_EQ(tree(prog), before);
    EXPECT_EQ(tree(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(root + "/x"));
    EXPECT_FALSE(fs::exists("/tmp/qs-abs-x"));
    // At least one dialog follows the offer, and the last one tells the outcome.
    ASSERT_GT(host.messages().size(), shown);
    EXPECT_EQ(host.messages().back().title, c.dialog);
    EXPECT_EQ(relaunched, 0);
    // SetUp does not clear afterReplace, so it is cleared here before the next case.
    afterReplace = {};
  }
}

TEST_F(UpdaterTest, WhereItCannotUpdateItSaysSo) {
  {
    // An empty public key is the development build: it neither asks nor downloads.
    Updater u = make("");
    EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::development);
    EXPECT_EQ(host.messages().back().text, "开发版本不会自行更新。");
  }
  // Both an unwritable folder and a packaged one count as unavailable.
  for (InstallLocation loc : {InstallLocation{.writable = false, .packaged = false},
                              InstallLocation{.writable = true, .packaged = true}}) {
    location = loc;
    Updater u = make(key.publicKey());
    EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::unavailable);
    EXPECT_EQ(host.messages().back().title, "无法更新");
    EXPECT_EQ(host.messages().back().text,
              "Quillsnap 无法在当前安装位置自行更新。如果它是通过软件包管理器安装的，请在那里更新。");
  }
  // None of the three updaters asked the feed: each refused before any request.
  EXPECT_TRUE(server.Requests().empty());
  // The package database's own folders are never ours to replace.
  EXPECT_TRUE(ProbeInstallLocation("/usr/bin", "/usr/bin/quillsnap").packaged);
  EXPECT_FALSE(ProbeInstallLocation(prog, prog + "/quillsnap").packaged);
}

TEST_F(UpdaterTest, AutomaticChecksAskOnlyWhenThereIsSomethingNew) {
  Updater u = make(key.publicKey());
  version = "0.8.1";
  // An automatic check that finds nothing new shows no dialog at all.
  EXPECT_EQ(u.runCheck(core::Context::Background(), false), CheckOutcome::upToDate);
  EXPECT_TRUE(host.messages().empty());

  // Skipping is remembered in the state file.
  version = "0.9.0";
  // Button 3 of the offer records the skip; the result is skipped, and the version is saved in the
  // state file.
  host.answerMessage(3);
  EXPECT_EQ(u.runCheck(core::Context::Background(), false), CheckOutcome::skipped);
  EXPECT_EQ(LoadUpdaterState(root + "/updater.json").skippedVersion, "0.9.0");
  // The second automatic check is skipped without asking, so only one dialog was ever shown.
  EXPECT_EQ(u.runCheck(core::Context::Background(), false), CheckOutcome::skipped);
  EXPECT_EQ(host.messages().size(), 1u);

  // A feed that fails stays quiet on an automatic check.
  feedDown = true;
  const size_t shown = host.messages().size();
  EXPECT_EQ(u.runCheck(core::Context::Background(), false), CheckOutcome::failed);
  EXPECT_EQ(host.messages().size(), shown);
  feedDown = false;

  // With automatic downloads on, a newer release installs without asking first.
  version = "0.9.1";
  // With automatic downloads on, the only dialog is the relaunch offer; answer 1 declines it, so
  // relaunched stays 0.
  u.setAutoDownload(true);
  host.answerMessage(1);  // 稍后
  EXPECT_EQ(u.runCheck(core::Context::Background(), false), CheckOutcome::installed);
  EXPECT_EQ(host.messages().back().title, "可以重新启动了");
  EXPECT_EQ(tree(prog)["quillsnap"], "new program");
  EXPECT_EQ(relaunched, 0);
}

TEST_F(UpdaterTest, AnInstallThatDiedHalfWayIsUndoneAtTheNextStart) {
  const auto before = tree(prog);
  writeFile(root + "/release.tar.gz", release);
  for (size_t dieAt : {0u, 1u, 2u}) {
    SCOPED_TRACE(dieAt);
    // Each install runs in a child that _exit(3) kills partway, with no cleanup of its own; the
    // parent sees exit code 3 only when afterReplace was reached.
    pid_t child = ::fork();
    if (child == 0) {
      // The child names its leftovers with its own pid.
      InstallOptions o{.pid = ::getpid(), .limits = {}, .afterReplace = [dieAt](size_t i) -> core::Status {
                         if (i == dieAt) ::_exit(3);
                         return {};
                       }};
      (void)InstallArchive(root + "/release.tar.gz", prog, o);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 3);
    // Even at index 0 a file has already been replaced when the child dies.
    EXPECT_NE(tree(prog), before);  // half new, half old
    // Cleaning up with the parent's pid treats the dead child's leftovers as those of an ended
    // process, so the original files come back. Each loop pass therefore starts from the same
    // tree.
    CleanUpdateLeftovers(prog, ::getpid());
    EXPECT_EQ(tree(prog), before);
  }
}

TEST_F(UpdaterTest, CancelledDownloadLeavesEverythingAsItWas) {
  hang = true;
  const auto before = tree(prog);
  Updater u = make(key.publicKey());
  host.answerMessage(0);
  // A cancellable context; the thread below cancels it as soon as the server has sent the first
  // bytes.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (!served) std::this_thread::sleep_for(5ms);
    cancel();
  });
  // A cancelled download ends as installFailed, with the folder untouched and the partial download
  // removed.
  EXPECT_EQ(u.runCheck(ctx, true), CheckOutcome::installFailed);
  canceller.join();
  EXPECT_EQ(tree(prog), before);
  EXPECT_FALSE(fs::exists(root + "/download.tar.gz"));
  // A cancel is no error: only the offer was shown.
  EXPECT_EQ(host.messages().size(), 1u);
}

// Runs the updater's tasks on threads of their own, cancelled and joined at the end.
struct Tasks {
  std::vector<std::thread> threads;
  // Every task shares one cancellable context, which stop cancels before it joins the threads.
  std::pair<core::ContextPtr, core::CancelFunc> ctx = core::Context::WithCancel(core::Context::Background());
  std::function<void(std::string, std::function<void(const core::ContextPtr&)>)> starter() {
    return [this](std::string, std::function<void(const core::ContextPtr&)> fn) {
      // Tasks run on threads of their own, so the updater's schedule runs for real while the test
      // waits.
      threads.emplace_back([fn = std::move(fn), c = ctx.first] { fn(c); });
    };
  }
  void stop() {
    ctx.second();
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Tasks() { stop(); }
};

TEST(UpdaterState, TheScheduleComesDueOnceItsTimeHasCome) {
  const core::Time now = core::Time(std::chrono::seconds(1800000000));
  CheckSchedule plan;
  UpdaterState s;
  // Never checked, so the first due time is the ten-second minimum from now.
  EXPECT_EQ(plan.due(s, now, kCheckInterval, std::nullopt), now + 10s);
  // Asked again later, the due time stays where it was instead of moving on with the clock.
  EXPECT_EQ(plan.due(s, now + 5s, kCheckInterval, std::nullopt), now + 10s);
  // At now+10s the kept time has come; rebuilt from that moment, it would sit 10s ahead again.
  EXPECT_LE(plan.due(s, now + 10s, kCheckInterval, std::nullopt), now + 10s);
  // A check changes what the time is made from.
  s.lastCheck = now + 10s;
  // The new lastCheck changes the inputs, so the time is made again: lastCheck plus a day, which
  // is later than now+21s.
  EXPECT_EQ(plan.due(s, now + 11s, kCheckInterval, std::nullopt), now + 10s + kCheckInterval);
  // A failure at now+12s allows a retry at now+1h12s, earlier than the day after the last check,
  // so the due time stays.
  EXPECT_EQ(plan.due(s, now + 12s, kCheckInterval, now + 12s), now + 10s + kCheckInterval);
  plan.reset();
  // After the reset, never checked with a 20min interval and a failure at now+20s: due is now+20s,
  // and the retry rule raises it to now+20s+20min.
  EXPECT_EQ(plan.due(UpdaterState{}, now + 20s, 20min, now + 20s), now + 20s + 20min);
}

TEST_F(UpdaterTest, AutomaticChecksAskTheFeedOnTheirOwnAndAgainAfterTheInterval) {
  version = "0.8.1";
  Tasks tasks;
  start = tasks.starter();
  Updater u = make(key.publicKey(), 15s);
  // Its tasks are cancelled and joined before the updater goes, however the test ends.
  struct Join {
    Tasks& tasks;
    // join is declared after u and so is destroyed first: the tasks stop while the updater still
    // exists.
    ~Join() { tasks.stop(); }
  } join{tasks};
  // The first automatic check is due within about ten seconds; the next is due 15s after the last
  // check.
  u.start();
  auto feedAsked = [&](size_t n) {
    return testing::WaitUntil([&] { return requestsFor("/update-linux-amd64.json") >= n; }, 60s);
  };
  ASSERT_TRUE(feedAsked(1)) << "no automatic check";
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return LoadUpdaterState(root + "/updater.json").lastCheck != core::kZeroTime; }, 10s));
  ASSERT_TRUE(feedAsked(2)) << "no second check after the interval";
  // Both automatic checks found 0.8.1, the running version, so no dialog was shown.
  EXPECT_TRUE(host.messages().empty());
}

// The progress window of one run, seen from the UI thread while the run goes on elsewhere.
struct ProgressWatch {
  std::vector<ProgressState> seen;
  bool open = false, closed = false;
  // The window while it is open: a frame drawn after a cancel may come after it closed.
  UpdateProgress* live = nullptr;
  std::function<void(UpdateProgress&)> onShown;
  // Called on the UI thread after each change to the window, and with nullptr when it closes.
  void operator()(UpdateProgress* p) {
    live = p;
    if (!p) {
      open = false;
      closed = true;
      return;
    }
    open = true;
    // Consecutive equal states are recorded once, so repeated frames do not fill seen.
    if (seen.empty() || !(seen.back() == p->state())) seen.push_back(p->state());
    if (onShown) onShown(*p);
  }
};

TEST_F(UpdaterTest, TheDownloadShowsItsProgressAndTheCancelLeavesNothingBehind) {
  // slow serves a third of the archive, pauses 300ms, serves another third, then stalls, so the
  // download never ends on its own.
  slow = true;
  const auto before = tree(prog);
  ProgressWatch watch;
  bool pressed = false;
  // Once some bytes are in, "取消" is pressed in the window.
  watch.onShown = [&](UpdateProgress& p) {
    const ProgressState& s = p.state();
    // Only after the second third has arrived does the fraction pass 0.5 (about 0.67), and pressed
    // ensures a single click.
    if (pressed || s.status != "正在下载更新…" || !s.fraction || *s.fraction <= 0.5f) return;
    // The click's own frames pump the host, where the closing the cancel brings may already
    // have run.
    ui::TestWindow w(host,
                     [&watch](ui::Frame& f) {
                       // Draws the live window only, because the window may close during the
                       // click's own frames.
                       if (watch.live) watch.live->view(f);
                     },
                     {.w = 360, .h = 130});
    w.frame();
    ASSERT_TRUE(w.has("update-bar"));
    pressed = w.click("update-cancel");
  };
  progressShown = [&](UpdateProgress* p) { watch(p); };
  // Automatic downloads on: the automatic check downloads at once, with no offer dialog.
  ASSERT_TRUE(SaveUpdaterState(root + "/updater.json", {.automaticDownloads = true}));
  Updater u = make(key.publicKey());
  std::atomic<bool> done{false};
  CheckOutcome outcome{};
  // The check runs on another thread because it waits on the progress window, which this thread
  // keeps alive by pumping the host.
  std::thread run([&] {
    outcome = u.runCheck(core::Context::Background(), false);
    done = true;
  });
  const bool finished = testing::WaitUntil(
      [&] {
        host.pump();
        return done.load();
      },
      30s);
  run.join();
  // One more pump runs the window's closing, which may have been posted after the check ended.
  host.pump();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(outcome, CheckOutcome::installFailed);
  EXPECT_TRUE(watch.closed);
  EXPECT_FALSE(watch.open);
  // What the window showed: the sizes as they came, a bar filling, a cancel that works.
  const int64_t size = int64_t(release.size());
  std::vector<std::string> details;
  for (const auto& s : watch.seen)
    if (s.status == "正在下载更新…" && s.fraction && *s.fraction > 0) details.push_back(s.detail);
  ASSERT_GE(details.size(), 2u);
  // Traced: the first chunk brings size/3 bytes, and the second chunk, also size/3 long, brings
  // the total to size/3*2, the last count before the stall.
  EXPECT_EQ(details.front(), formatSize(size / 3) + " / " + formatSize(size));
  EXPECT_EQ(details.back(), formatSize(size / 3 * 2) + " / " + formatSize(size));
  // Each state shown while downloading offered both the cancel and the bar.
  for (const auto& s : watch.seen) {
    EXPECT_TRUE(s.cancellable) << s.status;
    EXPECT_TRUE(s.bar) << s.status;
  }
  EXPECT_EQ(tree(prog), before);
  EXPECT_FALSE(fs::exists(root + "/download.tar.gz"));
  // No dialog at all: there was no offer, and a cancel is not reported as an error.
  EXPECT_TRUE(host.messages().empty());  // a cancel is no error
}

TEST_F(UpdaterTest, ADeltaFetchesOnlyTheChangedFiles) {
  deltaFiles = {{"quillsnap", "new program"}, {"lang/zh.bin", "new language"}};
  // 0 installs the offered update and 1 declines the relaunch.
  host.answerMessage(0);
  host.answerMessage(1);
  Updater u = make(key.publicKey());
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installed);
  auto files = tree(prog);
  EXPECT_EQ(files["quillsnap"], "new program");
  EXPECT_EQ(files["lang/zh.bin"], "new language");
  // Files not in the delta stay as they were; rec.bin, which only the full archive has, never
  // appears.
  EXPECT_EQ(files["ocr/det.bin"], "old model");  // unchanged, so not fetched
  EXPECT_FALSE(files.contains("ocr/rec.bin"));
  EXPECT_EQ(files[".quillsnap.old-4242"], "old program");
  // The index marks only "quillsnap" executable, so it gets 0755 and the new language file gets
  // 0644.
  EXPECT_TRUE(fs::status(prog + "/quillsnap").permissions() == fs::perms(0755));
  EXPECT_TRUE(fs::status(prog + "/lang/zh.bin").permissions() == fs::perms(0644));
  EXPECT_FALSE(fs::exists(prog + "/.update-4242"));
  EXPECT_FALSE(fs::exists(prog + "/.update-4242.placed"));
  EXPECT_EQ(requestsFor("/release.tar.gz"), 0u);
  // One request per delta file and none for the full archive.
  EXPECT_EQ(requestsFor("/delta/"), 2u);
  EXPECT_EQ(host.messages().back().title, "可以重新启动了");
}

TEST_F(UpdaterTest, AFailedDeltaFallsBackToTheFullArchive) {
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&)> spoil;
  } cases[] = {
      {"one wrong digest",
       [](UpdaterTest& t) {
         // The index lists files in deltaFiles' map order, so files[0] is "ocr/det.bin" and
         // files[1] is "quillsnap".
         t.editIndex = [](nlohmann::json& j) { j["files"][1]["sha256"] = core::Sha256Hex("other bytes"); };
       }},
      {"a file longer than the list says",
       [](UpdaterTest& t) { t.editIndex = [](nlohmann::json& j) { j["files"][0]["size"] = 3; }; }},
      {"list signed by another key", [](UpdaterTest& t) { t.deltaSigner = &t.otherKey; }},
      {"list made for another version",
       [](UpdaterTest& t) { t.editIndex = [](nlohmann::json& j) { j["from"] = "0.7.0"; }; }},
      {"a path out of the folder",
       [](UpdaterTest& t) { t.editIndex = [](nlohmann::json& j) { j["files"][0]["path"] = "../escaped"; }; }},
      {"an absolute path",
       [](UpdaterTest& t) {
         t.editIndex = [](nlohmann::json& j) { j["files"][0]["path"] = "/tmp/qs-delta-abs"; };
       }},
      {"through a link in the folder",
       [](UpdaterTest& t) { t.editIndex = [](nlohmann::json& j) { j["files"][0]["path"] = "data/keep"; }; }},
      {"a file twice",
       [](UpdaterTest& t) { t.editIndex = [](nlohmann::json& j) { j["files"].push_back(j["files"][0]); }; }},
      {"a file address over plain HTTP elsewhere",
       [](UpdaterTest& t) {
         t.editIndex = [](nlohmann::json& j) { j["files"][0]["url"] = "http://u.example/quillsnap"; };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterTest::TearDown();
    UpdaterTest::SetUp();
    // SetUp leaves these alone, so each case sets them afresh before spoiling one thing.
    deltaFiles = {{"quillsnap", "delta program"}, {"ocr/det.bin", "delta model"}};
    editIndex = {};
    deltaSigner = &key;
    c.spoil(*this);
    const auto outsideBefore = tree(outside);
    host.answerMessage(0);
    host.answerMessage(1);
    const size_t fullBefore = requestsFor("/release.tar.gz");
    Updater u = make(key.publicKey());
    EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installed);
    auto files = tree(prog);
    // Content from the release, not "delta program", shows that the full archive was installed
    // instead of the delta.
    EXPECT_EQ(files["quillsnap"], "new program");
    EXPECT_EQ(files["ocr/det.bin"], "new model");
    EXPECT_EQ(files["ocr/rec.bin"], "new recogniser");
    EXPECT_EQ(files[".quillsnap.old-4242"], "old program");
    // Exactly one full archive was fetched per case.
    EXPECT_EQ(requestsFor("/release.tar.gz"), fullBefore + 1);
    EXPECT_EQ(tree(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(root + "/escaped"));
    EXPECT_FALSE(fs::exists("/tmp/qs-delta-abs"));
  }
}

TEST_F(UpdaterTest, ARefusedDeltaAndArchiveLeaveTheFilesAsTheyWere) {
  deltaFiles = {{"quillsnap", "delta program"}, {"ocr/det.bin", "delta model"}};
  // The delta fails on a digest and the archive on its signature, so no route is left.
  editIndex = [](nlohmann::json& j) { j["files"][1]["sha256"] = core::Sha256Hex("other bytes"); };
  signer = &otherKey;
  const auto before = tree(prog);
  host.answerMessage(0);
  Updater u = make(key.publicKey());
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installFailed);
  EXPECT_EQ(tree(prog), before);
  EXPECT_EQ(host.messages().back().title, "更新出错！");
}

TEST_F(UpdaterTest, ACancelledDeltaLeavesNothingAndFetchesNoArchive) {
  deltaFiles = {{"quillsnap", "new program"}, {"lang/zh.bin", "new language"}};
  // hang stalls the first delta file after two bytes; served then lets the thread below cancel.
  hang = true;
  const auto before = tree(prog);
  host.answerMessage(0);
  Updater u = make(key.publicKey());
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (!served) std::this_thread::sleep_for(5ms);
    cancel();
  });
  EXPECT_EQ(u.runCheck(ctx, true), CheckOutcome::installFailed);
  canceller.join();
  EXPECT_EQ(tree(prog), before);
  // A cancel ends the whole run: there is no fallback to the full archive.
  EXPECT_EQ(requestsFor("/release.tar.gz"), 0u);
  EXPECT_EQ(host.messages().size(), 1u);
}

TEST_F(UpdaterTest, ADeltaInstallKilledAtAnyFileIsUndoneAtTheNextStart) {
  deltaFiles = {
      {"quillsnap", "new program"}, {"lang/zh/words.bin", "new words"}, {"ocr/det.bin", "new model"}};
  const auto before = tree(prog);
  const std::string index = deltaIndex();
  // Signed with the key the request checks against, so the delta itself is valid; only the kill
  // interrupts it.
  const UpdateDelta delta{"0.8.1", server.URL() + "/delta.json", key.sign(index), int64_t(index.size())};
  // One pass per file: the children die at index 0, 1 and 2 of the three replacements.
  for (size_t dieAt = 0; dieAt < deltaFiles.size(); ++dieAt) {
    SCOPED_TRACE(dieAt);
    pid_t child = ::fork();
    if (child == 0) {
      core::HTTPClient client;
      DeltaRequest r{
          .client = &client,
          .userAgent = "ua",
          .publicKey = key.publicKey(),
          .programDir = prog,
          .running = "0.8.1",
          .version = version,
          .options = {.pid = ::getpid(), .limits = {}, .afterReplace = [dieAt](size_t i) -> core::Status {
                        if (i == dieAt) ::_exit(3);
                        return {};
                      }}};
      auto st = InstallDelta(core::Context::Background(), delta, r);
      ::_exit(st ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 3);
    // "lang/zh/words.bin" needs folders the program folder lacks, so the cleanup must remove those
    // too.
    EXPECT_NE(tree(prog), before);
    CleanUpdateLeftovers(prog, ::getpid());
    EXPECT_EQ(tree(prog), before);
  }
}

TEST_F(UpdaterTest, AKilledInstallLeavesNoNewFolderBehind) {
  // Three of the four entries sit in folders that do not exist yet, so a kill at each step leaves
  // new folders to remove.
  release = makeTarGz({{"quillsnap", "new program"},
                       {"plugins/a/one.bin", "one"},
                       {"plugins/b/two.bin", "two"},
                       {"ocr/new/rec.bin", "rec"}});
  writeFile(root + "/release.tar.gz", release);
  const auto before = tree(prog);
  for (size_t dieAt = 0; dieAt < 4; ++dieAt) {
    SCOPED_TRACE(dieAt);
    pid_t child = ::fork();
    if (child == 0) {
      InstallOptions o{.pid = ::getpid(), .limits = {}, .afterReplace = [dieAt](size_t i) -> core::Status {
                         if (i == dieAt) ::_exit(3);
                         return {};
                       }};
      (void)InstallArchive(root + "/release.tar.gz", prog, o);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 3);
    CleanUpdateLeftovers(prog, ::getpid());
    EXPECT_EQ(tree(prog), before);
  }
}

TEST_F(UpdaterTest, TooManyEntriesAreCountedBeforeAnythingIsWritten) {
  std::vector<Entry> entries;
  // 100001 entries, none with data, to exceed the entry count the install accepts.
  for (int i = 0; i < 100001; ++i) entries.push_back({"e/" + std::to_string(i), ""});
  writeFile(root + "/many.tar.gz", makeTarGz(entries));
  // Watch the program folder: a refused archive makes nothing in it, not even the staging folder.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, prog.c_str(), IN_CREATE), 0);
  const auto before = tree(prog);
  auto st = InstallArchive(root + "/many.tar.gz", prog, InstallOptions{.pid = 4242});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "更新包里的文件太多");
  char buf[4096];
  // With IN_NONBLOCK and no events, read returns -1 instead of waiting.
  EXPECT_LE(::read(watch, buf, sizeof buf), 0) << "something was created in the program folder";
  ::close(watch);
  EXPECT_EQ(tree(prog), before);
}

TEST_F(UpdaterTest, ADownloadStopsAtTheManifestsSize) {
  // Without a size nothing short of the whole limit would bound the body, so nothing is fetched.
  withSize = false;
  chunked = true;
  extraBody = std::string(1 << 20, 'x');
  const auto before = tree(prog);
  host.answerMessage(0);
  Updater u = make(key.publicKey());
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::installFailed);
  // Refused before the download: the archive was never requested.
  EXPECT_EQ(requestsFor("/release.tar.gz"), 0u);
  EXPECT_EQ(host.messages().back().title, "更新出错！");
  EXPECT_EQ(tree(prog), before);

  // With one, a body that goes on past it is cut off there.
  core::HTTPClient client;
  std::atomic<int64_t> most{0};
  auto got = DownloadRelease(core::Context::Background(), client, server.URL() + "/release.tar.gz", "ua",
                             int64_t(release.size()), root + "/d",
                             [&](int64_t n, int64_t) { most = std::max<int64_t>(most, n); });
  EXPECT_FALSE(got);
  EXPECT_LE(most.load(), int64_t(release.size()));
  // The failed download removes its partial file.
  EXPECT_FALSE(fs::exists(root + "/d"));
}

TEST(UpdateTestSettings, OnlyADevelopmentBuildWithALocalFeedTakesThem) {
  auto env = [](std::string_view name) -> std::string {
    if (name == "QUILLSNAP_TEST_UPDATE_KEY") return "dGVzdA==";
    if (name == "QUILLSNAP_TEST_UPDATE_INTERVAL_S") return "15";
    return "";
  };
  struct Case {
    const char *name, *builtIn, *feed;
    bool taken;
  } cases[] = {
      {"development build, local feed", "", "http://127.0.0.1:8080", true},
      {"development build, localhost", "", "http://localhost:9", true},
      {"a release key of its own", "AAAA", "http://127.0.0.1:8080", false},
      {"a feed elsewhere", "", "https://updates.example", false},
      {"the built-in feed", "", "", false},
  };
  for (const auto& c : cases) {
    TestUpdaterSettings t = testUpdaterSettings(c.builtIn, c.feed, env);
    EXPECT_EQ(!t.publicKey.empty(), c.taken) << c.name;
    // When refused, the key stays empty and the interval stays at its default, even though the
    // environment sets both.
    EXPECT_EQ(t.interval, c.taken ? 15s : kCheckInterval) << c.name;
  }
  auto badInterval = [](std::string_view name) -> std::string {
    return name == "QUILLSNAP_TEST_UPDATE_INTERVAL_S" ? "15s" : "";
  };
  // "15s" is not a plain number of seconds, so the default interval stays.
  EXPECT_EQ(testUpdaterSettings("", "http://127.0.0.1:1", badInterval).interval, kCheckInterval);
}

TEST(UpdateDelta, TheListIsCheckedFieldByField) {
  const std::string digest(64, 'a');
  auto list = [&](nlohmann::json file) {
    return nlohmann::json{{"from", "0.8.1"}, {"version", "0.9.0"}, {"files", {file}}}.dump();
  };
  nlohmann::json good{{"path", "quillsnap"}, {"url", "https://u/q"}, {"size", 3}, {"sha256", digest}};
  auto d = ParseDeltaIndex(list(good));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->files.at(0).size, 3);
  // A missing executable flag reads as false.
  EXPECT_FALSE(d->files.at(0).executable);
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
  } bad[] = {
      {"no size", "size", nullptr},          {"size zero", "size", 0},
      {"size as text", "size", "3"},         {"size over the limit", "size", int64_t(1) << 31},
      {"short digest", "sha256", "abc"},     {"upper-case digest", "sha256", std::string(64, 'A')},
      {"no address", "url", nullptr},        {"no path", "path", nullptr},
      {"flag as text", "executable", "yes"},
  };
  for (const auto& c : bad) {
    nlohmann::json f = good;
    if (c.value.is_null())
      f.erase(c.key);
    else
      f[c.key] = c.value;
    EXPECT_FALSE(ParseDeltaIndex(list(f))) << c.name;
  }
  // A list with no files is refused, and so is one with no "from".
  EXPECT_FALSE(ParseDeltaIndex(R"({"from":"0.8.1","version":"0.9.0","files":[]})"));
  EXPECT_FALSE(ParseDeltaIndex(R"({"version":"0.9.0","files":[]})"));

  UpdateManifest m;
  m.deltas = {{"0.8.0", "https://u/a", "s", 5}, {"0.8.1", "https://u/b", "s", 5}};
  ASSERT_TRUE(DeltaFrom(m, "0.8.1"));
  // DeltaFrom picks the delta whose "from" matches the running version.
  EXPECT_EQ(DeltaFrom(m, "0.8.1")->url, "https://u/b");
  EXPECT_FALSE(DeltaFrom(m, "0.7.9"));
  m.deltas[1].size = 0;
  // A delta with size 0 is not used.
  EXPECT_FALSE(DeltaFrom(m, "0.8.1"));
}

TEST(UpdateProgress, ShowsTheStepAndCancels) {
  ui::HeadlessHost host;
  int cancels = 0;
  UpdateProgress progress(host, [&] { ++cancels; });
  progress.set({.status = "正在下载更新…",
                .detail = "1.0 MB / 4.0 MB",
                .cancellable = true,
                .bar = true,
                .fraction = 0.25f});
  ui::TestWindow w(host, [&](ui::Frame& f) { progress.view(f); }, {.w = 360, .h = 130});
  w.frame();
  ASSERT_TRUE(w.has("update-cancel"));
  // A click on an enabled cancel calls the cancel function once.
  EXPECT_TRUE(w.click("update-cancel"));
  EXPECT_EQ(cancels, 1);
  progress.set({.status = "正在安装更新…", .detail = "", .cancellable = false, .bar = true, .fraction = {}});
  w.frame();
  // A step that cannot be cancelled shows the button disabled, and a click on it calls nothing.
  EXPECT_TRUE(w.find("update-cancel")->disabled);
  w.click("update-cancel");
  EXPECT_EQ(cancels, 1);
}

TEST_F(UpdaterTest, ManifestOverOneMebibyteIsRefused) {
  core::testing::TestHTTPServer big([](const core::testing::ServedRequest&, core::testing::ServerConn& c) {
    // The notes alone are as long as the limit, so the whole body exceeds it by the JSON around
    // them.
    c.Reply(200, "{\"notes\":\"" + std::string(kManifestLimit, 'x') + "\"}");
  });
  core::HTTPClient client;
  auto m = FetchManifest(core::Context::Background(), client, big.URL() + "/m.json", "ua");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "更新清单超过 1 MiB");
}

TEST_F(UpdaterTest, RootNeverInstalls) {
  // Runs only as root, where testOnlyAllowRoot being false must stop any install.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Updater u(UpdaterConfig{.appName = "Quillsnap",
                          .version = "0.8.1",
                          .feedURL = server.URL() + "/f.json",
                          .publicKey = key.publicKey(),
                          .programDir = prog,
                          .testOnlyAllowRoot = false},
            UpdaterDeps{.host = &host});
  const auto before = tree(prog);
  // Refused before any request, and the program folder is untouched.
  EXPECT_EQ(u.runCheck(core::Context::Background(), true), CheckOutcome::unavailable);
  EXPECT_EQ(host.messages().back().title, "无法更新");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(tree(prog), before);
}

}  // namespace
}  // namespace qs::app

namespace qs::app {
namespace {

TEST(UpdateRelaunch, StartsTheProgramOnceTheOldOneEnded) {
  testing::TempHome home;
  const std::string marker = home.root() + "/started";
  const std::string exe = home.root() + "/program";
  writeFile(exe, "#!/bin/sh\necho started > \"" + marker + "\"\n");
  fs::permissions(exe, fs::perms(0755));
  pid_t old = ::fork();
  // The old process lives for 300ms, so at 100ms the program must not have started yet.
  if (old == 0) {
    ::usleep(300000);
    ::_exit(0);
  }
  relaunchAfter(old, exe);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(marker));  // the old one still runs
  int status = 0;
  ::waitpid(old, &status, 0);
  EXPECT_TRUE(testing::WaitUntil([&] { return fs::exists(marker); }, 3s));
}

// The tray's entry reaches the updater the start made; this build has no key of its own.
TEST(UpdateHooks, TheTrayEntryChecksThroughTheUpdaterOfTheStart) {
  // Skipped in a build with a release key, where the dialog below would differ.
  if (!BuiltInPublicKey().empty()) GTEST_SKIP() << "a build with a release key";
  testing::TempHome home;
  auto h = std::make_unique<ui::HeadlessHost>();
  ui::HeadlessHost* host = h.get();
  Quillsnap app(Parts{.host = std::move(h),
                      .secrets = std::make_shared<platform::MemorySecretStore>(),
                      .secretLimit = std::chrono::seconds(3),
                      .env = [](std::string_view) { return std::string(); },
                      .hooks = {},
                      .system = nullptr});
  app.dataDir = home.dataDir();
  std::filesystem::create_directories(app.dataDir);
  startUpdater(app);
  ASSERT_TRUE(app.updater);
  EXPECT_TRUE(app.hasUpdater);
  EXPECT_TRUE(app.updater->autoCheck());
  app.updater->setAutoCheck(false);
  // Only the changed key is written; the other fields hold their defaults.
  EXPECT_EQ(testing::ReadFile(home.dataDir() + "/updater.json"), "{\n  \"automaticChecks\": false\n}\n");
  checkUpdates(app);
  EXPECT_TRUE(testing::WaitUntil([&] { return !host->messages().empty(); }));
  // Tasks are stopped before the dialogs are counted, so no late dialog can arrive afterwards.
  app.stopTasks();
  ASSERT_EQ(host->messages().size(), 1u);
  EXPECT_EQ(host->messages()[0].title, "软件更新");
  EXPECT_EQ(host->messages()[0].text, "开发版本不会自行更新。");
}

}  // namespace
}  // namespace qs::app
