// The bottom bar's more button and its menu of copies, the vocabulary, a problem report and
// the settings.
#include "app/popup/views.h"
#include "app/ui/icons.h"

namespace qs::app {

void buildMoreMenu(ui::Menu& m, Popup& popup) {
  PopupState& s = popup.state();
  ui::Host& host = popup.host();
  // A callback that is not set is skipped; set ones run after the menu closed.
  auto later = [&popup](std::function<void()> PopupState::*cb) {
    return [&popup, cb] {
      popup.post([&popup, cb] {
        if (popup.state().*cb) (popup.state().*cb)();
      });
    };
  };
  if (s.mode != modeWord) {
    m.item("复制原文", [&host, text = s.source] { host.setClipboardText(text); });
  } else {
    m.item("复制单词", [&host, text = s.capture.Token] { host.setClipboardText(text); });
    std::string sentence = contextSentence(s.capture);
    if (!sentence.empty()) m.item("复制所在的句子", [&host, sentence] { host.setClipboardText(sentence); });
    if (s.onOpenVocab) m.item("打开生词本", later(&PopupState::onOpenVocab));
  }
  m.separator();
  m.item("结果不对…", later(&PopupState::onReport), s.onReport && s.reportNote.empty());
  m.item("设置…", later(&PopupState::onSettings));
}

void moreMenu(const PopupView& v) {
  Popup& popup = v.popup;
  auto b = iconButton(v.f, "more", icon(Icon::Ellipsis), "更多", 22, 13, v.p, v.p.secondary);
  b.menu([&popup](ui::Menu& m) { buildMoreMenu(m, popup); });
}

}  // namespace qs::app
