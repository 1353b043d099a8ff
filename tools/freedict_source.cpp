/*
 * Reads a dictd database. ParseFreedict walks the index, decodes each offset and length with
 * DecodeDictdNumber, and groups index headwords by the span of dict text they point at. Each
 * distinct span is then parsed once by parseBlock into headword, pronunciation, tags and senses,
 * with cleanSense stripping grammar marks from each sense line. Blocks are merged into one
 * DictRecord per entry headword, and addUnique keeps tags, senses and keys free of duplicates in
 * first-seen order.
 */
#include "tools/freedict_source.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace qs::tools {
namespace {

core::DictInfo freedictInfo(std::string version) {
  core::DictInfo info;
  info.ID = "freedict-de-en";
  info.Name = "FreeDict 德英词典";
  info.Source = "de";
  info.Target = "en";
  info.Version = std::move(version);
  info.License = "GPL-3.0-or-later AND AGPL-3.0-or-later";
  info.Attribution =
      "FreeDict German-English, from the Ding dictionary © Frank Richter 1995-2020, Einhard Leichtfuß "
      "2020-2022, Sebastian Humenda 2021";
  info.Homepage = "https://freedict.org/";
  info.PronStyle = "ipa";
  return info;
}

// Splits on '\n' and keeps empty lines; a trailing newline adds no empty last line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "bicycle <n>, pedal cycle <n>, bike <n> [coll.]" -> "bicycle, pedal cycle, bike [coll.]".
std::string cleanSense(std::string_view line) {
  // Drops everything inside <...>, nested groups too, while a '>' with no open group is kept. It
  // then removes a blank before ',' or ';' and trailing commas and blanks. In the example above,
  // "bicycle <n>," first becomes "bicycle ," and the second pass turns it into "bicycle,".
  std::string out;
  int depth = 0;
  for (char c : line) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  out = CollapseSpaces(out);
  std::string fixed;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ' ' && i + 1 < out.size() && (out[i + 1] == ',' || out[i + 1] == ';')) continue;
    fixed += out[i];
  }
  while (!fixed.empty() && (fixed.back() == ',' || fixed.back() == ' ')) fixed.pop_back();
  return fixed;
}

// One parsed entry text before merging.
struct Block {
  std::string word, pron;
  std::vector<std::string> tags, senses;
};

// First line "Haus /hˈaʊs/ <neut, n, sg>", then senses, examples in quotes, notes, synonyms and
// cross references.
Block parseBlock(std::string_view text) {
  Block b;
  auto ls = lines(text);
  if (ls.empty()) return b;
  std::string_view head = ls[0];
  // The headword ends at the pronunciation " /" or, without one, at the tag list " <"; with
  // neither, the whole first line is the headword.
  size_t cut = head.find(" /");
  if (cut == std::string_view::npos) cut = head.find(" <");
  b.word = CollapseSpaces(head.substr(0, cut));
  if (cut != std::string_view::npos) {
    std::string_view rest = head.substr(cut + 1);
    if (rest.starts_with("/")) {
      size_t close = rest.find('/', 1);
      if (close != std::string_view::npos) {
        b.pron = CollapseSpaces(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
      }
    }
    // Only the first <...> after the pronunciation is read, and an unclosed one runs to the line
    // end, so "<neut, n, sg>" gives neut, n and sg.
    if (size_t open = rest.find('<'); open != std::string_view::npos) {
      size_t close = rest.find('>', open);
      std::string_view tags =
          rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
      size_t start = 0;
      while (start <= tags.size()) {
        size_t comma = tags.find(',', start);
        if (comma == std::string_view::npos) comma = tags.size();
        std::string tag = CollapseSpaces(tags.substr(start, comma - start));
        if (!tag.empty()) b.tags.push_back(tag);
        start = comma + 1;
      }
    }
  }
  // Lines after the head are senses unless blank or an example, note, synonym or cross-reference
  // line; the test runs after collapsing, so indented lines match too.
  for (size_t i = 1; i < ls.size(); ++i) {
    std::string t = CollapseSpaces(ls[i]);
    if (t.empty() || t.starts_with("\"") || t.starts_with("Note:") || t.starts_with("Synonym") ||
        t.starts_with("see:")) {
      continue;
    }
    std::string sense = cleanSense(t);
    if (!sense.empty()) b.senses.push_back(sense);
  }
  return b;
}

void addUnique(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

}  // namespace

int64_t DecodeDictdNumber(std::string_view field) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // More than ten digits is refused, since ten digits reach at most 64^10 - 1 = 2^60 - 1, which
  // fits int64_t. Digits are read most significant first, so "B0" is 1 * 64 + 52 = 116.
  if (field.empty() || field.size() > 10) return -1;
  int64_t v = 0;
  for (char c : field) {
    size_t d = kDigits.find(c);
    if (d == std::string_view::npos) return -1;
    v = v * 64 + static_cast<int64_t>(d);
  }
  return v;
}

DictSource ParseFreedict(std::string_view index, std::string_view dict, std::string version) {
  DictSource src;
  src.Info = freedictInfo(std::move(version));
  // Each entry text once, with every index headword that points at it, in file order.
  std::map<std::pair<int64_t, int64_t>, std::vector<std::string>> blocks;
  // A line needs two tabs. dictd's own 00-database entries are skipped, and spans that fail to
  // decode, are empty or reach past the dict text are ignored.
  for (std::string_view line : lines(index)) {
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    std::string_view word = line.substr(0, t1);
    if (word.starts_with("00-database") || word.starts_with("00database")) continue;
    int64_t off = DecodeDictdNumber(line.substr(t1 + 1, t2 - t1 - 1));
    int64_t len = DecodeDictdNumber(line.substr(t2 + 1));
    if (off < 0 || len <= 0 || static_cast<uint64_t>(off + len) > dict.size()) continue;
    // std::map orders spans by offset, so blocks come out in file order and several headwords
    // sharing one span parse it only once.
    auto& words = blocks[{off, len}];
    std::string w = CollapseSpaces(word);
    if (!w.empty()) words.push_back(w);
  }
  std::unordered_map<std::string, size_t> byWord;
  for (const auto& [span, words] : blocks) {
    Block b = parseBlock(dict.substr(span.first, span.second));
    if (b.word.empty() || b.word == "?" || b.senses.empty()) continue;
    // byWord maps an entry headword to its record's index; an index stays valid as Records grows,
    // where a pointer would not.
    auto [it, fresh] = byWord.try_emplace(b.word, src.Records.size());
    if (fresh) {
      src.Records.emplace_back();
      src.Records.back().Word = b.word;
    }
    core::DictRecord& r = src.Records[it->second];
    // The first non-empty pronunciation wins; later blocks only add tags, senses and keys not yet
    // present.
    if (r.Pron.empty()) r.Pron = b.pron;
    for (const auto& t : b.tags) addUnique(r.Tags, t);
    for (const auto& s : b.senses) addUnique(r.Senses, s);
    for (const auto& w : words) {
      // The comparison is exact, so "haus" is kept as a key for "Haus".
      if (w != b.word) addUnique(r.Keys, w);
    }
  }
  return src;
}

}  // namespace qs::tools
