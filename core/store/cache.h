// A result cache of one kind (model explanations, translations): a file of JSON lines that
// grows by appends and is compacted to `limit` entries once it holds 1.5 × limit lines.
// Entries are found by a hash of the parts that identify a request. Any thread may call.
// The mutex guards only the memory copy and is held for microseconds: a Put takes its entry
// or its compaction's snapshot under it, then encodes and writes outside, in the order the
// Puts took the mutex, so a Get or Len never waits for the file. Nothing is reported: the memory copy stays
// right when the file cannot be written.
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

#include "core/base/files.h"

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
  // Compactions write through `write` (tests hand a writer that stalls or fails).
  Cache(std::string path, size_t limit, FileWriter write = writeFileAtomic);
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  std::optional<CacheEntry> Get(const std::vector<std::string>& parts) const;
  // Returns once the entry's line (or the compaction it caused) is written or has failed.
  void Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts);
  // Empties the cache and deletes its file.
  void Clear();
  size_t Len() const;

 private:
  // A value as stored: never changed, so a compaction can encode it outside the mutex.
  struct Stored {
    std::string Key;
    CacheEntry Entry;
  };
  struct Node {
    std::shared_ptr<const Stored> Value;
    uint64_t Seq = 0;  // when the key last entered the order
  };
  using Map = std::unordered_map<std::string, Node>;
  // One key in the order; the slot of sequence number s is at index s - frontSeq_.
  struct Slot {
    uint64_t Seq;
    const Stored* Value;  // the node's value while the slot is live
    Map::value_type* Node;
  };
  using Values = std::vector<std::shared_ptr<const Stored>>;

  void load();
  void store(std::shared_ptr<const Stored> s);
  // A value replaced or dropped: kept while a compaction may still be encoding it.
  void retire(std::shared_ptr<const Stored> s, Values& freed);
  void endSnapshot();
  // Erases what a compaction dropped, a few hundred at a time, so readers get in between.
  void eraseDropped();
  // Waits until the file operations taken before `ticket` are done.
  void awaitTurn(uint64_t ticket);
  void endTurn();

  mutable std::mutex mu_;
  const std::string path_;
  const size_t limit_;
  const FileWriter write_;
  Map entries_;
  // Keys in order of first appearance. The first `dropped_` slots are keys that a compaction
  // dropped and that are not erased yet; `droppedNodes_` of them are still in the map.
  std::deque<Slot> order_;
  uint64_t frontSeq_ = 0;
  uint64_t nextSeq_ = 0;
  size_t dropped_ = 0;
  size_t droppedNodes_ = 0;
  size_t snapshots_ = 0;     // compactions encoding right now
  Values graveyard_;         // values retired while one was
  size_t lines_ = 0;         // lines the file will hold once the taken writes are done
  bool compactDue_ = false;  // a compaction failed: the next Put compacts
  uint64_t taken_ = 0;       // file operations handed out, in mutex order

  std::mutex fileMu_;
  std::condition_variable fileCv_;
  uint64_t served_ = 0;  // file operations done
};

// Never fails: a missing or unreadable file gives an empty cache that creates the file on the
// first Put.
std::unique_ptr<Cache> OpenCache(const std::string& path, size_t limit);

}  // namespace qs::core
