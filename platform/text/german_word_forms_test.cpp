#include "platform/text/german_word_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/testing/test_dir.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p) << text;
}

// A German dictionary of three words in Hunspell's format: a verb stem with its -t, a past tense
// and a noun.
void WriteGerman(const fs::path& dir) {
  fs::create_directories(dir);
  Write(dir / "de_DE.aff", "SET UTF-8\nSFX A Y 1\nSFX A 0 t .\n");
  Write(dir / "de_DE.dic", "3\ngrüß/A\nwurde\nStraße\n");
}

TEST(GermanWordForms, TheFirstFolderWithTheDictionaryIsReadOnTheFirstQuestion) {
  qs::testing::TestDir dir("wordforms");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "half");
  Write(dir / "half" / "de_DE.dic", "1\nfür\n");  // no .aff beside it
  // Made before the dictionary is there: nothing is read until a word is asked about.
  const core::HeadwordCheck forms =
      GermanWordForms({(dir / "none").string(), (dir / "empty").string(), (dir / "half").string(),
                       (dir / "de").string(), (dir / "later").string()});
  WriteGerman(dir / "de");
  struct Case {
    std::string word;
    bool known;
  };
  const std::vector<Case> cases = {
      {"grüßt", true},  {"grüß", true},    {"grußt", false}, {"gruBt", false},
      {"wurde", true},  {"Wurde", true},   {"WURDE", true},  // a sentence's first word; capitals
      {"Straße", true}, {"straße", false},                   // a noun has its capital
      {"für", false},   {"", false},                         // only from the folder read
  };
  for (const auto& c : cases) EXPECT_EQ(forms(c.word), c.known) << c.word;
}

TEST(GermanWordForms, WithoutADictionaryNoWordIsOne) {
  qs::testing::TestDir dir("wordforms");
  const core::HeadwordCheck forms = GermanWordForms({dir.string()});
  EXPECT_FALSE(forms("wurde"));
  // Read once: a dictionary laid afterwards is not seen by this run.
  WriteGerman(dir);
  EXPECT_FALSE(forms("wurde"));
}

// The machine's own German dictionary, where one is installed in the usual places.
TEST(GermanWordForms, TheInstalledDictionaryKnowsTheInflectedForms) {
  bool installed = false;
  for (const auto& d : HunspellDirs()) installed = installed || fs::exists(fs::path(d) / "de_DE.dic");
  if (!installed) GTEST_SKIP() << "no Hunspell German dictionary installed";
  const core::HeadwordCheck forms = GermanWordForms();
  for (const char* w : {"wurde", "grüßt", "schönen", "Straße", "Wurde"}) EXPECT_TRUE(forms(w)) << w;
  for (const char* w : {"gruBt", "fur", "Madchen", "straße", "StraBe"}) EXPECT_FALSE(forms(w)) << w;
}

}  // namespace
}  // namespace qs::platform
