/*
 * Helpers behind PopupState: contextSentence picks the text that sentence mode works on, reset()
 * starts a new content, busy() tells whether any request of it is still running, and
 * modeAvailable() decides which tabs can be chosen.
 */
#include "app/shell/popup_window.h"

#include <algorithm>
#include <utility>

#include "core/base/trim.h"

namespace qs::app {

std::string contextSentence(const core::Capture& c) {
  std::string_view s = core::TrimSpace(c.Sentence);
  // With Sentence "  " and Line " a b ", the result is "a b".
  if (s.empty()) s = core::TrimSpace(c.Line);
  return std::string(s);
}

// capID, shownCap, ctxPending, gen, the callbacks and the window fields are left as they are, so
// they carry over into the next content.
void PopupState::reset(PopupMode m, core::Capture c) {
  message.clear();
  mode = m;
  capture = std::move(c);
  elapsed = 0;
  source.clear();
  trSrc.clear();
  trTgt.clear();
  tr = aiIdle;
  trText.clear();
  trProvider.clear();
  copied = false;
  writeKind = 0;
  dict = {};
  dictUsed = false;
  dictHint.clear();
  ai = aiIdle;
  aiText.clear();
  ctxTr = aiIdle;
  ctxTrText.clear();
  ctxTrProvider.clear();
  ctxTrOn = false;
  canAsk = false;
  followUps.clear();
  question.clear();
  vocabWord.clear();
  lookups = 0;
  inVocab = false;
  reportNote.clear();
}

bool PopupState::busy() const {
  if (ctxPending || running(ai) || running(ctxTr)) return true;
  // In word mode a running translation is ignored and does not make the popup busy.
  if (mode != modeWord && running(tr)) return true;
  return std::any_of(followUps.begin(), followUps.end(), [](const FollowUp& q) { return running(q.state); });
}

bool PopupState::modeAvailable(PopupMode m) const {
  switch (m) {
    case modeWord:
      return !core::TrimSpace(capture.Token).empty();
    case modeSentence:
      return !contextSentence(capture).empty();
    case modeParagraph:
      // Paragraph mode stays available while it is already shown. Otherwise it needs a paragraph
      // that differs from the trimmed sentence, so a one-sentence paragraph equal to it disables
      // the tab.
      return mode == modeParagraph ||
             (!capture.Paragraph.empty() && capture.Paragraph != contextSentence(capture));
    default:
      return false;
  }
}

std::string methodLabel(std::string_view method) {
  // The stored value stays "UIA"; on this system the text comes from AT-SPI.
  if (method == "UIA") return "AT-SPI";
  return std::string(method);
}

}  // namespace qs::app
