#include "platform/autostart/login_item.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/files.h"

namespace qs::platform {

namespace {

std::string autostartDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

std::string runningProgram() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// One argument of an Exec line: inside double quotes '"', '`', '$' and '\' are escaped, and
// the line as a whole is a string value, so each backslash is doubled again; '%' is a field
// code unless doubled.
std::string quoteExecArg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

LoginItem::LoginItem() : path_(autostartDir() + "/quillsnap.desktop"), program_(runningProgram()) {}

std::string AutostartEntry(const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=Quillsnap\nExec=" + quoteExecArg(program) +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool LoginItem::enabled() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

core::Status LoginItem::set(bool on) const {
  if (!on) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      return core::Fail(fmt::format("删除 {} 失败：{}", path_, std::strerror(errno)));
    return {};
  }
  // A line break in the path would end the Exec line early.
  if (program_.empty() || program_.front() != '/' || program_.find_first_of("\r\n") != std::string::npos)
    return core::Fail("找不到程序的路径");
  std::string dir = std::filesystem::path(path_).parent_path().string();
  if (auto st = core::MakeDirs(dir); !st) return st;
  return core::writeFileAtomic(path_, AutostartEntry(program_), 0644);
}

}  // namespace qs::platform
