#include "core/dict/dict_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "core/base/digest.h"
#include "core/base/files.h"
#include "core/net/http_client.h"

namespace qs::core {

namespace {

constexpr std::string_view kBuiltInBase = "https://quillsnap.app/dicts/";
// Catalogue bodies are read up to 1 << 20 = 1048576 bytes.
constexpr size_t kMaxCatalog = 1 << 20;
// Upper bound of one read from a body and the size of the decompression buffer; a single read may
// return less.
constexpr size_t kChunk = 256 * 1024;
// Progress callbacks during a transfer are spaced at least this far apart; the report made after
// the body ends is not throttled.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
// Catalogue fetches get their own 20-second deadline on top of whatever deadline the caller's
// context already carries.
constexpr auto kCatalogLimit = std::chrono::seconds(20);
// Dictionaries are text; a gzip that unpacks to more than this many times its size is a bomb.
constexpr int64_t kUnpackFactor = 32;

// Catalogue and downloads share one client; callers bound the whole transfer by their context,
// and a body that stops arriving fails even when they set no deadline.
HTTPClient& Client() {
  // A function-local static, so the client is built on first use and then shared by every
  // catalogue fetch and download in the process.
  static HTTPClient client(
      {.headerTimeout = std::chrono::seconds(30), .bodyIdleTimeout = std::chrono::seconds(30)});
  return client;
}

// Without an installed size, the decompression is bounded by the compressed size.
int64_t UnpackLimit(const CatalogDict& entry, int64_t compressed) {
  // An installed size from the catalogue wins, clamped to kMaxDictBytes. Otherwise the catalogue
  // size is used, or the part file's size when that is zero, times 32: a 1000-byte archive may
  // unpack to 32000 bytes. A base that is not positive, or above kMaxDictBytes / 32 (64 MiB),
  // falls back to kMaxDictBytes, which also keeps the product from overflowing.
  if (entry.InstalledSize > 0) return std::min(entry.InstalledSize, kMaxDictBytes);
  int64_t base = entry.Size > 0 ? entry.Size : compressed;
  if (base <= 0 || base > kMaxDictBytes / kUnpackFactor) return kMaxDictBytes;
  return base * kUnpackFactor;
}

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno.
Error SysError(std::string_view what, const std::string& path) {
  return Error(fmt::format("{} {}：{}", what, path, std::strerror(errno)));
}

// Closes a descriptor on every way out.
struct Fd {
  // An owner that hands the descriptor on sets this to -1 first, so the destructor does not close
  // it.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Uses positional writes, so the descriptor's own offset never matters and a resumed transfer
// writes at the part file's current length. Short writes continue from where they stopped and
// EINTR retries. Any other error returns at once, leaving what was already written.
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

// ASCII-only case-insensitive comparison. It is used for header names and for hex digests, so an
// upper-case catalogue checksum still matches.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// One open transfer, from the network or from a folder on this machine.
class Body {
 public:
  virtual ~Body() = default;
  virtual int Status() const = 0;
  virtual int64_t ContentLength() const = 0;
  virtual std::string Header(std::string_view name) const = 0;
  virtual Result<std::string> Read(size_t max) = 0;
  // Reads in kChunk steps until `limit` bytes or an empty read. A longer body is cut at `limit`
  // without an error, and the first failed read is returned without the bytes gathered before it.
  virtual Result<std::string> ReadAll(size_t limit) {
    std::string out;
    while (out.size() < limit) {
      auto chunk = Read(std::min(kChunk, limit - out.size()));
      if (!chunk) return chunk;
      if (chunk->empty()) break;
      out += *chunk;
    }
    return out;
  }
};

using Getter = std::function<Result<std::unique_ptr<Body>>(const ContextPtr&, const HTTPRequest&)>;

class HTTPBody : public Body {
 public:
  // Forwards every call to the HTTP response, including its own ReadAll in place of the chunked
  // default.
  explicit HTTPBody(std::unique_ptr<HTTPResponse> r) : r_(std::move(r)) {}
  int Status() const override { return r_->Status(); }
  int64_t ContentLength() const override { return r_->ContentLength(); }
  std::string Header(std::string_view name) const override { return r_->Header(name); }
  Result<std::string> Read(size_t max) override { return r_->Read(max); }
  Result<std::string> ReadAll(size_t limit) override { return r_->ReadAll(limit); }

 private:
  std::unique_ptr<HTTPResponse> r_;
};

Getter HTTPGetter(HTTPClient& client) {
  // The client is captured by reference, so it must outlive the returned getter; the static from
  // Client() does.
  return [&client](const ContextPtr& ctx, const HTTPRequest& req) -> Result<std::unique_ptr<Body>> {
    auto resp = client.Send(ctx, req);
    if (!resp) return Fail(resp.error());
    return std::unique_ptr<Body>(std::make_unique<HTTPBody>(std::move(*resp)));
  };
}

// A file of a local catalogue folder, answering as a server that honours ranges would.
class FileBody : public Body {
 public:
  FileBody(const ContextPtr& ctx, int fd, int64_t size, int64_t from)
      : ctx_(ctx), fd_{fd}, size_(size), at_(from) {
    if (from <= 0) {
      status_ = 200;
      at_ = 0;
    } else if (from >= size) {
      status_ = 416;
      range_ = fmt::format("bytes */{}", size);
      at_ = size;
    } else {
      status_ = 206;
      range_ = fmt::format("bytes {}-{}/{}", from, size - 1, size);
    }
  }
  int Status() const override { return status_; }
  // Bytes still to read from the current position; a 416 has none.
  int64_t ContentLength() const override { return status_ == 416 ? 0 : size_ - at_; }
  std::string Header(std::string_view name) const override {
    // Content-Range is the only header this body has, and it is empty for a 200.
    return EqualFold(name, "Content-Range") ? range_ : std::string();
  }
  Result<std::string> Read(size_t max) override {
    // The end of the body is an empty string, matching the network transport.
    if (status_ == 416 || at_ >= size_) return std::string();
    // The context is checked before each read, so cancellation stops a local copy between chunks.
    if (auto err = ctx_ ? ctx_->Err() : std::nullopt) return Fail(*err);
    std::string buf(std::min<int64_t>(static_cast<int64_t>(max), size_ - at_), '\0');
    for (;;) {
      ssize_t n = ::pread(fd_.fd, buf.data(), buf.size(), at_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Error(fmt::format("读取失败：{}", std::strerror(errno))));
      buf.resize(static_cast<size_t>(n));
      at_ += n;
      // A file that shrank while it was read ends where it ends.
      if (n == 0) size_ = at_;
      return buf;
    }
  }

 private:
  ContextPtr ctx_;
  // Owns the descriptor and closes it when the body is destroyed.
  Fd fd_;
  int64_t size_;
  int64_t at_;
  int status_ = 200;
  std::string range_;
};

// "file:///a/b" and "/a/b" are local; the path is percent-decoded. Nothing for other addresses.
std::optional<std::string> LocalPath(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("file://")) {
    rest = url.substr(7);
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
  } else if (url.starts_with('/')) {
    rest = url;
  } else {
    return std::nullopt;
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

// Reads files of a local folder; the catalogue's relative paths never climb out of it.
Result<std::unique_ptr<Body>> FileGet(const ContextPtr& ctx, const HTTPRequest& req,
                                      const std::string& path) {
  // The context is checked before anything is opened, so an already cancelled call fails without
  // touching the file system.
  if (auto err = ctx ? ctx->Err() : std::nullopt) return Fail(*err);
  // Rejects NUL bytes and any ".." path segment in the decoded path before opening it. A name that
  // merely contains two dots, such as "a..b", passes this check.
  if (path.find('\0') != std::string::npos || path == ".." || path.starts_with("../") ||
      path.find("/../") != std::string::npos || path.ends_with("/.."))
    return Fail(fmt::format("词典地址不合规：{}", path));
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0) return Fail(SysError("无法打开", path));
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return Fail(SysError("无法读取", path));
  // Folders and other non-regular files are refused, so their size is never taken as a body
  // length.
  if (!S_ISREG(st.st_mode)) return Fail(fmt::format("{} 不是普通文件", path));
  int64_t from = 0;
  // Only a "bytes=N-" Range header sets the start, and if several are present the last one wins.
  // Text that is not a number parses as 0, which gives a 200.
  for (const auto& [name, value] : req.headers) {
    if (!EqualFold(name, "Range") || !value.starts_with("bytes=")) continue;
    from = std::strtoll(value.c_str() + 6, nullptr, 10);
  }
  // Ownership of the descriptor passes to FileBody; clearing the guard keeps it from closing the
  // descriptor on return.
  int raw = fd.fd;
  fd.fd = -1;
  return std::unique_ptr<Body>(std::make_unique<FileBody>(ctx, raw, static_cast<int64_t>(st.st_size), from));
}

// The transport of an address: the folder when it is local, the shared client otherwise.
Result<std::unique_ptr<Body>> Get(const ContextPtr& ctx, HTTPClient& client, const HTTPRequest& req) {
  if (auto path = LocalPath(req.url)) return FileGet(ctx, req, *path);
  return HTTPGetter(client)(ctx, req);
}

Status fetchResumableWith(const ContextPtr& ctx, const Getter& get, const std::string& url,
                          const std::string& partPath, int64_t expected, const DownloadProgress& progress,
                          int64_t cap);

}  // namespace

std::string FileURL(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string DictBaseURL(std::string_view local) {
  // A variable that is set but empty counts as unset.
  const char* env = std::getenv("QUILLSNAP_DICT_URL");
  if (!env || !*env) {
    std::string folder(local);
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    struct stat st {};
    // The folder is used only when it is absolute and its dicts.json is a regular file; otherwise
    // the built-in address is returned.
    if (!folder.empty() && folder.starts_with('/') && ::stat((folder + "/dicts.json").c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return FileURL(folder + "/");
    return std::string(kBuiltInBase);
  }
  std::string base(env);
  if (base.ends_with('/')) base.pop_back();
  return base + "/";
}

Result<std::vector<CatalogDict>> FetchDictCatalog(const ContextPtr& ctx, std::string_view base) {
  // `cancel` lives until the function returns, keeping the 20-second deadline in force for the
  // whole read.
  auto [c, cancel] = Context::WithTimeout(ctx, kCatalogLimit);
  HTTPRequest req{"GET", std::string(base) + "dicts.json", {{"Cache-Control", "no-cache"}}, ""};
  auto resp = Get(c, Client(), req);
  if (!resp) return Fail(resp.error());
  // Any status other than 200, a 206 included, fails with "HTTP" and the status.
  if ((*resp)->Status() != 200) return Fail(fmt::format("HTTP {}", (*resp)->Status()));
  // An over-long catalogue is cut at the limit and then fails to decode.
  auto body = (*resp)->ReadAll(kMaxCatalog);
  if (!body) return Fail(body.error());
  return DecodeDictCatalog(*body);
}

Status fetchResumable(const ContextPtr& ctx, HTTPClient& client, const std::string& url,
                      const std::string& partPath, int64_t expected, const DownloadProgress& progress,
                      int64_t cap) {
  // Routes through Get with the caller's client, so local addresses still read the folder and only
  // others use the client.
  return fetchResumableWith(
      ctx, [&client](const ContextPtr& c, const HTTPRequest& req) { return Get(c, client, req); }, url,
      partPath, expected, progress, cap);
}

namespace {

// Opens or creates the part file without truncating it, and takes its length as the bytes already
// held. A part exactly the expected size returns at once; a longer one is emptied first. It then
// asks for "bytes=have-" when anything is held and writes the body at positional offsets, stopping
// at the expected size or at `cap`. A misplaced range, or a body past `cap` with no known size,
// empties the part; other transfer failures leave what was written.
Status fetchResumableWith(const ContextPtr& ctx, const Getter& get, const std::string& url,
                          const std::string& partPath, int64_t expected, const DownloadProgress& progress,
                          int64_t cap) {
  Fd part{::open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  if (part.fd < 0) return Fail(SysError("打开", partPath));
  struct stat st {};
  if (::fstat(part.fd, &st) != 0) return Fail(SysError("读取", partPath));
  int64_t have = st.st_size;
  // Nothing is sent and no progress is reported.
  if (expected > 0 && have == expected) return {};
  // Longer than the whole file: the server would refuse the range forever, so start over.
  if (expected > 0 && have > expected) {
    if (::ftruncate(part.fd, 0) != 0) return Fail(SysError("写入", partPath));
    have = 0;
  }

  std::unique_ptr<Body> resp;
  // At most two requests are made: a 416 on the first attempt retries once from zero, and every
  // other status ends the loop.
  for (int attempt = 0;; ++attempt) {
    HTTPRequest req{"GET", url, {}, ""};
    if (have > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", have));
    auto sent = get(ctx, req);
    if (!sent) return Fail(sent.error());
    resp = std::move(*sent);
    int status = resp->Status();
    // A whole-file answer, whether or not a range was asked for, replaces whatever the part held.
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
    // A 416 is only expected when a range was asked for; after the retry from zero it fails like
    // any other status.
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

  // With no expected size, Content-Length fixes it: holding 1000 and receiving a 206 of 4000 bytes
  // gives 5000. A chunked body without a length leaves it 0, so only `cap` bounds it.
  if (expected <= 0 && resp->ContentLength() >= 0) expected = have + resp->ContentLength();
  const int64_t limit = expected > 0 ? expected : cap;
  std::optional<std::chrono::steady_clock::time_point> lastReport;
  for (;;) {
    auto chunk = resp->Read(kChunk);
    if (!chunk) return Fail(chunk.error());
    if (chunk->empty()) break;
    const int64_t arrived = have + static_cast<int64_t>(chunk->size());
    // With 5000 expected, 4800 held and a 512-byte chunk, 5312 bytes would arrive. Only 200 are
    // written and progress shows (5000, 5000). The call fails but keeps a full-length part, which
    // the next call returns on without a request.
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
    // Each chunk goes at offset `have`, the running length, so a 206 appends and a 200 after
    // truncation rewrites from the start.
    if (auto w = WriteAll(part.fd, *chunk, have, partPath); !w) return w;
    have += static_cast<int64_t>(chunk->size());
    auto now = std::chrono::steady_clock::now();
    // The first chunk always reports; later ones report only once 100 ms have passed since the
    // last report.
    if (progress && (!lastReport || now - *lastReport >= kProgressEvery)) {
      lastReport = now;
      progress(have, expected);
    }
  }
  if (progress) progress(have, expected);
  // close is checked because a write error can surface only there. The guard is cleared either
  // way, so the descriptor is not closed twice.
  if (::close(part.fd) != 0) {
    part.fd = -1;
    return Fail(SysError("写入", partPath));
  }
  part.fd = -1;
  // A body that ended early, such as half the expected bytes, fails here with the held and
  // expected counts, and the part is kept for the next resume.
  if (expected > 0 && have != expected)
    return Fail(fmt::format("下载不完整（{} / {} 字节）", have, expected));
  return {};
}

}  // namespace

Result<std::string> gunzipFile(const std::string& partPath, const std::string& tmpPath, int64_t limit) {
  gzFile in = gzopen(partPath.c_str(), "rb");
  if (!in) return Fail(SysError("打开", partPath));
  // The guard closes the gzip handle on every return.
  std::unique_ptr<gzFile_s, decltype(&gzclose)> inGuard(in, &gzclose);
  // Truncates any temporary file left by an earlier attempt.
  Fd out{::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return Fail(SysError("创建", tmpPath));
  Sha256 sum;

  // Every failure after the output is created closes and removes it, so no half-written temporary
  // file is left.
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
    // gzread returns up to a full buffer of decompressed bytes, 0 at the end, and a negative count
    // on a corrupt or truncated stream.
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
    // The count is checked before the bytes are hashed or written. With a limit of 1000, a first
    // read of 20000 bytes fails with nothing in the output.
    if (limit > 0 && written > limit) return fail(Error(fmt::format("解压后超过 {} 字节", limit)));
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    // Writes at the offset where this block starts, which is the total before it.
    if (auto w = WriteAll(out.fd, std::string_view(buf.data(), static_cast<size_t>(n)), written - n, tmpPath);
        !w)
      return fail(w.error());
  }
  // The guard is cleared before closing, so its destructor cannot close the descriptor again.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    Error e = SysError("写入", tmpPath);
    ::unlink(tmpPath.c_str());
    return Fail(e);
  }
  // The digest covers exactly the bytes written to tmpPath.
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
  // The version is part of the part file's name, so a new version never resumes from an old
  // archive; the temporary and installed names depend on the id only.
  const std::string part = folder + "/" + id + "-" + version + ".qsd.gz.part";
  const std::string tmp = folder + "/" + id + ".qsd.tmp";
  const std::string installed = folder + "/" + id + ".qsd";

  // The catalogue size is the expected size; 0 lets the server's length, or kMaxDictBytes, bound
  // the transfer.
  if (auto st = fetchResumable(ctx, Client(), std::string(base) + entry.File, part, entry.Size, progress);
      !st)
    return st;
  struct stat st {};
  // Measured after the transfer so UnpackLimit has a base when the catalogue gives no size; a
  // failed stat leaves 0, which gives kMaxDictBytes.
  int64_t compressed = ::stat(part.c_str(), &st) == 0 ? st.st_size : 0;
  auto sum = gunzipFile(part, tmp, UnpackLimit(entry, compressed));
  if (!sum) {
    ::unlink(part.c_str());
    return Fail(Error::Wrap("解压失败：", sum.error()));
  }
  // An empty checksum skips the check; otherwise letter case is ignored.
  if (!entry.SHA256.empty() && !EqualFold(entry.SHA256, *sum)) {
    ::unlink(part.c_str());
    ::unlink(tmp.c_str());
    return Fail("校验失败，请重新下载");
  }
  ::unlink(part.c_str());
  // rename replaces an existing installed dictionary in one step.
  if (std::rename(tmp.c_str(), installed.c_str()) != 0) return Fail(SysError("重命名", installed));
  return {};
}

}  // namespace qs::core
