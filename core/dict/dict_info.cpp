/*
 * Converts the dictionary header between DictInfo and JSON text. EncodeDictInfo fills an ordered
 * object through PutDictInfo, so keys come out in a fixed order, and dumps it compactly.
 * DecodeDictInfo parses the text and passes the value to GetDictInfo, which copies string keys
 * through getString and checks entries on its own.
 */
#include "core/dict/dict_info.h"

#include <fmt/format.h>

namespace qs::core {
namespace {

Status getString(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  // An absent or null key leaves out as it was, so the field keeps its default.
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(fmt::format("\"{}\" 不是文本", key));
  out = it->get<std::string>();
  return {};
}

}  // namespace

void PutDictInfo(nlohmann::ordered_json& obj, const DictInfo& info) {
  obj["id"] = info.ID;
  obj["name"] = info.Name;
  obj["source"] = info.Source;
  obj["target"] = info.Target;
  obj["version"] = info.Version;
  obj["entries"] = info.Entries;
  obj["license"] = info.License;
  obj["attribution"] = info.Attribution;
  obj["homepage"] = info.Homepage;
  // Every other key is always written; a dictionary without pron_style decodes it back as empty.
  if (!info.PronStyle.empty()) obj["pron_style"] = info.PronStyle;
}

Result<DictInfo> GetDictInfo(const nlohmann::json& obj) {
  DictInfo info;
  // A bare null, such as the text null, yields a default DictInfo rather than an error.
  if (obj.is_null()) return info;
  if (!obj.is_object()) return Fail("不是 JSON 对象");
  const std::pair<const char*, std::string*> strings[] = {
      {"id", &info.ID},
      {"name", &info.Name},
      {"source", &info.Source},
      {"target", &info.Target},
      {"version", &info.Version},
      {"license", &info.License},
      {"attribution", &info.Attribution},
      {"homepage", &info.Homepage},
      {"pron_style", &info.PronStyle},
  };
  for (const auto& [key, field] : strings) {
    if (auto st = getString(obj, key, *field); !st) return std::unexpected(st.error());
  }
  if (auto it = obj.find("entries"); it != obj.end() && !it->is_null()) {
    // Unsigned is tested first because is_number_integer is true for both kinds: 2 becomes 2,
    // values above INT64_MAX are refused, -1 is kept as -1, and 1.5 or a string fails.
    if (it->is_number_unsigned()) {
      const uint64_t v = it->get<uint64_t>();
      if (v > static_cast<uint64_t>(INT64_MAX)) return Fail("\"entries\" 超出范围");
      info.Entries = static_cast<int64_t>(v);
    } else if (it->is_number_integer()) {
      info.Entries = it->get<int64_t>();
    } else {
      return Fail("\"entries\" 不是整数");
    }
  }
  return info;
}

std::string EncodeDictInfo(const DictInfo& info) {
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  PutDictInfo(obj, info);
  // -1 dumps without any whitespace; the replace handler puts U+FFFD for invalid UTF-8 instead of
  // throwing.
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<DictInfo> DecodeDictInfo(std::string_view text) {
  nlohmann::json obj;
  try {
    obj = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // A parse failure becomes an error carrying the parser's own text.
    return Fail(e.what());
  }
  return GetDictInfo(obj);
}

}  // namespace qs::core
