/*
 * Packages one dictionary source for publishing. BuildDictPackage encodes and compresses before it
 * creates the folder, so a failed encoding writes nothing. It then writes the .qsd and .qsd.gz
 * atomically and returns the catalogue row, whose checksum and installed size describe the
 * uncompressed file. UpdateCatalog merges that row into dicts.json.
 */
#include "tools/dict_package.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/digest.h"
#include "core/base/files.h"
#include "core/base/gzip.h"

namespace qs::tools {

core::Result<core::CatalogDict> BuildDictPackage(const std::string& dir, const DictSource& src) {
  auto bytes = core::EncodeDict(src.Info, src.Records);
  if (!bytes) return std::unexpected(bytes.error());
  auto gz = core::Gzip(*bytes);
  if (!gz) return std::unexpected(gz.error());
  if (auto st = core::MakeDirs(dir); !st) return std::unexpected(st.error());
  const std::string base = (std::filesystem::path(dir) / src.Info.ID).string();
  if (auto st = core::writeFileAtomic(base + ".qsd", *bytes, 0644); !st) return std::unexpected(st.error());
  if (auto st = core::writeFileAtomic(base + ".qsd.gz", *gz, 0644); !st) return std::unexpected(st.error());
  core::CatalogDict row;
  row.Info = src.Info;
  // Entries is always recomputed from the records, whatever the source's header says.
  row.Info.Entries = static_cast<int64_t>(src.Records.size());
  row.File = src.Info.ID + ".qsd.gz";
  row.Size = static_cast<int64_t>(gz->size());
  row.InstalledSize = static_cast<int64_t>(bytes->size());
  row.SHA256 = core::Sha256Hex(*bytes);
  return row;
}

core::Status UpdateCatalog(const std::string& path, const core::CatalogDict& row) {
  std::vector<core::CatalogDict> rows;
  // A catalogue that is missing or cannot be opened starts as an empty list. One that exists but
  // does not decode makes the call fail, so it is never overwritten.
  if (std::ifstream in(path, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    auto old = core::DecodeDictCatalog(text.str());
    if (!old) return core::Fail(core::Error::Wrap(fmt::format("读取 {} 失败：", path), old.error()));
    rows = std::move(*old);
  }
  bool replaced = false;
  // A row with the same id is replaced where it stands, which keeps the order. Only a new id is
  // appended.
  for (auto& r : rows) {
    if (r.Info.ID == row.Info.ID) {
      r = row;
      replaced = true;
    }
  }
  if (!replaced) rows.push_back(row);
  // Written atomically with a final newline, so a reader never sees a half-written catalogue.
  return core::writeFileAtomic(path, core::EncodeDictCatalog(rows) + "\n", 0644);
}

}  // namespace qs::tools
