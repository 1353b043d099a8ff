#include "tools/dict_package.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings.h"

namespace qs::tools {

core::Result<std::string> Gzip(std::string_view data) {
  z_stream zs{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return core::Fail("压缩失败");
  std::string out;
  out.resize(deflateBound(&zs, data.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return core::Fail("压缩失败");
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

core::Result<core::CatalogDict> BuildDictPackage(const std::string& dir, const DictSource& src) {
  auto bytes = core::EncodeDict(src.Info, src.Records);
  if (!bytes) return std::unexpected(bytes.error());
  auto gz = Gzip(*bytes);
  if (!gz) return std::unexpected(gz.error());
  if (auto st = core::MakeDirs(dir); !st) return std::unexpected(st.error());
  const std::string base = (std::filesystem::path(dir) / src.Info.ID).string();
  if (auto st = core::writeFileAtomic(base + ".qsd", *bytes, 0644); !st) return std::unexpected(st.error());
  if (auto st = core::writeFileAtomic(base + ".qsd.gz", *gz, 0644); !st) return std::unexpected(st.error());
  core::CatalogDict row;
  row.Info = src.Info;
  row.Info.Entries = static_cast<int64_t>(src.Records.size());
  row.File = src.Info.ID + ".qsd.gz";
  row.Size = static_cast<int64_t>(gz->size());
  row.InstalledSize = static_cast<int64_t>(bytes->size());
  row.SHA256 = Sha256Hex(*bytes);
  return row;
}

core::Status UpdateCatalog(const std::string& path, const core::CatalogDict& row) {
  std::vector<core::CatalogDict> rows;
  if (std::ifstream in(path, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    auto old = core::DecodeDictCatalog(text.str());
    if (!old) return core::Fail(core::Error::Wrap(fmt::format("读取 {} 失败：", path), old.error()));
    rows = std::move(*old);
  }
  bool replaced = false;
  for (auto& r : rows) {
    if (r.Info.ID == row.Info.ID) {
      r = row;
      replaced = true;
    }
  }
  if (!replaced) rows.push_back(row);
  return core::writeFileAtomic(path, core::EncodeDictCatalog(rows) + "\n", 0644);
}

}  // namespace qs::tools
