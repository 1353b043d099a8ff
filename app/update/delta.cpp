/*
 * Parses and checks a delta's signed list of files, then installs it. The list is fetched at its
 * exact size, and its SHA-256 is verified against the release signature before the JSON is parsed.
 * InstallDelta checks that the list names the running and target versions and bounds the file
 * count and total size. It then downloads each file into a Staging folder, compares its digest
 * with the list and sets its mode, and only then lets Staging::place move everything into the
 * program folder. DeltaFrom picks which of a manifest's deltas applies.
 */
#include "app/update/delta.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/update/signature.h"
#include "core/base/digest.h"

namespace qs::app {

namespace {

// Accepts exactly 64 lower-case hex digits, so an upper-case digest is rejected and the later
// comparison with hexOf's lower-case output can match.
bool isHexDigest(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Turns pairs of hex digits into bytes, e.g. "0aff" into 0x0a 0xff; a trailing odd digit is
// dropped.
std::string rawOf(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hexOf(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace

core::Result<DeltaIndex> ParseDeltaIndex(std::string_view json) {
  // With exceptions off, bad JSON yields a discarded value, which the object check below turns
  // into a failure.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return core::Fail("增量更新的文件列表不是 JSON 对象");
  auto str = [](const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Missing or non-string fields read as empty strings, which the checks below reject.
  DeltaIndex d{str(j, "from"), str(j, "version"), {}};
  if (d.from.empty() || d.version.empty()) return core::Fail("增量更新的文件列表缺少版本");
  auto files = j.find("files");
  if (files == j.end() || !files->is_array() || files->empty()) return core::Fail("增量更新的文件列表是空的");
  for (const auto& f : *files) {
    if (!f.is_object()) return core::Fail("增量更新的文件列表格式不对");
    DeltaFile file{str(f, "path"), str(f, "url"), 0, str(f, "sha256"), false};
    auto size = f.find("size");
    // A missing or non-integer size stays 0 and so fails the size check.
    if (size != f.end() && size->is_number_integer()) file.size = size->get<int64_t>();
    if (auto ex = f.find("executable"); ex != f.end()) {
      if (!ex->is_boolean()) return core::Fail("增量更新的文件列表格式不对");
      file.executable = ex->get<bool>();
    }
    // Any invalid entry fails the whole list; duplicate paths are left for Staging::add to refuse.
    if (file.path.empty() || file.url.empty() || file.size <= 0 || file.size > kDownloadMax ||
        !isHexDigest(file.sha256))
      return core::Fail(fmt::format("增量更新的文件「{}」缺少地址、大小或校验值", file.path));
    d.files.push_back(std::move(file));
  }
  return d;
}

const UpdateDelta* DeltaFrom(const UpdateManifest& m, std::string_view running) {
  for (const auto& d : m.deltas) {
    auto cmp = CompareVersions(d.from, running);
    // The first usable delta in manifest order wins; a version that cannot be compared never
    // matches.
    if (cmp && *cmp == 0 && !d.url.empty() && !d.signature.empty() && d.size > 0) return &d;
  }
  return nullptr;
}

core::Status InstallDelta(const core::ContextPtr& ctx, const UpdateDelta& delta, const DeltaRequest& r) {
  auto body = FetchExactly(ctx, *r.client, delta.url, r.userAgent, delta.size, kDeltaIndexLimit);
  if (!body) return core::Fail(body.error());
  // The signature covers exactly the bytes of the list, and the list the digest of each file.
  const std::string digest = rawOf(core::Sha256Hex(*body));
  if (auto st = VerifyUpdateSignature(r.publicKey, digest, delta.signature); !st) return st;
  auto index = ParseDeltaIndex(*body);
  if (!index) return core::Fail(index.error());
  // A list signed for other versions says nothing about these files.
  auto from = CompareVersions(index->from, r.running);
  auto to = CompareVersions(index->version, r.version);
  if (!from || *from != 0 || !to || *to != 0)
    return core::Fail(fmt::format("增量更新是从 {} 到 {} 的，不是从 {} 到 {}", index->from, index->version,
                                  r.running, r.version));
  if (int64_t(index->files.size()) > r.options.limits.entries) return core::Fail("增量更新里的文件太多");
  int64_t total = 0;
  for (const auto& f : index->files) {
    // Compared as a subtraction so the sum cannot overflow: with a limit of 100 and 70 already
    // counted, a 40-byte file fails since 40 > 30.
    if (f.size > r.options.limits.totalBytes - total) return core::Fail("增量更新太大");
    total += f.size;
  }

  auto staging = Staging::make(r.programDir, r.options.pid);
  if (!staging) return core::Fail(staging.error());
  int64_t done = 0;
  for (const auto& f : index->files) {
    auto target = (*staging)->add(f.path);
    if (!target) return core::Fail(target.error());
    auto got =
        DownloadRelease(ctx, *r.client, f.url, r.userAgent, f.size, *target, [&](int64_t bytes, int64_t) {
          // bytes counts within the current file, so done adds the sizes of the files already
          // finished.
          if (r.progress) r.progress(done + bytes, total);
        });
    if (!got) return core::Fail(got.error());
    if (hexOf(*got) != f.sha256) return core::Fail(fmt::format("更新文件「{}」的校验值不对", f.path));
    if (::chmod(target->c_str(), f.executable ? 0755 : 0644) != 0)
      return core::Fail(fmt::format("无法写入 {}", *target));
    done += f.size;
  }
  if (r.beforePlace) r.beforePlace();
  return (*staging)->place(r.options);
}

}  // namespace qs::app
