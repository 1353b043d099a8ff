#include "core/dict_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/digest.h"
#include "core/files.h"
#include "core/http_client.h"

namespace qs::core {

namespace {

constexpr std::string_view kBuiltInBase = "https://quillsnap.app/dicts/";
constexpr size_t kMaxCatalog = 1 << 20;
constexpr size_t kChunk = 256 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr auto kCatalogLimit = std::chrono::seconds(20);
// Dictionaries are text; a gzip that unpacks to more than this many times its size is a bomb.
constexpr int64_t kUnpackFactor = 32;

// Catalogue and downloads share one client; callers bound the whole transfer by their context,
// and a body that stops arriving fails even when they set no deadline.
HttpClient& Client() {
  static HttpClient client(
      {.headerTimeout = std::chrono::seconds(30), .bodyIdleTimeout = std::chrono::seconds(30)});
  return client;
}

// Without an installed size, the decompression is bounded by the compressed size.
int64_t UnpackLimit(const CatalogDict& entry, int64_t compressed) {
  if (entry.InstalledSize > 0) return std::min(entry.InstalledSize, kMaxDictBytes);
  int64_t base = entry.Size > 0 ? entry.Size : compressed;
  if (base <= 0 || base > kMaxDictBytes / kUnpackFactor) return kMaxDictBytes;
  return base * kUnpackFactor;
}

Error SysError(std::string_view what, const std::string& path) {
  return Error(fmt::format("{} {}：{}", what, path, std::strerror(errno)));
}

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Status WriteAll(int fd, std::string_view data, int64_t at, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("写入", path));
    }
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return {};
}

// "bytes 1000-1999/2000" gives 1000; "bytes */2000" gives the total through `total`.
std::optional<int64_t> RangeStart(std::string_view v) {
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  char* end = nullptr;
  std::string s(v);
  long long start = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '-') return std::nullopt;
  return start;
}

std::optional<int64_t> RangeTotal(std::string_view v) {
  auto slash = v.rfind('/');
  if (slash == std::string_view::npos || slash + 1 >= v.size()) return std::nullopt;
  std::string s(v.substr(slash + 1));
  char* end = nullptr;
  long long total = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return total;
}

bool EqualFoldHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string DictBaseURL() {
  const char* env = std::getenv("QUILLSNAP_DICT_URL");
  if (!env || !*env) return std::string(kBuiltInBase);
  std::string base(env);
  if (base.ends_with('/')) base.pop_back();
  return base + "/";
}

Result<std::vector<CatalogDict>> FetchDictCatalog(const ContextPtr& ctx, std::string_view base) {
  auto [c, cancel] = Context::WithTimeout(ctx, kCatalogLimit);
  HttpRequest req{"GET", std::string(base) + "dicts.json", {{"Cache-Control", "no-cache"}}, ""};
  auto resp = Client().Send(c, req);
  if (!resp) return Fail(resp.error());
  if ((*resp)->Status() != 200) return Fail(fmt::format("HTTP {}", (*resp)->Status()));
  // An over-long catalogue is cut at the limit and then fails to decode.
  auto body = (*resp)->ReadAll(kMaxCatalog);
  if (!body) return Fail(body.error());
  return DecodeDictCatalog(*body);
}

Status fetchResumable(const ContextPtr& ctx, HttpClient& client, const std::string& url,
                      const std::string& partPath, int64_t expected, const DownloadProgress& progress,
                      int64_t cap) {
  Fd part{::open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  if (part.fd < 0) return Fail(SysError("打开", partPath));
  struct stat st {};
  if (::fstat(part.fd, &st) != 0) return Fail(SysError("读取", partPath));
  int64_t have = st.st_size;
  if (expected > 0 && have == expected) return {};
  // Longer than the whole file: the server would refuse the range forever, so start over.
  if (expected > 0 && have > expected) {
    if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
    have = 0;
  }

  std::unique_ptr<HttpResponse> resp;
  for (int attempt = 0;; ++attempt) {
    HttpRequest req{"GET", url, {}, ""};
    if (have > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", have));
    auto sent = client.Send(ctx, req);
    if (!sent) return Fail(sent.error());
    resp = std::move(*sent);
    int status = resp->Status();
    if (status == 200) {
      if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
      have = 0;
      break;
    }
    if (status == 206) {
      // Appending a range that starts anywhere else would corrupt the file.
      if (RangeStart(resp->Header("Content-Range")) != have) {
        if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
        return Fail(fmt::format("续传位置不符（{}），请重新下载", resp->Header("Content-Range")));
      }
      break;
    }
    if (status == 416 && have > 0 && attempt == 0) {
      // The part file already holds the whole file of unknown size, or more than it.
      auto total = RangeTotal(resp->Header("Content-Range"));
      if (total == have && expected <= 0) {
        if (progress) progress(have, have);
        return {};
      }
      if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
      have = 0;
      continue;
    }
    return Fail(fmt::format("HTTP {}", status));
  }

  if (expected <= 0 && resp->ContentLength() >= 0) expected = have + resp->ContentLength();
  const int64_t limit = expected > 0 ? expected : cap;
  std::optional<std::chrono::steady_clock::time_point> lastReport;
  for (;;) {
    auto chunk = resp->Read(kChunk);
    if (!chunk) return Fail(chunk.error());
    if (chunk->empty()) break;
    const int64_t arrived = have + static_cast<int64_t>(chunk->size());
    if (arrived > limit) {
      // A body longer than it should be would fill the disk. Up to the expected size it may
      // still be the file (the checksum tells); past a size nobody gave it is not kept.
      if (expected > 0) {
        auto w = WriteAll(part.fd, std::string_view(*chunk).substr(0, static_cast<size_t>(limit - have)),
                          have, partPath);
        if (!w) return w;
        if (progress) progress(limit, expected);
        return Fail(fmt::format("下载不完整（{} / {} 字节）", arrived, expected));
      }
      if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
      return Fail(fmt::format("下载超过 {} 字节", cap));
    }
    if (auto w = WriteAll(part.fd, *chunk, have, partPath); !w) return w;
    have += static_cast<int64_t>(chunk->size());
    auto now = std::chrono::steady_clock::now();
    if (progress && (!lastReport || now - *lastReport >= kProgressEvery)) {
      lastReport = now;
      progress(have, expected);
    }
  }
  if (progress) progress(have, expected);
  if (::close(part.fd) != 0) {
    part.fd = -1;
    return Fail(SysError("写入", partPath));
  }
  part.fd = -1;
  if (expected > 0 && have != expected)
    return Fail(fmt::format("下载不完整（{} / {} 字节）", have, expected));
  return {};
}

Result<std::string> gunzipFile(const std::string& partPath, const std::string& tmpPath, int64_t limit) {
  gzFile in = gzopen(partPath.c_str(), "rb");
  if (!in) return Fail(SysError("打开", partPath));
  std::unique_ptr<gzFile_s, decltype(&gzclose)> inGuard(in, &gzclose);
  Fd out{::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return Fail(SysError("创建", tmpPath));
  Sha256 sum;

  auto fail = [&](Error e) -> Result<std::string> {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(tmpPath.c_str());
    return Fail(std::move(e));
  };
  std::string buf(kChunk, '\0');
  int64_t written = 0;
  bool first = true;
  for (;;) {
    int n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int code = 0;
      return fail(Error(gzerror(in, &code)));
    }
    // zlib copies anything that is not gzip through unchanged; a dictionary must be gzip.
    if (first && gzdirect(in)) return fail(Error("不是 gzip 格式"));
    first = false;
    if (n == 0) break;
    written += n;
    if (limit > 0 && written > limit) return fail(Error(fmt::format("解压后超过 {} 字节", limit)));
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    if (auto w = WriteAll(out.fd, std::string_view(buf.data(), static_cast<size_t>(n)), written - n, tmpPath);
        !w)
      return fail(w.error());
  }
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    Error e = SysError("写入", tmpPath);
    ::unlink(tmpPath.c_str());
    return Fail(e);
  }
  return sum.HexDigest();
}

Status DownloadDict(const ContextPtr& ctx, std::string_view base, const std::string& folder,
                    const DownloadProgress& progress, const CatalogDict& entry) {
  const std::string& id = entry.Info.ID;
  const std::string& version = entry.Info.Version;
  // Both become file names: nothing may climb out of the folder or hide a file.
  if (!SafeNamePart(id)) return Fail(fmt::format("词典标识不合规：{}", id));
  if (!version.empty() && !SafeNamePart(version)) return Fail(fmt::format("词典版本不合规：{}", version));
  if (auto st = MakeDirs(folder); !st) return st;
  const std::string part = folder + "/" + id + "-" + version + ".qsd.gz.part";
  const std::string tmp = folder + "/" + id + ".qsd.tmp";
  const std::string installed = folder + "/" + id + ".qsd";

  if (auto st = fetchResumable(ctx, Client(), std::string(base) + entry.File, part, entry.Size, progress);
      !st)
    return st;
  struct stat st {};
  int64_t compressed = ::stat(part.c_str(), &st) == 0 ? st.st_size : 0;
  auto sum = gunzipFile(part, tmp, UnpackLimit(entry, compressed));
  if (!sum) {
    ::unlink(part.c_str());
    return Fail(Error::Wrap("解压失败：", sum.error()));
  }
  if (!entry.SHA256.empty() && !EqualFoldHex(entry.SHA256, *sum)) {
    ::unlink(part.c_str());
    ::unlink(tmp.c_str());
    return Fail("校验失败，请重新下载");
  }
  ::unlink(part.c_str());
  if (std::rename(tmp.c_str(), installed.c_str()) != 0) return Fail(SysError("重命名", installed));
  return {};
}

}  // namespace qs::core
