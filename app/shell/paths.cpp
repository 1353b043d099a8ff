#include "app/shell/paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/settings.h"

namespace qs::app {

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
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return core::Fail(fmt::format("mkdir {}: {}", dir, std::strerror(errno)));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return core::Fail(fmt::format("{} 不是文件夹", dir));
  return {};
}

core::Result<std::string> ResourceFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::Fail(fmt::format("读取 /proc/self/exe：{}", ec.message()));
  return exe.parent_path().string();
}

}  // namespace qs::app
