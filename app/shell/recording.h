// The lookup road's link to the vocabulary book: each qualifying lookup is recorded, the
// popup's bookmark saves or unsaves the word, and a finished explanation's meaning is filed
// with the lookup it explains. The popup's vocabWord, lookups and inVocab are written only
// here. UI thread; the book locks itself.
#pragma once

#include <string_view>

#include "app/shell/popup_window.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"

namespace qs::app {

// Records the capture's word when the settings keep a book and the token is a plausible word
// of its language, and tells the popup under which word and how often.
void recordLookup(PopupState& s, core::Vocab* book, const core::Capture& c, const core::DictResult& r,
                  const core::Settings& settings);
// Content that is not a word lookup: the popup offers no bookmark and files no meaning.
void clearRecording(PopupState& s);
// The bookmark button.
void toggleVocab(PopupWindow& popup, core::Vocab* book);
// Files the meaning lines of a finished explanation with the lookup of the popup's word.
void noteMeaning(const PopupState& s, core::Vocab* book, std::string_view explanation,
                 const core::Capture& c);
// A refined capture's sentence for the lookup already recorded.
void amendSentence(const PopupState& s, core::Vocab* book, const core::Capture& refined);

// The sentence as the book stores it: the capture's sentence with secrets masked.
std::string bookSentence(const core::Capture& c);

}  // namespace qs::app
