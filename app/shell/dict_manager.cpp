/*
 * Keeps the program's offline dictionaries and the download catalogue. The constructor scans the
 * dictionaries folder once: it opens each .qsd file, deletes leftover .tmp files and loads the
 * cached catalogue. After that, finished downloads add or replace entries and remove() drops them.
 * One mutex guards the installed table, the download records and the catalogue state, and it is
 * released before any lookup, network fetch, disk write or change callback. Each open dictionary
 * has its own reader-writer lock, so lookups share it while closing waits for them to leave.
 */
#include "app/shell/dict_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <shared_mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/dict/dict_download.h"
#include "core/text/languages.h"

namespace qs::app {

namespace fs = std::filesystem;
using core::CatalogDict;
using core::DictInfo;
using core::DictResult;

namespace {

// Minimum gap between unforced catalogue fetches, ten minutes, measured from when the last fetch
// ended, whether it succeeded or not.
constexpr auto kCatalogPause = std::chrono::seconds(600);
constexpr const char* kCatalogFile = "dicts.json";

// Writes the cached catalogue in place; it is only a cache, so errors are ignored.
void writeCatalog(const std::string& dir, const std::vector<CatalogDict>& rows) {
  if (!core::MakeDirs(dir)) return;
  const std::string path = dir + "/" + kCatalogFile;
  // Never through a link planted at the name, never blocking on a FIFO.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
  // Opening a FIFO write-only and non-blocking fails with ENXIO when it has no reader, so a
  // planted FIFO ends the write here.
  if (fd < 0) return;
  const std::string data = core::EncodeDictCatalog(rows);
  // A partial write moves the offset forward and the loop writes the rest. EINTR is retried; any
  // other error or a zero-byte write stops the loop and leaves the file short.
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += size_t(n);
  }
  ::close(fd);
}

}  // namespace

// One open dictionary and the file it came from. Lookups hold `rw` shared; closing takes it
// alone, so a file is never closed under a running lookup.
struct DictManager::Installed {
  // The path is kept so that remove() can unlink the file the dictionary was opened from.
  explicit Installed(core::Dict d, std::string p) : dict(std::move(d)), path(std::move(p)) {}
  core::Dict dict;
  const std::string path;
  mutable std::shared_mutex rw;
  // Set under the exclusive lock. A lookup that took the entry before it was removed sees the flag
  // and skips this dictionary instead of reading a closed one.
  bool closed = false;
};

// Waits until every lookup holding rw shared has finished, then marks the entry closed and closes
// the file.
void DictManager::closeInstalled(Installed& d) {
  std::unique_lock lock(d.rw);
  d.closed = true;
  d.dict.Close();
}

DictManager::DictManager(DictManagerOptions opts) : opts_(std::move(opts)) {
  if (!opts_.clock) opts_.clock = &core::SystemClock();
  if (!opts_.parent) opts_.parent = core::Context::Background();
  if (!opts_.baseURL) opts_.baseURL = [] { return core::DictBaseURL(); };

  std::error_code ec;
  std::vector<fs::path> files, temps;
  // An iteration error, such as a missing folder, silently ends the scan, so the manager starts
  // with whatever it found, possibly nothing.
  for (fs::directory_iterator it(opts_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".qsd") files.push_back(p);
    if (p.extension() == ".tmp") temps.push_back(p);
  }
  // Sorting makes duplicates predictable: when two files carry the same ID, the later path closes
  // and replaces the earlier one. For example, with a.qsd and b.qsd both of ID "x", b.qsd is kept.
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    const std::string name = p.filename().string();
    auto d = core::OpenDict(p.string());
    if (!d) {
      core::Log("打开词典 {} 失败：{}", name, d.error().Message());
      continue;
    }
    std::string id = d->Info().ID;
    // A dictionary whose ID fails SafeNamePart is closed at once and never enters the table.
    if (!core::SafeNamePart(id)) {
      d->Close();
      core::Log("打开词典 {} 失败：词典标识不合规：{}", name, id);
      continue;
    }
    auto entry = std::make_shared<Installed>(std::move(*d), p.string());
    if (auto old = installed_.find(id); old != installed_.end()) closeInstalled(*old->second);
    installed_[id] = std::move(entry);
  }
  // Leftover .tmp files are deleted only after the scan; removal errors are swallowed through ec.
  for (const auto& p : temps) fs::remove(p, ec);

  // Regular files only, and no larger than any real catalogue: a FIFO or a device never holds up the start.
  if (auto text = core::ReadDataFile(opts_.dir + "/" + kCatalogFile, size_t{16} << 20)) {
    // A cache that cannot be decoded leaves the catalogue empty until the first fetch.
    if (auto rows = core::DecodeDictCatalog(*text)) catalog_ = std::move(*rows);
  }
}

DictManager::~DictManager() {
  // Closing each entry waits for the lookups still reading it.
  for (auto& [id, d] : installed_) closeInstalled(*d);
}

void DictManager::setOnChange(std::function<void()> f) {
  onChange_ = std::move(f);
}

// No caller in this file holds mu_ at this point, so the callback may call back into the manager.
void DictManager::changed() const {
  if (onChange_) onChange_();
}

std::vector<std::shared_ptr<DictManager::Installed>> DictManager::candidatesLocked(
    std::string_view source, std::string_view target) const {
  const std::string src = core::DictLangKey(source), dst = core::DictLangKey(target);
  if (src == dst) return {};
  // Dictionaries from the source into the target come first, then those from the source into other
  // languages, each group in ID order. For en→zh with "a" (en→de) and "b" (en→zh) installed, the
  // order is b, then a.
  std::vector<std::shared_ptr<Installed>> exact, rest;
  // The table is ordered by identifier, so each group is too.
  for (const auto& [id, d] : installed_) {
    if (core::DictLangKey(d->dict.Info().Source) != src) continue;
    (core::DictLangKey(d->dict.Info().Target) == dst ? exact : rest).push_back(d);
  }
  exact.insert(exact.end(), rest.begin(), rest.end());
  return exact;
}

std::vector<DictInfo> DictManager::candidates(std::string_view source, std::string_view target) const {
  std::lock_guard lock(mu_);
  std::vector<DictInfo> out;
  for (const auto& d : candidatesLocked(source, target)) out.push_back(d->dict.Info());
  return out;
}

bool DictManager::available(std::string_view source, std::string_view target) const {
  std::lock_guard lock(mu_);
  return !candidatesLocked(source, target).empty();
}

DictResult DictManager::lookup(std::string_view source, std::string_view target,
                               std::string_view word) const {
  if (core::TrimSpace(word).empty()) return {};
  std::vector<std::shared_ptr<Installed>> list;
  {
    // The candidates are copied under mu_, and the lock is released before any lookup runs. The
    // shared_ptrs keep an entry alive even if remove() or a download takes it out of the table
    // meanwhile.
    std::lock_guard lock(mu_);
    list = candidatesLocked(source, target);
  }
  std::optional<DictResult> first;
  for (size_t i = 0; i < list.size(); ++i) {
    const Installed& d = *list[i];
    std::shared_lock reading(d.rw);
    if (d.closed) continue;  // removed meanwhile
    auto r = d.dict.Lookup(word);
    if (!r) {
      core::Log("查词典 {} 失败：{}", d.dict.Info().ID, r.error().Message());
      continue;
    }
    // The first dictionary with a hit wins. Its senses are converted to Traditional characters
    // when zh-Hant is asked for but the dictionary targets another "zh" variant.
    if (r->Found()) {
      const DictInfo& info = d.dict.Info();
      if (target == "zh-Hant" && core::DictLangKey(info.Target) == "zh" && info.Target != "zh-Hant")
        return toTraditional(std::move(*r));
      return std::move(*r);
    }
    // Only the first candidate's miss is kept, and it is returned when no dictionary has the word.
    // If that candidate failed or was closed, an empty DictResult is returned instead.
    if (i == 0) first = std::move(*r);
  }
  return first ? std::move(*first) : DictResult{};
}

CatalogSplit DictManager::byTarget(std::string_view target) const {
  const std::string dst = core::DictLangKey(target);
  std::lock_guard lock(mu_);
  CatalogSplit out;
  for (const auto& c : catalog_)
    (core::DictLangKey(c.Info.Target) == dst ? out.matching : out.others).push_back(c);
  return out;
}

std::optional<CatalogDict> DictManager::recommended(std::string_view source, std::string_view target) const {
  const std::string src = core::DictLangKey(source);
  if (src == core::DictLangKey(target)) return std::nullopt;
  const CatalogSplit split = byTarget(target);
  // Entries into the target language are tried first, then the rest, each group in catalogue
  // order; the first entry whose source key matches is returned.
  for (const auto* list : {&split.matching, &split.others}) {
    for (const auto& c : *list) {
      if (core::DictLangKey(c.Info.Source) == src) return c;
    }
  }
  return std::nullopt;
}

std::optional<DictInfo> DictManager::installedInfo(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = installed_.find(id);
  if (it == installed_.end()) return std::nullopt;
  return it->second->dict.Info();
}

std::vector<DictInfo> DictManager::installedList() const {
  std::lock_guard lock(mu_);
  std::vector<DictInfo> out;
  for (const auto& [id, d] : installed_) out.push_back(d->dict.Info());
  return out;
}

std::vector<CatalogDict> DictManager::catalog() const {
  std::lock_guard lock(mu_);
  return catalog_;
}

std::pair<bool, std::string> DictManager::catalogStatus() const {
  std::lock_guard lock(mu_);
  return {catLoading_, catErr_};
}

std::optional<DictDownload> DictManager::download(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = downloads_.find(id);
  if (it == downloads_.end()) return std::nullopt;
  return it->second;
}

void DictManager::refreshCatalog(bool force) {
  {
    std::lock_guard lock(mu_);
    if (catLoading_) return;
    // A zero catAt_ means no fetch has ended yet, so the first call always starts one. Because a
    // failed fetch also stamps catAt_, a failure likewise waits ten minutes unless forced.
    if (!force && catAt_ != core::Clock::TimePoint{} && opts_.clock->Now() - catAt_ < kCatalogPause) return;
    // The flag is set before the task starts, so a call made meanwhile returns early; fetchCatalog
    // clears it.
    catLoading_ = true;
  }
  changed();
  opts_.startTask("词典目录", [this](const core::ContextPtr& ctx) { fetchCatalog(ctx); });
}

core::Result<std::vector<CatalogDict>> DictManager::fetchCatalog(const core::ContextPtr& ctx) {
  auto rows = core::FetchDictCatalog(ctx, opts_.baseURL());
  {
    std::lock_guard lock(mu_);
    // Whatever the outcome, the flag is cleared and the time stamped. A failure keeps the previous
    // catalogue and only records its error text.
    catLoading_ = false;
    catAt_ = opts_.clock->Now();
    if (rows) {
      catErr_.clear();
      catalog_ = *rows;
    } else {
      catErr_ = "获取词典列表失败：" + rows.error().Message();
    }
  }
  // The cache is written after the lock is released, and only for a successful fetch.
  if (rows) writeCatalog(opts_.dir, *rows);
  changed();
  return rows;
}

void DictManager::startDownload(const CatalogDict& entry) {
  // The context is made before the check; if a download of this ID is already running, the fresh
  // context is cancelled at once and dropped.
  auto [ctx, cancel] = core::Context::WithCancel(opts_.parent);
  {
    std::lock_guard lock(mu_);
    auto it = downloads_.find(entry.Info.ID);
    if (it != downloads_.end() && it->second.running()) {
      cancel();
      return;
    }
    // Replaces any finished or failed record for the ID; the total starts from the catalogue's
    // size until progress reports the real one.
    downloads_[entry.Info.ID] = DictDownload{0, entry.Size, {}, cancel};
  }
  changed();
  // The task runs under the download's own context rather than the task's, so cancelDownload and
  // the parent context both reach it.
  opts_.startTask("下载词典", [this, ctx, entry](const core::ContextPtr&) { runDownload(ctx, entry); });
}

void DictManager::runDownload(const core::ContextPtr& ctx, const CatalogDict& entry) {
  const std::string& id = entry.Info.ID;
  auto progress = [this, &id](int64_t done, int64_t total) {
    {
      std::lock_guard lock(mu_);
      auto it = downloads_.find(id);
      // Progress that arrives after the record is gone is ignored.
      if (it == downloads_.end()) return;
      it->second.done = done;
      it->second.total = total;
    }
    changed();
  };
  core::Status st = core::DownloadDict(ctx, opts_.baseURL(), opts_.dir, progress, entry);
  std::shared_ptr<Installed> fresh;
  if (st) {
    const std::string path = opts_.dir + "/" + id + ".qsd";
    // The downloaded file is opened from <dir>/<id>.qsd; if it cannot be opened, the download
    // counts as failed.
    if (auto d = core::OpenDict(path))
      fresh = std::make_shared<Installed>(std::move(*d), path);
    else
      st = std::unexpected(d.error());
  }
  const bool cancelled = ctx->Done() && ctx->Err() && ctx->Err()->Kind() == core::ErrorKind::Canceled;
  std::shared_ptr<Installed> old;
  {
    std::lock_guard lock(mu_);
    // There are three outcomes. A cancelled download drops its record. A failed one keeps its
    // record with the error and no cancel function, so running() is false. A successful one drops
    // the record and takes the ID in the table, and any previous dictionary is remembered for
    // closing.
    if (cancelled) {
      downloads_.erase(id);
    } else if (!st) {
      auto& rec = downloads_[id];
      rec.err = st.error().Message();
      rec.cancel = nullptr;
    } else {
      downloads_.erase(id);
      if (auto it = installed_.find(id); it != installed_.end()) old = it->second;
      installed_[id] = fresh;
    }
  }
  // A dictionary opened after a download that was cancelled in the meantime is closed and never
  // installed.
  if (cancelled && fresh) closeInstalled(*fresh);
  // The replaced dictionary is closed outside mu_, because closing waits for its lookups.
  if (old) closeInstalled(*old);
  if (!cancelled && !st) core::Log("下载词典 {} 失败：{}", id, st.error().Message());
  if (!cancelled && st) core::Log("词典 {}（{}）已安装", id, fresh->dict.Info().Version);
  changed();
}

void DictManager::cancelDownload(std::string_view id) {
  core::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    auto it = downloads_.find(id);
    // A running download is only cancelled, and runDownload drops its record when it ends. A
    // finished or failed record is dismissed here at once.
    if (it != downloads_.end() && it->second.running()) {
      cancel = it->second.cancel;
    } else if (it != downloads_.end()) {
      downloads_.erase(it);
    }
  }
  if (cancel) {
    cancel();  // the task drops the record when it ends
    return;
  }
  changed();
}

void DictManager::remove(std::string_view id) {
  std::shared_ptr<Installed> d;
  {
    std::lock_guard lock(mu_);
    auto it = installed_.find(id);
    if (it != installed_.end()) {
      // The entry is taken out under mu_ and closed and unlinked after the lock is released. A
      // file that is already gone (ENOENT) is not logged.
      d = std::move(it->second);
      installed_.erase(it);
    }
  }
  if (d) {
    closeInstalled(*d);
    if (::unlink(d->path.c_str()) != 0 && errno != ENOENT)
      core::Log("删除词典 {} 失败：{}", std::string(id), std::strerror(errno));
  }
  changed();
}

std::string formatSize(int64_t bytes) {
  constexpr int64_t kMiB = 1048576;
  // For example, 1536 bytes gives (1536 + 1023) / 1024 = 2 KB, and zero or negative sizes give 0
  // KB; 1048576 gives "1.0 MB" and 1572864 gives "1.5 MB".
  if (bytes < kMiB) return fmt::format("{} KB", (std::max<int64_t>(bytes, 0) + 1023) / 1024);
  return fmt::format("{:.1f} MB", double(bytes) / double(kMiB));
}

DictResult toTraditional(DictResult r) {
  // Only the senses are converted; every other field of an entry stays as it was.
  auto convert = [](core::Entry& e) {
    for (auto& s : e.Senses) s = core::ToTraditional(s);
  };
  if (r.Main) convert(*r.Main);
  for (auto& p : r.Parts) {
    if (p.Entry) convert(*p.Entry);
  }
  return r;
}

}  // namespace qs::app
