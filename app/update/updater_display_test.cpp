// The self-updater as a user meets it: the real program started with a test release key and
// its feed on 127.0.0.1 checks on its own schedule, shows a download's progress window, and
// its "取消" (pressed through XTest) stops the download and leaves the program as it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "app/shell/dict_manager.h"
#include "app/testing/harness.h"
#include "app/update/signature.h"
#include "app/version.h"
#include "core/base/digest.h"
#include "core/testing/test_http_server.h"
#include "platform/testing/xtest_driver.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "软件更新";

// A release key made for the test; the public half in Base64.
struct TestKey {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free};
  std::string publicKey() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
    return EncodeBase64(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  // Ed25519 over the SHA-256 digest of the bytes.
  std::string sign(std::string_view bytes) const {
    std::string hex = core::Sha256Hex(bytes), digest;
    for (size_t i = 0; i < hex.size(); i += 2)
      digest.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(digest.data()),
                   digest.size());
    return EncodeBase64(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

// A gzip-compressed tar of one file of incompressible bytes, a few megabytes long.
std::string bigRelease() {
  std::mt19937 rng(7);
  std::string data(3 << 20, '\0');
  for (auto& c : data) c = char(rng());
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
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "quillsnap");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0755);
  archive_entry_set_size(e, la_int64_t(data.size()));
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Name, size and modification time of everything in a folder (links as their targets).
std::map<std::string, std::string> listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink())
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    else
      out[name] = std::to_string(e.file_size()) + " " +
                  std::to_string(e.last_write_time().time_since_epoch().count());
  }
  return out;
}

class UpdaterDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    fs::create_directories(home.dataDir());
    std::ofstream(home.dataDir() + "/settings.json") << nlohmann::json{{"dict_prompted", true}}.dump(2);
  }

  std::map<std::string, std::string> env() {
    return {{"QUILLSNAP_UPDATE_URL", server.URL()}, {"QUILLSNAP_TEST_UPDATE_KEY", key.publicKey()}};
  }

  size_t feedRequests() {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path == "/update-linux-amd64.json";
    return n;
  }

  TempHome home;
  TestKey key;
  std::string version = kVersion;
  std::string release;
  core::testing::TestHTTPServer server{
      [this](const core::testing::ServedRequest& r, core::testing::ServerConn& c) {
        if (r.path == "/update-linux-amd64.json") {
          nlohmann::json m{{"version", version},
                           {"url", server.URL() + "/release.tar.gz"},
                           {"size", int64_t(release.size())},
                           {"signature", key.sign(release)}};
          c.Reply(200, m.dump(), {{"Content-Type", "application/json"}});
        } else if (r.path == "/release.tar.gz") {
          // A third, a pause, another third; then nothing until the client gives up.
          c.StartChunked(200);
          c.Chunk(release.substr(0, release.size() / 3));
          c.Sleep(500ms);
          c.Chunk(release.substr(release.size() / 3, release.size() / 3));
          while (c.Sleep(20ms)) {
          }
        } else {
          c.Reply(404, "");
        }
      }};
};

TEST_F(UpdaterDisplay, AutomaticChecksAskTheFeedOnTheirOwnAndAgainAfterTheInterval) {
  std::map<std::string, std::string> e = env();
  e["QUILLSNAP_TEST_UPDATE_INTERVAL_S"] = "15";
  Program app(home, e);
  ASSERT_TRUE(testing::WaitUntil([&] { return feedRequests() >= 1; }, 30s)) << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return feedRequests() >= 2; }, 60s)) << app.log();
  EXPECT_NE(app.log().find("已是最新版本"), std::string::npos) << app.log();
  app.signal(SIGTERM);
  EXPECT_EQ(app.waitExit(), 0) << app.log();
}

TEST_F(UpdaterDisplay, TheDownloadShowsItsProgressAndItsCancelStopsIt) {
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  testing::ScreenReader reader;
  ASSERT_TRUE(reader.ok());
  // The program replaces the files beside its executable: a copy of it in a folder of its own,
  // with the recognition library and models of the build.
  const std::string prog = home.root() + "/prog";
  fs::create_directories(prog);
  const fs::path built = fs::canonical(testing::ProgramPath());
  fs::copy_file(built, prog + "/quillsnap");
  fs::create_symlink(fs::canonical(built.parent_path() / "linux-amd64"), prog + "/linux-amd64");
  fs::create_symlink(fs::canonical(built.parent_path() / "ocr"), prog + "/ocr");
  const auto before = listing(prog);
  version = "99.0.0";
  release = bigRelease();
  // Automatic downloads on: the check that comes due downloads at once.
  std::ofstream(home.dataDir() + "/updater.json") << R"({"automaticDownloads": true})";

  Program app(home, env(), prog + "/quillsnap");
  auto win = testing::WaitForWindow(kWindowTitle, 40s);
  ASSERT_TRUE(win) << app.log();
  // The sizes so far over the whole, up to the last bytes that came before the feed stalled.
  const int64_t size = int64_t(release.size());
  const std::string shown = formatSize(size / 3 * 2) + " / " + formatSize(size);
  std::vector<testing::ScreenReader::Line> lines;
  std::string text;
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        lines = reader.lines(win->id);
        text.clear();
        for (const auto& l : lines) text += l.text + "\n";
        return text.find("正在下载更新") != std::string::npos && text.find(shown) != std::string::npos;
      },
      10s))
      << shown << " not in:\n"
      << text;
  testing::Screenshot(win->id, testing::ProgramPath("../update-progress.png"));
  std::optional<testing::ScreenReader::Line> cancel;
  for (const auto& l : lines)
    if (l.text.find("取消") != std::string::npos) cancel = l;
  ASSERT_TRUE(cancel) << text;

  x.MoveTo(win->x + cancel->x + cancel->w / 2, win->y + cancel->y + cancel->h / 2);
  x.Sleep(50ms);
  x.ButtonDown(1);
  x.ButtonUp(1);
  EXPECT_TRUE(testing::WaitUntil([] { return !testing::MappedWindow(kWindowTitle); }, 5s)) << app.log();
  EXPECT_TRUE(app.waitForLog("更新已取消", 5s)) << app.log();
  EXPECT_FALSE(fs::exists(home.dataDir() + "/update-download.tar.gz"));
  EXPECT_EQ(listing(prog), before);
  EXPECT_EQ(app.log().find("更新出错"), std::string::npos) << app.log();

  app.signal(SIGTERM);
  EXPECT_EQ(app.waitExit(), 0) << app.log();
}

}  // namespace
}  // namespace qs::app
