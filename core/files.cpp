/*
 * Filesystem helpers built on POSIX calls. MakeDirs walks a path one component at a time and runs
 * mkdir on each level that is not already a directory. writeFileAtomic writes a sibling ".tmp"
 * file and flushes it, then renames it over the target. It then fsyncs the parent directory so the
 * rename itself reaches disk. Failures come back as a Status whose text names the call, the path
 * and strerror.
 */
#include "core/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qs::core {

Status MakeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p(dir);
  // Create each missing level ourselves so every new folder gets mode 0755.
  std::filesystem::path cur;
  // Iterating a path yields its components, so for "/a/b" cur becomes "/", then "/a", then "/a/b".
  // The root is already a directory and is skipped.
  for (const auto& part : p) {
    cur /= part;
    if (cur.empty() || std::filesystem::is_directory(cur, ec)) continue;
    // EEXIST is accepted because the level may have been created between the is_directory check
    // and mkdir.
    if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(fmt::format("mkdir {}: {}", cur.string(), std::strerror(errno)));
    }
  }
  return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(fmt::format("open {}: {}", tmp, std::strerror(errno)));
  ::fchmod(fd, mode);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail(fmt::format("write {}: {}", tmp, std::strerror(e)));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flush before the rename so a crash never leaves an empty target.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return Fail(fmt::format("sync {}: {}", tmp, std::strerror(e)));
  }
  if (::close(fd) != 0) return Fail(fmt::format("close {}: {}", tmp, std::strerror(errno)));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return Fail(fmt::format("rename {} {}: {}", tmp, path, std::strerror(errno)));
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qs::core
