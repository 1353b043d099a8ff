// dict_build: turns public dictionary data into a dictionary file, its gzip file and its
// catalogue row.
//
//   dict_build --format edict    --input /usr/share/edict/edict --version V --out DIR
//   dict_build --format freedict --input X.dict.dz --index X.index --version V --out DIR
//   dict_build --format cedict   --input package/data/all.js --version V --out DIR
//   dict_build --format ecdict   --input package/db/ecdict.sqlite --version V --out DIR
//
// Writes DIR/<id>.qsd, DIR/<id>.qsd.gz and puts the row into DIR/dicts.json.
#include <fmt/format.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/base/error.h"
#include "tools/cedict_source.h"
#include "tools/dict_package.h"
#include "tools/ecdict_source.h"
#include "tools/edict_source.h"
#include "tools/freedict_source.h"

namespace {

using qs::core::Fail;
using qs::core::Result;

// Reads the whole file as bytes; it fails only when the file cannot be opened.
Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("无法打开 {}", path));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Plain or gzip-compressed (dictzip files are gzip files).
Result<std::string> readMaybeGzip(const std::string& path) {
  // gzopen also reads files that are not compressed, so one function serves both cases.
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(fmt::format("无法打开 {}", path));
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
  // A negative gzread result is an error; it is saved before gzclose so the handle is closed
  // either way.
  const bool failed = n < 0;
  gzclose(f);
  if (failed) return Fail(fmt::format("解压 {} 失败", path));
  return out;
}

// Picks the parser by --format. The at() calls rely on main having checked that format, input and
// version are present.
Result<qs::tools::DictSource> load(const std::map<std::string, std::string>& args) {
  const std::string& format = args.at("format");
  const std::string& version = args.at("version");
  if (format == "edict") {
    auto raw = readMaybeGzip(args.at("input"));
    if (!raw) return std::unexpected(raw.error());
    // The edict input is EUC-JP, so it is decoded before parsing.
    return qs::tools::ParseEdict(qs::tools::DecodeEucJp(*raw), version);
  }
  if (format == "freedict") {
    // main does not check --index, so freedict checks it here before reading anything.
    if (!args.contains("index")) return Fail("freedict 需要 --index");
    auto index = readFile(args.at("index"));
    if (!index) return std::unexpected(index.error());
    auto dict = readMaybeGzip(args.at("input"));
    if (!dict) return std::unexpected(dict.error());
    return qs::tools::ParseFreedict(*index, *dict, version);
  }
  if (format == "cedict") {
    auto js = readFile(args.at("input"));
    if (!js) return std::unexpected(js.error());
    return qs::tools::ParseCedictJs(*js, version);
  }
  if (format == "ecdict") {
    auto rows = qs::tools::ReadEcdictDatabase(args.at("input"));
    if (!rows) return std::unexpected(rows.error());
    qs::tools::EcdictFigures f;
    auto src = qs::tools::BuildEcdict(*rows, version, &f,
                                      args.contains("exchange") ? args.at("exchange") != "off" : true);
    // Prints the ecdict figures, even on success, so the row counts can be checked.
    std::printf(
        "ecdict：%lld 行，收录 %lld；略去：无释义 %lld，词组 %lld，缩写 %lld，仅人名地名 %lld；"
        "并入原形的变形 %lld；变形键 %lld\n",
        static_cast<long long>(f.Rows), static_cast<long long>(f.Kept),
        static_cast<long long>(f.NoTranslation), static_cast<long long>(f.Phrases),
        static_cast<long long>(f.Abbreviations), static_cast<long long>(f.NamesOnly),
        static_cast<long long>(f.FoldedForms), static_cast<long long>(f.FormKeys));
    return src;
  }
  return Fail(fmt::format("未知的格式 {}", format));
}

}  // namespace

// Reads arguments as "--key value" pairs. It stops at the first key without "--", ignores an odd
// last argument, and lets a repeated key overwrite the earlier one.
int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (!key.starts_with("--")) break;
    args[key.substr(2)] = argv[i + 1];
  }
  // A missing required flag exits with code 2. Load and write failures below exit with code 1.
  for (const char* need : {"format", "input", "version", "out"}) {
    if (!args.contains(need)) {
      std::fprintf(stderr,
                   "用法：dict_build --format edict|freedict|cedict|ecdict --input 文件 [--index 文件] "
                   "[--exchange off] --version 版本 --out 文件夹\n");
      return 2;
    }
  }
  auto src = load(args);
  if (!src) {
    std::fprintf(stderr, "%s\n", src.error().Message().c_str());
    return 1;
  }
  // Both files are written before the catalogue is touched, so a failed catalogue update leaves
  // the files without a row.
  auto row = qs::tools::BuildDictPackage(args["out"], *src);
  if (!row) {
    std::fprintf(stderr, "%s\n", row.error().Message().c_str());
    return 1;
  }
  // The catalogue always lives beside the files in the output folder.
  const std::string catalog = (std::filesystem::path(args["out"]) / "dicts.json").string();
  if (auto st = qs::tools::UpdateCatalog(catalog, *row); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  // Size is the gzip file and InstalledSize the plain .qsd, as BuildDictPackage sets them.
  std::printf("%s：%zu 条，%lld 字节（压缩后 %lld 字节）\n", row->Info.ID.c_str(), src->Records.size(),
              static_cast<long long>(row->InstalledSize), static_cast<long long>(row->Size));
  return 0;
}
