/*
 * Implements a one-line input as a button whose body rebuilds an Editor from the bound string on
 * every frame. The body applies pointer presses first, then the frame's typed text and keys in the
 * order they arrived, and writes any edit back. It then draws the text, or bullets, with the input
 * method's composing text inserted at the caret. Caret, anchor, scroll offset and blink start are
 * kept in TextInputState by identity and counted in runes. LineMetrics turns rune positions into
 * pixels by laying out the same string with Pango. Selection, composing underline and caret are
 * painted inside the padded content area, shifted left by scrollX.
 */
#include "toolkit/widgets/text_input.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "core/base/utf8.h"
#include "toolkit/host/host.h"
#include "toolkit/text/text.h"
#include "toolkit/widgets/widget_colors.h"

namespace qs::ui {

namespace {

constexpr char32_t kBullet = U'\u2022';
constexpr double kBlinkMs = 530;

// One line of text measured with the font of the element that shows it, so that caret and
// selection land between the drawn glyphs.
class LineMetrics {
 public:
  // offsets_ holds the byte start of each rune plus the total byte length, so it has one entry
  // more than the rune count; for "hé" it is 0, 1, 3.
  LineMetrics(const std::u32string& runes, float size, int weight) {
    offsets_.reserve(runes.size() + 1);
    for (char32_t r : runes) {
      offsets_.push_back(text_.size());
      core::AppendUtf8(text_, r);
    }
    offsets_.push_back(text_.size());
    layout_ = NewLayout(text_, size, weight);
  }
  ~LineMetrics() { g_object_unref(layout_); }
  LineMetrics(const LineMetrics&) = delete;
  LineMetrics& operator=(const LineMetrics&) = delete;

  const std::string& text() const { return text_; }
  // The rune is clamped into [0, rune count], so any out-of-range index maps to the start or the
  // end of the text.
  size_t byteOf(int rune) const { return offsets_[size_t(std::clamp(rune, 0, int(offsets_.size()) - 1))]; }
  float width() const {
    int w = 0, h = 0;
    pango_layout_get_size(layout_, &w, &h);
    return float(w) / PANGO_SCALE;
  }
  float height() const {
    int w = 0, h = 0;
    pango_layout_get_size(layout_, &w, &h);
    return std::ceil(float(h) / PANGO_SCALE);
  }
  // Left edge of the rune at this index (the end of the text for the rune count).
  float x(int rune) const {
    // An index at or past the rune count is the end of the line, which needs no Pango lookup.
    if (rune >= int(offsets_.size()) - 1) return width();
    PangoRectangle r;
    pango_layout_index_to_pos(layout_, int(byteOf(rune)), &r);
    return float(r.x) / PANGO_SCALE;
  }
  // The caret position (rune index) nearest to x.
  int runeAt(float x) const {
    if (x <= 0) return 0;
    if (x >= width()) return int(offsets_.size()) - 1;
    int index = 0, trailing = 0;
    // Pango reports the byte index of the glyph under x and whether x lies in its trailing part.
    // lower_bound maps that byte back to a rune, and a trailing hit puts the caret after that
    // rune.
    pango_layout_xy_to_index(layout_, int(x * PANGO_SCALE), 0, &index, &trailing);
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), size_t(index));
    return int(it - offsets_.begin()) + (trailing > 0 ? 1 : 0);
  }

 private:
  std::string text_;
  std::vector<size_t> offsets_;
  PangoLayout* layout_ = nullptr;
};

// Typed or pasted text as one line: line breaks become spaces, other controls are dropped.
std::u32string oneLine(std::string_view utf8) {
  std::u32string out;
  // brk is set only once some text exists, so leading line breaks vanish. A break between text
  // becomes a single space unless a space already stands on either side; "a\nb\tc" becomes "a bc",
  // with the tab dropped as a control.
  bool brk = false;
  for (char32_t r : core::ToRunes(utf8)) {
    if (r == U'\n') {
      brk = !out.empty();
    } else if (r >= 0x20 && r != 0x7f) {
      if (brk && out.back() != U' ' && r != U' ') out += U' ';
      brk = false;
      out += r;
    }
  }
  return out;
}

// A negative padding value means unset; any side that is set keeps the caller's padding as it is.
bool anyPadding(const Style& s) {
  return s.pad >= 0 || s.padX >= 0 || s.padY >= 0 || s.padT >= 0 || s.padR >= 0 || s.padB >= 0 || s.padL >= 0;
}

// Font of the input: its own size, else what it inherited in the last frame.
std::pair<float, int> fontOf(Frame& f, Id id, const Style& s) {
  // When both size and weight are given, they are used directly. Otherwise the values come from
  // the element with this id in the last frame's elements; if no such element exists yet, the
  // defaults 13 and 400 are used.
  float size = s.size.value_or(13);
  int weight = s.weight > 0 ? s.weight : 400;
  if (s.size && s.weight > 0) return {size, weight};
  for (const Element& e : f.view().elements()) {
    if (e.id != id) continue;
    return {s.size.value_or(e.fontSize), s.weight > 0 ? s.weight : e.fontWeight};
  }
  return {size, weight};
}

// Editing of the bound text by keys and typed text.
struct Editor {
  std::u32string runes;
  TextInputState& st;
  bool password;
  Host* host;
  // changed triggers the write-back to the bound string; moved restarts the caret blink; submitted
  // is reported to the caller.
  bool changed = false, submitted = false, moved = false;

  bool hasSelection() const { return st.caret != st.anchor; }
  int selFrom() const { return std::min(st.caret, st.anchor); }
  int selTo() const { return std::max(st.caret, st.anchor); }
  std::string selected() const {
    return core::FromRunes(std::u32string_view(runes).substr(size_t(selFrom()), size_t(selTo() - selFrom())));
  }
  void erase(int from, int to) {
    if (to <= from) return;
    runes.erase(size_t(from), size_t(to - from));
    // Erasing collapses the selection to the erase point.
    st.caret = st.anchor = from;
    changed = moved = true;
  }
  void insert(std::u32string_view s) {
    if (s.empty()) return;
    // Inserting first removes any selection, so typing or pasting replaces it.
    erase(selFrom(), selTo());
    runes.insert(size_t(st.caret), s);
    st.caret = st.anchor = st.caret + int(s.size());
    changed = moved = true;
  }
  void moveTo(int at, bool extend) {
    st.caret = std::clamp(at, 0, int(runes.size()));
    if (!extend) st.anchor = st.caret;
    moved = true;
  }

  bool key(const KeyPress& k) {
    const uint32_t mods = k.mods & (kShift | kCtrl | kAlt | kSuper);
    const bool shift = mods & kShift;
    const int n = int(runes.size());
    // This block runs only with no modifier or with Shift alone; Shift extends the selection
    // instead of moving the anchor.
    if ((mods & ~kShift) == 0) {
      switch (k.key) {
        case keys::Left:
          // Left without Shift, while text is selected, collapses to the selection's start instead
          // of moving one rune further.
          if (hasSelection() && !shift)
            moveTo(selFrom(), false);
          else
            moveTo(st.caret - 1, shift);
          return true;
        case keys::Right:
          if (hasSelection() && !shift)
            moveTo(selTo(), false);
          else
            moveTo(st.caret + 1, shift);
          return true;
        case keys::Home:
          moveTo(0, shift);
          return true;
        case keys::End:
          moveTo(n, shift);
          return true;
        case keys::Backspace:
          if (hasSelection())
            erase(selFrom(), selTo());
          else if (st.caret > 0)
            erase(st.caret - 1, st.caret);
          return true;
        case keys::Delete:
          if (hasSelection())
            erase(selFrom(), selTo());
          else if (st.caret < n)
            erase(st.caret, st.caret + 1);
          return true;
        case keys::Enter:
        case keys::KeypadEnter:
          submitted = true;
          return true;
        default:
          return false;
      }
    }
    // Only Ctrl alone reaches this block; other combinations return false and leave the key for
    // others.
    if (mods != kCtrl) return false;
    switch (k.key) {
      case keys::A:
        st.anchor = 0;
        st.caret = n;
        moved = true;
        return true;
      case keys::C:
      case keys::X:
        // The key still counts as handled even when nothing is copied.
        if (password || !hasSelection()) return true;  // a masked text never leaves the field
        if (host) host->setClipboardText(selected());
        if (k.key == keys::X) erase(selFrom(), selTo());
        return true;
      case keys::V:
        if (host) insert(oneLine(host->clipboardText()));
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

TextInputRef TextInput(Frame& f, std::string_view key, std::string& text, const TextInputOptions& o) {
  const WidgetColors wc = DefaultWidgetColors(f.theme());
  Style box = o.style;
  // The default padding applies only when no side is set at all.
  if (!anyPadding(box)) {
    box.padX = 8;
    box.padY = 5;
  }
  box.clip = true;
  if (box.minW <= 0) box.minW = 0;

  bool changed = false, submitted = false;
  f.key(key);
  Ref ref = f.button(box, [&](Ref self) {
    auto& st = self.state<TextInputState>("input");
    self.role(o.password ? Role::PasswordEntry : Role::Entry);
    // The placeholder becomes the accessible label only when no label was set.
    if (self.element().label.empty()) self.label(o.placeholder);
    const auto [size, weight] = fontOf(f, self.id(), box);
    self.cursor(Cursor::Text);
    if (o.disabled) {
      self.disabled();
      self.style().opacity *= 0.55f;
    }
    // Rebuilding from the bound string on each frame picks up replacements by the caller. Clamping
    // the caret and anchor to the new rune count keeps them inside shorter text; after the text is
    // cleared, both become 0.
    Editor ed{core::ToRunes(text), st, o.password, f.host()};
    const int n0 = int(ed.runes.size());
    st.caret = std::clamp(st.caret, 0, n0);
    st.anchor = std::clamp(st.anchor, 0, n0);
    // A focus request is taken once: want_ is cleared just below, whether or not the focus was
    // taken.
    if (!o.disabled && o.handle && o.handle->want_ && !self.focused()) {
      // Focus from a shortcut selects what is there, so that typing replaces it.
      self.focus();
      st.anchor = 0;
      st.caret = n0;
      ed.moved = true;
    }
    if (o.handle) o.handle->want_ = false;
    // Bullets keep one rune per rune, so caret indices are the same in the shown text and the real
    // text.
    auto shown = [&](const std::u32string& r) { return o.password ? std::u32string(r.size(), kBullet) : r; };

    const Rect prev = self.bounds();
    const float padL = box.padLeft(), padT = box.padTop();
    const float contentW = std::max(0.f, prev.w - padL - box.padRight());

    // Pointer: a press places the caret, dragging selects.
    // (A press and its release may reach one frame together: then only the click shows.)
    const bool clickOnly = self.clicked() && !st.selecting;
    // When a press and its release arrive together there is no pressed frame. clickOnly runs the
    // press path once and ends the selection at once.
    if (!o.disabled && (self.pressed() || clickOnly)) {
      if (!self.focused()) self.focus();
      LineMetrics m(shown(ed.runes), size, weight);
      // The pointer's x is made relative to the text's left edge: minus the element's left and
      // padding, plus the scroll offset.
      int at = m.runeAt(self.pointer().x - prev.x - padL + st.scrollX);
      // The anchor is set only when a press starts, so dragging extends the selection from the
      // press point.
      if (!st.selecting) {
        st.selecting = true;
        st.anchor = at;
      }
      st.caret = at;
      ed.moved = true;
      if (clickOnly) st.selecting = false;
    } else {
      st.selecting = false;
    }

    const bool focused = self.focused() && !o.disabled;
    if (focused) {
      // Typed text and keys in the order they came.
      const std::string& typed = f.typed();
      size_t used = 0;
      // Each key carries typedBefore, the length of typed text that came before it. Text is
      // inserted up to that point before the key acts, so "ab", Backspace, "中" gives "a中".
      auto typeUpTo = [&](size_t upto) {
        upto = std::min(upto, typed.size());
        if (upto <= used) return;
        ed.insert(oneLine(std::string_view(typed).substr(used, upto - used)));
        used = upto;
      };
      for (auto& k : f.keys()) {
        typeUpTo(k.typedBefore);
        // Keys already handled elsewhere are skipped; keys the editor uses are marked handled.
        if (!k.handled && ed.key(k)) k.handled = true;
      }
      typeUpTo(typed.size());
    }
    if (ed.changed) {
      text = core::FromRunes(ed.runes);
      changed = true;
    }
    submitted = ed.submitted;
    if (ed.moved) st.blinkFrom = f.now();

    // What is shown: the text (or bullets) with the composing text at the caret.
    const std::string& preedit = focused && !o.password ? f.view().preedit() : std::string();
    const std::u32string pre = core::ToRunes(preedit);
    std::u32string display = shown(ed.runes);
    display.insert(size_t(st.caret), pre);
    LineMetrics m(display, size, weight);
    // The composing caret is the input method's cursor within the preedit, clamped to its length
    // and shifted by the caret.
    const int preCaret = st.caret + std::clamp(f.view().preeditCursor(), 0, int(pre.size()));
    const float caretX = m.x(pre.empty() ? st.caret : preCaret);
    const float lineH = m.height();
    // Without a set height, the box is one measured line plus vertical padding.
    if (box.h < 0) self.style().h = lineH + padT + box.padBottom();
    const float innerH = box.h >= 0 ? std::max(0.f, box.h - padT - box.padBottom()) : lineH;
    const float top = std::max(0.f, (innerH - lineH) / 2);

    // Keep the caret in view.
    if (contentW > 0) {
      // Keeps caretX inside [scrollX, scrollX + contentW - 1]. For example, caretX 300 with
      // contentW 184 gives scrollX 117. The clamp that follows stops scrolling past the end of the
      // text.
      if (caretX - st.scrollX > contentW - 1) st.scrollX = caretX - contentW + 1;
      if (caretX < st.scrollX) st.scrollX = caretX;
      st.scrollX = std::clamp(st.scrollX, 0.f, std::max(0.f, m.width() + 1 - contentW));
    } else {
      st.scrollX = 0;
    }

    Style ts;
    ts.w = std::ceil(m.width()) + 2;
    ts.absolute = true;
    ts.left = -st.scrollX;
    ts.top = top;
    ts.size = size;
    ts.weight = weight;
    ts.lines = 1;
    // The placeholder shows only when the text and the composing text are both empty; its width is
    // left to the text's own size.
    if (display.empty()) {
      if (!o.placeholder.empty()) {
        ts.w = kUnset;
        ts.color = o.placeholderColor.value_or(wc.tertiary);
        f.text(o.placeholder, ts);
      }
    } else if (pre.empty()) {
      f.text(m.text(), ts);
    } else {
      // The line is split at the caret and at the end of the composing text, so the composing part
      // becomes its own span.
      std::string before = m.text().substr(0, m.byteOf(st.caret));
      std::string mid =
          m.text().substr(m.byteOf(st.caret), m.byteOf(st.caret + int(pre.size())) - before.size());
      std::string after = m.text().substr(before.size() + mid.size());
      f.rich({{.text = before}, {.text = mid}, {.text = after}}, ts);
    }

    // Selection, composing underline and caret, beneath the glyphs.
    const Color selColor = o.selectionColor.value_or(wc.selection);
    const Color caretColor = o.caretColor.value_or(wc.text);
    const Color underline = self.element().style.color.value_or(wc.text);
    float selX0 = 0, selX1 = 0, preX0 = 0, preX1 = 0;
    if (focused && pre.empty() && ed.hasSelection()) {
      selX0 = m.x(ed.selFrom());
      selX1 = m.x(ed.selTo());
    }
    if (!pre.empty()) {
      preX0 = m.x(st.caret);
      preX1 = m.x(st.caret + int(pre.size()));
    }
    bool caretOn = false;
    if (focused) {
      // The phase runs over two blink periods, visible in the first, so the caret is steady for
      // 530 ms after each move. At 700 ms the caret is off, and a redraw is asked for 360 ms
      // later, when it turns back on.
      double phase = std::fmod(std::max(0.0, f.now() - st.blinkFrom), 2 * kBlinkMs);
      caretOn = phase < kBlinkMs;
      f.redrawAfter(kBlinkMs - std::fmod(phase, kBlinkMs));
      // The caret rectangle is reported in window coordinates, where the input method can place
      // its window.
      f.view().setTextCaret({prev.x + padL + caretX - st.scrollX, prev.y + padT + top, 1, lineH});
    }
    // The paint callback captures by value, so the values it needs are copied into locals here.
    const float scroll = st.scrollX, padR = box.padRight();
    self.paint([=](const Canvas& c) {
      Rect content{c.bounds.x + padL, c.bounds.y + padT, std::max(0.f, c.bounds.w - padL - padR), innerH};
      // The clip reaches 1 past each side of the content, so a caret at either edge, drawn from
      // 0.5 left of its x and 1.25 wide, is not cut off.
      cairo_rectangle(c.cr, content.x - 1, content.y, content.w + 2, content.h);
      cairo_clip(c.cr);
      float x0 = content.x - scroll, y0 = content.y + top;
      if (selX1 > selX0) c.fillRect({x0 + selX0, y0, selX1 - selX0, lineH}, 0, selColor);
      if (preX1 > preX0) c.line({x0 + preX0, y0 + lineH - 1}, {x0 + preX1, y0 + lineH - 1}, 1, underline);
      if (caretOn) c.fillRect({x0 + caretX - 0.5f, y0 + 1, 1.25f, lineH - 2}, 0, caretColor);
    });
    if (o.handle) o.handle->focused_ = focused;
    // What a screen reader reads of the input (never a password).
    if (!o.password) self.element().text = text;
  });
  // changed and submitted were set inside the body and are reported for this frame.
  TextInputRef out(ref);
  out.changed_ = changed;
  out.submitted_ = submitted;
  return out;
}

}  // namespace qs::ui
