// The card's parts, drawn from the popup's record inside its view function (UI thread): the
// word view, the translation view, the top and bottom bars and the more menu. The pure
// pieces they are made of are open for tests.
#pragma once

#include <string>
#include <string_view>

#include "app/popup/popup.h"
#include "app/ui/style.h"
#include "toolkit/view/frame.h"
#include "toolkit/view/menu.h"

namespace qs::app {

// What every part draws with: the popup, the frame and the frame's palette.
struct PopupView {
  Popup& popup;
  ui::Frame& f;
  const Palette& p;
  PopupState& s() const { return popup.state(); }
};

void wordBody(const PopupView& v);
void translationBody(const PopupView& v);
void topBar(const PopupView& v);
void bottomBar(const PopupView& v);
void moreMenu(const PopupView& v);
// A danger-coloured line with the warning icon.
void errorRow(ui::Frame& f, std::string_view text, const Palette& p);

// A sense split into its part of speech ("vt."), its bracket tag ("口") and the rest.
struct SenseParts {
  std::string label, tag, rest;
  bool operator==(const SenseParts&) const = default;
};
SenseParts splitSense(std::string_view sense);
// "gk" → "高考", "ky" → "考研", "zk" → "中考", any other tag upper-cased.
std::string examTag(std::string_view tag);
// "英语" for one language, "英语 → 简体中文" for a pair, empty when a code is missing.
std::string langLabel(const PopupState& s);
// The bottom bar's line: application, method and capture time, and who translated.
std::string statusLine(const PopupState& s);
// The more button's entries for the popup's content.
void buildMoreMenu(ui::Menu& m, Popup& popup);

}  // namespace qs::app
