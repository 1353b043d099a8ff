#include "toolkit/text/fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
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

// Page flags of /proc/self/pagemap.
constexpr uint64_t kPresent = uint64_t(1) << 63, kSwapped = uint64_t(1) << 62, kFilePage = uint64_t(1) << 61;

// The resident pages of [from, to), or -1 when one of them is a private copy (present but not
// the file's page, or swapped out: only anonymous pages go to swap) or the flags cannot be read.
long ResidentFilePages(int pagemap, uintptr_t from, uintptr_t to, long page) {
  long resident = 0;
  uint64_t flags[512];
  for (uintptr_t at = from; at < to;) {
    const size_t n = std::min<size_t>(std::size(flags), (to - at) / page);
    const off_t off = off_t(at / page) * off_t(sizeof(uint64_t));
    const ssize_t got = ::pread(pagemap, flags, n * sizeof(uint64_t), off);
    if (got <= 0 || got % sizeof(uint64_t) != 0) return -1;
    const size_t read = size_t(got) / sizeof(uint64_t);
    for (size_t i = 0; i < read; ++i) {
      if ((flags[i] & kSwapped) || ((flags[i] & kPresent) && !(flags[i] & kFilePage))) return -1;
      if (flags[i] & kPresent) ++resident;
    }
    at += read * page;
  }
  return resident;
}

}  // namespace

long ReleaseFontPages() {
  // The list of mappings costs no walk of their pages (unlike smaps); only the few font and ICU
  // mappings have their page flags read.
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return 0;
  std::string text;
  char buf[16384];
  for (ssize_t n; (n = ::read(maps, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(maps);
  struct Range {
    uintptr_t from, to;
  };
  std::vector<Range> candidates;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    unsigned long from = 0, to = 0, inode = 0;
    char perms[8] = {};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %lu %n", &from, &to, perms, &inode, &path_at) < 4)
      continue;
    // Read-only and file-backed: what was never written is the file's, page for page.
    if (inode != 0 && std::strcmp(perms, "r--p") == 0 && path_at > 0 && size_t(path_at) < line.size() &&
        FontOrTextData(std::string_view(line).substr(size_t(path_at))))
      candidates.push_back({from, to});
  }
  if (candidates.empty()) return 0;
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  long released = 0;
  for (const Range& r : candidates) {
    // A private copy (a relocated or patched page) would be lost: such mappings are left alone.
    const long resident = ResidentFilePages(pagemap, r.from, r.to, page);
    if (resident <= 0) continue;
    if (::madvise(reinterpret_cast<void*>(r.from), r.to - r.from, MADV_DONTNEED) == 0)
      released += resident * (page / 1024);
  }
  ::close(pagemap);
  return released;
}

}  // namespace qs::ui
