/*
 * Connects a popup's word lookup to the vocabulary book. recordLookup filters the token, files it
 * under the dictionary's headword with its phonetic and first sense, and leaves the word, count
 * and saved flag in the popup state that toggleVocab, noteMeaning and amendSentence later read.
 * Every sentence stored passes through Redact first.
 */
#include "app/shell/recording.h"

#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/net/explanation.h"
#include "core/text/languages.h"
#include "core/text/redact.h"

namespace qs::app {

namespace {
// A token with more than this many characters, counted by code point, is not recorded.
constexpr size_t kMaxWordRunes = 40;
}

std::string bookSentence(const core::Capture& c) {
  // A sentence around a word may still hold a key or token: the book never keeps it in clear.
  return core::Redact(contextSentence(c));
}

void clearRecording(PopupState& s) {
  s.vocabWord.clear();
  s.lookups = 0;
  s.inVocab = false;
}

void recordLookup(PopupState& s, core::Vocab* book, const core::Capture& c, const core::DictResult& r,
                  const core::Settings& settings) {
  // Cleared first, so a rejected token leaves no earlier word for the bookmark or for later
  // meanings.
  clearRecording(s);
  std::string token(core::TrimSpace(c.Token));
  const core::Language& lang = core::LookupLang(c.Lang);
  // A token that Redact would change holds something secret and is never stored, nor is a token
  // that does not fit its language.
  if (!book || !settings.Vocab || token.empty() || core::RuneCount(token) > kMaxWordRunes ||
      !lang.Matches(token) || core::Redact(token) != token)
    return;
  std::string word = token, phonetic, meaning;
  if (r.Main) {
    word = r.Main->Word;
    phonetic = r.Main->Phonetic;
    // The reading stands in as the phonetic only when there is no phonetic and the reading differs
    // from the headword.
    if (phonetic.empty() && r.Main->Reading != r.Main->Word) phonetic = r.Main->Reading;
    if (!r.Main->Senses.empty()) meaning = r.Main->Senses[0];
  }
  s.vocabWord = word;
  core::Lookup lookup;
  lookup.Surface = token;
  lookup.Sentence = bookSentence(c);
  lookup.App = c.AppName;
  core::VocabEntry e = book->Record(c.Lang, word, phonetic, meaning, lookup);
  s.lookups = e.Count;
  s.inVocab = e.Saved;
}

void toggleVocab(PopupWindow& popup, core::Vocab* book) {
  PopupState& s = popup.state();
  if (s.vocabWord.empty()) return;
  s.inVocab = !s.inVocab;
  if (book) book->SetSaved(s.capture.Lang, s.vocabWord, s.inVocab);
  popup.changed();
}

void noteMeaning(const PopupState& s, core::Vocab* book, std::string_view explanation,
                 const core::Capture& c) {
  if (s.vocabWord.empty() || !book) return;
  std::string sentence = bookSentence(c);
  for (const auto& line : core::ParseExplanation(explanation))
    if (line.Kind == core::ExplainMeaning) book->SetMeaning(c.Lang, s.vocabWord, sentence, line.Text);
}

void amendSentence(const PopupState& s, core::Vocab* book, const core::Capture& refined) {
  if (s.vocabWord.empty() || !book) return;
  book->Amend(s.capture.Lang, s.vocabWord, bookSentence(refined));
}

}  // namespace qs::app
