/*
 * Installs a release into the program folder in three stages. A header-only scan of the gzip tar
 * checks count, names, kinds and sizes, and the files are then unpacked into a Staging folder
 * beside the program. Staging::place moves each file into place, setting old files aside and
 * writing a journal, so a failure rolls back and a crash can be undone at the next start.
 * ReleasePath and checkInside keep entries inside the program folder. CleanUpdateLeftovers undoes
 * other processes' journals and removes their staging folders and aside files;
 * ProbeInstallLocation reports writability and whether the program lives in a system or
 * package-managed location.
 */
#include "app/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qs::app {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

// Normalises an archive name into a relative path: empty and . components are dropped, so
// "./bin//qs" becomes "bin/qs". Absolute names, .. components, control bytes below 0x20 and names
// that reduce to nothing are refused.
std::optional<std::string> ReleasePath(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::string out;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

bool lstatOf(const std::string& path, struct stat* st) {
  return ::lstat(path.c_str(), st) == 0;
}

// Every folder on the way to the entry inside the program folder is a real folder (or not
// there yet): a link on the way would carry the file out of it.
core::Status checkInside(const std::string& dir, const std::string& rel) {
  // Only the folders before the last component are checked; one that does not exist yet passes.
  std::string path = dir;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) break;
    path = dir + "/" + rel.substr(0, slash);
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not S_ISDIR and is refused.
    if (lstatOf(path, &st) && !S_ISDIR(st.st_mode))
      return core::Fail(fmt::format("更新包里的「{}」会落到程序目录之外", rel));
    start = slash + 1;
  }
  return {};
}

// Copies the current entry's data into a new file created with O_EXCL. total runs over all entries
// of the archive, so limit bounds the whole unpacked size, not this file alone.
core::Status writeEntry(archive* a, const std::string& path, mode_t mode, int64_t& total, int64_t limit) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return core::Fail(fmt::format("无法写入 {}", path));
  char buf[64 * 1024];
  core::Status st;
  while (st) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n < 0) {
      st = core::Fail(
          fmt::format("更新包损坏：{}", archive_error_string(a) ? archive_error_string(a) : "读取失败"));
      break;
    }
    if (n == 0) break;
    total += n;
    // Checked on the bytes actually read, not only on the sizes scan summed from the headers.
    if (total > limit) {
      st = core::Fail("更新包解开后太大");
      break;
    }
    for (la_ssize_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buf + off, size_t(n - off));
      if (w <= 0) {
        st = core::Fail(fmt::format("无法写入 {}", path));
        break;
      }
      off += w;
    }
  }
  ::close(fd);
  return st;
}

using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Only the gzip filter and the tar format are enabled; callers still check the filter code after
// each header.
core::Result<ArchivePtr> openArchive(const std::string& archivePath) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return core::Fail("更新包不是 gzip 压缩的 tar 文件");
  return a;
}

// One pass over the headers alone: the count, the names, the kinds and the sizes are all
// checked before a single byte is written.
core::Status scan(const std::string& archivePath, const std::string& dir, const InstallLimits& limits) {
  auto a = openArchive(archivePath);
  if (!a) return core::Fail(a.error());
  std::set<std::string> seen;
  int64_t total = 0, count = 0;
  archive_entry* e = nullptr;
  while (true) {
    int r = archive_read_next_header(a->get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return core::Fail("更新包损坏");
    if (archive_filter_code(a->get(), 0) != ARCHIVE_FILTER_GZIP)
      return core::Fail("更新包不是 gzip 压缩的 tar 文件");
    if (++count > limits.entries) return core::Fail("更新包里的文件太多");
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    auto rel = ReleasePath(name);
    if (!rel) return core::Fail(fmt::format("更新包里有不允许的路径「{}」", name));
    const mode_t type = archive_entry_filetype(e);
    // Hard links, and any kind other than a regular file or folder (links included), fail the
    // whole archive.
    if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR))
      return core::Fail(fmt::format("更新包里的「{}」不是普通文件", name));
    if (auto st = checkInside(dir, *rel); !st) return core::Fail(st.error());
    if (type == AE_IFREG) {
      // Folders may repeat, but a regular file named twice fails. Names are compared after
      // normalising, so a/b and ./a/b count as the same.
      if (!seen.insert(*rel).second) return core::Fail(fmt::format("更新包里的「{}」出现了两次", name));
      // An entry without a size counts as 0 here; unpack still bounds the bytes it writes.
      const int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      // Written as a subtraction so total never overflows while every file is still held within
      // totalBytes.
      if (size < 0 || size > limits.totalBytes - total) return core::Fail("更新包解开后太大");
      total += size;
    }
    // Skipping the data leaves the reader at the next header without extracting anything.
    if (archive_read_data_skip(a->get()) != ARCHIVE_OK) return core::Fail("更新包损坏");
  }
  if (count == 0) return core::Fail("更新包是空的");
  return {};
}

// Unpacks every file into the staging folder.
core::Status unpack(const std::string& archivePath, Staging& staging, const InstallLimits& limits) {
  // The archive is opened a second time, since scan read it to the end.
  auto a = openArchive(archivePath);
  if (!a) return core::Fail(a.error());
  int64_t total = 0;
  archive_entry* e = nullptr;
  while (true) {
    int r = archive_read_next_header(a->get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return core::Fail("更新包损坏");
    if (archive_filter_code(a->get(), 0) != ARCHIVE_FILTER_GZIP)
      return core::Fail("更新包不是 gzip 压缩的 tar 文件");
    const mode_t type = archive_entry_filetype(e);
    // Folders are not created here; Staging::add makes the parents each file needs.
    if (type == AE_IFDIR) continue;
    if (archive_entry_hardlink(e) || type != AE_IFREG) return core::Fail("更新包里有不是普通文件的条目");
    const char* raw = archive_entry_pathname(e);
    auto target = staging.add(raw ? raw : "");
    if (!target) return core::Fail(target.error());
    // Only bits within 0755 survive, and the owner always gets read and write: 0777 becomes 0755,
    // 0444 becomes 0644.
    const mode_t mode = (archive_entry_perm(e) & 0755) | 0600;
    if (auto st = writeEntry(a->get(), *target, mode, total, limits.totalBytes); !st) return st;
  }
  return {};
}

// One file put in place, and how to undo it.
struct Step {
  std::string target, aside;  // aside empty: nothing stood there
  bool placed = false;
};

// Undoes the steps newest first: a placed file is removed and its aside copy renamed back. The
// folders made are then removed in reverse order of creation, which rmdir allows only once they
// are empty.
void rollBack(std::vector<Step>& steps, std::vector<std::string>& madeDirs) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->placed) ::unlink(it->target.c_str());
    if (!it->aside.empty()) ::rename(it->aside.c_str(), it->target.c_str());
  }
  for (auto it = madeDirs.rbegin(); it != madeDirs.rend(); ++it) ::rmdir(it->c_str());
}

core::Status journalLine(int journal, const std::string& path, const std::string& line) {
  // fdatasync after each line puts it on disk before the change it announces is made.
  if (::write(journal, line.data(), line.size()) != ssize_t(line.size()) || ::fdatasync(journal) != 0)
    return core::Fail(fmt::format("无法写入 {}", path));
  return {};
}

// Creates the missing folders on the way to rel, each one written to the journal before it is
// made, so that a process that dies here leaves no empty folder behind after the next start.
core::Status makeParents(const std::string& dir, const std::string& rel, std::vector<std::string>& madeDirs,
                         int journal, const std::string& journalPath) {
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) return {};
    std::string path = dir + "/" + rel.substr(0, slash);
    struct stat st {};
    if (!lstatOf(path, &st)) {
      // Only the folder's path relative to the program folder goes into the journal.
      if (auto j = journalLine(journal, journalPath, "D " + rel.substr(0, slash) + "\n"); !j) return j;
      if (::mkdir(path.c_str(), 0755) != 0) return core::Fail(fmt::format("无法创建 {}", path));
      madeDirs.push_back(path);
    } else if (!S_ISDIR(st.st_mode)) {
      return core::Fail(fmt::format("更新包里的「{}」会落到程序目录之外", rel));
    }
    start = slash + 1;
  }
}

}  // namespace

// The aside name hides the old file with a leading dot and tags it with the process ID, e.g. "qs"
// with PID 4242 gives ".qs.old-4242".
std::string asideName(const std::string& name, pid_t pid) {
  return fmt::format(".{}.old-{}", name, pid);
}

namespace {

std::string journalOf(const std::string& dir, pid_t pid) {
  return fmt::format("{}/.update-{}.placed", dir, pid);
}

// Puts back what a process that died while installing had replaced, from its journal: files
// in the reverse order, then the folders it had made, which are empty again by then.
void undoInterrupted(const std::string& dir, const std::string& journal, pid_t pid) {
  std::ifstream in(journal);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // A line must be a kind letter, a space and a path; anything shorter or shaped otherwise is
    // skipped.
    if (it->size() < 3 || (*it)[1] != ' ') continue;
    auto rel = ReleasePath(std::string_view(*it).substr(2));
    // A journal line is acted on only if its path passes the same rules as an archive name.
    if (!rel || !checkInside(dir, *rel)) continue;
    const fs::path target = fs::path(dir) / *rel;
    const fs::path aside = target.parent_path() / asideName(target.filename().string(), pid);
    struct stat st {};
    // An R line is undone only while its aside file is still there; otherwise the new file, if
    // any, is left in place.
    if ((*it)[0] == 'R' && lstatOf(aside.string(), &st))
      ::rename(aside.c_str(), target.c_str());
    else if ((*it)[0] == 'N')
      ::unlink(target.c_str());
    else if ((*it)[0] == 'D')
      ::rmdir(target.c_str());
  }
}

}  // namespace

Staging::Staging(std::string programDir, std::string path, pid_t pid)
    : dir_(std::move(programDir)), path_(std::move(path)), pid_(pid) {}

Staging::~Staging() {
  std::error_code ec;
  // Removing the staging folder on destruction cleans up after both failure and success, since
  // placed files have already been renamed out of it.
  fs::remove_all(path_, ec);
}

core::Result<std::unique_ptr<Staging>> Staging::make(const std::string& programDir, pid_t pid) {
  // A leftover folder for the same PID is removed first, so mkdir with 0700 can create it fresh.
  const std::string path = fmt::format("{}/.update-{}", programDir, pid);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (::mkdir(path.c_str(), 0700) != 0) return core::Fail(fmt::format("无法写入 {}", programDir));
  return std::unique_ptr<Staging>(new Staging(programDir, path, pid));
}

core::Result<std::string> Staging::add(std::string_view name) {
  auto rel = ReleasePath(name);
  if (!rel) return core::Fail(fmt::format("更新包里有不允许的路径「{}」", name));
  if (auto st = checkInside(dir_, *rel); !st) return core::Fail(st.error());
  // seen_ refuses a second file with the same normalised path, a check that also covers a delta's
  // list.
  if (!seen_.insert(*rel).second) return core::Fail(fmt::format("更新包里的「{}」出现了两次", name));
  const std::string target = path_ + "/" + *rel;
  std::error_code ec;
  // The parents are made inside staging only; the program folder's own folders are made later by
  // makeParents.
  fs::create_directories(fs::path(target).parent_path(), ec);
  if (ec) return core::Fail(fmt::format("无法写入 {}", target));
  // files_ keeps the order of adding, which is the order place moves the files in and the index i
  // that afterReplace receives.
  files_.push_back(*rel);
  return target;
}

core::Status Staging::place(const InstallOptions& options) {
  // Everything staged reaches the disk once, before the first file is moved.
  if (int d = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    // syncfs flushes the whole file system holding the staging folder; if the folder cannot be
    // opened, this step is skipped.
    const bool synced = ::syncfs(d) == 0;
    ::close(d);
    if (!synced) return core::Fail(fmt::format("无法写入 {}", path_));
  }

  // The journal tells the next start what a process that died here had begun: one line per
  // folder made ("D") and per file ("R" an old file is moved aside, "N" a new one), each
  // written before it is touched.
  const std::string journalPath = journalOf(dir_, pid_);
  int journal = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (journal < 0) return core::Fail(fmt::format("无法写入 {}", dir_));
  struct Journal {
    int fd;
    std::string path;
    ~Journal() {
      ::close(fd);
      ::unlink(path.c_str());
    }
  } journalGuard{journal, journalPath};

  std::vector<Step> steps;
  std::vector<std::string> madeDirs;
  for (size_t i = 0; i < files_.size(); ++i) {
    const std::string& rel = files_[i];
    Step step{dir_ + "/" + rel, "", false};
    core::Status st = makeParents(dir_, rel, madeDirs, journal, journalPath);
    struct stat old {};
    // lstat decides between R and N; a link at the target counts as an existing file and is moved
    // aside.
    const bool replaces = lstatOf(step.target, &old);
    if (st) st = journalLine(journal, journalPath, (replaces ? "R " : "N ") + rel + "\n");
    if (st && replaces) {
      if (S_ISDIR(old.st_mode)) {
        st = core::Fail(fmt::format("「{}」在程序目录里是一个文件夹", rel));
      } else {
        const fs::path p(step.target);
        const std::string aside = (p.parent_path() / asideName(p.filename().string(), pid_)).string();
        ::unlink(aside.c_str());
        if (::rename(step.target.c_str(), aside.c_str()) != 0)
          st = core::Fail(fmt::format("无法移开 {}", step.target));
        else
          step.aside = aside;
      }
    }
    if (st) {
      if (::rename((path_ + "/" + rel).c_str(), step.target.c_str()) != 0)
        st = core::Fail(fmt::format("无法写入 {}", step.target));
      else
        step.placed = true;
    }
    // The step is recorded even when it failed partway, so rollBack can undo a file moved aside
    // before the failure.
    steps.push_back(step);
    // afterReplace runs after each file is placed and can stop the install; its failure rolls back
    // this file too.
    if (st && options.afterReplace) st = options.afterReplace(i);
    if (!st) {
      rollBack(steps, madeDirs);
      return st;
    }
  }
  // On success the journal guard closes and removes the journal. The aside files stay until
  // CleanUpdateLeftovers, run by a process with another ID, removes them.
  return {};
}

core::Status InstallArchive(const std::string& archivePath, const std::string& programDir,
                            const InstallOptions& options) {
  // The scan covers the whole archive before staging is made, so a bad archive writes nothing.
  if (auto st = scan(archivePath, programDir, options.limits); !st) return st;
  auto staging = Staging::make(programDir, options.pid);
  if (!staging) return core::Fail(staging.error());
  if (auto st = unpack(archivePath, **staging, options.limits); !st) return st;
  return (*staging)->place(options);
}

namespace {

// The process ID in ".NAME.old-PID" or ".update-PID"; nothing for any other name.
std::optional<std::string> leftoverPid(const std::string& name) {
  // At most nine digits, so stol below cannot overflow.
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!name.starts_with('.')) return std::nullopt;
  if (name.starts_with(".update-")) {
    std::string pid = name.substr(8);
    // A journal name ".update-4242.placed" yields 4242, like the staging folder ".update-4242".
    if (pid.ends_with(".placed")) pid.resize(pid.size() - 7);
    return digits(pid) ? std::optional(pid) : std::nullopt;
  }
  const size_t old = name.rfind(".old-");
  // old < 2 requires at least one name character after the leading dot, so ".x.old-7" matches and
  // "..old-7" does not.
  if (old == std::string::npos || old < 2 || !digits(std::string_view(name).substr(old + 5)))
    return std::nullopt;
  return name.substr(old + 5);
}

}  // namespace

void CleanUpdateLeftovers(const std::string& programDir, pid_t self) {
  std::vector<fs::path> gone;
  std::error_code ec;
  // An install that never finished is undone before its aside files would be removed.
  for (const auto& e : fs::directory_iterator(programDir, ec)) {
    const std::string name = e.path().filename().string();
    auto pid = leftoverPid(name);
    // Only journals of other processes are undone; this process's own journal and files are left
    // alone.
    if (!pid || *pid == std::to_string(self) || !name.ends_with(".placed")) continue;
    undoInterrupted(programDir, e.path().string(), pid_t(std::stol(*pid)));
  }
  for (fs::recursive_directory_iterator it(programDir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    auto pid = leftoverPid(it->path().filename().string());
    if (!pid || *pid == std::to_string(self)) continue;
    gone.push_back(it->path());
    // A matched folder is removed whole, so its contents are not visited.
    if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
  }
  // Removal waits until iteration ends, so the iterator never walks over entries already deleted.
  for (const auto& p : gone) fs::remove_all(p, ec);
}

namespace {

// Searches dpkg's per-package file lists for a line equal to the executable's resolved path.
bool listedByPackage(const std::string& exe) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/var/lib/dpkg/info", ec)) {
    if (e.path().extension() != ".list") continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);)
      if (line == exe) return true;
  }
  return false;
}

}  // namespace

InstallLocation ProbeInstallLocation(const std::string& programDir, const std::string& exePath) {
  InstallLocation loc;
  loc.writable = ::access(programDir.c_str(), W_OK | X_OK) == 0;
  std::error_code ec;
  // weakly_canonical resolves links, so a link in /usr/local pointing into /usr counts as the
  // system tree. On error the path is used as given.
  std::string real = fs::weakly_canonical(exePath, ec).string();
  if (ec) real = exePath;
  // /lib matches as a prefix without a slash, so /lib64 and /libexec count too, while /usr/local
  // is left to the package lists.
  const bool systemTree = (real.starts_with("/usr/") && !real.starts_with("/usr/local/")) ||
                          real.starts_with("/bin/") || real.starts_with("/sbin/") || real.starts_with("/lib");
  loc.packaged = systemTree || listedByPackage(real);
  return loc;
}

}  // namespace qs::app
