#include "platform/capture/atspi_capture.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <memory>

#include "core/utf8.h"
#include "platform/capture/ax_text.h"
#include "platform/capture/com_thread.h"
#include "platform/screen/screen.h"

namespace qs::platform {

namespace {

using core::Capture;
using core::Result;

// Each call into a (possibly hung) application waits at most this long.
constexpr int kCallTimeoutMs = 600;
constexpr int kMaxAncestors = 4;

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

void SetEnabledFlag() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return;
  }
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
  if (r) g_variant_unref(r);
  if (err) g_error_free(err);
  g_object_unref(bus);
}

// Worker thread only.
bool EnsureAtspi() {
  static bool ready = false;
  if (ready) return true;
  SetEnabledFlag();
  if (atspi_init() > 1) return false;  // 0: started, 1: already running
  atspi_set_timeout(kCallTimeoutMs, 2 * kCallTimeoutMs);
  ready = true;
  return true;
}

bool Showing(AtspiAccessible* a) {
  Ref<AtspiStateSet> s(atspi_accessible_get_state_set(a));
  return s && atspi_state_set_contains(s.get(), ATSPI_STATE_SHOWING);
}

bool Contains(AtspiAccessible* a, PxPoint p) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(a));
  ErrorSink err;
  return c && atspi_component_contains(c.get(), p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err) && !err;
}

// The deepest element at the point inside a showing top-level window.
Ref<AtspiAccessible> ElementAt(PxPoint p) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  ErrorSink err;
  int apps = atspi_accessible_get_child_count(desktop.get(), &err);
  for (int i = 0; i < apps; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &err));
    if (!app) continue;
    int frames = atspi_accessible_get_child_count(app.get(), &err);
    for (int j = 0; j < frames; ++j) {
      Ref<AtspiAccessible> cur(atspi_accessible_get_child_at_index(app.get(), j, &err));
      if (!cur || !Showing(cur.get()) || !Contains(cur.get(), p)) continue;
      for (int depth = 0; depth < 64; ++depth) {
        Ref<AtspiComponent> c(atspi_accessible_get_component_iface(cur.get()));
        if (!c) break;
        Ref<AtspiAccessible> child(
            atspi_component_get_accessible_at_point(c.get(), p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err));
        if (!child || child.get() == cur.get()) break;
        cur = std::move(child);
      }
      return cur;
    }
  }
  return nullptr;
}

std::u32string TextRange(AtspiText* t, int start, int end) {
  ErrorSink err;
  gchar* s = atspi_text_get_text(t, start, end, &err);
  if (!s) return {};
  std::u32string r = core::ToRunes(s);
  g_free(s);
  return r;
}

std::optional<PxRect> Extents(AtspiText* t, int start, int end) {
  ErrorSink err;
  AtspiRect* r = atspi_text_get_range_extents(t, start, end, ATSPI_COORD_TYPE_SCREEN, &err);
  if (!r) return std::nullopt;
  PxRect box{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  if (err || box.Right <= box.Left || box.Bottom <= box.Top) return std::nullopt;
  return box;
}

Result<Capture> TextAt(AtspiText* t, const MonitorLayout& layout, PxPoint p) {
  ErrorSink err;
  int offset = atspi_text_get_offset_at_point(t, p.X, p.Y, ATSPI_COORD_TYPE_SCREEN, &err);
  if (err || offset < 0) return core::Fail("光标不在文字上");
  std::optional<PxRect> wordBox;
  if (AtspiTextRange* w = atspi_text_get_string_at_offset(t, offset, ATSPI_TEXT_GRANULARITY_WORD, &err)) {
    if (w->end_offset > w->start_offset) wordBox = Extents(t, w->start_offset, w->end_offset);
    g_free(w->content);
    g_free(w);
  }
  if (wordBox && !nearWordBox(*wordBox, p)) return core::Fail("光标不在文字上");
  int count = atspi_text_get_character_count(t, &err);
  if (err || count < 0) count = 0;
  int from = std::max(0, offset - kAxWindowRunes);
  int to = std::min(count, offset + kAxWindowRunes);
  std::u32string window = TextRange(t, from, to);
  AxParagraph para = paragraphAround(window, offset - from);
  auto c = axCaptureFromText(para);
  if (!c) return c;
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
    tokenBox = Extents(t, s, s + static_cast<int>(token.size()));
  }
  if (tokenBox) wordBox = tokenBox;
  if (wordBox) c->WordRect = PxRectToDIP(layout, *wordBox);
  return c;
}

bool IsPassword(AtspiAccessible* a) {
  ErrorSink err;
  return atspi_accessible_get_role(a, &err) == ATSPI_ROLE_PASSWORD_TEXT;
}

Result<Capture> AxCaptureOnWorker(const MonitorLayout& layout, PxPoint p) {
  if (!EnsureAtspi()) return core::Fail("无法连接 AT-SPI");
  Ref<AtspiAccessible> el = ElementAt(p);
  if (!el) return core::Fail("光标处没有可访问的元素");
  for (int level = 0; level <= kMaxAncestors && el; ++level) {
    if (IsPassword(el.get())) break;  // never read
    if (Ref<AtspiText> t{atspi_accessible_get_text_iface(el.get())}) return TextAt(t.get(), layout, p);
    ErrorSink err;
    el.reset(atspi_accessible_get_parent(el.get(), &err));
  }
  return core::Fail("元素不支持读取文字（没有 AT-SPI Text 接口）");
}

}  // namespace

void EnableAccessibility(COMWorker& worker) {
  worker.Run(kAccessibilityLimit, [] { EnsureAtspi(); });
}

Result<Capture> CaptureAX(ScreenSource& screen, COMWorker& worker, double x, double y) {
  const MonitorLayout layout = screen.Layout();
  PxPoint p = DIPToPx(layout, x, y);
  auto slot = std::make_shared<std::optional<Result<Capture>>>();
  bool done = worker.Run(kAccessibilityLimit, [slot, p, layout] { *slot = AxCaptureOnWorker(layout, p); });
  if (!done || !*slot) return core::Fail("AT-SPI 无响应");
  return std::move(**slot);
}

}  // namespace qs::platform
