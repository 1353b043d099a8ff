/*
 * Parses the update feed's JSON manifest, compares dotted version strings, builds the feed address
 * and decides which download addresses are allowed. The field readers turn a missing or mistyped
 * value into an empty string or 0, so only the three required strings can make a manifest be
 * refused. Delta and previous entries are copied as given, and array elements that are not objects
 * are skipped. CompareVersions parses both texts with parseVersion, which splits off a pre-release
 * tag before reading the numeric parts.
 */
#include "app/update/manifest.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/net/http_client.h"

namespace qs::app {

namespace {

// A missing key and a non-string value both give the empty string, so the caller cannot tell a
// wrong type from an absent field.
std::string stringField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a positive integer counts. An absent, zero, negative, fractional or string size gives 0,
// which the manifest reads as "not given".
int64_t sizeField(const nlohmann::json& j) {
  auto it = j.find("size");
  return it != j.end() && it->is_number_integer() && it->get<int64_t>() > 0 ? it->get<int64_t>() : 0;
}

struct Version {
  std::vector<long> parts;
  std::string pre;
};

std::optional<Version> parseVersion(std::string_view s) {
  if (s.starts_with('v') || s.starts_with('V')) s.remove_prefix(1);
  Version v;
  // The first '-' or '+' ends the numeric part. After '-', the tag runs to the next '+' or the
  // end, so "1.2.0-rc1+abc" gives the parts of "1.2.0" and the tag "rc1". When '+' comes first,
  // the rest is dropped and the tag stays empty.
  if (auto dash = s.find_first_of("-+"); dash != std::string_view::npos) {
    if (s[dash] == '-') v.pre = std::string(s.substr(dash + 1, s.find('+', dash) - dash - 1));
    s = s.substr(0, dash);
  }
  // "v" alone or "-rc1" alone is no version.
  if (s.empty()) return std::nullopt;
  while (true) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    long n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Every dot-separated part must be a whole non-negative number: "1..2", "1.x" and "1.2." give
    // nothing, because an empty or partly numeric part stops the parse. from_chars accepts a
    // leading '-', so the n < 0 test is what refuses "1.-2".
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || n < 0) return std::nullopt;
    v.parts.push_back(n);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return v;
}

}  // namespace

core::Result<UpdateManifest> ParseManifest(std::string_view json) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object and is
  // refused on the next line.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return core::Fail("更新清单不是 JSON 对象");
  UpdateManifest m;
  m.version = stringField(j, "version");
  m.notes = stringField(j, "notes");
  m.date = stringField(j, "date");
  m.url = stringField(j, "url");
  m.size = sizeField(j);
  m.signature = stringField(j, "signature");
  // The required fields must be present as non-empty strings; a number in "version" counts as
  // missing.
  for (const char* key : {"version", "url", "signature"}) {
    if (stringField(j, key).empty()) return core::Fail(fmt::format("更新清单缺少「{}」", key));
  }
  if (auto it = j.find("deltas"); it != j.end() && it->is_array()) {
    for (const auto& d : *it) {
      if (!d.is_object()) continue;
      m.deltas.push_back(
          {stringField(d, "from"), stringField(d, "url"), stringField(d, "signature"), sizeField(d)});
    }
  }
  if (auto it = j.find("previous"); it != j.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (!p.is_object()) continue;
      m.previous.push_back(
          {stringField(p, "version"), stringField(p, "url"), stringField(p, "signature"), sizeField(p)});
    }
  }
  return m;
}

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
  auto va = parseVersion(a), vb = parseVersion(b);
  if (!va || !vb) return std::nullopt;
  // Compares up to the longer list, with missing parts taken as 0, so "1.2" equals "1.2.0" and
  // "v1.3" is newer than "1.2.9".
  size_t n = std::max(va->parts.size(), vb->parts.size());
  for (size_t i = 0; i < n; ++i) {
    long x = i < va->parts.size() ? va->parts[i] : 0;
    long y = i < vb->parts.size() ? vb->parts[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // When the numbers are equal, a release beats its pre-release: "1.0.0-rc1" against "1.0.0" gives
  // -1. Two tags compare as plain strings, so "rc1" comes before "rc2".
  if (va->pre == vb->pre) return 0;
  if (va->pre.empty()) return 1;
  if (vb->pre.empty()) return -1;
  return va->pre < vb->pre ? -1 : 1;
}

std::string FeedURL(std::string_view envBase, std::string_view builtInBase) {
  std::string base(envBase.empty() ? builtInBase : envBase);
  if (base.ends_with('/')) base.pop_back();
  return base + std::string(kFeedPath);
}

core::Status CheckDownloadURL(std::string_view url) {
  auto host = core::URLHost(url);
  if (!host || host->empty()) return core::Fail(fmt::format("更新地址无效：{}", url));
  if (url.starts_with("https://")) return {};
  if (url.starts_with("http://") && core::IsLoopbackHost(*host)) return {};
  return core::Fail(fmt::format("更新地址必须使用 HTTPS：{}", url));
}

std::string UpdateUserAgent(std::string_view appName, std::string_view version) {
  return fmt::format("{} {}/{}", kUpdaterAgent, appName, version);
}

}  // namespace qs::app
