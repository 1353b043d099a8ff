/*
 * Performs the updater's HTTP requests. A shared GET helper checks the address with
 * CheckDownloadURL, sends no-cache requests and accepts only status 200. FetchManifest reads a
 * body of at most kManifestLimit under a 30-second timeout. FetchExactly reads a small body that
 * must match the expected size exactly. DownloadRelease streams a body into a new file in 64 KiB
 * reads while hashing it, and removes the file on any failure.
 */
#include "app/update/fetch.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/base/digest.h"

namespace qs::app {

namespace {

constexpr auto kManifestTime = std::chrono::seconds(30);
constexpr size_t kChunk = 64 * 1024;

core::Result<std::unique_ptr<core::HTTPResponse>> get(const core::ContextPtr& ctx, core::HTTPClient& client,
                                                      const std::string& url, const std::string& userAgent) {
  if (auto st = CheckDownloadURL(url); !st) return core::Fail(st.error());
  core::HTTPRequest req{"GET", url, {{"User-Agent", userAgent}, {"Cache-Control", "no-cache"}}, ""};
  auto resp = client.Send(ctx, req);
  if (!resp) return core::Fail(core::Error::Wrap("请求 " + url + "：", resp.error()));
  if ((*resp)->Status() != 200) return core::Fail(fmt::format("请求 {}：HTTP {}", url, (*resp)->Status()));
  return resp;
}

std::string rawDigest(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

core::Result<UpdateManifest> FetchManifest(const core::ContextPtr& ctx, core::HTTPClient& client,
                                           const std::string& url, const std::string& userAgent) {
  auto [c, cancel] = core::Context::WithTimeout(ctx, kManifestTime);
  auto resp = get(c, client, url, userAgent);
  if (!resp) return core::Fail(resp.error());
  // Reading one byte past the limit tells a body of exactly the limit from one that is larger.
  auto body = (*resp)->ReadAll(kManifestLimit + 1);
  if (!body) return core::Fail(core::Error::Wrap("请求 " + url + "：", body.error()));
  if (body->size() > kManifestLimit) return core::Fail("更新清单超过 1 MiB");
  return ParseManifest(*body);
}

core::Result<std::string> FetchExactly(const core::ContextPtr& ctx, core::HTTPClient& client,
                                       const std::string& url, const std::string& userAgent, int64_t expected,
                                       size_t limit) {
  // The size must be given in advance and be no larger than the caller's limit.
  if (expected <= 0 || uint64_t(expected) > limit)
    return core::Fail(fmt::format("更新文件大小不对：{} 字节", expected));
  auto resp = get(ctx, client, url, userAgent);
  if (!resp) return core::Fail(resp.error());
  const int64_t announced = (*resp)->ContentLength();
  // A negative announced length is not checked; the bytes actually read decide.
  if (announced >= 0 && announced != expected)
    return core::Fail(fmt::format("更新文件大小不对：{} 字节", announced));
  // Asking for one byte more than expected makes an over-long body show up as a size mismatch.
  auto body = (*resp)->ReadAll(size_t(expected) + 1);
  if (!body) return core::Fail(core::Error::Wrap("下载更新：", body.error()));
  if (int64_t(body->size()) != expected) return core::Fail("更新文件大小不对");
  return std::move(*body);
}

core::Result<std::string> DownloadRelease(const core::ContextPtr& ctx, core::HTTPClient& client,
                                          const std::string& url, const std::string& userAgent,
                                          int64_t expected, const std::string& path,
                                          const DownloadProgress& progress) {
  // Without a size from the manifest nothing bounds the body short of the whole limit.
  if (expected <= 0) return core::Fail("更新清单没有给出更新文件的大小");
  if (expected > kDownloadMax) return core::Fail("更新文件超过 1 GiB");
  const int64_t limit = expected;
  auto resp = get(ctx, client, url, userAgent);
  if (!resp) return core::Fail(resp.error());
  const int64_t announced = (*resp)->ContentLength();
  if (announced >= 0 && announced != expected)
    return core::Fail(fmt::format("更新文件大小不对：{} 字节", announced));
  ::unlink(path.c_str());
  Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (out.fd < 0) return core::Fail(fmt::format("无法写入 {}", path));
  // Every failure after the file is created goes through fail, which removes the partial file.
  auto fail = [&](core::Error e) -> core::Result<std::string> {
    ::unlink(path.c_str());
    return core::Fail(std::move(e));
  };
  core::Sha256 sha;
  int64_t total = 0;
  while (true) {
    auto piece = (*resp)->Read(kChunk);
    if (!piece) return fail(core::Error::Wrap("下载更新：", piece.error()));
    if (piece->empty()) break;
    total += int64_t(piece->size());
    // limit equals expected, so the download stops at the first read that passes the expected
    // size.
    if (total > limit) return fail(core::Error("更新文件超过声明的大小"));
    sha.Update(*piece);
    for (size_t off = 0; off < piece->size();) {
      ssize_t n = ::write(out.fd, piece->data() + off, piece->size() - off);
      if (n <= 0) return fail(core::Error(fmt::format("无法写入 {}", path)));
      off += size_t(n);
    }
    if (progress) progress(total, expected);
  }
  if (total == 0) return fail(core::Error("更新文件是空的"));
  // A body that ended short fails here; one that ran long has already failed in the loop.
  if (total != expected) return fail(core::Error("更新文件不完整"));
  // fsync puts the bytes on disk before the digest is handed back and the file used.
  if (::fsync(out.fd) != 0) return fail(core::Error(fmt::format("无法写入 {}", path)));
  // The hex digest is turned back into 32 raw bytes, the form callers compare or hex-encode.
  return rawDigest(sha.HexDigest());
}

}  // namespace qs::app
