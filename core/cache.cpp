/*
 * Keeps cache entries in memory and mirrors them in an append-only file of JSON lines: the
 * constructor replays the file, each Put appends one line, and once the file would pass 1.5 ×
 * limit lines it is rewritten from memory, dropping the oldest keys down to limit. Every public
 * call takes mu_, and Put also writes the file while holding it.
 */
#include "core/cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/files.h"

namespace qs::core {

namespace {

using ojson = nlohmann::ordered_json;

// A line longer than this stops loading, which bounds memory on a corrupt file.
constexpr size_t kMaxLine = 1 << 20;
constexpr size_t kReadChunk = 1 << 16;

std::string EncodeLine(const std::string& key, const CacheEntry& e) {
  ojson j = ojson::object();
  j["k"] = key;
  j["t"] = e.Text;
  if (!e.Provider.empty()) j["p"] = e.Provider;
  // Model output may hold broken UTF-8; store it replaced rather than lose the entry.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool EnsureParent(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(parent, ec)) return true;
  return MakeDirs(parent.string()).has_value();
}

}  // namespace

std::string cacheKey(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The NUL separator keeps {"ab","c"} and {"a","bc"} from hashing alike.
    if (i > 0) joined += '\0';
    joined += parts[i];
  }
  return Sha256Hex(joined).substr(0, 32);  // the first 128 bits
}

Cache::Cache(std::string path, size_t limit) : path_(std::move(path)), limit_(limit) {
  // load runs inside the constructor, before any other thread can reach the object, so it takes no
  // lock.
  if (!path_.empty()) load();
}

std::unique_ptr<Cache> OpenCache(const std::string& path, size_t limit) {
  return std::make_unique<Cache>(path, limit);
}

void Cache::load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string buf;
  size_t start = 0;  // first byte of the line being read
  size_t scanned = 0;
  bool eof = false;
  for (;;) {
    const size_t nl = buf.find('\n', scanned);
    if (nl != std::string::npos) {
      // Line ends are searched only from scanned onward, so each byte is examined once even across
      // reads.
      if (nl - start > kMaxLine) break;
      loadLine(std::string_view(buf).substr(start, nl - start));
      start = scanned = nl + 1;
      continue;
    }
    scanned = buf.size();
    // A line too long or a read error ends loading; what was read so far is kept.
    if (buf.size() - start > kMaxLine) break;
    if (eof) {
      if (start < buf.size()) loadLine(std::string_view(buf).substr(start));
      break;
    }
    // Lines already loaded are dropped before each read, so the buffer holds only the current
    // partial line plus one chunk.
    buf.erase(0, start);
    scanned -= start;
    start = 0;
    const size_t old = buf.size();
    buf.resize(old + kReadChunk);
    ssize_t n;
    do {
      n = ::read(fd, buf.data() + old, kReadChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) break;
    buf.resize(old + static_cast<size_t>(n));
    // A read of 0 bytes marks end of file; the next pass then loads a last line that has no
    // newline.
    eof = n == 0;
  }
  ::close(fd);
}

void Cache::loadLine(std::string_view line) {
  // Parsing without exceptions: a broken line, such as one cut short during an append, is simply
  // skipped.
  ojson j = ojson::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  auto k = j.find("k");
  auto t = j.find("t");
  auto p = j.find("p");
  if (k == j.end() || !k->is_string() || (t != j.end() && !t->is_string() && !t->is_null()) ||
      (p != j.end() && !p->is_string() && !p->is_null())) {
    return;
  }
  std::string key = k->get<std::string>();
  // An empty key is dropped; keys made by cacheKey are never empty.
  if (key.empty()) return;
  CacheEntry e;
  if (t != j.end() && t->is_string()) e.Text = std::move(t->get_ref<std::string&>());
  if (p != j.end() && p->is_string()) e.Provider = std::move(p->get_ref<std::string&>());
  // Every accepted line counts toward lines_, duplicates included, since each still takes room in
  // the file; a later line for a key replaces the earlier entry.
  ++lines_;
  // A key seen again keeps its first place in order_.
  auto [it, fresh] = entries_.insert_or_assign(key, std::move(e));
  if (fresh) order_.push_back(std::move(key));
}

std::optional<CacheEntry> Cache::Get(const std::vector<std::string>& parts) const {
  const std::string key = cacheKey(parts);
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void Cache::Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts) {
  std::string key = cacheKey(parts);
  std::lock_guard lock(mu_);
  CacheEntry e{text, provider};
  auto [it, fresh] = entries_.insert_or_assign(key, e);
  if (fresh) order_.push_back(key);
  if (path_.empty()) return;
  // With limit 100, once the file holds 150 lines the next Put rewrites it instead of appending;
  // the new entry is already in memory, so the rewrite includes it.
  if (lines_ + 1 > limit_ * 3 / 2) {
    compact();
    return;
  }
  // A failed append leaves lines_ unchanged; the entry then lives in memory for this run only.
  if (appendLine(EncodeLine(key, e))) ++lines_;
}

bool Cache::appendLine(const std::string& line) {
  if (!EnsureParent(path_)) return false;
  // O_APPEND puts each line at the end; a new file is readable and writable by its owner only.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string data = line + '\n';
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

void Cache::compact() {
  // The oldest keys are the first inserted, even when stored again since.
  while (order_.size() > limit_) {
    // order_ and entries_ always hold the same keys, so the at() below finds every key that
    // survives.
    entries_.erase(order_.front());
    order_.pop_front();
  }
  std::string data;
  for (const std::string& key : order_) {
    data += EncodeLine(key, entries_.at(key));
    data += '\n';
  }
  if (!EnsureParent(path_)) return;
  // On failure `lines_` stays, so the next Put compacts again.
  if (writeFileAtomic(path_, data, 0600)) lines_ = order_.size();
}

void Cache::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  order_.clear();
  lines_ = 0;
  // The file is removed after memory is emptied; a failed unlink is ignored.
  if (!path_.empty()) ::unlink(path_.c_str());
}

size_t Cache::Len() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace qs::core
