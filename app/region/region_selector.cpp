// The full-display selector: the frozen screenshot under a veil, a clear hole where the user
// drags, its outlines and size, a hint while nothing is dragged. It holds the pointer and the
// keyboard while it is shown.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/region/region.h"
#include "toolkit/paint/shapes.h"
#include "toolkit/text/text_paint.h"
#include "toolkit/view/frame.h"

namespace qs::app {

namespace {

constexpr ui::Color kVeil{0, 0, 0, 115};
constexpr ui::Color kPill{0, 0, 0, 166};
constexpr ui::Color kWhite{255, 255, 255, 255};

// The bitmap stretched over the rectangle.
void paintStretched(cairo_t* cr, const ui::Bitmap& bmp, const ui::Rect& r) {
  if (!bmp.valid() || bmp.width() <= 0 || bmp.height() <= 0 || r.empty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  cairo_translate(cr, r.x, r.y);
  cairo_scale(cr, r.w / bmp.width(), r.h / bmp.height());
  cairo_set_source_surface(cr, bmp.sourceFor(cr), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void fill(cairo_t* cr, float x, float y, float w, float h, ui::Color c) {
  if (w <= 0 || h <= 0) return;
  ui::SetColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void outline(cairo_t* cr, float x, float y, float w, float h, float width, ui::Color c) {
  ui::SetColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
}

void paintSelector(cairo_t* cr, const ui::Rect& a, const ui::Bitmap& bmp, RegionMode mode, bool dragging,
                   const ui::Rect& s) {
  paintStretched(cr, bmp, a);
  if (!dragging) {
    fill(cr, a.x, a.y, a.w, a.h, kVeil);
    ui::PaintText hint(regionHint(mode), 13, 500);
    const ui::Size t = hint.size();
    const float x = a.x + (a.w - t.w) / 2 - 16, y = a.y + 48, h = t.h + 16;
    ui::FillRounded(cr, {x, y, t.w + 32, h}, {h / 2, h / 2, h / 2, h / 2}, kPill);
    hint.draw(cr, {x + 16, a.y + 56}, kWhite);
    return;
  }
  const float left = s.x, top = s.y, right = s.right(), bottom = s.bottom();
  fill(cr, a.x, a.y, a.w, top - a.y, kVeil);
  fill(cr, a.x, bottom, a.w, a.bottom() - bottom, kVeil);
  fill(cr, a.x, top, left - a.x, s.h, kVeil);
  fill(cr, right, top, a.right() - right, s.h, kVeil);
  outline(cr, left - 1.5f, top - 1.5f, s.w + 3, s.h + 3, 1, {0, 0, 0, 128});
  outline(cr, left, top, s.w, s.h, 1.5f, kWhite);
  ui::PaintText tag(fmt::format("{:.0f} × {:.0f}", s.w, s.h), 12);
  const ui::Size t = tag.size();
  float g = top - t.h - 10;
  if (a.y + 4 > g) g = top + 4;
  ui::FillRounded(cr, {left, g, t.w + 12, t.h + 6}, {4, 4, 4, 4}, kPill);
  tag.draw(cr, {left + 6, g + 3}, kWhite);
}

}  // namespace

RegionSelector::RegionSelector(Deps d) : d_(std::move(d)) {
  win_ = regionWindow(
      *d_.host,
      {.title = "Quillsnap 框选",
       .w = 800,
       .h = 600,
       .titleBar = ui::TitleBar::Hidden,
       .centered = false,
       .overlay = true},
      [this](ui::Frame& f) { view(f); }, d_.quitting, [this] { cancel(); });
}

void RegionSelector::later(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  d_.host->post([this, alive, fn = std::move(fn)] {
    if (alive.expired()) return;
    fn();
    win_->redraw();
  });
}

void RegionSelector::show(const Shot& shot, RegionMode mode) {
  shot_ = shot;
  frame_ = shot.Frame;
  mode_ = mode;
  const Shot rgba = shot.rgba();
  bitmap_ = ui::Bitmap::fromRGBA(rgba.Width, rgba.Height, *rgba.Pix);
  dragging_ = false;
  fresh_ = true;
  win_->setFrame({float(std::trunc(frame_.X)), float(std::trunc(frame_.Y)), float(std::trunc(frame_.W)),
                  float(std::trunc(frame_.H))});
  win_->showInactive();
  win_->grabInput(true);
  visible_ = true;
  if (d_.setSelecting) d_.setSelecting(true);
  win_->redraw();
}

void RegionSelector::cancel() {
  if (!visible_) return;
  visible_ = false;
  dragging_ = false;
  if (d_.setSelecting) d_.setSelecting(false);
  win_->grabInput(false);
  win_->hide();
  bitmap_ = {};
  shot_ = {};
}

ui::Rect RegionSelector::selection() const {
  const float x = std::min(x0_, x1_), y = std::min(y0_, y1_);
  return {x, y, std::max(x0_, x1_) - x, std::max(y0_, y1_) - y};
}

void RegionSelector::view(ui::Frame& f) {
  f.box({.grow = 1, .bg = ui::Color{0, 0, 0, 255}}, [&] {
    f.key("area");
    ui::Ref area = f.box({.grow = 1});
    area.cursor(ui::Cursor::Crosshair).label("框选要翻译的文字");
    if (!visible_) return;
    // The first frame of a showing reads what came while it was hidden, such as the Escape
    // that ended the last one (the hooks acted on it then): it is not this showing's.
    const bool fresh = std::exchange(fresh_, false);
    // The keyboard is held here, so Escape arrives as a key of this window too.
    if (!fresh && (area.rightClicked() || f.keyPressed(ui::keys::Escape))) {
      later([this] { cancel(); });
      return;
    }
    const ui::Point p = area.pointer();
    if (area.dragging()) {
      if (!dragging_) {
        // The drag starts where the button went down, not where it was first noticed.
        const ui::Point d = area.dragDelta();
        dragging_ = true;
        x0_ = p.x - d.x;
        y0_ = p.y - d.y;
      }
      x1_ = p.x;
      y1_ = p.y;
    } else if (dragging_) {
      dragging_ = false;
      x1_ = p.x;
      y1_ = p.y;
      const ui::Rect s = selection();
      if (s.w >= 6 && s.h >= 6) {
        const core::Rect rect{s.x + frame_.X, s.y + frame_.Y, s.w, s.h};
        later([this, rect] {
          Shot shot = shot_;
          RegionMode mode = mode_;
          cancel();
          if (d_.onDone) d_.onDone(shot, rect, mode);
        });
      }
    }
    // The frozen screen is read when painted, not copied into the frame: a hidden window keeps
    // its last frame, which would keep a full display's pixels alive after the selector closes.
    area.paint([this, mode = mode_, dragging = dragging_, s = selection()](const ui::Canvas& c) {
      paintSelector(c.cr, c.bounds, bitmap_, mode, dragging, s);
    });
  });
}

}  // namespace qs::app
