// Writes dictionary files in the layout that OpenDict reads (see dict_file.h): keys normalised
// by dictKey, sorted by bytes, inflected forms indexed with the form flag. Used by the tests and
// by the dictionary builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/dict/dict_info.h"

namespace qs::core {

struct DictRecord {
  std::string Word;  // the headword as written; its key always leads to the record
  std::string Pron;
  std::vector<std::string> Senses;
  std::vector<std::string> Tags;
  int64_t Rank = 0;  // below 1: unranked
  std::string Lemma;
  std::vector<std::string> Keys;   // other spellings that lead to the record as headword hits
  std::vector<std::string> Forms;  // inflected forms that lead to the record as form hits
};

// The whole file. The header's entry count is set to the number of records. Fails when the
// tables outgrow the format's 32-bit fields.
Result<std::string> EncodeDict(DictInfo info, const std::vector<DictRecord>& records);
// Encodes and writes the file atomically (mode 0644).
Status WriteDict(const std::string& path, const DictInfo& info, const std::vector<DictRecord>& records);

}  // namespace qs::core
