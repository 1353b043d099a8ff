// A one-line text input bound to the caller's string: placeholder, password mask, caret and
// selection kept by identity, the clipboard keys, submit on Enter, and the input method's
// composing text shown at the caret. Positions are runes. UI thread, inside a view function.
//
//   auto in = TextInput(f, "search", query, {.placeholder = "搜索", .handle = &searchHandle,
//                                  .style = {.grow = 1, .size = 12.5f}});
//   if (in.submitted()) ...
#pragma once

#include <optional>
#include <string>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct TextInputOptions;
class TextInputRef;

// Lets a view put the keyboard focus into an input from elsewhere (Ctrl+F into the search
// field). Lives in the view's state and is bound to one input through its options.
class FocusHandle {
 public:
  void focus() { want_ = true; }  // the bound input takes the focus when next built
  bool focused() const { return focused_; }

 private:
  friend class TextInputRef;
  friend TextInputRef TextInput(Frame& f, std::string_view key, std::string& text, const TextInputOptions& o);
  bool want_ = false, focused_ = false;
};

struct TextInputOptions {
  std::string placeholder{};
  bool password = false;  // shown as bullets; never copied or cut
  bool disabled = false;
  FocusHandle* handle = nullptr;
  // The input's box (width, grow, font size, background, border, radius). Without any
  // padding it gets 8 DIP left and right and 5 above and below; without a height, one line.
  Style style{};
  std::optional<Color> placeholderColor{}, caretColor{}, selectionColor{};
};

class TextInputRef : public Ref {
 public:
  TextInputRef() = default;
  bool changed() const { return changed_; }      // the user edited the text this frame
  bool submitted() const { return submitted_; }  // Enter while it had the focus

 private:
  friend TextInputRef TextInput(Frame& f, std::string_view key, std::string& text, const TextInputOptions& o);
  explicit TextInputRef(const Ref& r) : Ref(r) {}
  bool changed_ = false, submitted_ = false;
};

// The caret and selection of one input, kept by identity in the state store.
struct TextInputState {
  int caret = 0, anchor = 0;  // runes; anchor == caret: no selection
  float scrollX = 0;          // how far the text is shifted left to keep the caret in view
  double blinkFrom = 0;       // the caret shows steadily after each move, then blinks
  bool selecting = false;     // a press is dragging the selection
};

TextInputRef TextInput(Frame& f, std::string_view key, std::string& text, const TextInputOptions& o = {});

}  // namespace qs::ui
