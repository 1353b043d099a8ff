// Building one frame of an immediate-mode view. A window's view function gets a Frame every
// frame and adds elements to it; each call returns a Ref through which the view polls what
// happened to that element (hovered, clicked ... against the previous layout) and adjusts it
// for this frame (tooltip, painter, animated colours). UI thread only; a Frame and its Refs
// are valid only during the view function and the after-frame hooks.
//
//   void view(ui::Frame& f) {
//     f.row({.pad = 8, .gap = 8}, [&] {
//       f.key("save");
//       auto b = f.button({.padX = 10, .radius = 6, .bg = pal.fill}, [&] { f.text("保存"); });
//       if (b.clicked()) host.post([] { save(); });
//     });
//   }
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "toolkit/animation/animation.h"
#include "toolkit/view/element.h"
#include "toolkit/view/menu.h"
#include "toolkit/view/state_store.h"
#include "toolkit/view/theme.h"

namespace qs::ui {

class Frame;
class View;
class Host;
class Window;

using Body = std::function<void()>;

class Ref {
 public:
  Ref() = default;
  bool valid() const { return frame_ != nullptr; }
  Id id() const;

  // --- polled queries
  bool hovered() const;       // the pointer is over the element (or a child)
  bool pressed() const;       // the left button went down on it and is still down
  bool clicked() const;       // left press and release on it, since the last frame
  bool rightClicked() const;  // right press and release on it
  bool dragging() const;      // pressed and moved more than 3 DIP
  Point pointer() const;      // the pointer in window DIP
  Point dragDelta() const;    // pointer motion since the press
  bool focused() const;
  void focus();  // gives this element the keyboard focus
  // Bounds from the previous layout (this frame's once laid out, in after-frame hooks);
  // empty on the first frame.
  Rect bounds() const;

  // --- this frame's look and behaviour
  Style& style() const;
  const Ref& tooltip(std::string text) const;
  const Ref& label(std::string text) const;  // accessible label
  // What a screen reader is told of this element besides its label.
  const Ref& role(Role r) const;
  const Ref& description(std::string text) const;
  const Ref& checked(bool on) const;
  const Ref& selected(bool on = true) const;
  const Ref& value(float v) const;
  const Ref& disabled(bool on = true) const;  // buttons: no click, no hover, no press
  const Ref& cursor(Cursor c) const;
  const Ref& dragWindow() const;      // a press here moves the window
  const Ref& paint(Painter p) const;  // custom painting beneath the children
  // First appearance of this identity: fades in from transparent and 8 DIP lower.
  const Ref& enter(const Anim& anim = Anim::timed(220)) const;
  // A menu that opens at this element when it is clicked (or right-clicked); the builder runs
  // as it opens.
  const Ref& menu(MenuBuilder builder, MenuOn on = MenuOn::Click) const;

  // Keyed animations on this element, named per element ("bg", "fg", "slider-x").
  float animate(std::string_view name, float target, const Anim& anim) const;
  Color animate(std::string_view name, Color target, const Anim& anim) const;
  // A widget record kept by identity in the window's state store.
  template <class T>
  T& state(std::string_view slot) const;

  Element& element() const;

 private:
  friend class Frame;
  Ref(Frame* f, int index) : frame_(f), index_(index) {}
  Frame* frame_ = nullptr;
  int index_ = -1;
};

class Frame {
 public:
  // The key of the next element, so that its identity is the parent's chain plus this key.
  Frame& key(std::string_view k);
  Frame& key(std::string_view prefix, long long id);  // "dict-get-" + id

  // --- elements; body adds the children
  Ref box(const Style& s, const Body& body = {});
  Ref row(Style s, const Body& body = {});
  Ref column(Style s, const Body& body = {});
  Ref text(std::string_view text, const Style& s = {});
  Ref rich(std::vector<Span> spans, const Style& s = {});
  Ref icon(const SvgIcon& icon, const Style& s = {});  // size = style size (or w), colour
  Ref image(const Bitmap& bitmap, const Style& s = {}, Fit fit = Fit::Stretch);
  // A box that takes clicks: its clicks and presses are not reported to its ancestors. The
  // second form hands the body the button's own reference (for hover-dependent children).
  Ref button(const Style& s, const Body& body = {});
  Ref button(const Style& s, const std::function<void(Ref self)>& body);
  // A vertically scrolling box; its offset is kept by identity (a new key starts at the top).
  Ref scroll(const Style& s, const Body& body = {});
  Ref spacer(float grow = 1);

  // --- frame facts
  double now() const { return nowMs_; }  // frame time in ms (the host's clock)
  const Theme& theme() const { return theme_; }
  Size windowSize() const { return size_; }
  Host* host() const;
  // The window being built (null for a view drawn without one).
  Window* window() const;
  View& view() const { return view_; }
  // The element being built (the parent of the next element).
  Ref current();

  // --- animation and redraw
  // This frame draws every animation at its target (new content shown at once).
  void noAnimation() { noAnim_ = true; }
  bool animationsOff() const { return noAnim_; }
  void requestFrame() { more_ = true; }
  void redrawAfter(double ms);
  // Keyed animation scoped to the current element.
  float animate(std::string_view name, float target, const Anim& anim);
  Color animate(std::string_view name, Color target, const Anim& anim);

  // --- keys: presses since the last frame, in order
  // True (once) when the key was pressed with exactly these modifiers (Shift, Ctrl, Alt,
  // Super); marks it handled.
  bool shortcut(Key key, uint32_t mods);
  bool keyPressed(Key key) { return shortcut(key, kNoMods); }
  std::vector<KeyPress>& keys() { return keys_; }
  // Text typed (or committed by the input method) since the last frame.
  const std::string& typed() const { return typed_; }

 private:
  friend class Ref;
  friend class View;
  Frame(View& v, double nowMs, Size size, const Theme& theme)
      : view_(v), nowMs_(nowMs), size_(size), theme_(theme) {}
  Ref add(Kind kind, const Style& s, const Body& body);
  Id childId(const Element& parent);
  std::array<float, 4> animateRaw(Id id, std::string_view name, const std::array<float, 4>& target,
                                  const Anim& anim, int n);

  StateStore& store() const;
  View& view_;
  double nowMs_;
  Size size_;
  Theme theme_;
  std::vector<Element> els_;
  std::vector<int> stack_;
  std::vector<int> childCount_;
  std::string nextKey_;
  std::unordered_set<Id> keyed_;  // keyed identities built this frame
  bool hasKey_ = false;
  bool noAnim_ = false;
  bool laid_ = false;  // built and laid out: elements now live in the View
  bool more_ = false;
  double redrawAt_ = -1;
  std::vector<KeyPress> keys_;
  std::string typed_;
};

template <class T>
T& Ref::state(std::string_view slot) const {
  return frame_->store().get<T>(id(), slot);
}

}  // namespace qs::ui
