// One open offline dictionary file: the header, where each block of kKeyBlock keys starts and the
// first key of every block in memory; a lookup finds its block among those, reads the block's key
// offsets and keys with two positioned reads, and on a hit the keys' record references and each
// record with others, so lookups on one Dict may run concurrently.
// Close must not run during a lookup (the dictionary manager serialises it).
//
// File layout (integers unsigned 32-bit little-endian):
//   "QSDX2\n" | H | header JSON (H bytes) | N | N x (key offset, record reference) | K |
//   key blob (K bytes) | record area
// A record reference with bit 31 set marks the key as an inflected form of the record's
// headword; bits 0..30 are the record's offset in the record area. Records end at 0x1E (or at
// the end of the file); their fields, separated by 0x1F, are word, pronunciation, senses, tags,
// rank, lemma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/dict/dict_info.h"

namespace qs::core {

inline constexpr std::string_view kDictMagic = "QSDX2\n";
inline constexpr uint32_t kFormFlag = 0x80000000u;
inline constexpr size_t kKeyBlock = 32;

// One dictionary entry as shown.
struct Entry {
  std::string Word;
  std::string Phonetic;  // when the dictionary's pronunciations are "ipa"
  std::string Reading;   // otherwise
  std::vector<std::string> Senses;
  std::vector<std::string> Tags;
  std::string Lemma;

  bool operator==(const Entry&) const = default;
};

// One part of a compound word.
struct Part {
  std::string Word;  // lower case
  std::optional<::qs::core::Entry> Entry;
};

struct DictResult {
  std::optional<::qs::core::Entry> Main;
  std::string InflectedFrom;  // the form that led to Main when it is not the headword itself
  std::vector<Part> Parts;    // empty unless the word splits into two or more parts
  DictInfo Dict;

  bool Found() const { return Main.has_value() || !Parts.empty(); }
};

class Dict {
 public:
  Dict(Dict&& other) noexcept;
  Dict& operator=(Dict&& other) noexcept;
  Dict(const Dict&) = delete;
  Dict& operator=(const Dict&) = delete;
  ~Dict();

  const DictInfo& Info() const { return info_; }
  // Number of keys.
  size_t Len() const { return keys_; }
  void Close();

  // The best entry for the word: no redirection, no deinflection.
  Result<std::optional<Entry>> Get(std::string_view word) const;
  // The main entry (following inflected forms and base-form candidates) and compound parts.
  Result<DictResult> Lookup(std::string_view word) const;

 private:
  friend Result<Dict> OpenDict(const std::string& path);
  struct Record;
  struct Hit;
  struct Found;
  class Blocks;
  Dict() = default;

  std::string_view sample(size_t block) const;
  Status readIndex();
  Status readSamples(const std::vector<uint32_t>& firstEnds);
  Result<std::string> readRecord(uint32_t offset) const;
  Result<std::vector<Hit>> hits(const std::string& key, Blocks& blocks) const;
  Result<std::optional<Found>> bestHit(std::string_view word, Blocks& blocks) const;
  Result<std::optional<Found>> getWord(std::string_view word, Blocks& blocks) const;
  Entry toEntry(const Record& r) const;

  DictInfo info_;
  int fd_ = -1;
  size_t keys_ = 0;
  uint64_t index_ = 0;               // offset of the key index
  std::vector<uint32_t> blockKeys_;  // key offset of each block's first key
  std::string samples_;              // the first key of each block, one after another
  std::vector<uint32_t> sampleEnds_;
  uint64_t keyBlob_ = 0;  // offset of the key blob
  uint64_t keyBlobLen_ = 0;
  uint64_t records_ = 0;  // offset of the record area
  uint64_t size_ = 0;     // file size
};

// Opens a dictionary file; nothing stays open when it fails.
Result<Dict> OpenDict(const std::string& path);

// The token without its leading hyphens: the form that is looked up and shown.
std::string_view LookupForm(std::string_view token);

}  // namespace qs::core
