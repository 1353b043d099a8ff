// The header of one offline dictionary file, also carried by every catalogue row.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace qs::core {

struct DictInfo {
  std::string ID;  // also the file name
  std::string Name;
  std::string Source;  // language code of the headwords
  std::string Target;  // language code of the senses
  std::string Version;
  int64_t Entries = 0;
  std::string License;
  std::string Attribution;
  std::string Homepage;
  std::string PronStyle;  // "ipa": pronunciations are phonetic; else they are readings

  bool operator==(const DictInfo&) const = default;
};

// Adds the header's keys to a JSON object ("pron_style" only when set).
void PutDictInfo(nlohmann::ordered_json& obj, const DictInfo& info);
// Reads the header's keys from a JSON object; unknown keys are ignored, a key of the wrong type
// is an error (its text names the key).
Result<DictInfo> GetDictInfo(const nlohmann::json& obj);

std::string EncodeDictInfo(const DictInfo& info);
Result<DictInfo> DecodeDictInfo(std::string_view text);

}  // namespace qs::core
