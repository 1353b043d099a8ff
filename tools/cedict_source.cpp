/*
 * Converts the cc-cedict package's JavaScript data file into a dictionary source and turns
 * numbered pinyin into pinyin with tone marks. ParseCedictJs drops everything up to "export
 * default" and the trailing semicolons, newlines and spaces, parses the rest as JSON and builds
 * one record per usable row of "all". PinyinMarks splits the pinyin at single spaces and hands
 * each piece to syllable, which spells ü and places the mark. Both mark tables are indexed first
 * by the vowel's position in kVowels, then by tone minus one.
 */
#include "tools/cedict_source.h"

#include <nlohmann/json.hpp>

#include "core/base/utf8.h"

namespace qs::tools {
namespace {

// The header is fixed for this dictionary; only the version comes from the caller.
core::DictInfo cedictInfo(std::string version) {
  core::DictInfo info;
  info.ID = "cedict-zh-en";
  info.Name = "CC-CEDICT 汉英词典";
  info.Source = "zh-Hans";
  info.Target = "en";
  info.Version = std::move(version);
  info.License = "CC BY-SA 4.0";
  info.Attribution = "CC-CEDICT, © MDBG (https://www.mdbg.net/chinese/dictionary?page=cc-cedict)";
  info.Homepage = "https://cc-cedict.org/";
  return info;
}

// The marked forms of a, e, i, o, u, ü for tones 1 to 4.
constexpr std::u32string_view kMarks[6] = {U"āáǎà", U"ēéěè", U"īíǐì", U"ōóǒò", U"ūúǔù", U"ǖǘǚǜ"};
// Same order as kMarks and kVowels, so one index from kVowels serves both tables.
constexpr std::u32string_view kUpperMarks[6] = {U"ĀÁǍÀ", U"ĒÉĚÈ", U"ĪÍǏÌ", U"ŌÓǑÒ", U"ŪÚǓÙ", U"ǕǗǙǛ"};
constexpr std::u32string_view kVowels = U"aeiouü";

// Reads a trailing digit 1 to 5 as the tone and works bytewise on the rest. For example, "lv4" has
// tone 4, the v becomes ü, there is no a, e or "ou", so the last vowel ü at index 1 gets
// kMarks[5][3], giving "lǜ".
std::string syllable(std::string_view s) {
  if (s.empty()) return {};
  const char last = s.back();
  // A syllable without a final digit (such as "C") gets tone 0 and is returned with its letters
  // unchanged.
  const int tone = (last >= '1' && last <= '5') ? last - '0' : 0;
  if (tone) s.remove_suffix(1);
  std::u32string r;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // "u:" is two bytes that make one ü, and the case of the u is kept.
    if ((c == 'u' || c == 'U') && i + 1 < s.size() && s[i + 1] == ':') {
      r += c == 'u' ? U'ü' : U'Ü';
      ++i;
    } else if (c == 'v' && tone) {
      r += U'ü';
    } else {
      // Each byte of 0x80 or above becomes its own U+FFFD, since the input is read as ASCII.
      r += static_cast<unsigned char>(c) < 0x80 ? char32_t(c) : U'\uFFFD';
    }
  }
  // Tone 5 (neutral) and a missing tone leave the syllable without a mark.
  if (tone == 0 || tone == 5) return core::FromRunes(r);
  // Handles only ASCII letters and Ü, which is enough because r holds nothing but ASCII, ü, Ü and
  // U+FFFD.
  auto lower = [](char32_t c) { return c == U'Ü' ? U'ü' : (c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // a or e takes the mark; in "ou" the o does; otherwise the last vowel.
  size_t at = std::u32string::npos;
  // Example: "gui4" sees u at 1 and then i at 2, so the i takes the mark and gives "guì". In
  // "xiong2" the o is followed by n, not u, so the last vowel o at 2 takes it and gives "xióng".
  for (size_t i = 0; i < r.size(); ++i) {
    char32_t c = lower(r[i]);
    if (c == 'a' || c == 'e') {
      at = i;
      break;
    }
    if (c == 'o' && i + 1 < r.size() && lower(r[i + 1]) == 'u') {
      at = i;
      break;
    }
    if (kVowels.find(c) != std::u32string_view::npos) at = i;
  }
  // A syllable with no vowel, such as "m2", is returned without a mark.
  if (at == std::u32string::npos) return core::FromRunes(r);
  const char32_t c = r[at];
  const size_t v = kVowels.find(lower(c));
  // A capital vowel takes its capital marked form: "An1" becomes "Ān".
  r[at] = (c != lower(c) ? kUpperMarks : kMarks)[v][tone - 1];
  return core::FromRunes(r);
}

}  // namespace

// Because the loop runs while start <= size, empty input runs once and returns "". Each piece
// after the first non-empty output adds a space, so doubled spaces between syllables are kept.
std::string PinyinMarks(std::string_view numbered) {
  std::string out;
  size_t start = 0;
  while (start <= numbered.size()) {
    size_t end = numbered.find(' ', start);
    if (end == std::string_view::npos) end = numbered.size();
    if (!out.empty()) out += ' ';
    out += syllable(numbered.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Text before the first "export default" is ignored. Rows are not checked beyond their shape, and
// rows that do not fit are skipped without error.
core::Result<DictSource> ParseCedictJs(std::string_view js, std::string version) {
  constexpr std::string_view kPrefix = "export default";
  size_t at = js.find(kPrefix);
  if (at == std::string_view::npos) return core::Fail("不是 cc-cedict 的数据文件");
  js.remove_prefix(at + kPrefix.size());
  while (!js.empty() && (js.back() == ';' || js.back() == '\n' || js.back() == ' ')) js.remove_suffix(1);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(js);
  } catch (const nlohmann::json::exception& e) {
    return core::Fail(std::string("cc-cedict 数据无法解析：") + e.what());
  }
  auto all = doc.find("all");
  // A document with no "all", or one whose "all" is not an array, fails as a whole, unlike a
  // single bad row.
  if (all == doc.end() || !all->is_array()) return core::Fail("cc-cedict 数据缺少 \"all\"");
  DictSource src;
  src.Info = cedictInfo(std::move(version));
  // A row needs at least four elements, and the first three must be strings: traditional,
  // simplified, pinyin.
  for (const auto& row : *all) {
    if (!row.is_array() || row.size() < 4 || !row[0].is_string() || !row[1].is_string() ||
        !row[2].is_string()) {
      continue;
    }
    core::DictRecord r;
    r.Word = row[1].get<std::string>();
    const std::string trad = row[0].get<std::string>();
    // The traditional spelling becomes an extra key only when it differs from the simplified
    // headword.
    if (trad != r.Word) r.Keys.push_back(trad);
    const std::string pinyin = row[2].get<std::string>();
    r.Pron = PinyinMarks(pinyin);
    // A proper noun (capitalised pinyin) gives way to the common word of the same spelling.
    r.Rank = !pinyin.empty() && pinyin[0] >= 'A' && pinyin[0] <= 'Z' ? 0 : 1;
    // Senses can be one string or an array; any non-string items in the array are dropped.
    if (row[3].is_string()) {
      r.Senses.push_back(row[3].get<std::string>());
    } else if (row[3].is_array()) {
      for (const auto& s : row[3]) {
        if (s.is_string()) r.Senses.push_back(s.get<std::string>());
      }
    }
    // A row left with no senses, such as an empty sense array, gives no record.
    if (!r.Word.empty() && !r.Senses.empty()) src.Records.push_back(std::move(r));
  }
  return src;
}

}  // namespace qs::tools
