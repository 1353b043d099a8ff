// A result cache of one kind (model explanations, translations): a file of JSON lines that
// grows by appends and is compacted to `limit` entries once it holds 1.5 × limit lines.
// Entries are found by a hash of the parts that identify a request. Any thread may call;
// every operation holds the cache's own mutex for its whole length, file writes included.
// Nothing is reported: the memory copy stays right when the file cannot be written.
#pragma once

#include <cstddef>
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
  void Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts);
  // Empties the cache and deletes its file.
  void Clear();
  size_t Len() const;

 private:
  void load();
  void loadLine(std::string_view line);
  void compact();
  bool appendLine(const std::string& line);

  mutable std::mutex mu_;
  const std::string path_;
  const size_t limit_;
  std::unordered_map<std::string, CacheEntry> entries_;
  std::deque<std::string> order_;  // hashed keys in order of first appearance
  size_t lines_ = 0;               // lines the file is believed to hold
};

// Never fails: a missing or unreadable file gives an empty cache that creates the file on the
// first Put.
std::unique_ptr<Cache> OpenCache(const std::string& path, size_t limit);

}  // namespace qs::core
