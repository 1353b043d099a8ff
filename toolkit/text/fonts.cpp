#include "toolkit/text/fonts.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qs::ui {

std::string UseProjectFonts() {
  if (const char* set = std::getenv("FONTCONFIG_FILE"); set && *set) return set;
  namespace fs = std::filesystem;
  std::error_code ec;
  // An installed program carries the file beside it; a build uses the source tree's.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> candidates;
  if (!ec) candidates.push_back(exe.parent_path() / "fonts.conf");
  candidates.push_back(QS_FONTS_CONF);
  for (const auto& p : candidates) {
    if (fs::exists(p, ec)) {
      setenv("FONTCONFIG_FILE", p.c_str(), 1);
      return p.string();
    }
  }
  return {};
}

}  // namespace qs::ui
