#include "app/shell/popup_window.h"

#include <algorithm>

#include "core/trim.h"

namespace qs::app {

std::string contextSentence(const core::Capture& c) {
  std::string_view s = core::TrimSpace(c.Sentence);
  if (s.empty()) s = core::TrimSpace(c.Line);
  return std::string(s);
}

bool PopupState::busy() const {
  if (ctxPending || running(ai) || running(ctxTr)) return true;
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
