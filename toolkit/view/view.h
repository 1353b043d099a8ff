// The desktop-independent core of one window: runs the view function to build a frame, lays
// it out, paints it with Cairo and turns input events into the polled queries of the next
// frame (hit-tested against the previous layout). A host window owns one View and calls it
// from the UI thread: push events, frame(), paint(). Headless tests drive it the same way.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/view/element.h"
#include "toolkit/view/input.h"
#include "toolkit/view/menu.h"
#include "toolkit/view/state_store.h"
#include "toolkit/view/theme.h"

namespace qs::ui {

class Frame;
class Host;
class Window;
using ViewFn = std::function<void(Frame&)>;

// What a frame asks of its host.
struct FrameResult {
  bool again = false;      // animations or painters want another frame at once
  double redrawAtMs = -1;  // a frame at this time (host clock), or -1
};

class View {
 public:
  explicit View(ViewFn fn, Host* host = nullptr);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  void setViewFn(ViewFn fn) { fn_ = std::move(fn); }
  Host* host() const { return host_; }
  // The window that shows this view (null for a view drawn without one).
  Window* window() const { return window_; }
  // Logs a warning, once per identity, when two siblings share a key (and so their state).
  // Test windows turn it on.
  void setWarnDuplicateKeys(bool on) { warnDuplicateKeys_ = on; }

  // Queues an event for the next frame.
  void push(InputEvent e);
  // Runs after each frame is built and laid out (fitting a window to its content).
  void afterFrame(std::function<void(Frame&)> hook) { after_.push_back(std::move(hook)); }
  // Shows the element menus that open (set by the window that owns the view).
  void setMenuOpener(MenuOpener f) { menuOpener_ = std::move(f); }

  // Builds and lays out one frame at the host time nowMs for a window of the given DIP size.
  FrameResult frame(double nowMs, Size size, const Theme& theme);
  // Paints the last frame; cr is in window DIP. True when a painter asked for another frame.
  bool paint(cairo_t* cr) const;

  // --- the last frame, for hosts and tests
  const std::vector<Element>& elements() const { return els_; }
  // The first element (in tree order) whose own key is k, or null.
  const Element* find(std::string_view key) const;
  // Indexes from the root to the deepest element under the point, in the last layout.
  std::vector<int> hitPath(Point p) const;
  std::optional<Rect> boundsOf(Id id) const;
  // Tooltip of the hovered element (empty for none) and its bounds.
  const std::string& tooltip() const { return tooltip_; }
  Rect tooltipRect() const { return tooltipRect_; }
  Cursor cursor() const { return cursor_; }
  // True once after a press landed on a window-drag area; the host then starts a move.
  bool takeDragWindow();
  StateStore& store() { return store_; }
  Id focusedId() const { return focus_; }
  void setFocus(Id id) { focus_ = id; }
  // True while the focus was last moved by the keyboard: the focused control shows a ring.
  bool focusVisible() const { return focusVisible_ && focus_ != 0; }
  // The next frame reports a click on this element, as if it had been pressed and released
  // (Space or Enter on the focused control, or a screen reader's action).
  void activate(Id id) { activate_ = id; }
  // The input method's composing text and its cursor (runes), until it commits or ends.
  const std::string& preedit() const { return preedit_; }
  int preeditCursor() const { return preeditCursor_; }
  // Set each frame by the text input that has the focus: its caret in window DIP, where the
  // host puts the input method's candidates. Unset when no text input has the focus.
  void setTextCaret(Rect caret) { textCaret_ = caret; }
  const std::optional<Rect>& textCaret() const { return textCaret_; }

 private:
  friend class Frame;
  friend class Ref;
  friend class Window;
  struct PressState {
    bool down = false;
    Point at;
    std::vector<Id> path;
    int owner = 0;  // depth of the deepest button on the path (0 with none)
    bool moved = false;
  };
  void processInput(Frame& f);
  std::vector<Id> idPath(Point p, int* ownerDepth) const;
  bool inPath(const std::vector<Id>& path, int owner, Id id) const;
  void selectionInput(const InputEvent& e, Frame& f);
  // Tab, Shift+Tab, Space, Enter and arrows that the view left unhandled.
  void keyboardReach(Frame& f);
  void moveFocus(int step);

  ViewFn fn_;
  Host* host_;
  Window* window_ = nullptr;
  bool warnDuplicateKeys_ = false;
  std::unordered_set<Id> warned_;
  StateStore store_;
  std::vector<Element> els_;
  std::unordered_map<Id, int> index_;
  std::vector<InputEvent> pending_;
  std::vector<std::function<void(Frame&)>> after_;
  MenuOpener menuOpener_;
  std::vector<std::pair<Id, MenuBuilder>> menus_;  // opened this frame
  void openMenus();

  // per-frame query state
  Point pointer_;
  bool inside_ = false;
  std::vector<Id> hover_;
  int hoverOwner_ = 0;
  PressState press_, rpress_;
  std::vector<Id> clicked_, rclicked_;
  Id focus_ = 0;
  bool focusVisible_ = false;
  Id activate_ = 0;
  Color accent_;
  bool dragWindow_ = false;
  double lastNow_ = 0;

  // selectable text: one selection per window, byte offsets into the element's text
  Id selId_ = 0;
  int selAnchor_ = 0, selCaret_ = 0;
  bool selecting_ = false;

  std::string preedit_;
  int preeditCursor_ = 0;
  std::optional<Rect> textCaret_;

  std::string tooltip_;
  Rect tooltipRect_;
  Cursor cursor_ = Cursor::Default;
};

}  // namespace qs::ui
