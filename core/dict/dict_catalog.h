// The dictionary server's catalogue: "dicts.json" holds {"dicts": [row, ...]}, each row a
// dictionary header plus where its compressed file lies and how to check it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/dict/dict_info.h"

namespace qs::core {

struct CatalogDict {
  DictInfo Info;
  std::string File;           // compressed file, relative to the catalogue's base address
  int64_t Size = 0;           // compressed bytes; 0: unknown
  int64_t InstalledSize = 0;  // bytes of the decompressed file
  std::string SHA256;         // hexadecimal digest of the decompressed file; empty: unchecked

  bool operator==(const CatalogDict&) const = default;
};

nlohmann::ordered_json CatalogRowJSON(const CatalogDict& row);
Result<CatalogDict> ParseCatalogRow(const nlohmann::json& obj);

// The whole catalogue document and its reading. Rows that could not be installed (an identifier
// or version that is no safe file name, a negative size, a control character in the file's
// address) are dropped with a log line.
std::string EncodeDictCatalog(const std::vector<CatalogDict>& rows);
Result<std::vector<CatalogDict>> DecodeDictCatalog(std::string_view text);

// An identifier or version that is safe as part of a file name.
bool SafeNamePart(std::string_view s);
// Why the row cannot be installed, or empty when it can.
std::string UninstallableReason(const CatalogDict& row);

}  // namespace qs::core
