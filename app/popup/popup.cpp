/*
 * Places, sizes and shows the card window, and carries text and results from worker threads onto
 * the UI thread. show() places the card from the display's work area and lays it out before
 * mapping. It then sets the frame and fades the card in once a measured frame has kept its height,
 * or after kRevealMs at the latest. view() draws the card each frame, and fitHeight(), run after
 * it, reads the card's height back into s_.height and moves the frame to match. hide() bumps
 * s_.gen, so pending update() calls, streams and reveals for the old content drop themselves.
 * Every posted callback first checks that alive_ has not expired.
 */
#include "app/popup/popup.h"

#include <algorithm>
#include <cmath>

#include "app/popup/views.h"
#include "app/ui/icons.h"
#include "app/ui/style.h"
#include "core/base/heap.h"
#include "core/base/trim.h"
#include "toolkit/text/fonts.h"

namespace qs::app {

namespace {

constexpr int kMinHeight = 32;
// Fallback delay: a newly shown card turns opaque after this long even if fitHeight has not
// revealed it yet.
constexpr double kRevealMs = 250;
// How long the card stays hidden before its font pages and freed heap go back.
constexpr double kGiveBackMs = 1500;
constexpr const char* kClippedNote = "这段文字超出了截图识别的范围，前后可能还有内容";
// The card's rounded corners and its edge, which must show on a white window as on a black
// one: darker than the light card, lighter than the dark one.
constexpr float kCornerRadius = 8;
ui::Color edgeColor(bool dark) {
  return dark ? ui::Color::hexa(0xffffff33) : ui::Color::hexa(0x00000040);
}

}  // namespace

// The word rectangle is the anchor only when it is non-empty and Contains(px, py, 40) holds;
// otherwise a band 10 above and 10 below the pointer stands in. Example: work area 0,0,1920x1080,
// word y 1000 h 20 gives bottom 1020 and below = 1080-1020-14 = 46, which is under min(520, 320).
// Then above = 1000-14 = 986 > 46, so the card goes above with edgeY 994 and height min(986, 520)
// = 520.
Placement computePlacement(const ui::Rect& work, int maxHeight, double px, double py,
                           const core::Rect& word) {
  const double X = work.x, Y = work.y, W = work.w, H = work.h;
  bool useRect = !word.Empty() && word.Contains(px, py, 40);
  double anchorX = useRect ? word.X : px;
  double top = useRect ? word.Y : py - 10;
  double bottom = useRect ? word.Y + word.H : py + 10;
  int below = int(Y + H) - int(bottom) - 14;
  Placement p;
  p.x = int(anchorX) - 12;
  // Clamp right first, then left, so on a work area narrower than 448 the left margin of 8 wins.
  p.x = std::min(p.x, int(X + W) - 448);
  p.x = std::max(p.x, int(X) + 8);
  // The card flips above only when the room below is short and the room above is larger; otherwise
  // it stays below, even when squeezed to kMinHeight.
  if (below < std::min(maxHeight, 320)) {
    int above = int(top) - int(Y) - 14;
    if (below < above) {
      p.edgeY = int(top) - 6;
      p.above = true;
      p.height = std::max(std::min(above, maxHeight), kMinHeight);
      return p;
    }
  }
  p.edgeY = int(bottom) + 6;
  p.above = false;
  p.height = std::max(std::min(below, maxHeight), kMinHeight);
  return p;
}

ui::Rect placementFrame(const Placement& p, int h) {
  // Above the word the frame's bottom sits at edgeY, so its top moves with h; below, its top stays
  // at edgeY.
  return {float(p.x), float(p.above ? p.edgeY - h : p.edgeY), kPopupWidth, float(h)};
}

Popup::Popup(Deps deps) : d_(std::move(deps)) {
  ui::WindowSpec spec{.title = "Quillsnap 查词",
                      .w = kPopupWidth,
                      .h = float(s_.height),
                      // Fitted to its card by the popup itself; a fixed-size GTK window would
                      // keep its first height as a floor.
                      .resizable = true,
                      .titleBar = ui::TitleBar::Hidden,
                      .centered = false,
                      .panel = true,
                      .transparent = true,
                      .radius = kCornerRadius};
  win_ = d_.host->createWindow(spec, [this](ui::Frame& f) { view(f); });
  win_->afterFrame([this](ui::Frame& f) { fitHeight(f); });
  // Closing only hides the card, except once the application quits, when returning true lets the
  // window close.
  win_->onCloseRequest([this] {
    if (d_.quitting && d_.quitting()) return true;
    hide();
    return false;
  });
}

Popup::~Popup() {
  *alive_ = false;
  // Cancelled so no timer callback runs on a destroyed popup.
  if (revealTimer_) d_.host->cancelTimer(revealTimer_);
  if (giveBackTimer_) d_.host->cancelTimer(giveBackTimer_);
}

void Popup::setFrameFor(int h) {
  placedFrame_ = placementFrame(s_.place, h);
  // The next fitHeight records where the window manager actually put this frame, which moved()
  // then compares against.
  placedObserved_ = false;
  win_->setFrame(placedFrame_);
}

// Each pass lays the view out at the current height. The loop stops after four passes, or earlier
// once a pass changes neither the height nor the version and the measured version has caught up.
void Popup::measureBeforeMap() {
  // Without a compositor a transparent window still shows: lay the content out before the
  // window is mapped, so its first frame on screen already has its fitted height.
  for (int i = 0; i < 4; ++i) {
    int before = s_.height;
    uint64_t v = s_.version;
    win_->view().frame(d_.host->nowMs(), {kPopupWidth, float(s_.height)}, d_.host->theme());
    if (s_.height == before && s_.version == v && s_.measured == s_.version) break;
  }
}

void Popup::show(double x, double y, const core::Rect& word) {
  ui::Display disp = d_.host->displayNear({float(x), float(y)});
  s_.place = computePlacement(disp.workArea, kPopupMaxHeight, x, y, word);
  bool wasHidden = !s_.visible;
  // A show within kGiveBackMs of a hide keeps the pages the card still holds.
  if (giveBackTimer_) {
    d_.host->cancelTimer(giveBackTimer_);
    giveBackTimer_ = 0;
  }
  if (wasHidden) {
    s_.revealing = false;
    measureBeforeMap();
  }
  // An already visible card only moves to the new placement at its current height.
  setFrameFor(s_.height);
  if (wasHidden) {
    s_.revealing = true;
    win_->setOpacity(0);
    // A hide in between bumps s_.gen, so this timer then leaves the opacity alone.
    uint64_t gen = s_.gen;
    if (revealTimer_) d_.host->cancelTimer(revealTimer_);
    std::weak_ptr<bool> alive = alive_;
    revealTimer_ = d_.host->after(kRevealMs, [this, gen, alive] {
      if (alive.expired()) return;
      revealTimer_ = 0;
      if (s_.revealing && s_.gen == gen) {
        s_.revealing = false;
        win_->setOpacity(1);
      }
    });
  }
  // Shown without taking the focus, so the pointer's window keeps the keyboard.
  win_->showInactive();
  s_.visible = true;
  if (d_.setVisible) d_.setVisible(true);
  win_->redraw();
}

void Popup::hide() {
  if (!s_.visible) return;
  s_.visible = false;
  s_.pinned = false;
  // Stale from here: update() callbacks, stream drains and reveals carrying the old gen do
  // nothing.
  ++s_.gen;
  win_->hide();
  if (s_.keyed) {
    s_.keyed = false;
    win_->takeKeyboard(false);
  }
  if (d_.setVisible) d_.setVisible(false);
  // Lookups in a row hide and show the card within a second: only a card left hidden gives
  // its pages back, and the hide itself stays cheap.
  if (giveBackTimer_) d_.host->cancelTimer(giveBackTimer_);
  std::weak_ptr<bool> alive = alive_;
  giveBackTimer_ = d_.host->after(kGiveBackMs, [this, alive] {
    if (alive.expired()) return;
    giveBackTimer_ = 0;
    // Gives back only if no show came since this timer was set.
    if (!s_.visible) giveBack();
  });
}

void Popup::giveBack() {
  // The glyphs of a card touch several megabytes of the CJK font files; hidden, it holds none.
  ui::ReleaseFontPages();
  // What the card's layouts and glyphs freed lies between live blocks, where the heap keeps it.
  core::GiveHeapBack();
  if (d_.gaveBack) d_.gaveBack();
}

void Popup::takeKeyboard() {
  if (s_.keyed) return;
  s_.keyed = true;
  win_->takeKeyboard(true);
}

bool Popup::cardContains(double x, double y, double slack) const {
  if (!win_) return false;
  ui::Rect fr = win_->frame();
  // cardBox is relative to the window and recorded by fitHeight; slack grows every side, so the
  // test includes a margin around the card.
  double l = fr.x + s_.cardBox.x - slack, t = fr.y + s_.cardBox.y - slack;
  double r = fr.x + s_.cardBox.x + s_.cardBox.w + slack, b = fr.y + s_.cardBox.y + s_.cardBox.h + slack;
  return x >= l && x <= r && y >= t && y <= b;
}

bool Popup::moved() const {
  if (!win_ || !s_.visible) return false;
  // The window manager may nudge the window on its own: compare with where it stood once it
  // had taken the last position asked for, not with the position asked.
  ui::Rect base = placedObserved_ ? observedFrame_ : placedFrame_;
  ui::Rect now = win_->frame();
  if (std::abs(now.x - base.x) > 2) return true;
  // Drift of up to 2 pixels is ignored; vertical drift counts only for a card placed below.
  return !s_.place.above && std::abs(now.y - base.y) > 2;
}

void Popup::update(uint64_t gen, std::function<void(PopupState&)> fn) {
  std::weak_ptr<bool> alive = alive_;
  d_.host->post([this, alive, gen, fn = std::move(fn)] {
    // Results for content that a hide has since made stale are dropped without a redraw.
    if (alive.expired() || gen != s_.gen) return;
    fn(s_);
    changed();
  });
}

// Unlike update() there is no gen check: fn runs even after a hide.
void Popup::post(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  d_.host->post([this, alive, fn = std::move(fn)] {
    if (alive.expired()) return;
    fn();
    changed();
  });
}

TextStream::TextStream(Popup& popup, uint64_t gen, Apply apply)
    : popup_(&popup), host_(popup.d_.host), gen_(gen), apply_(std::move(apply)), alive_(popup.alive_) {}

void TextStream::add(std::string_view fragment) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  pending_.append(fragment);
  // One drain is posted per frame at most: fragments that arrive before the next frame begins join
  // the same pending text.
  if (!asked_) ask();
}

void TextStream::close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  // The pending text is dropped, but the ask still lets drain() see closed_ and return false, so
  // the popup erases the stream.
  pending_.clear();
  // The popup lets go of the stream on its next drain, whether or not any text came.
  ask();
}

// Under mu_.
void TextStream::ask() {
  asked_ = true;
  Popup* popup = popup_;
  std::weak_ptr<bool> alive = alive_;
  host_->post([popup, alive] {
    if (alive.expired()) return;
    popup->drainStreams();
  });
}

void TextStream::frameBegan() {
  std::lock_guard lock(mu_);
  // Called at the start of every view(): text that gathered after the last drain is asked for
  // again now.
  asked_ = false;
  if (!pending_.empty() && !closed_) ask();
}

bool TextStream::drain(PopupState& s, bool& applied) {
  std::string more;
  {
    std::lock_guard lock(mu_);
    // A hide or new content changes s.gen; the stream then closes itself, so later add() calls are
    // ignored.
    if (closed_ || s.gen != gen_) {
      closed_ = true;
      pending_.clear();
      return false;
    }
    // Swapped out under the lock and applied outside it, so apply_ never holds mu_ while the
    // worker adds.
    more.swap(pending_);
  }
  if (!more.empty()) {
    apply_(s, more);
    applied = true;
  }
  return true;
}

std::shared_ptr<PopupStream> Popup::openStream(uint64_t gen, PopupStream::Apply apply) {
  // The popup keeps its own reference until drain() returns false; the worker holds the returned
  // one.
  auto st = std::make_shared<TextStream>(*this, gen, std::move(apply));
  streams_.push_back(st);
  return st;
}

void Popup::drainStreams() {
  bool applied = false;
  std::erase_if(streams_, [&](const std::shared_ptr<TextStream>& st) { return !st->drain(s_, applied); });
  // One redraw for all streams that applied text.
  if (applied) changed();
}

void Popup::changed() {
  // A new version makes fitHeight request another frame to measure the changed content.
  ++s_.version;
  win_->redraw();
}

void Popup::view(ui::Frame& f) {
  for (const auto& st : streams_) st->frameBegan();
  // fitHeight reveals the card only after a frame that began with its content already measured.
  beganMeasured_ = s_.version == s_.measured;
  const Palette p = paletteFor(f.theme());
  if (s_.capID != s_.shownCap) {
    s_.shownCap = s_.capID;
    // A new capture is drawn at once, without animating from the previous card.
    f.noAnimation();
  }
  PopupView pv{*this, f, p};
  f.key("edge");
  // Placed above, the card is justified to the window's bottom, the edge next to the word.
  f.column({.grow = 1,
            .justify = s_.place.above ? ui::Align::End : ui::Align::Start,
            .clip = true,
            .bg = p.card,
            .radius = kCornerRadius,
            .border = edgeColor(f.theme().dark),
            .borderW = 1},
           [&] {
             f.key("card");
             card_ = f.column({.padT = 12,
                               .padR = 16,
                               .padB = 12,
                               .padL = 16,
                               .gap = 10,
                               .minH = float(std::max(0, s_.cardMin))},
                              [&] {
                                if (!s_.message.empty()) {
                                  f.row({.gap = 8, .items = ui::Align::Center}, [&] {
                                    f.icon(icon(Icon::TriangleAlert), {.size = 14, .color = p.warning});
                                    f.key("message");
                                    f.text(s_.message, {.grow = 1, .size = 12.5f, .color = p.text});
                                  });
                                  // A message replaces the whole card: no bars and no body.
                                  return;
                                }
                                topBar(pv);
                                bool clipped = s_.capture.Clipped && s_.mode == modeParagraph;
                                // Example: place.height 520 gives 424, the same as the fallback.
                                // The floor of 80 comes before the clipped note's 24 and the
                                // report note's 44 are taken off, so maxH can end below 80.
                                float maxH = s_.place.height > 0 ? float(s_.place.height - 96) : 424;
                                maxH = std::max(maxH, 80.f);
                                if (clipped) maxH -= 24;
                                // The report's note below the bottom bar (at most two lines) keeps its room
                                // too.
                                if (!s_.reportNote.empty()) maxH -= 44;
                                // The key changes with each gen, so content after a hide is a
                                // different body node from the one before.
                                f.key("body", (long long)s_.gen);
                                f.scroll({.maxH = maxH}, [&] {
                                  f.column({.padY = 2, .gap = 10}, [&] {
                                    if (s_.mode == modeWord)
                                      wordBody(pv);
                                    else
                                      translationBody(pv);
                                  });
                                });
                                if (clipped) {
                                  f.row({.gap = 5, .items = ui::Align::Center}, [&] {
                                    f.icon(icon(Icon::Info), {.size = 11, .color = p.tertiary});
                                    f.key("clipped");
                                    f.text(kClippedNote, {.size = 11, .color = p.tertiary, .lines = 1});
                                  });
                                }
                                bottomBar(pv);
                              });
           });
}

void Popup::fitHeight(ui::Frame& f) {
  if (!placedObserved_ && s_.visible) {
    observedFrame_ = win_->frame();
    placedObserved_ = true;
  }
  // Content changed since the last measure: another frame lays it out at this version before the
  // height is trusted.
  if (s_.version != s_.measured) {
    s_.measured = s_.version;
    f.requestFrame();
  }
  if (!card_.valid()) return;
  s_.cardBox = card_.bounds();
  int cardH = int(s_.cardBox.h + 0.5f);
  if (cardH <= 0) return;
  int target = s_.place.height > 0 ? s_.place.height : kPopupMaxHeight;
  // Example: place.height 520 and a card 180.4 high round to 180; a card of 20 is floored at 32.
  target = std::max(std::min(target, cardH), kMinHeight);
  std::pair<int, int> key{s_.capID, int(s_.mode)};
  // A new capture or mode drops the floor that the previous content set.
  if (key != s_.sizeKey) {
    s_.sizeKey = key;
    s_.cardMin = 0;
  }
  // While busy, cardMin only rises, so the card never shrinks mid-work. Once idle, the floor goes
  // and a new frame lays the card out without it.
  if (s_.busy()) {
    s_.cardMin = std::max(s_.cardMin, target);
  } else if (s_.cardMin != 0) {
    s_.cardMin = 0;
    f.requestFrame();
  }
  // The height changed: the reveal waits for a frame drawn at the new height.
  if (target != s_.height) {
    s_.height = target;
    setFrameFor(target);
    return;
  }
  if (s_.revealing && beganMeasured_) {
    uint64_t gen = s_.gen;
    std::weak_ptr<bool> alive = alive_;
    // Posted, so the opacity changes after this frame, and only if no hide came in between.
    d_.host->post([this, alive, gen] {
      if (alive.expired() || !s_.revealing || s_.gen != gen) return;
      s_.revealing = false;
      win_->setOpacity(1);
    });
  }
}

}  // namespace qs::app
