// The overlay's and the live window's geometry, the translation's paragraphs mapped onto the
// recognised blocks, and the painting of one cover with a font size that fits.
#include <algorithm>
#include <cmath>

#include "app/region/region.h"
#include "core/base/trim.h"
#include "toolkit/paint/shapes.h"
#include "toolkit/text/text_paint.h"

namespace qs::app {

// Any other name, including an empty one, selects translate mode.
RegionMode regionModeNamed(std::string_view name) {
  if (name == "copy") return regionCopyText;
  if (name == "live") return regionLive;
  return regionTranslate;
}

std::string_view regionHint(RegionMode mode) {
  switch (mode) {
    case regionCopyText:
      return "拖动鼠标框选要识别的文字（识别后复制到剪贴板），Esc 或右键取消";
    case regionLive:
      return "框选要一直翻译的区域（例如视频字幕那一条），文字变了会自动重新翻译，Esc 或右键取消";
    default:
      return "拖动鼠标框选要翻译的文字，Esc 或右键取消";
  }
}

std::unique_ptr<ui::Window> regionWindow(ui::Host& host, const ui::WindowSpec& spec, ui::ViewFn view,
                                         std::function<bool()> quitting, std::function<void()> onClose) {
  auto win = host.createWindow(spec, std::move(view));
  // When `quitting` is set and returns true, the handler returns true without calling onClose;
  // otherwise it calls onClose and returns false.
  win->onCloseRequest([quitting = std::move(quitting), onClose = std::move(onClose)] {
    if (quitting && quitting()) return true;
    onClose();
    return false;
  });
  return win;
}

// The toolbar is right-aligned with the selection and kept 8 px inside the screen. It goes below
// the selection if there is room, else above it, else over the selection's bottom edge. The frame
// is the union of selection and bar, clipped to the screen. E.g. sel {100,100,400,300} on an
// 800x600 screen puts the bar's top at 408 when 592 ≥ 408 + kBarH.
InlineGeometry inlineLayout(const core::Rect& sel, const core::Rect& screen) {
  const double R = sel.X + sel.W, B = sel.Y + sel.H;
  const double SR = screen.X + screen.W, SB = screen.Y + screen.H;
  // max is applied last, so on a screen narrower than the bar, the left margin wins.
  const double bx = std::max(screen.X + 8, std::min(R - kBarW, SR - kBarW - 8));
  double by;
  if (SB - 8 >= B + 8 + kBarH)
    by = B + 8;
  else if (sel.Y - 8 - kBarH >= screen.Y + 8)
    by = sel.Y - 8 - kBarH;
  else
    by = B - kBarH - 8;
  InlineGeometry g;
  g.bar = {bx, by, kBarW, kBarH};
  const double left = std::max(std::min(sel.X, bx), screen.X);
  const double top = std::max(std::min(sel.Y, by), screen.Y);
  const double right = std::min(std::max(R, bx + kBarW), SR);
  const double bottom = std::min(std::max(B, by + kBarH), SB);
  g.frame = {left, top, right - left, bottom - top};
  return g;
}

// Gives a strip at least 360 px wide, centred on the selection. E.g. sel {100,100,200,50} on
// 800x600: w=360, x=min(20, 432)=20, and y=158 because 592 ≥ 250; the result is {20,158,360,92}.
core::Rect liveLayout(const core::Rect& sel, const core::Rect& display) {
  constexpr double kH = 92;
  const double DR = display.X + display.W, DB = display.Y + display.H;
  const double w = std::max(sel.W, 360.0);
  const double x = std::max(display.X + 8, std::min(sel.X + (sel.W - w) / 2, DR - w - 8));
  double y;
  if (DB - 8 >= sel.Y + sel.H + 8 + kH)
    y = sel.Y + sel.H + 8;
  else if (sel.Y - 8 - kH >= display.Y + 8)
    y = sel.Y - 8 - kH;
  else
    y = DB - kH - 8;
  return {x, y, w, kH};
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Only a newline, then white space containing another newline, splits the text; single newlines
// stay inside a paragraph. "a\n \nb\nc" gives "a" and "b\nc". The whole text and each piece are
// trimmed, and empty pieces are dropped.
std::vector<std::string> paragraphs(std::string_view text) {
  text = core::TrimSpace(text);
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  auto piece = [&](size_t end) {
    std::string_view p = core::TrimSpace(text.substr(start, end - start));
    if (!p.empty()) out.emplace_back(p);
  };
  while (i < text.size()) {
    if (text[i] == '\n') {
      // A newline, any white space, then another newline ends a paragraph.
      size_t j = i + 1;
      size_t lastNl = std::string_view::npos;
      while (j < text.size() && isSpace(text[j])) {
        if (text[j] == '\n') lastNl = j;
        ++j;
      }
      if (lastNl != std::string_view::npos) {
        piece(i);
        start = lastNl + 1;
        i = lastNl + 1;
        continue;
      }
    }
    ++i;
  }
  piece(text.size());
  return out;
}

std::vector<Block> coversFor(const std::vector<Block>& blocks, std::string_view trText, InlinePhase phase) {
  const std::vector<std::string> ps = paragraphs(trText);
  const size_t n = ps.size(), m = blocks.size();
  std::vector<Block> out;
  if (n == 0 || m == 0) return out;
  // Paragraphs map one-to-one onto the leading blocks while the phase isn't done. Once it is done,
  // the counts must match exactly; otherwise all blocks merge into one cover.
  if (n <= m && (phase != phaseDone || n == m)) {
    std::vector<double> hs;
    for (const auto& b : blocks) hs.push_back(b.LineH);
    std::sort(hs.begin(), hs.end());
    // For an even count this takes the upper middle, e.g. hs[1] of two.
    const double median = hs[m / 2];
    for (size_t i = 0; i < n; ++i) {
      Block c = blocks[i];
      c.Text = ps[i];
      // Snaps line heights within a quarter of the median: with a median of 20, 17 becomes 20,
      // while 14 (off by 6 ≥ 5) stays.
      if (c.LineH != median && std::abs(c.LineH - median) < median / 4) c.LineH = median;
      out.push_back(std::move(c));
    }
    return out;
  }
  Block c = blocks[0];
  for (size_t i = 1; i < m; ++i) {
    const Block& b = blocks[i];
    // Colours and line height come from the largest block. A strictly larger area is needed, so on
    // a tie the earlier block keeps them.
    if (b.R.W * b.R.H > c.R.W * c.R.H) {
      c.Bg = b.Bg;
      c.Fg = b.Fg;
      c.LineH = b.LineH;
    }
    c.R = c.R.Union(b.R);
  }
  c.Text.clear();
  for (size_t i = 0; i < n; ++i) c.Text += (i ? "\n\n" : "") + ps[i];
  out.push_back(std::move(c));
  return out;
}

// Steps down from S = 0.78·lineH, clamped to [10,40], in half points, binary-searching the first
// size whose text, wrapped at w+6, is at most h+4+lineH/2 tall. This assumes a smaller size never
// makes the text taller. E.g. lineH 20: S=15.6, N=14. If nothing fits, it returns S−N/2 = 8.6; in
// general that fallback is at most 9.
float coverFontSize(std::string_view text, float w, float h, float lineH) {
  const float hp = h + 4;
  const float S = std::min(std::max(0.78f * lineH, 10.f), 40.f);
  const int N = int(std::ceil(2 * (S - 9)));
  auto fits = [&](int k) {
    ui::PaintText t(text, S - float(k) / 2, 400, w + 6);
    return t.size().h <= hp + lineH / 2;
  };
  int lo = 0, hi = N;  // the answer lies in [lo, hi]; hi = N means none fits
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (fits(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return S - float(lo) / 2;
}

void paintCover(cairo_t* cr, float x, float y, float w, float h, const ui::Rect& area, const Block& b) {
  const float px = x - 3, py = y - 2, pw = w + 6, hp = h + 4;
  const float lineH = float(b.LineH);
  const float size = coverFontSize(b.Text, w, h, lineH);
  ui::PaintText t(b.Text, size, 400, pw);
  const float th = t.size().h;
  // At least the padded height, grown to fit the text, but never past the bottom of `area`.
  const float ch = std::min(std::max(hp, th + 4), area.bottom() - py);
  const ui::Rect box{px, py, pw, ch};
  const ui::Radii r{3, 3, 3, 3};
  ui::FillRounded(cr, box, r, ui::Color{b.Bg.R, b.Bg.G, b.Bg.B, 255});
  // The clip to the rounded box hides any text that runs past the cover's cut-off bottom.
  cairo_save(cr);
  ui::RoundedPath(cr, box, r);
  cairo_clip(cr);
  // Shorter text is centred in the padded height; taller text starts at the top.
  t.draw(cr, {px, py + std::max(0.f, (hp - th) / 2)}, ui::Color{b.Fg.R, b.Fg.G, b.Fg.B, 255});
  cairo_restore(cr);
}

}  // namespace qs::app
