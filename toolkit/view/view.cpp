/*
 * Runs one window's frame cycle. Queued input is applied against the previous frame's elements and
 * id index; then the view function builds a new tree, inherited text properties are resolved, and
 * layout runs. The new tree and its id-to-index map then replace the old ones. Afterwards the view
 * copies selected text, handles focus keys, runs after-frame hooks, opens requested menus, finds
 * the tooltip and cursor under the pointer, and sweeps unused state. Clicks come from comparing
 * the id path at press with the one at release; paint draws the stored tree with the selection and
 * focus ring.
 */
#include "toolkit/view/view.h"

#include <algorithm>
#include <cmath>

#include "toolkit/host/host.h"
#include "toolkit/paint/paint.h"
#include "toolkit/text/text.h"
#include "toolkit/view/frame.h"
#include "toolkit/view/layout.h"

namespace qs::ui {

View::View(ViewFn fn, Host* host) : fn_(std::move(fn)), host_(host) {}
View::~View() = default;

void View::push(InputEvent e) {
  pending_.push_back(std::move(e));
}

// std::exchange returns the flag and clears it, so each drag press is reported only once.
bool View::takeDragWindow() {
  return std::exchange(dragWindow_, false);
}

const Element* View::find(std::string_view key) const {
  for (const auto& e : els_)
    if (e.key == key) return &e;
  return nullptr;
}

std::optional<Rect> View::boundsOf(Id id) const {
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return els_[it->second].rect;
}

// Descends from the root at index 0. At each level the children are tried last to first, so the
// one drawn on top wins. A child counts only when its opacity is above 0.01 and the point lies in
// both its rect and its clip. The walk stops at the first level where no child matches.
std::vector<int> View::hitPath(Point p) const {
  std::vector<int> path;
  if (els_.empty()) return path;
  int i = 0;
  path.push_back(0);
  for (;;) {
    const Element& el = els_[i];
    int next = -1;
    for (auto it = el.children.rbegin(); it != el.children.rend(); ++it) {
      const Element& c = els_[*it];
      if (c.opacity > 0.01f && c.rect.contains(p) && c.clip.contains(p)) {
        next = *it;
        break;
      }
    }
    if (next < 0) break;
    path.push_back(next);
    i = next;
  }
  return path;
}

// owner ends as the position in ids of the deepest Button on the path, or 0 if there is none. For
// example, a path of root, card, button, text gives owner 2.
std::vector<Id> View::idPath(Point p, int* owner) const {
  std::vector<Id> ids;
  *owner = 0;
  for (int i : hitPath(p)) {
    if (els_[i].kind == Kind::Button) *owner = int(ids.size());
    ids.push_back(els_[i].id);
  }
  return ids;
}

// True when id lies on the press path at or below the owning button, unless that button is
// disabled; with owner 0 any element on the path counts. For example, with owner 2 an id at depth
// 1 is rejected, so the card above a pressed button gets no click.
bool View::inPath(const std::vector<Id>& path, int owner, Id id) const {
  for (size_t d = 0; d < path.size(); ++d) {
    if (path[d] != id) continue;
    if (int(d) < owner) return false;  // an ancestor of the button that took the press
    if (owner > 0) {
      auto it = index_.find(path[size_t(owner)]);
      if (it != index_.end() && els_[it->second].disabled) return false;
    }
    return true;
  }
  return false;
}

// A left press picks the deepest selectable Text or Rich element under the pointer and puts both
// anchor and caret there. A press on nothing selectable clears selId_. Moves while selecting
// extend only the caret, and a release of any button ends selecting.
void View::selectionInput(const InputEvent& e, Frame& f) {
  auto target = [&](Point p) -> const Element* {
    auto path = hitPath(p);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const Element& el = els_[*it];
      if ((el.kind == Kind::Text || el.kind == Kind::Rich) && el.style.selectable) return &el;
    }
    return nullptr;
  };
  if (e.type == InputEvent::Type::Down && e.button == Button::Left) {
    const Element* el = target(e.pos);
    selId_ = el ? el->id : 0;
    selecting_ = el != nullptr;
    if (el) selAnchor_ = selCaret_ = TextIndexAt(*el, e.pos);
  } else if (e.type == InputEvent::Type::Move && selecting_) {
    auto it = index_.find(selId_);
    if (it != index_.end()) selCaret_ = TextIndexAt(els_[it->second], e.pos);
  } else if (e.type == InputEvent::Type::Up) {
    selecting_ = false;
  }
}

void View::processInput(Frame& f) {
  // Click lists hold only this frame's results. An activation queued by activate or keyboardReach
  // becomes a click only if its element is still in the last layout.
  clicked_.clear();
  rclicked_.clear();
  if (activate_) {
    if (index_.count(activate_)) clicked_.push_back(activate_);
    activate_ = 0;
  }
  auto events = std::move(pending_);
  // Clearing after the move leaves pending_ surely empty, since a moved-from vector's contents are
  // unspecified.
  pending_.clear();
  // What the view did with input shows only in the frame after it.
  if (!events.empty()) f.more_ = true;
  for (auto& e : events) {
    using T = InputEvent::Type;
    switch (e.type) {
      case T::Move:
        pointer_ = e.pos;
        inside_ = true;
        // Moving more than 3 DIP from the press point marks the press as moved; for example, a
        // press at (10,10) followed by a move to (30,14) is about 20.4 DIP away.
        if (press_.down && std::hypot(e.pos.x - press_.at.x, e.pos.y - press_.at.y) > 3) press_.moved = true;
        break;
      case T::Leave:
        inside_ = false;
        break;
      case T::Down: {
        pointer_ = e.pos;
        inside_ = true;
        // Left and right presses are tracked apart, so one never cancels the other.
        PressState& p = e.button == Button::Right ? rpress_ : press_;
        p = PressState{true, e.pos, {}, 0, false};
        p.path = idPath(e.pos, &p.owner);
        focusVisible_ = false;
        if (e.button == Button::Left) {
          // A left press outside the focused element's path drops the focus.
          if (std::find(p.path.begin(), p.path.end(), focus_) == p.path.end()) focus_ = 0;
          // Walks from the deepest element up to the owning button only. A dragWindow ancestor
          // above a button is never reached, so a press on a button inside a drag bar stays the
          // button's.
          for (size_t d = p.path.size(); d-- > size_t(p.owner);) {
            const Element& el = els_[index_.at(p.path[d])];
            if (el.dragWindow) {
              dragWindow_ = true;
              break;
            }
          }
        }
        break;
      }
      case T::Up: {
        pointer_ = e.pos;
        PressState& p = e.button == Button::Right ? rpress_ : press_;
        if (!p.down) break;
        int owner = 0;
        auto release = idPath(e.pos, &owner);
        auto& out = e.button == Button::Right ? rclicked_ : clicked_;
        // Clicked are the elements from the owner down that lie on both the press and the release
        // paths; pressing one button and releasing over a sibling yields none.
        for (size_t d = size_t(p.owner); d < p.path.size(); ++d) {
          if (!inPath(p.path, p.owner, p.path[d])) continue;
          if (std::find(release.begin(), release.end(), p.path[d]) != release.end()) out.push_back(p.path[d]);
        }
        p.down = false;
        break;
      }
      case T::Wheel: {
        auto path = hitPath(e.pos);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
          const Element& el = els_[*it];
          if (el.kind != Kind::Scroll) continue;
          auto& st = store_.get<ScrollState>(el.id, "scroll");
          // Only the innermost scroll area moves, clamped to 0..max; for example, an offset of 250
          // with max 300 and dy 10000 becomes 300.
          st.offset = std::clamp(st.offset + e.dy, 0.f, st.max);
          break;
        }
        break;
      }
      case T::KeyDown:
        f.keys_.push_back({e.key, e.mods, false, f.typed_.size()});
        break;
      case T::Text:
        f.typed_ += e.text;
        break;
      case T::Preedit:
        preedit_ = e.text;
        preeditCursor_ = e.cursor;
        break;
      case T::FocusOut:
        // Losing focus abandons both presses, so the next release completes no click.
        press_.down = rpress_.down = false;
        break;
      default:
        break;
    }
    // The selection sees every event, including those the switch ignored.
    selectionInput(e, f);
  }
  hover_.clear();
  hoverOwner_ = 0;
  // Hover is recomputed once, from the last pointer position against the previous layout.
  if (inside_) hover_ = idPath(pointer_, &hoverOwner_);
}

FrameResult View::frame(double nowMs, Size size, const Theme& theme) {
  // Order matters: beginFrame comes before any store access so this frame's uses are stamped,
  // input comes before the view function so its queries see this batch of events, and sweep comes
  // last.
  store_.beginFrame();
  Frame f(*this, nowMs, size, theme);
  processInput(f);
  // Only a text input that sets the caret during this build keeps it.
  textCaret_.reset();
  f.add(Kind::Box, Style{}, [&] {
    if (fn_) fn_(f);
  });

  // Inherited text properties and opacity, parents before children (pre-order indexes).
  Color text = theme.dark ? Color::hex(0xf2f2f7) : Color::hex(0x1d1d1f);
  // Elements are in pre-order, so a parent's resolved size, weight and colour exist before its
  // children read them. The root falls back to 13 DIP, weight 400 and the theme-dependent text
  // colour.
  for (size_t i = 0; i < f.els_.size(); ++i) {
    Element& el = f.els_[i];
    const Style& s = el.style;
    float size0 = 13;
    int weight0 = 400;
    Color color0 = text;
    if (el.parent >= 0) {
      const Element& p = f.els_[el.parent];
      size0 = p.fontSize;
      weight0 = p.fontWeight;
      color0 = p.textColor;
    }
    el.fontSize = s.size.value_or(size0);
    el.fontWeight = s.weight > 0 ? s.weight : weight0;
    el.textColor = s.color.value_or(color0);
    el.opacity *= s.opacity;
  }
  Layout(f.els_, {0, 0, size.w, size.h}, store_);

  // From here els_ and index_ describe this frame, so the copy, focus keys, hooks and menus below
  // use the new layout.
  els_ = std::move(f.els_);
  f.laid_ = true;
  index_.clear();
  for (size_t i = 0; i < els_.size(); ++i) index_[els_[i].id] = int(i);

  // Copy of selected text (the view had its chance at the keys first).
  if (selId_ && host_) {
    for (auto& k : f.keys_) {
      if (k.handled || k.key != keys::C || (k.mods & (kCtrl | kAlt)) != kCtrl) continue;
      auto it = index_.find(selId_);
      if (it == index_.end()) break;
      std::string all = ElementText(els_[it->second]);
      int a = std::clamp(std::min(selAnchor_, selCaret_), 0, int(all.size()));
      int b = std::clamp(std::max(selAnchor_, selCaret_), 0, int(all.size()));
      if (b > a) host_->setClipboardText(all.substr(size_t(a), size_t(b - a)));
      k.handled = true;
    }
  }

  keyboardReach(f);
  accent_ = theme.accent;
  for (auto& hook : after_) hook(f);
  openMenus();

  tooltip_.clear();
  tooltipRect_ = {};
  cursor_ = Cursor::Default;
  // Walking from the deepest element up, the first tooltip and the first explicit cursor win.
  // Selectable text shows the text cursor only when no deeper element already chose one.
  if (inside_) {
    bool haveCursor = false;
    auto path = hitPath(pointer_);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const Element& el = els_[*it];
      if (tooltip_.empty() && !el.tooltip.empty()) {
        tooltip_ = el.tooltip;
        tooltipRect_ = el.rect;
      }
      if (!haveCursor && el.cursor) {
        cursor_ = *el.cursor;
        haveCursor = true;
      }
      if (!haveCursor && el.style.selectable && (el.kind == Kind::Text || el.kind == Kind::Rich)) {
        cursor_ = Cursor::Text;
        haveCursor = true;
      }
    }
  }
  // Focus and selection that name ids absent from this frame are dropped.
  if (focus_ && !index_.count(focus_)) focus_ = 0;
  if (!textCaret_) preedit_.clear();  // composing ends with the input's focus
  if (selId_ && !index_.count(selId_)) selId_ = 0;

  store_.sweep();
  lastNow_ = nowMs;
  return {f.more_, f.redrawAt_};
}

namespace {

bool insideRole(const std::vector<Element>& els, int i, Role role) {
  for (int p = els[size_t(i)].parent; p >= 0; p = els[size_t(p)].parent)
    if (els[size_t(p)].role == role) return true;
  return false;
}

// Controls that Tab stops at: buttons, switches, inputs and whole lists (whose rows the arrows
// walk), shown and enabled.
bool focusable(const std::vector<Element>& els, int i) {
  // An element wholly clipped out (rect and clip do not intersect) cannot take focus. A button
  // inside a list is skipped because the list itself is the stop.
  const Element& e = els[size_t(i)];
  if (e.disabled || e.role == Role::None || e.rect.intersect(e.clip).empty()) return false;
  if (e.role == Role::List) return true;
  if (e.kind != Kind::Button) return false;
  return !insideRole(els, i, Role::List);
}

}  // namespace

// Rebuilds the tree-order focus list on each call. With no current stop, forward starts at the
// first and backward at the last; otherwise the step wraps, e.g. n=3, at=0, step=-1 gives
// ((-1)%3+3)%3 = 2.
void View::moveFocus(int step) {
  std::vector<int> order;
  for (size_t i = 0; i < els_.size(); ++i)
    if (focusable(els_, int(i))) order.push_back(int(i));
  if (order.empty()) return;
  int at = -1;
  if (auto it = index_.find(focus_); it != index_.end()) {
    auto pos = std::find(order.begin(), order.end(), it->second);
    if (pos != order.end()) at = int(pos - order.begin());
  }
  int n = int(order.size());
  int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  const Element& el = els_[size_t(order[size_t(next)])];
  focus_ = el.id;
  focusVisible_ = true;
  // Bring it into view inside its scroll areas.
  for (int p = el.parent; p >= 0; p = els_[size_t(p)].parent) {
    const Element& sc = els_[size_t(p)];
    if (sc.kind != Kind::Scroll) continue;
    auto& st = store_.get<ScrollState>(sc.id, "scroll");
    if (el.rect.y < sc.rect.y)
      st.offset = std::max(0.f, st.offset - (sc.rect.y - el.rect.y));
    else if (el.rect.bottom() > sc.rect.bottom())
      st.offset = std::min(st.max, st.offset + (el.rect.bottom() - sc.rect.bottom()));
  }
}

// Only keys left unhandled are considered. Tab works with or without focus; the other keys need a
// focused element and no modifiers. Activation is deferred through activate_, which processInput
// turns into a click next frame, and f.more_ asks for that frame.
void View::keyboardReach(Frame& f) {
  for (auto& k : f.keys_) {
    if (k.handled) continue;
    const uint32_t mods = k.mods & (kShift | kCtrl | kAlt | kSuper);
    if ((k.key == keys::Tab || k.key == keys::LeftTab) && (mods == kNoMods || mods == kShift)) {
      moveFocus(mods == kShift || k.key == keys::LeftTab ? -1 : 1);
      k.handled = true;
      f.more_ = true;
      continue;
    }
    auto it = index_.find(focus_);
    if (it == index_.end() || mods != kNoMods) continue;
    const Element& el = els_[size_t(it->second)];
    // Entries and password entries are buttons by kind, but they do not activate on Space or
    // Enter.
    const bool activates =
        el.kind == Kind::Button && el.role != Role::Entry && el.role != Role::PasswordEntry && !el.disabled;
    if (activates && (k.key == keys::Space || k.key == keys::Enter || k.key == keys::KeypadEnter)) {
      activate_ = el.id;
      focusVisible_ = true;
      k.handled = true;
      f.more_ = true;
      continue;
    }
    // Arrows walk the tabs of a tab row, selecting each as it goes.
    const bool back = k.key == keys::Left || k.key == keys::Up;
    if (el.role == Role::Tab && el.parent >= 0 && (back || k.key == keys::Right || k.key == keys::Down)) {
      const auto& sib = els_[size_t(el.parent)].children;
      auto pos = std::find(sib.begin(), sib.end(), it->second);
      int n = int(sib.size()), at = int(pos - sib.begin());
      // Wraps among all children of the tab's parent; for example, Left on the first of 3 goes to
      // index 2. The tab reached is both focused and activated, so it is selected in the next
      // frame.
      int to = ((at + (back ? -1 : 1)) % n + n) % n;
      focus_ = activate_ = els_[size_t(sib[size_t(to)])].id;
      focusVisible_ = true;
      k.handled = true;
      f.more_ = true;
    }
  }
}

// Draws the selection highlight and then the focus ring: 2 DIP wide, 1.5 DIP outside the element,
// with a radius raised by 1.5 to stay concentric, in the accent from the last frame.
bool View::paint(cairo_t* cr) const {
  bool more = false;
  Selection sel;
  if (selId_) {
    sel.id = selId_;
    sel.from = std::min(selAnchor_, selCaret_);
    sel.to = std::max(selAnchor_, selCaret_);
    sel.color = Color::hexa(0x0a84ff40);
  }
  PaintTree(cr, els_, lastNow_, &more, sel);
  if (focusVisible()) {
    if (auto it = index_.find(focus_); it != index_.end()) {
      const Element& el = els_[size_t(it->second)];
      Rect r = el.rect;
      Canvas c{cr, r, lastNow_, nullptr};
      c.strokeRect({r.x - 1.5f, r.y - 1.5f, r.w + 3, r.h + 3}, el.style.radius + 1.5f, 2, accent_);
    }
  }
  return more;
}

// After layout, so the menu sits at the element's place in this frame.
void View::openMenus() {
  // menus_ is moved out so requests made while building cannot feed this loop. A menu whose
  // element left the layout, or one with no opener set, is dropped, and an empty build shows
  // nothing.
  auto menus = std::move(menus_);
  menus_.clear();
  for (auto& [id, build] : menus) {
    auto it = index_.find(id);
    if (it == index_.end() || !menuOpener_) continue;
    Menu m;
    build(m);
    if (!m.empty()) menuOpener_(std::move(m), els_[it->second].rect);
  }
}

}  // namespace qs::ui
