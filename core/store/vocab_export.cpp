/*
 * Turns entries into tab-separated card text under a three-line header, one line per entry: front,
 * back, and a tag built from the language.
 */
#include "core/store/vocab_export.h"

#include <algorithm>

namespace qs::core {

namespace {

// A tab or line break inside a field would split the card.
std::string Field(std::string s) {
  // Tab, newline and carriage return become spaces, so each card stays one line of three fields.
  std::replace_if(
      s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return s;
}

}  // namespace

std::string ExportTSV(const std::vector<VocabEntry>& entries) {
  std::string out = "#separator:tab\n#html:false\n#columns:正面\t背面\t标签\n";
  for (const VocabEntry& e : entries) {
    auto [cloze, ok] = e.Cloze();
    // With no sentence, or no match in it, the front shows the bare word.
    const std::string front = ok ? cloze : e.Word;
    const Lookup last = e.LastLookup();
    std::string back = e.Word;
    if (!e.Phonetic.empty()) back += " /" + e.Phonetic + "/";
    // The newest lookup's in-context meaning is preferred over the entry's.
    const std::string& meaning = last.Meaning.empty() ? e.Meaning : last.Meaning;
    if (!meaning.empty()) back += " — " + meaning;
    if (!last.Sentence.empty()) back += " ｜ " + last.Sentence;
    out += Field(front);
    out += '\t';
    out += Field(back);
    out += "\tquillsnap ";
    out += e.Lang;
    out += '\n';
  }
  return out;
}

}  // namespace qs::core
