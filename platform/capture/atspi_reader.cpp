#include "platform/capture/atspi_reader.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/utf8.h"
#include "platform/capture/atspi_bus.h"
#include "platform/capture/atspi_wire.h"
#include "platform/capture/ax_text.h"
#include "platform/capture/window_at.h"
#include "platform/capture/x11_windows.h"

namespace qs::platform {

namespace {

using core::Capture;
using core::Result;

constexpr const char* kNoAnswer = "AT-SPI 无响应";

// Each call into the application under the pointer waits at most this long; no other
// application is asked anything, so a frozen program elsewhere costs nothing.
constexpr int kCallTimeoutMs = 200;
constexpr int kMaxAncestors = 4;
// Bounds on the search below an element that does not answer "accessible at point".
constexpr int kMaxDepth = 64;
constexpr int kMaxChildren = 256;
// A program whose call went unanswered is not asked again for this long: its text is read from
// the screen at once meanwhile.
constexpr auto kSilentFor = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

// What the reader learnt of programs by asking: those that answered nothing lately, and those
// whose text answers no point query (GTK 4.8 never replies to one), whose character is then found
// from the boxes of the characters.
struct Silence {
  std::map<long, Clock::time_point> Until;
  std::set<long> NoPointQuery;
  // The processes of the last capture refused for their silence.
  std::vector<long> Refused;
  bool Silent(const std::vector<long>& pids) {
    const auto now = Clock::now();
    std::erase_if(Until, [&](const auto& e) { return e.second <= now; });
    if (!std::ranges::any_of(pids, [&](long pid) { return Until.contains(pid); })) return false;
    Refused = pids;
    return true;
  }
  void Mark(const std::vector<long>& pids) {
    for (long pid : pids) Until[pid] = Clock::now() + kSilentFor;
  }
  // Whether a refused program's silence ends soon, so that it should be asked again now.
  bool EndsSoon() const {
    const auto soon = Clock::now() + kSilentFor / 2;
    return std::ranges::any_of(Refused, [&](long pid) {
      auto it = Until.find(pid);
      return it != Until.end() && it->second < soon;
    });
  }
};

Silence& Silences() {
  static Silence s;
  return s;
}

// Where an application's coordinates lie: on the screen, or (GTK 4, which knows no screen
// position) in the window, whose origin on the screen the X window tells.
struct Coords {
  bool Window = false;
  PxPoint Origin;
  AtspiCoordType Type() const { return Window ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN; }
  PxPoint In(PxPoint p) const { return Window ? PxPoint{p.X - Origin.X, p.Y - Origin.Y} : p; }
  PxRect Out(PxRect r) const {
    if (!Window) return r;
    return {r.Left + Origin.X, r.Top + Origin.Y, r.Right + Origin.X, r.Bottom + Origin.Y};
  }
};

struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct ErrorSink {
  GError* e = nullptr;
  ~ErrorSink() { reset(); }
  GError** operator&() {
    reset();
    return &e;
  }
  void reset() {
    if (e) g_error_free(e);
    e = nullptr;
  }
  explicit operator bool() const { return e != nullptr; }
};

// The direct connections to applications run on a context of their own, dispatched only between
// captures, so that answers are read where they are waited for.
GMainContext* WorkerContext() {
  static GMainContext* const context = g_main_context_new();
  return context;
}

// What arrived since the last capture: the registry's news on the bus (programs that came or
// went) and the answers left on the direct connections.
void DispatchContexts() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  while (g_main_context_iteration(WorkerContext(), FALSE)) {
  }
}

void KeepOnWorker(AtspiAccessible* app) {
  AtspiApplication* owner = ATSPI_OBJECT(app)->app;
  if (owner && owner->bus && owner->bus != atspi_get_a11y_bus())
    atspi_dbus_connection_setup_with_g_main(owner->bus, WorkerContext());
}

// Watches the calls of one capture: a call that takes the full time limit means the application
// does not answer (some calls report no error then), and the capture stops there.
class Calls {
 public:
  bool Stuck() const { return stuck_; }
  // Runs the call; false when it took the whole limit.
  template <class F>
  bool Run(F&& call) {
    auto t0 = std::chrono::steady_clock::now();
    call();
    if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(kCallTimeoutMs * 9 / 10))
      return true;
    stuck_ = true;
    return false;
  }
  // Runs a call that reports into err; true when it failed.
  template <class F>
  bool Failed(ErrorSink& err, F&& call) {
    Run(call);
    return static_cast<bool>(err);
  }

 private:
  bool stuck_ = false;
};

bool HasState(AtspiAccessible* a, AtspiStateType s, Calls& calls) {
  Ref<AtspiStateSet> set;
  calls.Run([&] { set.reset(atspi_accessible_get_state_set(a)); });
  return set && atspi_state_set_contains(set.get(), s);
}

std::optional<PxRect> ExtentsOf(AtspiAccessible* a, Calls& calls, const Coords& coords) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(a));
  if (!c) return std::nullopt;
  ErrorSink err;
  AtspiRect* r = nullptr;
  if (calls.Failed(err, [&] { r = atspi_component_get_extents(c.get(), coords.Type(), &err); }) || !r)
    return std::nullopt;
  PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  return coords.Out(box);
}

// GTK 4 (4.8 on Debian 12) gives extents in window coordinates only, answers no point query and
// sets no SHOWING state below its frames.
bool InWindowCoords(AtspiAccessible* app, Calls& calls) {
  ErrorSink err;
  gchar* name = nullptr;
  gchar* version = nullptr;
  calls.Run([&] { name = atspi_accessible_get_toolkit_name(app, &err); });
  if (name && std::strcmp(name, "GTK") == 0)
    calls.Run([&] { version = atspi_accessible_get_toolkit_version(app, &err); });
  const bool gtk4 = version && std::strncmp(version, "4.", 2) == 0;
  g_free(name);
  g_free(version);
  return gtk4;
}

int ChildCount(AtspiAccessible* a, Calls& calls) {
  ErrorSink err;
  int n = 0;
  if (calls.Failed(err, [&] { n = atspi_accessible_get_child_count(a, &err); })) return 0;
  return std::clamp(n, 0, kMaxChildren);
}

Ref<AtspiAccessible> Child(AtspiAccessible* a, int i, Calls& calls) {
  ErrorSink err;
  AtspiAccessible* c = nullptr;
  if (calls.Failed(err, [&] { c = atspi_accessible_get_child_at_index(a, i, &err); })) {
    if (c) g_object_unref(c);
    return nullptr;
  }
  return Ref<AtspiAccessible>(c);
}

AtspiRole RoleOf(AtspiAccessible* a, Calls& calls) {
  ErrorSink err;
  AtspiRole r = ATSPI_ROLE_INVALID;
  calls.Failed(err, [&] { r = atspi_accessible_get_role(a, &err); });
  return r;
}

// The registered applications that run in one of the processes, their direct connections on
// the worker's context. The registry answers this without asking the applications.
std::vector<Ref<AtspiAccessible>> AppsOf(const std::vector<long>& pids) {
  std::vector<Ref<AtspiAccessible>> out;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return out;
  ErrorSink err;
  int apps = atspi_accessible_get_child_count(desktop.get(), &err);
  for (int i = 0; i < apps; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &err));
    if (!app) continue;
    KeepOnWorker(app.get());
    long pid = static_cast<long>(atspi_accessible_get_process_id(app.get(), &err));
    if (!err && std::ranges::find(pids, pid) != pids.end()) out.push_back(std::move(app));
  }
  return out;
}

// The frame of the window among its program's frames, and where its coordinates lie. A frame in
// window coordinates is placed in the window under the point, so that its size tells whether it
// is that window's.
struct PointedFrame {
  Ref<AtspiAccessible> Frame;
  Coords At;
};
PointedFrame FrameOf(const std::vector<Ref<AtspiAccessible>>& apps, const TopWindow& window, PxPoint p,
                     Calls& calls) {
  std::vector<PointedFrame> frames;
  std::vector<FrameView> views;
  for (const auto& app : apps) {
    const bool inWindow = InWindowCoords(app.get(), calls);
    if (calls.Stuck()) return {};
    int n = ChildCount(app.get(), calls);
    for (int j = 0; j < n && !calls.Stuck(); ++j) {
      Ref<AtspiAccessible> f = Child(app.get(), j, calls);
      if (!f) continue;
      FrameView v;
      Ref<AtspiStateSet> states;
      calls.Run([&] { states.reset(atspi_accessible_get_state_set(f.get())); });
      auto has = [&](AtspiStateType t) { return states && atspi_state_set_contains(states.get(), t); };
      v.Showing = (inWindow || has(ATSPI_STATE_SHOWING)) && has(ATSPI_STATE_VISIBLE);
      v.Iconified = has(ATSPI_STATE_ICONIFIED);
      Coords at{inWindow, {}};
      if (v.Showing && !v.Iconified) {
        auto e = ExtentsOf(f.get(), calls, at);
        if (!e) continue;
        if (inWindow) {
          at.Origin = WindowOrigin(window, e->Right - e->Left, e->Bottom - e->Top);
          e = at.Out(*e);
        }
        v.Extents = *e;
      }
      views.push_back(v);
      frames.push_back({std::move(f), at});
    }
    if (calls.Stuck()) return {};
  }
  int i = FrameForWindow(views, window.Outer, p);
  if (i < 0) return {};
  return std::move(frames[i]);
}

// A showing child whose extents hold the point; page tabs are looked through, since a notebook
// page's extents are only its tab (or nothing when the tabs are hidden).
Ref<AtspiAccessible> ChildHolding(AtspiAccessible* a, PxPoint p, Calls& calls, const Coords& coords,
                                  int depth) {
  if (depth > 2) return nullptr;
  int n = ChildCount(a, calls);
  for (int i = 0; i < n && !calls.Stuck(); ++i) {
    Ref<AtspiAccessible> c = Child(a, i, calls);
    if (!c || !HasState(c.get(), coords.Window ? ATSPI_STATE_VISIBLE : ATSPI_STATE_SHOWING, calls)) continue;
    if (auto e = ExtentsOf(c.get(), calls, coords); e && ContainsPx(*e, p)) return c;
    if (RoleOf(c.get(), calls) == ATSPI_ROLE_PAGE_TAB) {
      if (auto inner = ChildHolding(c.get(), p, calls, coords, depth + 1)) return inner;
    }
  }
  return nullptr;
}

bool HasText(AtspiAccessible* a) {
  Ref<AtspiText> t{atspi_accessible_get_text_iface(a)};
  return t != nullptr;
}

// The deepest element at the point inside the frame.
Ref<AtspiAccessible> ElementAt(Ref<AtspiAccessible> cur, PxPoint p, Calls& calls, const Coords& coords) {
  const PxPoint in = coords.In(p);
  for (int depth = 0; depth < kMaxDepth && !calls.Stuck(); ++depth) {
    Ref<AtspiAccessible> child;
    if (Ref<AtspiComponent> c{atspi_accessible_get_component_iface(cur.get())}) {
      ErrorSink err;
      AtspiAccessible* at = nullptr;
      calls.Failed(err, [&] {
        at = atspi_component_get_accessible_at_point(c.get(), in.X, in.Y, coords.Type(), &err);
      });
      child.reset(at);
    }
    if (child && child.get() == cur.get()) child.reset();
    // Stopped short of any text: look among the children whose extents hold the point.
    if (!child && !HasText(cur.get())) child = ChildHolding(cur.get(), p, calls, coords, 0);
    if (!child) break;
    cur = std::move(child);
  }
  return cur;
}

std::u32string TextRange(AtspiText* t, int start, int end) {
  ErrorSink err;
  gchar* s = atspi_text_get_text(t, start, end, &err);
  if (!s) return {};
  std::u32string r = core::ToRunes(s);
  g_free(s);
  return r;
}

std::optional<PxRect> CharBox(AtspiText* t, int offset, const Coords& coords, Calls& calls) {
  if (calls.Stuck()) return std::nullopt;
  ErrorSink err;
  AtspiRect* r = nullptr;
  calls.Run([&] { r = atspi_text_get_character_extents(t, offset, coords.Type(), &err); });
  if (!r) return std::nullopt;
  PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  if (err || box.Right < box.Left || box.Bottom <= box.Top) return std::nullopt;
  return coords.Out(box);
}

// The box of a range: asked for whole, or (GTK 4 has no range extents) made of its first and
// last characters' boxes, the first alone when the range runs on to another line.
std::optional<PxRect> Extents(AtspiText* t, int start, int end, const Coords& coords, Calls& calls) {
  ErrorSink err;
  AtspiRect* r = nullptr;
  calls.Run([&] { r = atspi_text_get_range_extents(t, start, end, coords.Type(), &err); });
  if (r) {
    PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
    g_free(r);
    if (!err && box.Right > box.Left && box.Bottom > box.Top) return coords.Out(box);
  }
  auto first = CharBox(t, start, coords, calls);
  if (!first || end - 1 <= start) return first;
  auto last = CharBox(t, end - 1, coords, calls);
  if (!last || last->Top != first->Top) return first;
  return PxRect{std::min(first->Left, last->Left), first->Top, std::max(first->Right, last->Right),
                std::max(first->Bottom, last->Bottom)};
}

// The offset of the character at the point: the text's own answer, or where it gives none (GTK 4;
// a program that answers other calls but not this one, remembered) found from the characters'
// boxes.
std::optional<int> OffsetAt(AtspiText* t, PxPoint p, const Coords& coords, const std::vector<long>& pids,
                            Calls& calls) {
  Silence& known = Silences();
  const bool noQuery = std::ranges::any_of(pids, [&](long pid) { return known.NoPointQuery.contains(pid); });
  if (!coords.Window && !noQuery) {
    ErrorSink err;
    int offset = -1;
    Calls query;
    query.Run([&] { offset = atspi_text_get_offset_at_point(t, p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err); });
    if (!query.Stuck()) return err || offset < 0 ? std::nullopt : std::optional<int>(offset);
  }
  ErrorSink err;
  int count = 0;
  calls.Run([&] { count = atspi_text_get_character_count(t, &err); });
  if (err || count <= 0) return std::nullopt;
  auto at = OffsetFromBoxes(
      count, [&](int i) { return CharBox(t, i, coords, calls); }, p);
  // Only a program that answers the boxes is one whose point query alone goes unanswered.
  if (!coords.Window && !noQuery && !calls.Stuck()) known.NoPointQuery.insert(pids.begin(), pids.end());
  return calls.Stuck() ? std::nullopt : at;
}

// oneParagraph: the element is a paragraph, whose line feeds break its lines (a web page's).
ReaderCapture TextAt(AtspiText* t, PxPoint p, bool oneParagraph, const WordCheck& isWord,
                     const Coords& coords, const std::vector<long>& pids, Calls& calls) {
  ErrorSink err;
  std::optional<int> found = OffsetAt(t, p, coords, pids, calls);
  if (calls.Stuck()) return {core::Fail(kNoAnswer), std::nullopt};
  if (!found) return {core::Fail("光标不在文字上"), std::nullopt};
  const int offset = *found;
  std::optional<PxRect> wordBox;
  if (AtspiTextRange* w = atspi_text_get_string_at_offset(t, offset, ATSPI_TEXT_GRANULARITY_WORD, &err)) {
    if (w->end_offset > w->start_offset) wordBox = Extents(t, w->start_offset, w->end_offset, coords, calls);
    g_free(w->content);
    g_free(w);
  }
  if (wordBox && !NearWordBox(*wordBox, p)) return {core::Fail("光标不在文字上"), std::nullopt};
  int count = atspi_text_get_character_count(t, &err);
  if (err || count < 0) count = 0;
  int from = std::max(0, offset - kAXWindowRunes);
  int to = std::min(count, offset + kAXWindowRunes);
  std::u32string window = TextRange(t, from, to);
  // A paragraph that holds other objects (links, images) stands for each by one object rune,
  // not by its text.
  if (oneParagraph && window.find(U'\uFFFC') != std::u32string::npos)
    return {core::Fail("段落里有别的元素"), std::nullopt};
  AXParagraph para = ParagraphAround(window, offset - from, oneParagraph);
  auto c = AXCaptureFromText(para, isWord);
  if (!c) return {std::move(c), std::nullopt};
  // The token's own box: the accessibility word is a whole run in Japanese and Chinese.
  std::u32string token = core::ToRunes(c->Token);
  int paraStart = offset - para.Offset;  // document offset of the paragraph's first rune
  std::u32string_view ptext(para.Text);
  size_t best = std::u32string::npos;
  for (size_t at = ptext.find(token); at != std::u32string::npos; at = ptext.find(token, at + 1)) {
    if (best == std::u32string::npos ||
        std::abs(static_cast<int>(at) - para.Offset) < std::abs(static_cast<int>(best) - para.Offset))
      best = at;
    if (static_cast<int>(at) > para.Offset) break;
  }
  std::optional<PxRect> tokenBox;
  if (best != std::u32string::npos && !token.empty()) {
    int s = paraStart + static_cast<int>(best);
    tokenBox = Extents(t, s, s + static_cast<int>(token.size()), coords, calls);
  }
  if (tokenBox) wordBox = tokenBox;
  return {std::move(c), wordBox};
}

bool IsPassword(AtspiAccessible* a) {
  ErrorSink err;
  return atspi_accessible_get_role(a, &err) == ATSPI_ROLE_PASSWORD_TEXT;
}

ReaderCapture CaptureAt(PxPoint p, const WordCheck& isWord) {
  auto fail = [](std::string why) { return ReaderCapture{core::Fail(std::move(why)), std::nullopt}; };
  std::optional<PointedWindow> win = WindowAtPoint(p);
  if (!win) return fail("光标处没有可访问的元素");
  // A program that answered nothing lately is not waited for again.
  if (Silences().Silent(win->Pids)) return fail(kNoAnswer);
  std::vector<Ref<AtspiAccessible>> apps = AppsOf(win->Pids);
  Calls calls;
  auto stuck = [&] {
    Silences().Mark(win->Pids);
    return fail(kNoAnswer);
  };
  PointedFrame frame = apps.empty() ? PointedFrame{} : FrameOf(apps, win->W, p, calls);
  const Coords coords = frame.At;
  Ref<AtspiAccessible> el = frame.Frame ? ElementAt(std::move(frame.Frame), p, calls, coords) : nullptr;
  if (calls.Stuck()) return stuck();
  if (!el) return fail("光标处没有可访问的元素");
  for (int level = 0; level <= kMaxAncestors && el; ++level) {
    if (IsPassword(el.get())) break;  // never read
    if (Ref<AtspiText> t{atspi_accessible_get_text_iface(el.get())}) {
      const AtspiRole role = RoleOf(el.get(), calls);
      // A web page gives each run of a paragraph's text an element of its own (the lines a
      // line break parts among them): the paragraph's text is read when it is plain.
      if (role == ATSPI_ROLE_STATIC) {
        ErrorSink err;
        Ref<AtspiAccessible> up{atspi_accessible_get_parent(el.get(), &err)};
        Ref<AtspiText> whole{up ? atspi_accessible_get_text_iface(up.get()) : nullptr};
        if (whole && RoleOf(up.get(), calls) == ATSPI_ROLE_PARAGRAPH) {
          ReaderCapture c = TextAt(whole.get(), p, true, isWord, coords, win->Pids, calls);
          if (c.Capture) return c;
        }
      }
      ReaderCapture c = TextAt(t.get(), p, role == ATSPI_ROLE_PARAGRAPH, isWord, coords, win->Pids, calls);
      return calls.Stuck() ? stuck() : std::move(c);
    }
    ErrorSink err;
    el.reset(atspi_accessible_get_parent(el.get(), &err));
  }
  if (calls.Stuck()) return stuck();
  return fail("元素不支持读取文字（没有 AT-SPI Text 接口）");
}

// After the answer to a capture refused for a program's silence has gone, and when that silence
// ends soon: one cheap question to the program, so that no lookup pays for learning whether it
// answers again. Still silent: remembered anew; answering: asked again at the next capture.
void AskTheSilentAgain() {
  Silence& known = Silences();
  if (!known.EndsSoon()) return;
  const std::vector<long> pids = std::exchange(known.Refused, {});
  Calls calls;
  for (const auto& app : AppsOf(pids)) {
    ChildCount(app.get(), calls);
    if (calls.Stuck()) break;
  }
  if (calls.Stuck()) {
    known.Mark(pids);
  } else {
    for (long pid : pids) known.Until.erase(pid);
  }
}

// Whether the bus this reader connected to is still there: a call on a bus that went away would
// stop the reader before it could say so.
bool BusUp(DBusConnection* conn) {
  if (!dbus_connection_get_is_connected(conn)) return false;
  const std::string address = A11yBusAddress();
  return !address.empty() && Listening(address);
}

}  // namespace

int RunAtspiReader(int fd) {
  const std::string address = A11yBusAddress();
  if (address.empty() || !Listening(address)) {
    WriteFrame(fd, kReaderFailed, "无障碍总线连不上");
    return 2;
  }
  DBusConnection* conn = atspi_init() == 0 ? atspi_get_a11y_bus() : nullptr;
  if (!conn) {
    WriteFrame(fd, kReaderFailed, "无法连接 AT-SPI");
    return 2;
  }
  // No grace period for programs that have just started: a frozen newcomer would hold the
  // reader for the whole grace period.
  atspi_set_timeout(kCallTimeoutMs, -1);
  if (!WriteFrame(fd, kReaderReady)) return 0;
  // Whether a text is a word, asked of the program, which holds the dictionaries.
  WordCheck isWord = [fd](std::u32string_view word) {
    Frame answer;
    return WriteFrame(fd, kIsWord, core::FromRunes(word)) && ReadFrame(fd, answer, -1) && answer.Type == kYes;
  };
  for (Frame f; ReadFrame(fd, f, -1);) {
    if (f.Type != kCaptureAt) continue;
    std::optional<PxPoint> p = DecodePoint(f.Body);
    DispatchContexts();
    if (!BusUp(conn)) {
      WriteFrame(fd, kBusLost);
      return 3;
    }
    ReaderCapture c = p ? CaptureAt(*p, isWord) : ReaderCapture{core::Fail("取词请求无效"), std::nullopt};
    if (!WriteFrame(fd, kCaptured, EncodeCapture(c))) break;
    AskTheSilentAgain();
  }
  return 0;
}

}  // namespace qs::platform
