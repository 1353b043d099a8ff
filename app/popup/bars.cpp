// The bars around the card's scroll body: the top bar (drag handle, tabs, language, pin and
// close) and the bottom bar (where the text came from, copy and replace, more, "esc").
#include <cmath>

#include "app/popup/views.h"
#include "app/ui/icons.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"

namespace qs::app {

using ui::Align;

namespace {

struct Tab {
  int value;
  const char* label;
};
// Mode tabs carry PopupMode values and write tabs carry write kinds; tabRow compares them with
// mode or writeKind to match.
constexpr Tab kModeTabs[] = {{modeWord, "单词"}, {modeSentence, "句子"}, {modeParagraph, "段落"}};
constexpr Tab kWriteTabs[] = {{0, "翻译"}, {1, "润色"}};

// A Chinese label's width: one em a character. The bottom bar's buttons keep it when a long
// status line fills the row; only the status line gives way.
float labelWidth(std::string_view label, float size) {
  // For example, a two-character label at size 10.5 gives 22.
  return float(core::RuneCount(label)) * size + 1;
}

// Draws either the write tabs or the mode tabs. The slider follows the selected tab, and a click
// is turned into a posted callback.
void tabRow(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  Popup& popup = v.popup;
  bool write = s.mode == modeWrite;
  f.key("tabs", s.capID);
  ui::Ref selectedRef;
  auto row = f.row({.gap = 2, .items = Align::Center}, [&] {
    auto draw = [&](const Tab& t) {
      // In write mode every tab is available; otherwise availability comes from the state.
      bool available = write || s.modeAvailable(PopupMode(t.value));
      bool selected = write ? s.writeKind == t.value : int(s.mode) == t.value;
      f.key(std::string("mode-") + t.label);
      ui::Ref b;
      b = f.button({.padX = 9, .h = 22, .items = Align::Center, .radius = 6}, [&] {
        // b is set to the button being built, so the hover fill and the colour animation use its
        // hover state.
        b = f.current();
        ui::Color fg = selected ? p.text : available ? p.secondary : p.tertiary;
        if (!selected && available) hoverFill(b, ui::kTransparent, p.fill.alphaTimes(0.6f));
        f.text(t.label, {.size = 12,
                         .weight = selected ? 650 : 500,
                         .color = b.animate("fg", fg, hoverAnim),
                         .lines = 1});
      });
      b.label(t.label).disabled(!available);
      if (selected) selectedRef = b;
      // Clicks on the selected tab or on unavailable tabs do nothing. The callback is posted, and
      // it reads the popup state when it runs rather than during this frame.
      if (b.clicked() && available && !selected) {
        int value = t.value;
        popup.post([&popup, write, value] {
          auto& st = popup.state();
          if (write && st.onWriteKind) st.onWriteKind(value);
          if (!write && st.onMode) st.onMode(PopupMode(value));
        });
      }
    };
    if (write)
      for (const auto& t : kWriteTabs) draw(t);
    else
      for (const auto& t : kModeTabs) draw(t);
  });
  // The slider highlights the selected tab; no slider is drawn when no tab is selected.
  if (selectedRef.valid()) slider(row, selectedRef, 6, p.fill);
}

}  // namespace

std::string langLabel(const PopupState& s) {
  // Word mode labels the captured text's language; other modes label the translation source.
  std::string src = s.mode == modeWord ? s.capture.Lang : s.trSrc;
  const std::string& tgt = s.trTgt;
  // If either language is unknown, the label is empty, and topBar then omits it.
  if (src.empty() || tgt.empty()) return "";
  const core::Language& a = core::LookupLang(src);
  const core::Language& b = core::LookupLang(tgt);
  // When source and target share a dictionary key and a code, only one name is shown; otherwise
  // the label reads as "source → target".
  if (core::DictLangKey(src) == core::DictLangKey(tgt) && a.Code == b.Code) return std::string(a.Name);
  return std::string(a.Name) + " → " + std::string(b.Name);
}

std::string statusLine(const PopupState& s) {
  std::string app = s.capture.AppName.empty() ? "未知应用" : s.capture.AppName;
  std::string line;
  if (s.mode == modeWrite)
    line = app + " · 选中的文字（" + methodLabel(s.capture.Method) + "）";
  else
    line = app + " · " + methodLabel(s.capture.Method) + " · " + std::to_string(s.elapsed) + " ms";
  // The provider is appended in every mode except word mode, and only when it is known.
  if (s.mode != modeWord && !s.trProvider.empty()) line += " · " + s.trProvider;
  return line;
}

void topBar(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  Popup& popup = v.popup;
  f.key("top-bar");
  auto bar = f.row({.gap = 2, .items = Align::Center}, [&] {
    tabRow(v);
    f.spacer();
    std::string lang = langLabel(s);
    if (!lang.empty()) {
      f.key("lang");
      f.text(lang, {.padX = 4, .size = 11, .color = p.tertiary, .lines = 1});
    }
    // The two states of the pin button differ only in tooltip and colour.
    auto pin = s.pinned
                   ? iconButton(f, "pin", icon(Icon::Pin), "已钉住，点一下取消", 22, 13, p, p.accent)
                   : iconButton(f, "pin", icon(Icon::Pin), "钉住：鼠标移开也不关闭", 22, 13, p, p.tertiary);
    if (pin.clicked()) {
      // The pin is toggled directly during the frame, and changed() requests the re-render.
      s.pinned = !s.pinned;
      popup.changed();
    }
    // The close button appears only while the card is pinned.
    if (s.pinned) {
      auto close = iconButton(f, "close", icon(Icon::X), "关闭（esc）", 22, 13, p, p.tertiary);
      if (close.clicked()) popup.post([&popup] { popup.hide(); });
    }
  });
  // The whole top bar, tabs included, acts as the handle for dragging the window.
  bar.dragWindow();
}

void bottomBar(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  Popup& popup = v.popup;
  f.key("bottom-bar");
  f.row({.gap = 6, .items = Align::Center}, [&] {
    f.key("status");
    f.text(statusLine(s), {.minW = 0, .grow = 1, .size = 10.5f, .color = p.tertiary, .lines = 1});
    // Replace needs write mode, a finished result and a replace handler.
    if (s.mode == modeWrite && s.tr == aiDone && s.onReplace) {
      f.key("replace");
      auto b = f.button(
          {.padX = 8, .h = 20, .minW = 16 + labelWidth("替换", 10.5f), .items = Align::Center, .radius = 5},
          [&] {
            f.text("替换", {.size = 10.5f, .weight = 600, .color = ui::Color::hex(0xffffff), .lines = 1});
          });
      b.label("替换选中的文字");
      ui::Color a = p.accent;
      // Moves each channel 12% toward white: 0 becomes 31 and 255 stays 255. The alpha channel is
      // mixed too.
      auto toWhite = [](uint8_t c) { return uint8_t(std::lround(0.88 * c + 0.12 * 255)); };
      buttonFX(b, a, {toWhite(a.r), toWhite(a.g), toWhite(a.b), toWhite(a.a)});
      if (b.clicked())
        popup.post([&popup] {
          if (popup.state().onReplace) popup.state().onReplace();
        });
    }
    if (s.mode != modeWord && s.tr == aiDone) {
      std::string label = s.copied ? "已复制" : s.mode == modeWrite ? "复制" : "复制译文";
      f.key("copy");
      auto b = f.button({.padX = 6,
                         .h = 20,
                         .minW = 12 + 11 + 4 + labelWidth(label, 10.5f),
                         .items = Align::Center,
                         .radius = 5},
                        [&] {
                          f.row({.gap = 4, .items = Align::Center}, [&] {
                            f.icon(icon(Icon::Copy), {.size = 11, .color = p.secondary});
                            f.text(label, {.size = 10.5f, .color = p.secondary, .lines = 1});
                          });
                        });
      b.label(label);
      buttonFX(b, ui::kTransparent, p.fill);
      if (b.clicked()) {
        // Copying happens at once, during the frame. copied then switches the label until the
        // state is replaced.
        popup.host().setClipboardText(s.trText);
        s.copied = true;
        popup.changed();
      }
    }
    moreMenu(v);
    f.key("esc");
    f.text("esc",
           {.padX = 5, .radius = 4, .border = p.separator, .borderW = 1, .size = 10, .color = p.secondary});
  });
  // The report note goes below the bar row and takes at most two lines.
  if (!s.reportNote.empty()) {
    f.key("report-note");
    f.text(s.reportNote, {.size = 10.5f, .color = p.secondary, .lines = 2});
  }
}

}  // namespace qs::app
