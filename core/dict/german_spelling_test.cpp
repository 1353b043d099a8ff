#include "core/dict/german_spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/dict/dict_key.h"

namespace qs::core {
namespace {

// A dictionary that keys its headwords as the real ones do (case aside) and is asked as the
// program asks it: is the word the headword found, spelt as the dictionary writes it.
HeadwordCheck Knows(std::vector<std::string> words, int* asked = nullptr) {
  std::map<std::string, std::string> keys;
  for (const auto& w : words) keys[dictKey(w)] = w;
  return [keys, asked](std::string_view w) {
    if (asked) ++*asked;
    auto it = keys.find(dictKey(w));
    return it != keys.end() && SpeltAsHeadword(it->second, w);
  };
}

TEST(GermanSpelling, ASpellingIsTheHeadwordInItsCaseButForTheFirstLetter) {
  struct Case {
    std::string headword, word;
    bool same;
  };
  const std::vector<Case> cases = {
      {"Straße", "Straße", true}, {"für", "Für", true},         // a sentence's first word
      {"Öl", "ÖL", true},         {"Bus", "BUS", true},         // capitals throughout
      {"Grube", "GruBe", false},  {"Größen", "größen", false},  // a noun has its capital
      {"Öl", "öl", false},        {"für", "fur", false},       {"Straße", "STRASSE", false}, {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpeltAsHeadword(c.headword, c.word), c.same) << c.headword << " " << c.word;
}

TEST(GermanSpelling, SpellingsPutBackWhatTheModelsCannotRead) {
  struct Case {
    std::string word;
    std::vector<std::string> want;  // sorted
  };
  const std::vector<Case> cases = {
      {"fur", {"für"}},
      {"Ol", {"Öl"}},
      {"ol", {"öl"}},
      {"Apfel", {"Äpfel"}},
      {"Bus", {"Büs"}},                            // ß never begins a word
      {"StraBe", {"Sträße", "Straße", "SträBe"}},  // B after a vowel
      {"Fluss", {"Fluß", "Flüss", "Flüß"}},
      {"aus", {"äus"}},  // the u of au stays
      {"neu", {}},       // and of eu
      {"Saal", {}},      // a doubled vowel stays
      {"Kiste", {}},
      {"Obst", {"Öbst"}},
      {"ABC", {"ÄBC"}},                       // B after a capital is a B
      {"Muinchen", {"Müinchen", "München"}},  // the dots of a small ü read as an i's
      {"Uiber", {"Üiber", "Über"}},
      {"Bauin", {"Bäuin"}},  // not the u of au
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto got = GermanSpellings(c.word);
    std::sort(got.begin(), got.end());
    auto want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  // Too many places to ask the dictionary about: the word stays as read.
  EXPECT_TRUE(GermanSpellings("aoaoaoaoaoaoauau").empty());
  EXPECT_EQ(GermanSpellings("aoaoaoaoa").size(), 511u);
}

TEST(GermanSpelling, OneSpellingTheDictionaryKnowsIsTaken) {
  const HeadwordCheck dict =
      Knows({"für",    "Bus",    "Kasse", "Straße", "Mädchen", "Öl",     "Apfel",  "Äpfel",
             "größer", "gröber", "Grube", "Grüße",  "warm",    "wärmen", "Größen", "groß",
             "süß",    "Süße",   "Haus",  "Häuser", "Fahrt",   "fährt",  "München"});
  struct Case {
    std::string read, want;
  };
  const std::vector<Case> cases = {
      {"fur", "für"},
      {"Madchen", "Mädchen"},
      {"StraBe", "Straße"},
      {"Strasse", "Straße"},
      {"Ol", "Öl"},
      {"ol", "ol"},          // "Öl" is a noun
      {"Bus", "Bus"},        // a headword as read
      {"Kasse", "Kasse"},    // not "Kaße"
      {"Apfel", "Apfel"},    // though "Äpfel" is one too
      {"groBer", "größer"},  // "gröBer" is not "gröber"
      {"GruBe", "Grüße"},    // nor "GruBe" "Grube"
      {"fahrt", "fährt"},    // nor "fahrt" the noun
      {"Muinchen", "München"},
      {"Jurgen", "Jurgen"},  // no spelling is a headword
      {"warmen", "warmen"},  // a headword with a case ending, not "wärmen"
      {"groBen", "großen"},  // "groß" with its ending; "größen" is no noun
      {"suBe", "süße"},      // "süß" with its ending; "süße" is no noun
      {"grosse", "große"},   // the same; "Größe" would need its capital
      {"Hauser", "Häuser"},  // -er makes plurals: not taken for "Haus" with an ending
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoreGermanWord(c.read, dict), c.want) << c.read;
}

TEST(GermanSpelling, OnlyTextThatReadsAsGermanIsSpeltBack) {
  const HeadwordCheck dict = Knows({"für", "Straße", "über", "Brücke"});
  struct Case {
    std::string read, want;
  };
  const std::vector<Case> cases = {
      {"Das ist fur dich und nicht fur mich.", "Das ist für dich und nicht für mich."},
      {"Die StraBe fuhrt uber die Brucke.", "Die Straße fuhrt über die Brücke."},
      {"The fox has soft fur and runs for the forest.", "The fox has soft fur and runs for the forest."},
      {"fur", "fur"},  // one word is no German line
      {"Sie sagte: \"fur\" - und ging.", "Sie sagte: \"für\" - und ging."},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoreGermanText(c.read, dict), c.want) << c.read;
}

TEST(GermanSpelling, CaptureIsSpeltBackWholeAndAsksOncePerWord) {
  int asked = 0;
  const HeadwordCheck dict = Knows({"für", "Straße", "die", "ist", "nicht", "das", "nur"}, &asked);
  Capture c;
  c.Token = "StraBe";
  c.Line = "Die StraBe ist nicht fur das Auto.";
  c.PrevLine = "Nur fur heute:";
  c.Sentence = "Die StraBe ist nicht fur das Auto.";
  c.Paragraph = "Nur fur heute: Die StraBe ist nicht fur das Auto.";
  c.Method = "OCR";
  Capture got = RestoreGermanCapture(c, dict);
  EXPECT_EQ(got.Token, "Straße");
  EXPECT_EQ(got.Line, "Die Straße ist nicht für das Auto.");
  EXPECT_EQ(got.PrevLine, "Nur für heute:");
  EXPECT_EQ(got.Sentence, got.Line);
  EXPECT_EQ(got.Paragraph, "Nur für heute: Die Straße ist nicht für das Auto.");
  EXPECT_EQ(got.Method, "OCR");
  // The same words in one field alone are as many questions.
  Capture one;
  one.Line = c.Paragraph;
  const int whole = asked;
  asked = 0;
  EXPECT_EQ(RestoreGermanCapture(one, dict).Line, got.Paragraph);
  EXPECT_EQ(asked, whole);

  Capture english;
  english.Token = "fur";
  english.Line = "The fox has soft fur and runs for the forest.";
  english.Sentence = english.Line;
  EXPECT_EQ(RestoreGermanCapture(english, dict), english);
}

}  // namespace
}  // namespace qs::core
