/*
 * Builds a frame's elements and answers Ref queries against the window's View. Frame::add appends
 * each element to a flat vector, links it to the element on top of stack_ and runs its body with
 * it pushed, so nested calls become its children; its identity hashes the parent's identity with
 * the key or the child position. Ref holds the Frame and an index and writes to Frame's elements
 * before layout and to the View's after it, while hover, press and click queries read the View's
 * interaction state. Animations keep their state in the View's store by identity and slot and set
 * more_ while running.
 */
#include "toolkit/view/frame.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "toolkit/view/view.h"

namespace qs::ui {

namespace {

// A tag byte is hashed before the bytes, so a root, a keyed child and a positional child hash
// different input: key "0" and child position 0 go in after 'k' and '#' respectively.
Id mixId(Id seed, char tag, std::string_view bytes) {
  uint64_t h = seed ^ 0xcbf29ce484222325ull;
  auto eat = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  eat(uint8_t(tag));
  for (unsigned char c : bytes) eat(c);
  return h;
}

std::array<float, 4> channels(Color c) {
  return {float(c.r), float(c.g), float(c.b), float(c.a)};
}

// Each animated channel is rounded and clamped to a byte: 255.6 gives 255, -3 gives 0.
Color fromChannels(const std::array<float, 4>& v) {
  auto b = [](float x) { return uint8_t(std::clamp(std::lround(x), 0l, 255l)); };
  return {b(v[0]), b(v[1]), b(v[2]), b(v[3])};
}

struct EnterState {
  AnimState anim;
};

}  // namespace

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Box:
      return "box";
    case Kind::Text:
      return "text";
    case Kind::Rich:
      return "rich";
    case Kind::Icon:
      return "icon";
    case Kind::Image:
      return "image";
    case Kind::Button:
      return "button";
    case Kind::Scroll:
      return "scroll";
    case Kind::Spacer:
      return "spacer";
  }
  return "?";
}

// --- Ref

Element& Ref::element() const {
  // Once laid out the elements have moved to the View, so the index reads there.
  return frame_->laid_ ? frame_->view_.els_[index_] : frame_->els_[index_];
}
Id Ref::id() const {
  return element().id;
}

bool Ref::hovered() const {
  const View& v = frame_->view_;
  Id me = id();
  // hover_ lists the hovered ids from the root down, one per depth. When hoverOwner_ marks a depth
  // above zero whose element is disabled, entries at that depth and deeper report no hover.
  for (size_t d = 0; d < v.hover_.size(); ++d) {
    if (v.hover_[d] != me) continue;
    // A disabled button (and anything inside it) takes no hover.
    auto it = v.index_.find(v.hover_[size_t(v.hoverOwner_)]);
    if (v.hoverOwner_ > 0 && int(d) >= v.hoverOwner_ && it != v.index_.end() && v.els_[it->second].disabled)
      return false;
    return true;
  }
  return false;
}
bool Ref::pressed() const {
  const View& v = frame_->view_;
  return v.press_.down && v.inPath(v.press_.path, v.press_.owner, id());
}
bool Ref::clicked() const {
  const auto& c = frame_->view_.clicked_;
  return std::find(c.begin(), c.end(), id()) != c.end();
}
bool Ref::rightClicked() const {
  const auto& c = frame_->view_.rclicked_;
  return std::find(c.begin(), c.end(), id()) != c.end();
}
bool Ref::dragging() const {
  return pressed() && frame_->view_.press_.moved;
}
Point Ref::pointer() const {
  return frame_->view_.pointer_;
}
Point Ref::dragDelta() const {
  const View& v = frame_->view_;
  if (!v.press_.down) return {};
  return {v.pointer_.x - v.press_.at.x, v.pointer_.y - v.press_.at.y};
}
bool Ref::focused() const {
  return frame_->view_.focus_ == id();
}
void Ref::focus() {
  frame_->view_.focus_ = id();
}
Rect Ref::bounds() const {
  if (frame_->laid_) return element().rect;
  return frame_->view_.boundsOf(id()).value_or(Rect{});
}

Style& Ref::style() const {
  return element().style;
}
const Ref& Ref::tooltip(std::string text) const {
  element().tooltip = std::move(text);
  return *this;
}
const Ref& Ref::label(std::string text) const {
  element().label = std::move(text);
  return *this;
}
const Ref& Ref::role(Role r) const {
  element().role = r;
  return *this;
}
const Ref& Ref::description(std::string text) const {
  element().description = std::move(text);
  return *this;
}
const Ref& Ref::checked(bool on) const {
  element().checked = on;
  return *this;
}
const Ref& Ref::selected(bool on) const {
  element().selected = on;
  return *this;
}
const Ref& Ref::value(float v) const {
  element().value = v;
  return *this;
}
const Ref& Ref::disabled(bool on) const {
  element().disabled = on;
  return *this;
}
const Ref& Ref::cursor(Cursor c) const {
  element().cursor = c;
  return *this;
}
const Ref& Ref::dragWindow() const {
  element().dragWindow = true;
  return *this;
}
const Ref& Ref::paint(Painter p) const {
  element().painters.push_back(std::move(p));
  return *this;
}
const Ref& Ref::enter(const Anim& anim) const {
  StateStore& store = frame_->view_.store_;
  // A new identity's state jumps to 0 so its first frame starts hidden; with animations off it
  // jumps to 1. p runs from 0 to 1: at 0.5 the element is drawn 4 DIP low at half opacity; opacity
  // is clamped to [0, 1] but the offset uses p as is.
  bool fresh = store.find<EnterState>(id(), "enter") == nullptr;
  auto& st = store.get<EnterState>(id(), "enter");
  if (fresh) st.anim.jump({0, 0, 0, 0});
  if (frame_->noAnim_) st.anim.jump({1, 0, 0, 0});
  float p = st.anim.step({1, 0, 0, 0}, anim, frame_->nowMs_, 1)[0];
  if (st.anim.running) frame_->more_ = true;
  Element& el = element();
  el.opacity = std::clamp(p, 0.f, 1.f);
  el.offsetY = 8 * (1 - p);
  return *this;
}

float Ref::animate(std::string_view name, float target, const Anim& anim) const {
  return frame_->animateRaw(id(), name, {target, 0, 0, 0}, anim, 1)[0];
}
Color Ref::animate(std::string_view name, Color target, const Anim& anim) const {
  return fromChannels(frame_->animateRaw(id(), name, channels(target), anim, 4));
}

// --- Frame

Host* Frame::host() const {
  return view_.host();
}

// The key applies only to the next add, which moves it out and clears the flag.
Frame& Frame::key(std::string_view k) {
  nextKey_.assign(k);
  hasKey_ = true;
  return *this;
}
Frame& Frame::key(std::string_view prefix, long long id) {
  return key(std::string(prefix) + std::to_string(id));
}

// With no element open this is index 0, the first element added.
Ref Frame::current() {
  return Ref(this, stack_.empty() ? 0 : stack_.back());
}

Ref Frame::add(Kind kind, const Style& s, const Body& body) {
  int parent = stack_.empty() ? -1 : stack_.back();
  Element el;
  el.kind = kind;
  el.style = s;
  el.parent = parent;
  if (hasKey_) {
    el.key = std::move(nextKey_);
    nextKey_.clear();
    hasKey_ = false;
  }
  // An unkeyed root hashes an empty key, so such roots share one identity; keyed children hash
  // their key, unkeyed ones their index among the parent's children so far, which shifts when
  // earlier siblings come or go.
  if (parent < 0) {
    el.id = mixId(0, 'r', el.key);
  } else if (!el.key.empty()) {
    el.id = mixId(els_[parent].id, 'k', el.key);
  } else {
    std::string idx = std::to_string(els_[parent].children.size());
    el.id = mixId(els_[parent].id, '#', idx);
  }
  // Warns only for keyed elements whose identity was already built this frame, and only the first
  // time warned_ sees that identity.
  if (!el.key.empty() && view_.warnDuplicateKeys_ && !keyed_.insert(el.id).second &&
      view_.warned_.insert(el.id).second)
    core::Log("⚠️ 同一层的两个元素共用键「{}」，它们的状态会混在一起", el.key);
  // Refs keep an index, not a pointer, because els_ grows and may move while bodies run.
  int index = int(els_.size());
  view_.store_.touch(el.id);
  els_.push_back(std::move(el));
  if (parent >= 0) els_[parent].children.push_back(index);
  if (body) {
    stack_.push_back(index);
    body();
    stack_.pop_back();
  }
  return Ref(this, index);
}

Ref Frame::box(const Style& s, const Body& body) {
  return add(Kind::Box, s, body);
}
Ref Frame::row(Style s, const Body& body) {
  s.axis = Axis::Row;
  return add(Kind::Box, s, body);
}
Ref Frame::column(Style s, const Body& body) {
  s.axis = Axis::Column;
  return add(Kind::Box, s, body);
}
Ref Frame::text(std::string_view text, const Style& s) {
  Ref r = add(Kind::Text, s, {});
  r.element().text.assign(text);
  return r;
}
Ref Frame::rich(std::vector<Span> spans, const Style& s) {
  Ref r = add(Kind::Rich, s, {});
  r.element().spans = std::move(spans);
  return r;
}
Ref Frame::icon(const SvgIcon& icon, const Style& s) {
  Style st = s;
  // An icon with no size takes its width, when one is set (w not negative).
  if (!st.size && st.w >= 0) st.size = st.w;
  Ref r = add(Kind::Icon, st, {});
  r.element().icon = icon;
  return r;
}
Ref Frame::image(const Bitmap& bitmap, const Style& s, Fit fit) {
  Ref r = add(Kind::Image, s, {});
  r.element().bitmap = bitmap;
  r.element().fit = fit;
  return r;
}
Ref Frame::button(const Style& s, const Body& body) {
  return add(Kind::Button, s, body);
}
Ref Frame::button(const Style& s, const std::function<void(Ref self)>& body) {
  // Inside the body the button is on top of stack_, so current() is the button itself.
  return add(Kind::Button, s, [&] { body(current()); });
}
Ref Frame::scroll(const Style& s, const Body& body) {
  return add(Kind::Scroll, s, body);
}
Ref Frame::spacer(float grow) {
  return add(Kind::Spacer, Style{.grow = grow}, {});
}

// The earliest request wins: at time 1000, asking for 500 then 200 leaves 1200; a negative delay
// counts as zero.
void Frame::redrawAfter(double ms) {
  double at = nowMs_ + std::max(0.0, ms);
  if (redrawAt_ < 0 || at < redrawAt_) redrawAt_ = at;
}

std::array<float, 4> Frame::animateRaw(Id id, std::string_view name, const std::array<float, 4>& target,
                                       const Anim& anim, int n) {
  // Slots are prefixed "anim:", so an animation's name cannot land on another record of the same
  // element, such as "enter".
  std::string slot = "anim:";
  slot += name;
  auto& st = view_.store_.get<AnimState>(id, slot);
  // With animations off the state jumps to the target and its clock restarts now.
  if (noAnim_) {
    st.jump(target);
    st.lastMs = st.startMs = nowMs_;
    return st.value;
  }
  st.step(target, anim, nowMs_, n);
  if (st.running) more_ = true;
  return st.value;
}

float Frame::animate(std::string_view name, float target, const Anim& anim) {
  return animateRaw(current().id(), name, {target, 0, 0, 0}, anim, 1)[0];
}
Color Frame::animate(std::string_view name, Color target, const Anim& anim) {
  return fromChannels(animateRaw(current().id(), name, channels(target), anim, 4));
}

bool Frame::shortcut(Key key, uint32_t mods) {
  // Only these four modifiers are compared; other bits in mods are ignored. The first unhandled
  // match is consumed, so asking twice in one frame for one press returns true once.
  const uint32_t mask = kShift | kCtrl | kAlt | kSuper;
  for (auto& k : keys_) {
    if (!k.handled && k.key == key && (k.mods & mask) == (mods & mask)) {
      k.handled = true;
      return true;
    }
  }
  return false;
}

const Ref& Ref::menu(MenuBuilder builder, MenuOn on) const {
  // The menu is queued with this id only in a frame whose click (or right click) reached the
  // element.
  bool open = on == MenuOn::Click ? clicked() : rightClicked();
  if (open && builder) frame_->view_.menus_.emplace_back(id(), std::move(builder));
  return *this;
}

StateStore& Frame::store() const {
  return view_.store();
}

Window* Frame::window() const {
  return view_.window();
}

}  // namespace qs::ui
