/*
 * Resolves the per-user data folder from an environment lookup, creates it readable only by its
 * owner, and guards it with a lock file inside it. UserDataDir gives the path, MakeDataDir creates
 * it, and a DataDirLock then takes it, in that order. take() uses an exclusive non-blocking flock,
 * so a second process sees Held instead of waiting. ResourceFolder finds the executable's own
 * folder through /proc.
 */
#include "app/shell/paths.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/files.h"

namespace qs::app {

// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string SystemEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string UserDataDir(const EnvFn& env) {
  std::string base = env("XDG_DATA_HOME");
  // A relative value is to be ignored, as if unset.
  if (base.empty() || base[0] != '/') {
    std::string home = env("HOME");
    if (home.empty() || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      // The password file's home is used only when it is absolute; otherwise a per-uid folder
      // under /tmp is used, e.g. uid 1000 gives /tmp/quillsnap-1000.
      home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir
                                                      : "/tmp/quillsnap-" + std::to_string(::getuid());
    }
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quillsnap";
}

core::Status MakeDataDir(const std::string& dir) {
  std::filesystem::path p(dir);
  if (p.has_parent_path()) {
    if (auto st = core::MakeDirs(p.parent_path().string()); !st) return st;
  }
  // EEXIST counts as success so a later start reuses the folder; the O_DIRECTORY open below is
  // what checks that the name really is a folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return core::Fail(fmt::format("mkdir {}: {}", dir, std::strerror(errno)));
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::Fail(fmt::format("{} 不是文件夹", dir));
  struct stat st {};
  // Only a folder owned by this user is narrowed, keeping just the owner bits: 0755 becomes 0700.
  // A failed fstat skips this step.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    // A folder made open to others (by hand, or by an older run) holds the user's files.
    ::fchmod(fd, st.st_mode & 0700);
  }
  ::close(fd);
  return {};
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

DataDirLock::Outcome DataDirLock::take(const std::string& dir, std::string* why) {
  const std::string path = dir + "/quillsnap.lock";
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return Outcome::Failed;
  };
  // At most two passes: the second happens only after an unlink on the first pass.
  for (int attempt = 0;; ++attempt) {
    // Never through a link, never blocking on a FIFO planted at the name.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // Another holder makes this fail with EWOULDBLOCK, reported as Held. On success, any lock
      // this object held before is released by closing its descriptor.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        return Outcome::Taken;
      }
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return Outcome::Held;
      return fail(fmt::format("flock {}: {}", path, std::strerror(e)));
    }
    // e stays 0 when the open worked but the name is not a regular file or fstat failed; the
    // message below then uses its own text instead of strerror.
    const int e = fd >= 0 ? 0 : errno;
    if (fd >= 0) ::close(fd);
    // Something else stands at the name (a link, a FIFO): it is no lock of ours; replace it once.
    if (attempt == 0 && (e == 0 || e == ELOOP) && ::unlink(path.c_str()) == 0) continue;
    return fail(fmt::format("open {}: {}", path, e ? std::strerror(e) : "不是普通文件"));
  }
}

std::string DataDirHeldText(const std::string& dir) {
  return fmt::format("另一个 Quillsnap 正在使用数据文件夹 {}（它可能没有响应）：本次启动不再运行", dir);
}

core::Result<std::string> ResourceFolder() {
  std::error_code ec;
  // The link's target is the real executable, so resources are found beside it whatever path or
  // symlink started the program.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::Fail(fmt::format("读取 /proc/self/exe：{}", ec.message()));
  return exe.parent_path().string();
}

}  // namespace qs::app
