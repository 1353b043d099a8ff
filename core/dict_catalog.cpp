/*
 * Turns catalogue rows into JSON and back. Each row is one flat object: the dictionary's header
 * fields, written by PutDictInfo and read by GetDictInfo, sit beside "file", "size",
 * "installed_size" and "sha256". Decoding treats a missing or null key as leaving the field's
 * default and rejects a key of the wrong type. The first bad row fails the whole catalogue.
 */
#include "core/dict_catalog.h"

#include <fmt/format.h>

namespace qs::core {
namespace {

// A missing or null key leaves out untouched and succeeds. Any integer within int64 is taken,
// while a float, a string or an unsigned value above INT64_MAX such as 9223372036854775808 fails.
Status getSize(const nlohmann::json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)) {
    out = it->get<int64_t>();
    return {};
  }
  return Fail(fmt::format("\"{}\" 不是整数", key));
}

}  // namespace

nlohmann::ordered_json CatalogRowJSON(const CatalogDict& row) {
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  PutDictInfo(obj, row.Info);
  obj["file"] = row.File;
  obj["size"] = row.Size;
  obj["installed_size"] = row.InstalledSize;
  obj["sha256"] = row.SHA256;
  return obj;
}

Result<CatalogDict> ParseCatalogRow(const nlohmann::json& obj) {
  CatalogDict row;
  auto info = GetDictInfo(obj);
  if (!info) return std::unexpected(info.error());
  row.Info = std::move(*info);
  if (!obj.is_object()) return row;
  for (auto [key, out] : {std::pair{"file", &row.File}, std::pair{"sha256", &row.SHA256}}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) continue;
    if (!it->is_string()) return Fail(fmt::format("\"{}\" 不是文本", key));
    *out = it->get<std::string>();
  }
  if (auto st = getSize(obj, "size", row.Size); !st) return std::unexpected(st.error());
  if (auto st = getSize(obj, "installed_size", row.InstalledSize); !st) return std::unexpected(st.error());
  return row;
}

std::string EncodeDictCatalog(const std::vector<CatalogDict>& rows) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& r : rows) list.push_back(CatalogRowJSON(r));
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["dicts"] = std::move(list);
  // Indents by two spaces and writes non-ASCII text as UTF-8 rather than escaping it; invalid
  // UTF-8 is replaced instead of throwing.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<CatalogDict>> DecodeDictCatalog(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
  std::vector<CatalogDict> rows;
  if (!doc.is_object()) return Fail("目录不是 JSON 对象");
  auto it = doc.find("dicts");
  // A catalogue without "dicts" decodes to no rows.
  if (it == doc.end() || it->is_null()) return rows;
  if (!it->is_array()) return Fail("\"dicts\" 不是列表");
  for (const auto& item : *it) {
    auto row = ParseCatalogRow(item);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace qs::core
