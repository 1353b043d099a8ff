#include "core/store/cache.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/base/digest.h"
#include "core/base/files.h"

namespace qs::core {

namespace {

using ojson = nlohmann::ordered_json;
namespace sj = simdjson;

// The longest line the loader reads; Put writes no longer one.
constexpr size_t kMaxLine = 1 << 20;
constexpr size_t kReadChunk = 1 << 18;
// No real cache file comes near this size (its line count is bounded by the limit).
constexpr size_t kMaxFile = size_t{256} << 20;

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

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends one line. A failed write is cut off again, and a file left without its last line
// end (a crash, a full disk) gets one first, so that no two entries are ever glued together.
bool AppendLine(const std::string& path, const std::string& line) {
  if (!EnsureParent(path)) return false;
  // Never blocking on a FIFO at the name, never writing into anything but a regular file.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string data;
  if (ok && st.st_size > 0) {
    char last = 0;
    ok = ::pread(fd, &last, 1, st.st_size - 1) == 1;
    if (last != '\n') data += '\n';
  }
  data += line;
  data += '\n';
  if (ok && !WriteAll(fd, data)) {
    ok = false;
    (void)!::ftruncate(fd, st.st_size);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// One line of the file, or false for a line that is not an entry. `line` must be followed by
// SIMDJSON_PADDING readable bytes; the views point into the parser.
bool ReadLine(sj::dom::parser& parser, std::string_view line, std::string_view& key, std::string_view& text,
              std::string_view& provider) {
  sj::dom::element root;
  sj::dom::object o;
  if (parser.parse(line.data(), line.size(), false).get(root) != sj::SUCCESS ||
      root.get_object().get(o) != sj::SUCCESS) {
    return false;
  }
  // The last of a repeated member wins.
  std::optional<sj::dom::element> k, t, p;
  for (const sj::dom::key_value_pair kv : o) {
    if (kv.key == "k") {
      k = kv.value;
    } else if (kv.key == "t") {
      t = kv.value;
    } else if (kv.key == "p") {
      p = kv.value;
    }
  }
  if (!k || k->get_string().get(key) != sj::SUCCESS || key.empty()) return false;
  if (t && !t->is_null() && t->get_string().get(text) != sj::SUCCESS) return false;
  if (p && !p->is_null() && p->get_string().get(provider) != sj::SUCCESS) return false;
  return true;
}

}  // namespace

std::string cacheKey(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\0';
    joined += parts[i];
  }
  return Sha256Hex(joined).substr(0, 32);  // the first 128 bits
}

Cache::Cache(std::string path, size_t limit, FileWriter write)
    : path_(std::move(path)), limit_(limit), write_(std::move(write)) {
  if (!path_.empty()) load();
}

std::unique_ptr<Cache> OpenCache(const std::string& path, size_t limit) {
  return std::make_unique<Cache>(path, limit);
}

void Cache::load() {
  auto file = OpenDataFile(path_, kMaxFile);
  if (!file) {
    // Something that is no cache of ours (a FIFO, a device, a file far too large): the next
    // Put writes a fresh file in its place.
    if (!file.error().Is(ErrorKind::NotFound)) compactDue_ = true;
    return;
  }
  const int fd = file->fd();
  sj::dom::parser parser;
  // Bytes [start, end) are read and not yet taken; the padding after `end` is the parser's.
  std::vector<char> buf(kReadChunk + sj::SIMDJSON_PADDING);
  size_t start = 0, end = 0, scanned = 0;
  bool skipping = false;  // inside a line too long to read: dropped up to its line end
  bool eof = false;
  auto take = [&](size_t len) {
    std::string_view key, text, provider;
    if (!ReadLine(parser, std::string_view(buf.data() + start, len), key, text, provider)) return;
    ++lines_;
    store(std::make_shared<const Stored>(
        Stored{std::string(key), CacheEntry{std::string(text), std::string(provider)}}));
  };
  for (;;) {
    const void* nl = ::memchr(buf.data() + scanned, '\n', end - scanned);
    if (nl) {
      const size_t pos = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
      if (!skipping && pos - start <= kMaxLine) take(pos - start);
      skipping = false;
      start = scanned = pos + 1;
      continue;
    }
    scanned = end;
    if (end - start > kMaxLine) skipping = true;
    if (skipping) start = scanned = end;
    if (eof) {
      if (start < end) take(end - start);
      break;
    }
    std::memmove(buf.data(), buf.data() + start, end - start);
    end -= start;
    scanned -= start;
    start = 0;
    if (buf.size() < end + kReadChunk + sj::SIMDJSON_PADDING)
      buf.resize(end + kReadChunk + sj::SIMDJSON_PADDING);
    ssize_t n;
    do {
      n = ::read(fd, buf.data() + end, kReadChunk);
    } while (n < 0 && errno == EINTR);
    // A read error ends loading; what was read so far is kept.
    if (n < 0) break;
    end += static_cast<size_t>(n);
    eof = n == 0;
  }
}

void Cache::retire(std::shared_ptr<const Stored> s, Values& freed) {
  (snapshots_ > 0 ? graveyard_ : freed).push_back(std::move(s));
}

void Cache::store(std::shared_ptr<const Stored> s) {
  auto [it, fresh] = entries_.try_emplace(s->Key);
  Node& n = it->second;
  const bool wasDropped = !fresh && n.Seq < frontSeq_ + dropped_;
  Values freed;
  if (!fresh) retire(std::move(n.Value), freed);
  n.Value = std::move(s);
  if (fresh || wasDropped) {
    // A dropped key stored again comes back as new; its old slot is skipped when erased.
    if (wasDropped) --droppedNodes_;
    n.Seq = nextSeq_++;
    order_.push_back({n.Seq, n.Value.get(), &*it});
  } else {
    order_[n.Seq - frontSeq_].Value = n.Value.get();
  }
}

std::optional<CacheEntry> Cache::Get(const std::vector<std::string>& parts) const {
  const std::string key = cacheKey(parts);
  std::shared_ptr<const Stored> s;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.Seq < frontSeq_ + dropped_) return std::nullopt;
    s = it->second.Value;
  }
  return s->Entry;
}

void Cache::awaitTurn(uint64_t ticket) {
  std::unique_lock lock(fileMu_);
  fileCv_.wait(lock, [&] { return served_ == ticket; });
}

void Cache::endTurn() {
  {
    std::lock_guard lock(fileMu_);
    ++served_;
  }
  fileCv_.notify_all();
}

void Cache::endSnapshot() {
  Values freed;
  std::lock_guard lock(mu_);
  if (--snapshots_ == 0) freed.swap(graveyard_);
}

void Cache::eraseDropped() {
  constexpr int kBatch = 256;
  for (bool more = true; more;) {
    Values freed;
    std::vector<Map::node_type> nodes;
    std::lock_guard lock(mu_);
    for (int i = 0; i < kBatch && dropped_ > 0; ++i) {
      const Slot slot = order_.front();
      if (slot.Node->second.Seq == slot.Seq) {
        retire(std::move(slot.Node->second.Value), freed);
        nodes.push_back(entries_.extract(entries_.find(slot.Node->first)));
        --droppedNodes_;
      }
      order_.pop_front();
      ++frontSeq_;
      --dropped_;
    }
    more = dropped_ > 0;
  }
}

void Cache::Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts) {
  auto s = std::make_shared<const Stored>(Stored{cacheKey(parts), CacheEntry{text, provider}});
  const std::shared_ptr<const Stored> mine = s;  // a later Put of the key may retire it
  std::vector<const Stored*> snapshot;
  bool compact = false;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    store(std::move(s));
    if (path_.empty()) return;
    compact = compactDue_ || lines_ + 1 > limit_ * 3 / 2;
    if (compact) {
      // The oldest keys are the first inserted, even when stored again since. They leave the
      // cache now and the map later, in short steps.
      const size_t live = order_.size() - dropped_;
      if (live > limit_) {
        dropped_ += live - limit_;
        droppedNodes_ += live - limit_;
      }
      snapshot.reserve(order_.size() - dropped_);
      for (auto it = order_.begin() + static_cast<ptrdiff_t>(dropped_); it != order_.end(); ++it) {
        snapshot.push_back(it->Value);
      }
      ++snapshots_;
      compactDue_ = false;
      lines_ = snapshot.size();
    } else {
      ++lines_;
    }
    ticket = taken_++;
  }

  // Every ticket is served, even when encoding throws, or the next Put would wait for ever.
  struct Turn {
    Cache& c;
    uint64_t ticket;
    bool snapshot;
    bool waited = false;
    void EndSnapshot() {
      if (snapshot) c.endSnapshot();
      snapshot = false;
    }
    void Wait() {
      c.awaitTurn(ticket);
      waited = true;
    }
    ~Turn() {
      EndSnapshot();
      if (!waited) c.awaitTurn(ticket);
      c.endTurn();
    }
  } turn{*this, ticket, compact};

  size_t unwritten = 0;  // lines counted above that are not written
  bool ok = true;
  if (compact) {
    std::string data;
    for (const Stored* e : snapshot) {
      std::string line = EncodeLine(e->Key, e->Entry);
      if (line.size() > kMaxLine) {
        ++unwritten;
        continue;
      }
      data += line;
      data += '\n';
    }
    turn.EndSnapshot();
    turn.Wait();
    ok = EnsureParent(path_) && write_(path_, data, 0600).has_value();
  } else {
    const std::string line = EncodeLine(mine->Key, mine->Entry);
    turn.Wait();
    if (line.size() > kMaxLine) {
      unwritten = 1;
    } else {
      ok = AppendLine(path_, line);
      if (!ok) unwritten = 1;
    }
  }
  if (!ok || unwritten > 0) {
    std::lock_guard lock(mu_);
    lines_ -= std::min(lines_, unwritten);
    // On failure the old file stays with its lines; the next Put compacts again.
    if (!ok && compact) compactDue_ = true;
  }
  if (compact) eraseDropped();
}

void Cache::Clear() {
  Map old;
  std::deque<Slot> oldOrder;
  Values freed;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    if (snapshots_ > 0) {
      for (auto& [key, n] : entries_) graveyard_.push_back(std::move(n.Value));
    }
    old.swap(entries_);
    oldOrder.swap(order_);
    frontSeq_ = nextSeq_;
    dropped_ = droppedNodes_ = 0;
    lines_ = 0;
    compactDue_ = false;
    if (path_.empty()) return;
    ticket = taken_++;
  }
  old.clear();
  // After the writes taken before, so none of them brings the file back.
  awaitTurn(ticket);
  ::unlink(path_.c_str());
  endTurn();
}

size_t Cache::Len() const {
  std::lock_guard lock(mu_);
  return entries_.size() - droppedNodes_;
}

}  // namespace qs::core
