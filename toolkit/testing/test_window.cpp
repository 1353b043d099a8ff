/*
 * Implements TestWindow over a HeadlessWindow made by the host. The constructor runs a first frame
 * so find and click work at once. Input helpers push events into the view and then run frame(),
 * which builds the tree at the host's time and the window's size and then pumps posted work; most
 * helpers frame twice so the second tree shows state that the posted work changed. describe turns
 * one element of the last frame into a Found, and the PNG helpers paint the current tree with
 * cairo and compare pictures.
 */
#include "toolkit/testing/test_window.h"

#include <cstdlib>

#include "toolkit/text/text.h"

namespace qs::ui {

TestWindow::TestWindow(HeadlessHost& host, ViewFn view, WindowSpec spec) : host_(host) {
  auto w = host.createWindow(spec, std::move(view));
  // The cast holds because HeadlessHost::createWindow makes HeadlessWindow objects; release hands
  // ownership over to window_.
  window_.reset(static_cast<HeadlessWindow*>(w.release()));
  window_->view().setWarnDuplicateKeys(true);
  frame();
}

Size TestWindow::size() const {
  Rect f = window_->frame();
  return {f.w, f.h};
}

FrameResult TestWindow::frame() {
  // Build first, then pump: work posted by handlers of this frame runs after it, and is seen by
  // the next frame.
  last_ = view().frame(host_.nowMs(), size(), host_.theme());
  host_.pump();
  return last_;
}

Found TestWindow::describe(const Element& el) const {
  Found f;
  f.id = el.id;
  f.kind = el.kind;
  f.bounds = el.rect;
  f.bg = el.style.bg;
  f.color = el.textColor;
  f.border = el.style.border;
  f.opacity = el.opacity;
  f.disabled = el.disabled;
  f.label = el.label;
  f.tooltip = el.tooltip;
  const auto& els = window_->view().elements();
  // Texts of the subtree, in order, joined by a space.
  std::vector<int> stack{int(&el - els.data())};
  // Depth-first preorder. Example: a box with children Text "a", Box{Text "b"}, Text "c" gives "a
  // b c".
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    const Element& e = els[i];
    if (e.kind == Kind::Text || e.kind == Kind::Rich) {
      if (!f.text.empty()) f.text += ' ';
      f.text += ElementText(e);
    }
    // Children pushed in reverse so the first child is popped first; children of text elements are
    // visited too.
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) stack.push_back(*it);
  }
  return f;
}

std::optional<Found> TestWindow::find(std::string_view key) const {
  const Element* el = window_->view().find(key);
  if (!el) return std::nullopt;
  return describe(*el);
}

std::vector<Found> TestWindow::findAll(std::string_view prefix) const {
  std::vector<Found> out;
  for (const auto& el : window_->view().elements())
    if (!el.key.empty() && el.key.starts_with(prefix)) out.push_back(describe(el));
  return out;
}

void TestWindow::act(InputEvent e) {
  view().push(std::move(e));
}

void TestWindow::move(Point p) {
  act({.type = InputEvent::Type::Move, .pos = p});
}
void TestWindow::down(Point p, Button b) {
  act({.type = InputEvent::Type::Down, .pos = p, .button = b});
}
void TestWindow::up(Point p, Button b) {
  act({.type = InputEvent::Type::Up, .pos = p, .button = b});
}
void TestWindow::leave() {
  act({.type = InputEvent::Type::Leave});
}

bool TestWindow::clickWith(std::string_view key, Button b) {
  auto f = find(key);
  if (!f) return false;
  Point c = f->bounds.center();
  // The move comes first so the element is hovered when the press arrives.
  move(c);
  down(c, b);
  up(c, b);
  // First frame sees the events and pumps what they posted; the second shows the resulting state.
  frame();
  frame();
  return true;
}

bool TestWindow::click(std::string_view key) {
  return clickWith(key, Button::Left);
}
bool TestWindow::rightClick(std::string_view key) {
  return clickWith(key, Button::Right);
}

bool TestWindow::hover(std::string_view key) {
  auto f = find(key);
  if (!f) return false;
  move(f->bounds.center());
  // Only one frame: hovering alone is not expected to post work.
  frame();
  return true;
}

bool TestWindow::wheel(std::string_view key, float dy) {
  auto f = find(key);
  if (!f) return false;
  act({.type = InputEvent::Type::Wheel, .pos = f->bounds.center(), .dy = dy});
  frame();
  frame();
  return true;
}

void TestWindow::type(std::string_view text) {
  act({.type = InputEvent::Type::Text, .text = std::string(text)});
  frame();
  frame();
}

void TestWindow::preedit(std::string_view text, int cursor) {
  act({.type = InputEvent::Type::Preedit, .text = std::string(text), .cursor = cursor});
  frame();
  frame();
}

void TestWindow::press(Key key, uint32_t mods) {
  act({.type = InputEvent::Type::KeyDown, .key = key, .mods = mods});
  // Down and up are both queued before the frame, so one frame sees the whole key press.
  act({.type = InputEvent::Type::KeyUp, .key = key, .mods = mods});
  frame();
  frame();
}

bool TestWindow::chooseMenu(std::string_view label) {
  // False leaves the menu open and runs no frame; otherwise the entry's posted work runs, then one
  // frame.
  if (!window_->chooseMenu(label)) return false;
  host_.pump();
  frame();
  return true;
}

void TestWindow::advance(double ms, double stepMs) {
  double done = 0;
  while (done < ms) {
    // The last step is shortened: advance(40, 16) steps 16, 16, 8 with a frame after each; ms of
    // zero or less runs no frame.
    double step = std::min(stepMs, ms - done);
    host_.advance(step);
    done += step;
    frame();
  }
}

core::Status TestWindow::renderPng(const std::string& path, float scale) const {
  Size s = size();
  // Rounded to the nearest pixel: 400x300 at scale 1.5 gives 600x450.
  int w = int(s.w * scale + 0.5f), h = int(s.h * scale + 0.5f);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  // Scaling lets the view paint in its own units while the surface holds device pixels.
  cairo_scale(cr, scale, scale);
  window_->view().paint(cr);
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surf, path.c_str());
  cairo_surface_destroy(surf);
  if (st != CAIRO_STATUS_SUCCESS) return core::Fail("无法写入图片：" + path);
  return {};
}

core::Result<int> TestWindow::differingPixels(const std::string& golden, const std::string& out,
                                              int tolerance) const {
  // The picture is written first and read back, so the comparison uses the file as stored.
  if (auto st = renderPng(out); !st) return std::unexpected(st.error());
  cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
  cairo_surface_t* got = cairo_image_surface_create_from_png(out.c_str());
  // Every return goes through done, so both surfaces are destroyed, including error surfaces from
  // unreadable files.
  auto done = [&](core::Result<int> r) {
    cairo_surface_destroy(want);
    cairo_surface_destroy(got);
    return r;
  };
  if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS) return done(core::Fail("无法读取图片：" + golden));
  if (cairo_surface_status(got) != CAIRO_STATUS_SUCCESS) return done(core::Fail("无法读取图片：" + out));
  int width = cairo_image_surface_get_width(got), height = cairo_image_surface_get_height(got);
  if (width != cairo_image_surface_get_width(want) || height != cairo_image_surface_get_height(want))
    return done(core::Fail("图片大小不同：" + golden));
  const unsigned char* a = cairo_image_surface_get_data(want);
  const unsigned char* b = cairo_image_surface_get_data(got);
  int stride = cairo_image_surface_get_stride(got), diff = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 4; x += 4)
      for (int ch = 0; ch < 4; ++ch)
        if (std::abs(a[y * stride + x + ch] - b[y * stride + x + ch]) > tolerance) {
          ++diff;
          break;
        }
  return done(diff);
}

}  // namespace qs::ui
