#include "core/base/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

namespace qs::core {

namespace {

// Six letters or digits nobody can guess: the name of a new file beside the target.
std::string tempName(const std::string& path) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::string name = path + ".tmp-";
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

bool writeAll(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A file that exists only for this write: nothing of it stays behind unless it was renamed.
class NewFile {
 public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Opens the file with no name in the target's folder when the file system can, else under a
  // fresh name; O_EXCL and O_NOFOLLOW refuse whatever already stands at that name, link or not.
  Status Create(unsigned mode, bool allowUnnamed) {
    if (allowUnnamed) {
      const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
      const std::string dir = parent.empty() ? "." : parent.string();
      fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777);
      if (fd_ >= 0) {
        unnamed_ = true;
        return {};
      }
    }
    for (int tries = 0; tries < 100; ++tries) {
      std::string name = tempName(path_);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return Fail(fmt::format("open {}: {}", shownName(), std::strerror(errno)));
    }
    return Fail(fmt::format("open {}: {}", shownName(), std::strerror(EEXIST)));
  }

  // The unnamed file gets its name only now, when it is whole, so a kill while writing leaves
  // nothing behind. False when it cannot be named here: the caller writes a named one instead.
  bool Name() {
    if (!unnamed_) return true;
    const std::string self = fmt::format("/proc/self/fd/{}", fd_);
    for (int tries = 0; tries < 100; ++tries) {
      std::string name = tempName(path_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        unnamed_ = false;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  Status Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(fmt::format("close {}: {}", shownName(), std::strerror(errno)));
    return {};
  }

  Status Rename() {
    if (::rename(name_.c_str(), path_.c_str()) != 0) {
      return Fail(fmt::format("rename {}: {}", shownName(), std::strerror(errno)));
    }
    name_.clear();
    return {};
  }

  int fd() const { return fd_; }
  // Errors name the target's temporary as one name: a run of failures of one cause reads alike.
  std::string shownName() const { return path_ + ".tmp"; }

 private:
  std::string path_;
  std::string name_;  // the new file's name while it has one and is not renamed yet
  int fd_ = -1;
  bool unnamed_ = false;
};

Status writeOnce(const std::string& path, std::string_view data, unsigned mode, bool allowUnnamed,
                 bool& retryNamed) {
  NewFile f(path);
  if (auto st = f.Create(mode, allowUnnamed); !st) return st;
  // The file is this write's own, so its mode is set exactly, whatever the umask.
  ::fchmod(f.fd(), mode & 07777);
  int err = 0;
  if (!writeAll(f.fd(), data, err))
    return Fail(fmt::format("write {}: {}", f.shownName(), std::strerror(err)));
  // Flush before the rename so a crash never leaves an empty target.
  if (::fsync(f.fd()) != 0) return Fail(fmt::format("sync {}: {}", f.shownName(), std::strerror(errno)));
  if (!f.Name()) {
    retryNamed = true;
    return Fail(fmt::format("link {}: {}", f.shownName(), std::strerror(errno)));
  }
  retryNamed = false;
  if (auto st = f.Close(); !st) return st;
  return f.Rename();
}

}  // namespace

Status MakeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p(dir);
  // Create each missing level ourselves so every new folder gets mode 0755.
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    if (cur.empty() || std::filesystem::is_directory(cur, ec)) continue;
    if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(fmt::format("mkdir {}: {}", cur.string(), std::strerror(errno)));
    }
  }
  return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  bool retryNamed = false;
  Status st = writeOnce(path, data, mode, true, retryNamed);
  // No /proc to name the unnamed file by: write a named one from the start.
  if (!st && retryNamed) st = writeOnce(path, data, mode, false, retryNamed);
  if (!st) return st;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

DataFile::~DataFile() {
  if (fd_ >= 0) ::close(fd_);
}

DataFile& DataFile::operator=(DataFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    o.fd_ = -1;
  }
  return *this;
}

Result<DataFile> OpenDataFile(const std::string& path, size_t limit) {
  // Non-blocking, so that a FIFO answers at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    return Fail(fmt::format("open {}: {}", path, std::strerror(e)),
                e == ENOENT ? ErrorKind::NotFound : ErrorKind::Plain);
  }
  DataFile f;
  f.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(fmt::format("stat {}: {}", path, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return Fail(fmt::format("{} 不是普通文件", path));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) {
    return Fail(fmt::format("{} 太大（{} 字节，上限 {} 字节）", path, st.st_size, limit));
  }
  f.size_ = static_cast<size_t>(st.st_size);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return f;
}

Result<std::string> ReadDataFile(const std::string& path, size_t limit) {
  auto f = OpenDataFile(path, limit);
  if (!f) return Fail(f.error());
  std::string out;
  out.reserve(f->size());
  char buf[1 << 16];
  for (;;) {
    const size_t room = limit - out.size();
    // One byte past the limit tells a file that grew past it from one that ends there.
    const ssize_t n = ::read(f->fd(), buf, std::min(sizeof buf, room + 1));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(fmt::format("read {}: {}", path, std::strerror(errno)));
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > room) return Fail(fmt::format("{} 太大（上限 {} 字节）", path, limit));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace qs::core
