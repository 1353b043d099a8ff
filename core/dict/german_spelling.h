// German words as the recognition models read them, spelt back as a German dictionary knows them.
// The models have no ö, Ö, Ä or ß and read ü, ä as u, a: "fur", "Madchen", "StraBe". A word that
// the dictionary does not know as read, but knows in exactly one spelling with those letters put
// back, takes that spelling. Pure functions over a headword test; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/capture.h"

namespace qs::core {

// The word is a headword of an installed German dictionary, spelt as SpeltAsHeadword says.
using HeadwordCheck = std::function<bool(std::string_view word)>;

// The word is the headword as the dictionary writes it: the same letters in the same case, but
// for a capital first letter (a sentence's first word) or all capitals. So "GruBe" is not
// "Grube", nor is "groBen" the noun "Größen": German writes nouns with a capital.
bool SpeltAsHeadword(std::string_view headword, std::string_view word);

// Words with more spellings than this stay as read: the dictionary is asked about each.
inline constexpr size_t kMaxGermanSpellings = 512;

// The spellings of a recognised word with the letters the models cannot see put back: a, o, u
// (capitals likewise) as ä, ö, ü; ss, and B after a small vowel, as ß. Those are what the models
// read for them: ä, ü as a, u; ö, Ö, Ä as o, O or o, A; ß as B. Never the word itself; none for
// a word with more than kMaxGermanSpellings.
std::vector<std::string> GermanSpellings(std::string_view word);

// The word as read when the dictionary knows it (a headword, or one with the ending -en, -em or
// -es); else the one spelling that is a headword; failing any, the one that is a headword with
// one of those endings or -e; else, with two or none, the word as read.
std::string RestoreGermanWord(std::string_view word, const HeadwordCheck& isHeadword);

// Every word of the text restored, whatever its language.
std::string RestoreGermanWords(std::string_view text, const HeadwordCheck& isHeadword);

// The text with its words restored when it reads as German; other text unchanged.
std::string RestoreGermanText(std::string_view text, const HeadwordCheck& isHeadword);

// A recognised capture whose sentence and line read as German with its token, lines, sentence
// and paragraph restored; any other capture unchanged. Each distinct word is asked about once.
Capture RestoreGermanCapture(Capture c, const HeadwordCheck& isHeadword);

}  // namespace qs::core
