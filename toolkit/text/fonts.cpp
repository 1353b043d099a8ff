#include "toolkit/text/fonts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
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

namespace {

bool FontOrTextData(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view ext : {".ttc", ".otf", ".ttf", ".otc"})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  return name.starts_with("libicudata.so");
}

struct Mapping {
  uintptr_t from = 0, to = 0;
  bool candidate = false;
  long rss = 0, anon = 1;
};

}  // namespace

long ReleaseFontPages() {
  std::ifstream in("/proc/self/smaps");
  std::vector<Mapping> maps;
  std::string line;
  while (std::getline(in, line)) {
    unsigned long from = 0, to = 0, inode = 0;
    char perms[8] = {};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %lu %n", &from, &to, perms, &inode, &path_at) >= 4 &&
        line.find(':') != std::string::npos && line.find('-') < line.find(' ')) {
      Mapping m;
      m.from = from;
      m.to = to;
      // Read-only and private or shared, file-backed: never written, so the file holds every page.
      m.candidate = inode != 0 && std::strcmp(perms, "r--p") == 0 && path_at > 0 &&
                    FontOrTextData(std::string_view(line).substr(path_at));
      maps.push_back(m);
      continue;
    }
    if (maps.empty()) continue;
    long kb = 0;
    if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) maps.back().rss = kb;
    if (std::sscanf(line.c_str(), "Anonymous: %ld kB", &kb) == 1) maps.back().anon = kb;
  }
  long released = 0;
  for (const Mapping& m : maps) {
    // A private copy (a relocated or patched page) would be lost: such mappings are left alone.
    if (!m.candidate || m.anon != 0 || m.rss == 0) continue;
    if (::madvise(reinterpret_cast<void*>(m.from), m.to - m.from, MADV_DONTNEED) == 0) released += m.rss;
  }
  return released;
}

}  // namespace qs::ui
