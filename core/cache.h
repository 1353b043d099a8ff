// A result cache of one kind (model explanations, translations): a file of JSON lines that
// grows by appends and is compacted to `limit` entries once it holds 1.5 × limit lines.
// Entries are found by a hash of the parts that identify a request. Any thread may call.
// The mutex guards only the memory copy: a Put takes its line or its snapshot under it, then
// encodes and writes outside, in the order the Puts took the mutex, so a Get or Len never
// waits for the file. Nothing is reported: the memory copy stays right when the file cannot
// be written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qs::core {

struct CacheEntry {
  std::string Text;
  std::string Provider;  // model or engine name; may be empty
  bool operator==(const CacheEntry&) const = default;
};

// 32 lower-case hex digits: the first 16 bytes of SHA-256 over the parts joined by NUL.
std::string cacheKey(const std::vector<std::string>& parts);

class Cache {
 public:
  // An empty path keeps the cache in memory only: it never writes and never drops entries.
  Cache(std::string path, size_t limit);
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  std::optional<CacheEntry> Get(const std::vector<std::string>& parts) const;
  // Returns once the entry's line (or the compaction it caused) is written or has failed.
  void Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts);
  // Empties the cache and deletes its file.
  void Clear();
  size_t Len() const;

 private:
  // An entry as stored: shared so that a compaction can encode it outside the mutex.
  struct Stored {
    std::string Key;
    CacheEntry Entry;
  };
  using Map = std::unordered_map<std::string, std::shared_ptr<const Stored>>;

  void load();
  void store(std::shared_ptr<const Stored> s);
  // Waits until the file operations taken before `ticket` are done.
  void awaitTurn(uint64_t ticket);
  void endTurn();

  mutable std::mutex mu_;
  const std::string path_;
  const size_t limit_;
  Map entries_;
  std::deque<Map::value_type*> order_;  // in order of first appearance; map nodes never move
  size_t lines_ = 0;                    // lines the file will hold once the taken writes are done
  bool compactDue_ = false;             // a compaction failed: the next Put compacts
  uint64_t taken_ = 0;                  // file operations handed out, in mutex order

  std::mutex fileMu_;
  std::condition_variable fileCv_;
  uint64_t served_ = 0;  // file operations done
};

// Never fails: a missing or unreadable file gives an empty cache that creates the file on the
// first Put.
std::unique_ptr<Cache> OpenCache(const std::string& path, size_t limit);

}  // namespace qs::core
