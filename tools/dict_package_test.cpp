/*
 * Builds a two-record package in a temporary folder. It checks the row's sizes and checksum
 * against the files on disk, that the .qsd opens and resolves an inflected form, and how
 * UpdateCatalog adds, replaces and rejects.
 */
#include "tools/dict_package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/digest.h"
#include "core/dict/dict_file.h"

namespace qs::tools {
namespace {

namespace fs = std::filesystem;

// Test helper with no error check: a missing file gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decompresses the whole gzip file so it can be compared byte for byte with the .qsd.
std::string gunzip(const fs::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(f);
  return out;
}

// mkdtemp gives a fresh folder, so leftover files from other runs cannot affect the sizes.
TEST(DictPackage, WritesFileGzipAndCatalogueRow) {
  char tmpl[] = "/tmp/qs-pkg-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;

  DictSource src;
  src.Info.ID = "tiny-de-en";
  src.Info.Source = "de";
  src.Info.License = "CC0";
  src.Info.Attribution = "the test";
  src.Records.push_back({"Haus", "haʊs", {"house"}, {"n"}, 0, "", {"haus"}, {}});
  // gehen carries "ging" and "gegangen", which the lookup below expects to lead back to gehen.
  src.Records.push_back({"gehen", "", {"to go"}, {}, 0, "", {}, {"ging", "gegangen"}});
  auto row = BuildDictPackage(dir.string(), src);
  ASSERT_TRUE(row) << row.error().Message();

  const std::string qsd = slurp(dir / "tiny-de-en.qsd");
  EXPECT_EQ(row->File, "tiny-de-en.qsd.gz");
  EXPECT_EQ(row->InstalledSize, static_cast<int64_t>(qsd.size()));
  EXPECT_EQ(row->Size, static_cast<int64_t>(fs::file_size(dir / "tiny-de-en.qsd.gz")));
  EXPECT_EQ(row->SHA256, core::Sha256Hex(qsd));
  EXPECT_EQ(row->SHA256.size(), 64u);
  EXPECT_EQ(row->Info.Entries, 2);
  EXPECT_EQ(row->Info.License, "CC0");
  EXPECT_EQ(gunzip(dir / "tiny-de-en.qsd.gz"), qsd);

  auto d = core::OpenDict((dir / "tiny-de-en.qsd").string());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Info().Attribution, "the test");
  auto r = d->Lookup("ging");
  ASSERT_TRUE(r && r->Main);
  EXPECT_EQ(r->Main->Word, "gehen");
  EXPECT_EQ(r->InflectedFrom, "ging");

  // The catalogue keeps one row per id.
  const std::string catalog = (dir / "dicts.json").string();
  // The first update creates the file and the second adds "other". The third has the same id as
  // the first, so it replaces the first row in place: two rows, newer first.
  ASSERT_TRUE(UpdateCatalog(catalog, *row));
  core::CatalogDict other = *row;
  other.Info.ID = "other";
  ASSERT_TRUE(UpdateCatalog(catalog, other));
  core::CatalogDict newer = *row;
  newer.Info.Version = "2";
  ASSERT_TRUE(UpdateCatalog(catalog, newer));
  auto rows = core::DecodeDictCatalog(slurp(catalog));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], newer);
  EXPECT_EQ((*rows)[1].Info.ID, "other");

  // An unreadable catalogue must make the update fail instead of being replaced.
  std::ofstream(catalog) << "not json";
  EXPECT_FALSE(UpdateCatalog(catalog, *row));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qs::tools
