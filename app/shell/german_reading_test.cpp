/*
 * Tests GermanHeadwords and both SpellGerman overloads against a fake set of dictionaries whose
 * German lookups hit only a few headwords. The cases follow the check into RestoreGermanText and
 * RestoreGermanCapture. They cover which words count as German, how word forms add to the
 * headwords, that sentence and refinement steps come out spelt when they are called, and that
 * English text and failures pass through unchanged.
 */
#include "app/shell/german_reading.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/dict/dict_key.h"

namespace qs::app {
namespace {

// German dictionaries that know a few headwords; every other pair knows none.
struct GermanDicts final : Dictionaries {
  // Entries are stored through dictKey, the same key that lookup compares, so a word matches
  // whenever its key equals a stored one. Tests add their own entries here.
  std::set<std::string> words = {core::dictKey("für"), core::dictKey("Straße"), core::dictKey("Brücke")};
  core::DictResult lookup(std::string_view source, std::string_view target,
                          std::string_view word) const override {
    core::DictResult r;
    // Only a German source with a non-German target hits, which covers the de to en lookup
    // GermanHeadwords makes. The entry echoes back the word it was asked for.
    if (source == "de" && target != "de" && words.contains(core::dictKey(word))) {
      r.Main.emplace();
      r.Main->Word = word;
    }
    return r;
  }
  bool available(std::string_view, std::string_view) const override { return true; }
  std::optional<core::CatalogDict> recommended(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

// An OCR capture whose line and sentence are the same text.
core::Capture Read(std::string token, std::string line) {
  core::Capture c;
  c.Token = std::move(token);
  c.Line = line;
  c.Sentence = std::move(line);
  c.Method = "OCR";
  return c;
}

TEST(GermanReading, HeadwordsAreAskedOfTheGermanDictionaries) {
  GermanDicts d;
  const Dictionaries* installed = nullptr;
  // The lambda reads installed by reference, so setting installed later changes what known sees.
  const core::HeadwordCheck known = GermanHeadwords([&] { return installed; });
  EXPECT_FALSE(known("für"));  // none installed yet
  installed = &d;
  EXPECT_TRUE(known("für"));
  EXPECT_TRUE(known("straße"));  // keyed as the dictionary keys it
  // fur is no headword, so a bare u is not taken for ü.
  EXPECT_FALSE(known("fur"));
}

// The forms a dictionary keys no entry for: a word in one of them stays as read, and a spelling
// in one is taken as a headword would be.
TEST(GermanReading, WordFormsCountBesideTheHeadwords) {
  GermanDicts d;
  d.words.insert(core::dictKey("würde"));
  const core::HeadwordCheck forms = [](std::string_view w) { return w == "wurde" || w == "grüßt"; };
  const std::string line = "Die Brucke wurde gebaut, und er gruBt uns.";
  struct Case {
    core::HeadwordCheck forms;
    std::string want;
  };
  // With no forms, only headwords count: wurde is spelt as the headword würde, and gruBt, known
  // nowhere, stays. With the forms, wurde stays and gruBt becomes grüßt.
  const std::vector<Case> cases = {
      {nullptr, "Die Brücke würde gebaut, und er gruBt uns."},  // the only headword spelling
      {forms, "Die Brücke wurde gebaut, und er grüßt uns."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::RestoreGermanText(line, GermanHeadwords([&] { return &d; }, c.forms)), c.want);
  // Without a German dictionary the forms still count.
  EXPECT_EQ(core::RestoreGermanText(line, GermanHeadwords([] { return nullptr; }, forms)),
            "Die Brucke wurde gebaut, und er grüßt uns.");
}

TEST(GermanReading, CaptureAndItsRefinementAreSpeltBack) {
  GermanDicts d;
  const core::HeadwordCheck known = GermanHeadwords([&] { return &d; });
  // The refinement's spelling can only be checked by calling it, because the wrap spells it on
  // each call.
  platform::OCRCaptureResult first{Read("StraBe", "Die StraBe ist nicht fur dich."), [] {
                                     core::Capture c = Read("StraBe", "Die StraBe ist nicht fur dich.");
                                     c.Paragraph = "Die Brucke ist zu. Die StraBe ist nicht fur dich.";
                                     return platform::Refined{c, std::nullopt};
                                   }};
  // first is passed by value, so it stays unspelt and can be reused below with a sentence step
  // added.
  auto r = SpellGerman(first, known);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->C.Token, "Straße");
  EXPECT_EQ(r->C.Sentence, "Die Straße ist nicht für dich.");
  ASSERT_TRUE(r->Refinement);
  platform::Refined more = r->Refinement();
  EXPECT_EQ(more.C.Token, "Straße");
  EXPECT_EQ(more.C.Paragraph, "Die Brücke ist zu. Die Straße ist nicht für dich.");

  // The sentence read first, and the step it hands on, are spelt back too.
  first.Sentence = [] {
    platform::Refined sentence{Read("StraBe", "Die StraBe ist nicht fur dich."), std::nullopt};
    sentence.More = [] {
      core::Capture c = Read("StraBe", "Die StraBe ist nicht fur dich.");
      c.Paragraph = "Die StraBe ist nicht fur dich. Sie ist zu.";
      return platform::Refined{c, std::nullopt};
    };
    return sentence;
  };
  r = SpellGerman(first, known);
  ASSERT_TRUE(r && r->Sentence);
  platform::Refined sentence = r->Sentence();
  EXPECT_EQ(sentence.C.Sentence, "Die Straße ist nicht für dich.");
  ASSERT_TRUE(sentence.More);
  EXPECT_EQ(sentence.More().C.Paragraph, "Die Straße ist nicht für dich. Sie ist zu.");

  // English stays as read, and so does a failure.
  auto english =
      SpellGerman(platform::OCRCaptureResult{Read("fur", "The fox has soft fur and runs."), nullptr}, known);
  ASSERT_TRUE(english);
  EXPECT_EQ(english->C.Token, "fur");
  EXPECT_FALSE(english->Refinement);
  auto failed = SpellGerman(core::Result<platform::OCRCaptureResult>(core::Fail("没有识别到文字")), known);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "没有识别到文字");
}

TEST(GermanReading, RegionBlocksAreSpeltBackEachByItsLanguage) {
  GermanDicts d;
  const core::HeadwordCheck known = GermanHeadwords([&] { return &d; });
  std::vector<platform::Block> blocks(3);
  blocks[0].Text = "Die StraBe fuhrt uber die Brucke und ist nicht fur Autos.";
  blocks[1].Text = "The fox has soft fur and runs for the forest.";
  blocks[2].Text = "fur";
  blocks[0].R = {1, 2, 3, 4};
  // fur in the German block becomes für, while the same word alone or in English stays. The change
  // depends on the block's whole text, and the rectangle R must come back untouched.
  auto got = SpellGerman(blocks, known);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].Text, "Die Straße fuhrt uber die Brücke und ist nicht für Autos.");
  EXPECT_EQ((*got)[0].R, blocks[0].R);
  EXPECT_EQ((*got)[1].Text, blocks[1].Text);
  EXPECT_EQ((*got)[2].Text, "fur");
}

}  // namespace
}  // namespace qs::app
