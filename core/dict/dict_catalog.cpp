/*
 * Reads and writes the dictionary catalogue: each row's header keys sit beside file, size,
 * installed_size and sha256 in one JSON object. Decoding checks types strictly and fails on the
 * first malformed row, while rows that parse but cannot be installed are dropped with a warning.
 */
#include "core/dict/dict_catalog.h"

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace qs::core {
namespace {

Status getSize(const nlohmann::json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // Floats and strings fail, and an unsigned value above INT64_MAX is rejected rather than
  // wrapped; a missing or null key leaves out at its default.
  if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)) {
    out = it->get<int64_t>();
    return {};
  }
  return Fail(fmt::format("\"{}\" 不是整数", key));
}

// An identifier as it can go into a log line: at most 32 runes, no control characters.
std::string Printable(std::string_view s) {
  std::u32string runes = ToRunes(s);
  if (runes.size() > 32) runes.resize(32);
  for (char32_t& r : runes) {
    if (r < 0x20 || r == 0x7f) r = '?';
  }
  return FromRunes(runes);
}

}  // namespace

bool SafeNamePart(std::string_view s) {
  // A leading dot rejects hidden names as well as "." and ".."; "1.0" passes, while "../1" fails
  // on the dot pair and on the slash.
  if (s.empty() || s.front() == '.' || s.find("..") != std::string_view::npos) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string UninstallableReason(const CatalogDict& row) {
  // Identifier and version become file names: nothing may climb out of the folder or hide a file.
  if (!SafeNamePart(row.Info.ID)) return "标识不合规";
  if (!row.Info.Version.empty() && !SafeNamePart(row.Info.Version)) return "版本不合规";
  if (row.Size < 0 || row.InstalledSize < 0) return "大小为负数";
  for (unsigned char c : row.File) {
    if (c < 0x20 || c == 0x7f) return "文件地址含控制字符";
  }
  return {};
}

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
  // When obj is not an object, only the header from GetDictInfo is returned.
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
  // Indented for readers; invalid UTF-8 in any string is replaced rather than thrown on.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<CatalogDict>> DecodeDictCatalog(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error carries the parser's own message.
    return Fail(e.what());
  }
  std::vector<CatalogDict> rows;
  if (!doc.is_object()) return Fail("目录不是 JSON 对象");
  auto it = doc.find("dicts");
  // A missing or null "dicts" is an empty catalogue, not an error.
  if (it == doc.end() || it->is_null()) return rows;
  if (!it->is_array()) return Fail("\"dicts\" 不是列表");
  for (const auto& item : *it) {
    auto row = ParseCatalogRow(item);
    // One malformed row fails the whole catalogue, unlike an uninstallable one, which is only
    // skipped.
    if (!row) return std::unexpected(row.error());
    if (auto why = UninstallableReason(*row); !why.empty()) {
      Warn("词典目录：跳过无法安装的条目「{}」：{}", Printable(row->Info.ID), why);
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace qs::core
