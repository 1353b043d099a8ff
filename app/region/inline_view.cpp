// The overlay over a selected region: the frozen screenshot of it, the translation painted over
// each recognised paragraph in the paragraph's own colours, and a toolbar beside it.
#include <fmt/format.h>

#include <cmath>

#include "app/region/region.h"
#include "app/ui/icons.h"
#include "app/ui/style.h"
#include "core/base/utf8.h"
#include "toolkit/paint/shapes.h"
#include "toolkit/text/fonts.h"
#include "toolkit/text/text_paint.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

namespace {

// Each of x, y, w and h is cut toward zero on its own, so the right edge can move in by more than
// a pixel: {10.7, 20.2, 100.9, 50.5} gives {10, 20, 100, 50}, whose right edge is 110 rather than
// 111.6.
ui::Rect truncated(const core::Rect& r) {
  return {float(std::trunc(r.X)), float(std::trunc(r.Y)), float(std::trunc(r.W)), float(std::trunc(r.H))};
}

// Rebuilds the translation from paragraphs() with exactly one blank line between pieces, so
// "a\n\n\n\nb  " is copied as "a\n\nb".
std::string joinParagraphs(std::string_view text) {
  std::string out;
  for (const auto& p : paragraphs(text)) out += (out.empty() ? "" : "\n\n") + p;
  return out;
}

}  // namespace

// Borrows the shot's own rows when they are BGRA, there is a buffer, the box holds at least one
// pixel and every pixel in it is opaque. Otherwise, or when the borrowed view is not valid, it
// crops a copy and builds the bitmap from RGBA.
ui::Bitmap shotBitmap(const Shot& shot, const core::Rect& region) {
  const platform::PixelBox box = platform::PixelsOf(shot, region);
  if (shot.Fmt == ppocr::Format::BGRA && shot.Pix && box.X1 > box.X0 && box.Y1 > box.Y0) {
    // Byte offset of the box's top-left pixel: with a stride of 7680 and a box starting at (10,
    // 2), it is 2*7680 + 4*10 = 15400.
    const uint8_t* at =
        shot.Pix->data() + static_cast<size_t>(box.Y0) * shot.Stride + 4 * static_cast<size_t>(box.X0);
    bool opaque = true;
    // The first row holding a non-opaque pixel ends the outer loop. In the inner loop, `opaque &&`
    // keeps the flag false for the rest of that row.
    for (int y = box.Y0; y < box.Y1 && opaque; ++y) {
      const uint8_t* row = shot.Pix->data() + static_cast<size_t>(y) * shot.Stride;
      for (int x = box.X0; x < box.X1; ++x) opaque = opaque && row[4 * x + 3] == 255;
    }
    // A full display's copy was 8 MB more held while the overlay is open, through the recognition.
    if (opaque) {
      // The whole shot's stride is passed, so each row of the view skips the display's pixels
      // outside the box.
      auto view = ui::Bitmap::viewOpaqueBGRA(box.X1 - box.X0, box.Y1 - box.Y0, shot.Stride, at, shot.Pix);
      if (view.valid()) return view;
    }
  }
  const Shot crop = platform::Crop(shot, region);
  return ui::Bitmap::fromRGBA(crop.Width, crop.Height, *crop.Pix);
}

InlineView::InlineView(Deps d) : d_(std::move(d)) {
  win_ = regionWindow(
      *d_.host,
      {.title = "Quillsnap 框选翻译",
       .w = 400,
       .h = 300,
       .titleBar = ui::TitleBar::Hidden,
       .centered = false,
       .overlay = true},
      [this](ui::Frame& f) { view(f); }, d_.quitting, [this] { close(); });
}

void InlineView::later(std::function<void(InlineView&)> fn) {
  std::weak_ptr<bool> alive = alive_;
  d_.host->post([this, alive, fn = std::move(fn)] {
    if (alive.expired()) return;
    fn(*this);
    win_->redraw();
  });
}

// Bumping gen drops any showText or fail still carrying an earlier open's number. The new number
// is returned so the background work can hand it back with its result.
uint64_t InlineView::open(const Shot& shot, bool copyOnly, const core::Rect& selection) {
  ++gen;
  sel = selection;
  ocrOnly = copyOnly;
  source.clear();
  // bg is cut from the frame rather than the selection, so the toolbar's strip also shows the
  // screenshot.
  InlineGeometry g = inlineLayout(sel, shot.Frame);
  bar = g.bar;
  frame = g.frame;
  bg = shotBitmap(shot, frame);
  blocks.clear();
  phase = phaseRecognizing;
  errText.clear();
  trText.clear();
  provider.clear();
  original = copied = false;
  win_->setFrame(truncated(frame));
  win_->showInactive();
  win_->redraw();
  visible = true;
  // This runs after visible is set, so the hook reads the new state.
  if (d_.visibilityChanged) d_.visibilityChanged();
  return gen;
}

// The early return turns a second close into a no-op, so visibilityChanged is told only once.
// Bumping gen makes any late result miss, and clearing bg releases the pixels.
void InlineView::close() {
  if (!visible) return;
  visible = false;
  ++gen;
  win_->hide();
  bg = {};
  blocks.clear();
  if (d_.visibilityChanged) d_.visibilityChanged();
  // Closed, it holds none of the font pages its text touched.
  ui::ReleaseFontPages();
}

void InlineView::showText(uint64_t g, std::vector<Block> bs, std::string text) {
  if (g != gen) return;
  blocks = std::move(bs);
  source = std::move(text);
  phase = phaseDone;
  // Copy mode leaves original true, so no covers are painted and the source shows through. copied
  // is true because the text goes to the clipboard right here.
  original = copied = true;
  d_.host->setClipboardText(source);
  win_->redraw();
}

void InlineView::fail(uint64_t g, std::string text) {
  if (g != gen) return;
  phase = phaseFailed;
  errText = std::move(text);
  win_->redraw();
}

void InlineView::changed() {
  win_->redraw();
}

// A hidden overlay contains no point.
bool InlineView::contains(double x, double y) const {
  return visible && frame.X <= x && x <= frame.X + frame.W && frame.Y <= y && y <= frame.Y + frame.H;
}

// Window-local coordinates: with the frame at (100, 200), the rect (130, 250, 40, 20) becomes (30,
// 50, 40, 20).
ui::Rect InlineView::local(const core::Rect& r) const {
  return {float(r.X - frame.X), float(r.Y - frame.Y), float(r.W), float(r.H)};
}

void InlineView::view(ui::Frame& f) {
  const Palette p = paletteFor(f.theme());
  f.box({.grow = 1, .bg = ui::Color{0, 0, 0, 255}}, [&] {
    f.key("area");
    ui::Ref area = f.box({.grow = 1}, [&] {
      const ui::Rect b = local(bar);
      f.key("toolbar");
      f.row({.axis = ui::Axis::Row,
             .padX = 10,
             .gap = 4,
             .w = float(kBarW),
             .h = float(kBarH),
             .items = ui::Align::Center,
             .absolute = true,
             .left = b.x,
             .top = b.y,
             .bg = p.card,
             .radius = 8,
             .border = p.separator,
             .borderW = 1},
            [&] { toolbar(f); });
    });
    std::vector<std::pair<ui::Rect, Block>> cs;
    // Covers are painted only while the translation is shown. Each block is moved into its pair
    // beside its local rect.
    if (!original)
      for (auto& c : covers()) cs.emplace_back(local(c.R), std::move(c));
    // The accent outline marks the selection until the first translated text arrives.
    const bool outline = phase == phaseRecognizing || (phase == phaseTranslating && trText.empty());
    // The screenshot is read when painted, not copied into the frame: a hidden window keeps its
    // last frame, which would keep the region's pixels alive after the overlay closes.
    area.paint(
        [this, cs = std::move(cs), outline, hole = local(sel), accent = p.accent](const ui::Canvas& c) {
          const ui::Bitmap& bmp = bg;
          const ui::Rect& a = c.bounds;
          if (bmp.valid() && bmp.width() > 0 && bmp.height() > 0) {
            cairo_save(c.cr);
            cairo_translate(c.cr, a.x, a.y);
            // This stretches the bitmap over the area whatever its pixel size: an area 200 wide
            // with a bitmap 400 pixels wide gives a scale of 0.5.
            cairo_scale(c.cr, a.w / bmp.width(), a.h / bmp.height());
            cairo_set_source_surface(c.cr, bmp.sourceFor(c.cr), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(c.cr), CAIRO_FILTER_GOOD);
            cairo_paint(c.cr);
            cairo_restore(c.cr);
          }
          // Covers are passed the area, so a cover grown to hold its text stops at the area's
          // bottom.
          for (const auto& [r, b] : cs) paintCover(c.cr, a.x + r.x, a.y + r.y, r.w, r.h, a, b);
          if (outline)
            c.strokeRect({a.x + hole.x + 1, a.y + hole.y + 1, hole.w - 2, hole.h - 2}, 0, 2, accent);
        });
  });
}

void InlineView::toolbar(ui::Frame& f) {
  const Palette p = paletteFor(f.theme());
  const ui::Style secondary{.size = 11.5f, .color = p.secondary, .lines = 1};
  f.key("status");
  f.row({.axis = ui::Axis::Row, .gap = 6, .minW = 0, .grow = 1, .items = ui::Align::Center}, [&] {
    // The checks run in order: a failure wins over everything, then the spinners, then copy mode's
    // count, and last the provider's name.
    if (phase == phaseFailed) {
      f.icon(icon(Icon::TriangleAlert), {.size = 12, .color = p.danger});
      f.key("error");
      f.text(errText, {.minW = 0, .grow = 1, .size = 11.5f, .color = p.danger, .lines = 1});
    } else if (phase == phaseRecognizing) {
      ui::Spinner(f, 12);
      f.text("正在识别…", secondary);
    } else if (phase == phaseTranslating && trText.empty()) {
      ui::Spinner(f, 12);
      f.text("正在翻译…", secondary);
    } else if (ocrOnly) {
      f.icon(icon(Icon::CircleCheck), {.size = 12, .color = p.success});
      f.key("count");
      // The count is of runes, not bytes.
      f.text(fmt::format("已识别 {} 个字", core::RuneCount(source)), secondary);
    } else {
      f.key("provider");
      f.text(provider, {.minW = 0, .grow = 1, .size = 11, .color = p.tertiary, .lines = 1});
    }
  });
  auto button = [&](std::string_view key, std::string_view label, std::function<void()> action) {
    f.key(key);
    // The status before the buttons shrinks first: a button keeps its whole label.
    const float minW = ui::PaintText(label, 11.5f).size().w + 14;
    ui::Ref b = f.button({.padX = 7, .h = 22, .minW = minW, .items = ui::Align::Center, .radius = 5},
                         [&] { f.text(label, secondary); });
    b.label(std::string(label));
    buttonFX(b, ui::kTransparent, p.fill);
    // The action runs from a posted task after this frame is built, followed by a redraw. The task
    // is dropped once the view is gone.
    if (b.clicked()) later([action = std::move(action)](InlineView&) { action(); });
  };
  // Flipping between original and translation clears copied, so the copy button's label goes back
  // to "复制原文" or "复制".
  if (!trText.empty() && !ocrOnly)
    button("original", original ? "看译文" : "看原文", [this] {
      original = !original;
      copied = false;
    });
  if (phase == phaseDone)
    button("copy",
           copied     ? "已复制"
           : original ? "复制原文"
                      : "复制",
           [this] {
             // In the original view the source text is copied; otherwise the translation is
             // copied, rejoined by paragraph.
             d_.host->setClipboardText(original ? source : joinParagraphs(trText));
             copied = true;
           });
  if (!ocrOnly && phase == phaseDone && d_.onLive)
    button("live", "持续翻译", [this] {
      // The selection is read before close, and onLive gets it once the overlay is hidden.
      core::Rect r = sel;
      close();
      d_.onLive(r);
    });
  button("close", "关闭", [this] { close(); });
}

}  // namespace qs::app
