/*
 * Builds a whole dictionary file in memory and writes it in one step. Each record is encoded into
 * the record area and its headword, extra keys and forms turn into dictKey keys pointing at the
 * record's offset; the keys are sorted, then laid out as index pairs and a blob after the header.
 * WriteDict hands the bytes to writeFileAtomic with mode 0644.
 */
#include "core/dict/dict_writer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "core/base/files.h"
#include "core/dict/dict_file.h"
#include "core/dict/dict_key.h"

namespace qs::core {
namespace {

// Separator bytes inside a field would cut the record: they become blanks.
std::string clean(std::string_view s, bool keepLineFeeds = true) {
  std::string out(s);
  for (char& c : out) {
    if (c == 0x1E || c == 0x1F || (!keepLineFeeds && c == '\n')) c = ' ';
  }
  return out;
}

void put32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// Line feeds inside a sense or tag become blanks, since senses are joined by line feeds and tags
// by spaces; a rank below 1 leaves its field empty.
std::string encodeRecord(const DictRecord& r) {
  std::string senses;
  for (const auto& s : r.Senses) {
    if (!senses.empty()) senses += '\n';
    senses += clean(s, false);
  }
  std::string tags;
  for (const auto& t : r.Tags) {
    if (!tags.empty()) tags += ' ';
    tags += clean(t, false);
  }
  std::string out = clean(r.Word);
  out += '\x1F';
  out += clean(r.Pron);
  out += '\x1F';
  out += senses;
  out += '\x1F';
  out += tags;
  out += '\x1F';
  if (r.Rank >= 1) out += std::to_string(r.Rank);
  out += '\x1F';
  out += clean(r.Lemma);
  out += '\x1E';
  return out;
}

struct KeyRef {
  std::string key;
  size_t record;
  bool form;
};

}  // namespace

Result<std::string> EncodeDict(DictInfo info, const std::vector<DictRecord>& records) {
  info.Entries = static_cast<int64_t>(records.size());
  std::string area;
  std::vector<uint32_t> offsets;
  std::vector<KeyRef> keys;
  for (size_t i = 0; i < records.size(); ++i) {
    const DictRecord& r = records[i];
    // Checked before appending, so each record's start is below 2^31, leaving bit 31 for the form
    // flag; the last record itself may run past that point.
    if (area.size() >= kFormFlag) return Fail("词典记录区超过 2 GiB");
    offsets.push_back(static_cast<uint32_t>(area.size()));
    area += encodeRecord(r);
    // A key reaches a record once; a headword key wins over the same key as a form.
    std::set<std::string> seen;
    auto add = [&](const std::string& word, bool form) {
      std::string k = dictKey(word);
      // A record Go with form go yields key go twice: the headword's comes first and the form's is
      // dropped.
      if (seen.insert(k).second) keys.push_back({std::move(k), i, form});
    };
    add(r.Word, false);
    for (const auto& k : r.Keys) add(k, false);
    for (const auto& f : r.Forms) add(f, true);
  }
  // Equal keys keep the records' order, so that ties go to the earlier record.
  std::stable_sort(keys.begin(), keys.end(), [](const KeyRef& a, const KeyRef& b) { return a.key < b.key; });
  if (keys.size() > UINT32_MAX) return Fail("词典键太多");

  const std::string header = EncodeDictInfo(info);
  std::string blob;
  std::string index;
  index.reserve(8 * keys.size());
  for (const KeyRef& k : keys) {
    // Checked before each key, so every stored offset fits 32 bits; the check after the loop
    // covers the total, written as K.
    if (blob.size() > UINT32_MAX) return Fail("词典键区超过 4 GiB");
    put32(index, static_cast<uint32_t>(blob.size()));
    // The reference is the record's area offset, with bit 31 set when the key came from a form.
    put32(index, offsets[k.record] | (k.form ? kFormFlag : 0));
    blob += k.key;
  }
  if (blob.size() > UINT32_MAX || header.size() > UINT32_MAX) return Fail("词典键区超过 4 GiB");

  std::string out(kDictMagic);
  put32(out, static_cast<uint32_t>(header.size()));
  out += header;
  put32(out, static_cast<uint32_t>(keys.size()));
  out += index;
  put32(out, static_cast<uint32_t>(blob.size()));
  out += blob;
  out += area;
  return out;
}

Status WriteDict(const std::string& path, const DictInfo& info, const std::vector<DictRecord>& records) {
  auto data = EncodeDict(info, records);
  if (!data) return std::unexpected(data.error());
  return writeFileAtomic(path, *data, 0644);
}

}  // namespace qs::core
