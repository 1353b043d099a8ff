/*
 * Guesses a text's language from its script, and for Latin text from stop words and telltale
 * letters; it also maps language codes to names, speech locales and dictionary keys. Han text
 * counts as Japanese when any kana is present. Otherwise it is traditional or simplified Chinese,
 * decided by counting runes found in two conversion tables. The tables and the stop-word index are
 * each built once, on first use, through function-local statics.
 */
#include "core/text/languages.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/base/unicode.h"
#include "core/base/utf8.h"

extern "C" {
// The st data maps simplified to traditional runes and the ts data the reverse. Both are read by
// ParseCharTable as tab-separated lines.
extern const unsigned char qs_zhconv_st[];
extern const size_t qs_zhconv_st_size;
extern const unsigned char qs_zhconv_ts[];
extern const size_t qs_zhconv_ts_size;
}

namespace qs::core {

namespace {

// Scoring order and tie-break of the Latin languages.
constexpr std::array<std::string_view, 6> kLatinOrder = {"en", "fr", "de", "es", "it", "pt"};

struct StopWords {
  std::string_view lang;
  std::vector<std::string_view> words;
};

// A word may appear in several lists: "lo" is both Spanish and Italian, and "es" both German and
// Spanish.
const std::vector<StopWords>& StopWordLists() {
  static const std::vector<StopWords> lists = {
      {"en", {"the", "and",  "of",  "to",  "is",  "in",   "that", "it",  "for",  "with",  "as",
              "on",  "this", "are", "be",  "you", "not",  "or",   "by",  "from", "at",    "have",
              "an",  "was",  "we",  "can", "if",  "will", "your", "all", "but",  "which", "has"}},
      {"fr", {"le",   "les",  "des",   "et",   "est", "une",  "du",   "qui", "dans", "pour", "pas",
              "sur",  "au",   "avec",  "ce",   "il",  "elle", "sont", "par", "plus", "ne",   "nous",
              "vous", "mais", "cette", "être", "aux", "ces",  "je",   "été", "très"}},
      {"de", {"der",  "die",  "das",  "und",   "ist",   "nicht",   "ein",   "eine", "zu",    "den",
              "von",  "mit",  "sich", "auf",   "für",   "im",      "dem",   "auch", "es",    "werden",
              "aus",  "er",   "hat",  "dass",  "sie",   "nach",    "bei",   "wird", "oder",  "wir",
              "ich",  "kann", "sind", "wie",   "nur",   "noch",    "über",  "hier", "diese", "mehr",
              "wenn", "zum",  "zur",  "einen", "keine", "weitere", "finden"}},
      {"es", {"el",   "los",  "las", "y",       "un",  "una",  "es",  "por", "con",  "para",
              "del",  "al",   "lo",  "como",    "más", "pero", "su",  "sus", "está", "son",
              "este", "esta", "muy", "también", "hay", "ser",  "fue", "yo",  "puede"}},
      {"it", {"il",   "gli", "di", "che",  "è",    "un",    "per",    "non",   "con",    "della",
              "sono", "si",  "da", "alla", "come", "più",   "ma",     "anche", "questo", "questa",
              "dei",  "nel", "ci", "ha",   "lo",   "delle", "essere", "io"}},
      {"pt", {"o",   "os",  "do",   "da",   "em",   "um",   "uma",    "para", "com",  "não",
              "por", "no",  "na",   "mais", "dos",  "das",  "ao",     "como", "mas",  "é",
              "foi", "ser", "está", "são",  "você", "isso", "também", "eu",   "muito"}},
  };
  return lists;
}

int LatinIndex(std::string_view code) {
  // The position in kLatinOrder, which is also the bit number used in StopWordIndex and
  // LetterLangs.
  return static_cast<int>(std::find(kLatinOrder.begin(), kLatinOrder.end(), code) - kLatinOrder.begin());
}

// Word -> bit set of Latin languages (bit i = kLatinOrder[i]).
const std::unordered_map<std::u32string, unsigned>& StopWordIndex() {
  static const auto index = [] {
    std::unordered_map<std::u32string, unsigned> m;
    for (const auto& list : StopWordLists()) {
      // The |= merges shared words, so "lo" carries both the es and it bits.
      for (auto w : list.words) m[ToRunes(w)] |= 1u << LatinIndex(list.lang);
    }
    return m;
  }();
  return index;
}

// Each such letter is worth two points, against one per stop word; ç counts for both French and
// Portuguese.
unsigned LetterLangs(char32_t r) {
  auto bit = [](std::string_view code) { return 1u << LatinIndex(code); };
  switch (r) {
    case U'ñ':
    case U'¿':
    case U'¡':
      return bit("es");
    case U'ß':
    case U'ä':
    case U'ö':
    case U'ü':
      return bit("de");
    case U'ã':
    case U'õ':
      return bit("pt");
    case U'ç':
      return bit("fr") | bit("pt");
    case U'œ':
    case U'ù':
    case U'û':
    case U'î':
    case U'ï':
    case U'ë':
      return bit("fr");
    case U'è':
      return bit("fr") | bit("it");
    case U'ì':
    case U'ò':
      return bit("it");
    default:
      return 0;
  }
}

std::string LatinLang(std::u32string_view text) {
  std::u32string lower = ToLower(text);
  std::array<int, kLatinOrder.size()> score{};
  auto add = [&](unsigned bits, int points) {
    for (size_t i = 0; i < kLatinOrder.size(); ++i) {
      if (bits & (1u << i)) score[i] += points;
    }
  };
  const auto& index = StopWordIndex();
  size_t start = 0;
  // The scan runs to one past the end so the last word is looked up. Letters and apostrophes build
  // a word and anything else ends it, so "don't" is looked up whole.
  for (size_t i = 0; i <= lower.size(); ++i) {
    if (i < lower.size() && (IsLetter(lower[i]) || lower[i] == U'\'')) continue;
    if (i > start) {
      auto it = index.find(lower.substr(start, i - start));
      if (it != index.end()) add(it->second, 1);
    }
    start = i + 1;
  }
  for (char32_t r : lower) add(LetterLangs(r), 2);
  // A language must score at least 2 to replace English, and only a strictly higher score wins, so
  // ties keep the earlier code. A lone "die" gives German 1 point and leaves "en".
  std::string_view best = "en";
  int bestScore = 1;
  for (size_t i = 0; i < kLatinOrder.size(); ++i) {
    if (score[i] > bestScore) best = kLatinOrder[i], bestScore = score[i];
  }
  return std::string(best);
}

struct CharTables {
  std::unordered_map<char32_t, char32_t> st, ts;
};

const CharTables& Tables() {
  static const CharTables tables = [] {
    CharTables t;
    auto load = [](const unsigned char* data, size_t size, std::unordered_map<char32_t, char32_t>& into) {
      for (auto [k, v] : ParseCharTable(std::string_view(reinterpret_cast<const char*>(data), size)))
        into[k] = v;
    };
    load(qs_zhconv_st, qs_zhconv_st_size, t.st);
    load(qs_zhconv_ts, qs_zhconv_ts_size, t.ts);
    return t;
  }();
  return tables;
}

bool AnyKana(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t r) { return IsKana(r); });
}

std::string HanLang(std::u32string_view text) {
  // Any kana means Japanese, even when Han runes outnumber it.
  if (AnyKana(text)) return "ja";
  return LooksTraditional(text) ? "zh-Hant" : "zh-Hans";
}

// The language a rune's script implies, or nothing for Latin and other scripts.
std::optional<std::string> ScriptLangOf(char32_t r, std::u32string_view surroundings) {
  // The rune's own script decides. Surroundings matter only for Han, where kana or traditional
  // forms elsewhere choose ja or zh-Hant.
  if (IsHangul(r)) return "ko";
  if (IsKana(r)) return "ja";
  if (IsHan(r)) return HanLang(surroundings);
  if (ScriptOf(r) == Script::Cyrillic) return "ru";
  return std::nullopt;
}

}  // namespace

bool Language::matchesRune(char32_t r) const {
  switch (script) {
    case LangScript::Cyrillic:
      return ScriptOf(r) == Script::Cyrillic;
    case LangScript::Han:
      return IsHan(r);
    case LangScript::Japanese:
      return IsHan(r) || IsKana(r);
    case LangScript::Hangul:
      return IsHangul(r);
    case LangScript::Latin:
      return ScriptOf(r) == Script::Latin;
  }
  return false;
}

bool Language::Matches(std::string_view text) const {
  std::u32string runes = ToRunes(text);
  return std::any_of(runes.begin(), runes.end(), [this](char32_t r) { return matchesRune(r); });
}

bool IsTargetLanguage(std::string_view code) {
  return std::find(TargetLanguages.begin(), TargetLanguages.end(), code) != TargetLanguages.end();
}

const Language& LookupLang(std::string_view code) {
  for (const auto& l : Languages) {
    if (l.Code == code) return l;
  }
  // An unknown code falls back to the first entry of Languages.
  return Languages[0];
}

std::vector<std::string> LangNames(const std::vector<std::string>& codes) {
  std::vector<std::string> names;
  names.reserve(codes.size());
  for (const auto& c : codes) names.emplace_back(LookupLang(c).Name);
  return names;
}

std::optional<std::string> LangByName(std::string_view name) {
  for (const auto& l : Languages) {
    if (l.Name == name) return std::string(l.Code);
  }
  return std::nullopt;
}

std::string SpeechLocale(std::string_view code) {
  if (code == "zh-Hans") return "zh-CN";
  if (code == "zh-Hant") return "zh-TW";
  return std::string(LookupLang(code).OCR);
}

std::string DictLangKey(std::string_view code) {
  // Any code starting with zh, in either script, shares one dictionary key.
  if (code.starts_with("zh")) return "zh";
  return std::string(code);
}

const Language& ScriptLang(std::string_view text, int index) {
  std::u32string runes = ToRunes(text);
  const int n = static_cast<int>(runes.size());
  // Checks the index, then one back, one forward, two back and two forward. The first letter found
  // decides. A letter whose script names no language, such as a Latin one, returns Languages[0] at
  // once without looking further.
  for (int off : {0, -1, 1, -2, 2}) {
    int i = index + off;
    if (i < 0 || i >= n || !IsLetter(runes[i])) continue;
    if (auto code = ScriptLangOf(runes[i], runes)) return LookupLang(*code);
    return Languages[0];
  }
  return Languages[0];
}

std::string DetectLang(std::string_view word, std::string_view context) {
  std::u32string w = ToRunes(word);
  // The context is joined in so that Han detection also sees kana or traditional forms around the
  // word.
  std::u32string all = w + U" " + ToRunes(context);
  auto first = std::find_if(w.begin(), w.end(), [](char32_t r) { return IsLetter(r); });
  if (first != w.end()) {
    if (auto code = ScriptLangOf(*first, all)) return *code;
  }
  // A word whose first letter is Latin, or that has no letters, is scored as Latin over the word
  // and its context together.
  return LatinLang(all);
}

std::string DetectTextLang(std::string_view text) {
  std::u32string runes = ToRunes(text);
  if (AnyKana(runes)) return "ja";
  int han = 0, hangul = 0, cyrillic = 0, latin = 0;
  for (char32_t r : runes) {
    Script s = ScriptOf(r);
    if (s == Script::Han)
      ++han;
    else if (s == Script::Hangul)
      ++hangul;
    else if (s == Script::Cyrillic)
      ++cyrillic;
    else if (s == Script::Latin)
      ++latin;
  }
  // Hangul wins ties with Han and needs only a fifth of the Cyrillic or Latin count, by integer
  // division: 2 Hangul runes beat 9 Latin ones, since 9/5 is 1.
  if (hangul > 0 && hangul >= han && hangul >= cyrillic / 5 && hangul >= latin / 5) return "ko";
  if (han > 0 && han >= cyrillic / 5 && han >= latin / 5) return HanLang(runes);
  // Cyrillic must strictly outnumber Latin. Otherwise, including text with neither, the Latin
  // scorer decides.
  if (latin < cyrillic) return "ru";
  return LatinLang(runes);
}

std::pair<std::string, std::string> TranslateLangs(std::string_view text, std::string_view target) {
  std::string src = DetectTextLang(text);
  // When source and target share a dictionary key, such as zh-Hant into zh-Hans, the target is
  // swapped: a target of en becomes zh-Hans, and any other becomes en.
  if (DictLangKey(src) != DictLangKey(target)) return {src, std::string(target)};
  return {src, DictLangKey(target) == "en" ? "zh-Hans" : "en"};
}

FallbackWord FallbackWordAt(std::string_view text, int index, const Language& lang) {
  std::u32string runes = ToRunes(text);
  const int n = static_cast<int>(runes.size());
  // An index equal to the text length is moved back onto the last rune when that rune matches.
  if (index >= n && index > 0 && index - 1 < n && lang.matchesRune(runes[index - 1])) --index;
  if (index < 0 || index >= n || !lang.matchesRune(runes[index])) return {};
  int start = index, end = index;
  while (start > 0 && lang.matchesRune(runes[start - 1])) --start;
  while (end < n && lang.matchesRune(runes[end])) ++end;
  // Runs longer than six runes are cut to six, starting three before the index where room allows.
  // A 10-rune run with index 5 gives runes 2 to 7; with index 9 it gives 4 to 9.
  if (end - start > 6) {
    start = std::min(end - 6, std::max(start, index - 3));
    end = start + 6;
  }
  return {start, end, FromRunes(std::u32string_view(runes).substr(start, end - start)), true};
}

std::vector<std::pair<char32_t, char32_t>> ParseCharTable(std::string_view data) {
  std::vector<std::pair<char32_t, char32_t>> out;
  constexpr size_t kMaxLine = 64 * 1024;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    std::string_view line =
        data.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // As a line scanner with a bounded buffer: a line too long ends the reading.
    if (line.size() > kMaxLine) break;
    pos = nl == std::string_view::npos ? data.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::u32string key = ToRunes(line.substr(0, tab));
    std::u32string rest = ToRunes(line.substr(tab + 1));
    size_t b = 0;
    while (b < rest.size() && IsSpace(rest[b])) ++b;
    size_t e = b;
    while (e < rest.size() && !IsSpace(rest[e])) ++e;
    // Only one-rune keys mapped to one-rune values are kept. The value is the first
    // whitespace-separated field after the tab, so anything after it is ignored.
    if (key.size() == 1 && e - b == 1) out.emplace_back(key[0], rest[b]);
  }
  return out;
}

bool LooksTraditional(std::u32string_view text) {
  const auto& t = Tables();
  int trad = 0, simp = 0;
  for (char32_t r : text) {
    if (t.ts.contains(r))
      ++trad;
    else if (t.st.contains(r))
      ++simp;
  }
  // A rune in both tables counts as traditional only, because ts is checked first. Equal counts,
  // including no hits at all, mean simplified.
  return simp < trad;
}

std::string ToTraditional(std::string_view text) {
  const auto& t = Tables();
  std::u32string runes = ToRunes(text);
  for (char32_t& r : runes) {
    if (auto it = t.st.find(r); it != t.st.end()) r = it->second;
  }
  return FromRunes(runes);
}

}  // namespace qs::core
