/*
 * Turns text and rich-text elements into Pango layouts on the one context TextContext makes, then
 * measures, draws and hit-tests them. build adds attributes, wrapping, ellipsis and alignment and
 * stores a shared TextLayout; ReuseTextLayout hands an unchanged element the layout cached in the
 * state store. MeasureText and DrawText set the wrap width through setWidth. Span and selection
 * ranges are byte offsets into ElementText's string.
 */
#include "toolkit/text/text.h"

#include <cmath>

#include "toolkit/paint/shapes.h"
#include "toolkit/text/fonts.h"
#include "toolkit/view/state_store.h"

namespace qs::ui {

// TextLayout cannot be copied, so this is the one release of its reference; a default-built one
// holds null and releases nothing.
TextLayout::~TextLayout() {
  if (layout) g_object_unref(layout);
}

PangoContext* TextContext() {
  // Runs once, on the first call; fonts are registered before the font map exists so it finds
  // them. Hinting is off and glyph positions are not rounded, so advances are not snapped to whole
  // pixels.
  static PangoContext* ctx = [] {
    UseProjectFonts();
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96);
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, o);
    cairo_font_options_destroy(o);
    pango_context_set_round_glyph_positions(c, FALSE);
    return c;
  }();
  return ctx;
}

// The size is absolute in Pango units, 13 DIP giving 13 × 1024 = 13312; the length is passed
// explicitly, so the view need not be NUL-terminated.
PangoLayout* NewLayout(std::string_view text, float size, int weight) {
  PangoLayout* l = pango_layout_new(TextContext());
  PangoFontDescription* fd = pango_font_description_from_string(kFontFamily);
  pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
  pango_font_description_set_weight(fd, PangoWeight(weight));
  pango_layout_set_font_description(l, fd);
  pango_font_description_free(fd);
  pango_layout_set_text(l, text.data(), int(text.size()));
  return l;
}

// Span i therefore starts at the byte total of the spans before it; build and DrawText count
// offsets the same way.
std::string ElementText(const Element& el) {
  if (el.kind != Kind::Rich) return el.text;
  std::string s;
  for (const auto& sp : el.spans) s += sp.text;
  return s;
}

namespace {

PangoAttribute* ranged(PangoAttribute* a, size_t from, size_t to) {
  a->start_index = guint(from);
  a->end_index = guint(to);
  return a;
}

void addColor(PangoAttrList* list, Color c, size_t from, size_t to) {
  // Multiplying an 8-bit channel by 257 maps 0..255 onto 0..65535 exactly (255 × 257 = 65535);
  // alpha needs its own attribute.
  pango_attr_list_insert(list, ranged(pango_attr_foreground_new(c.r * 257, c.g * 257, c.b * 257), from, to));
  pango_attr_list_insert(list, ranged(pango_attr_foreground_alpha_new(uint16_t(c.a * 257)), from, to));
}

void build(Element& el) {
  auto tl = std::make_shared<TextLayout>();
  std::string text = ElementText(el);
  tl->layout = NewLayout(text, el.fontSize, el.fontWeight);
  PangoLayout* l = tl->layout;
  PangoAttrList* attrs = pango_attr_list_new();
  addColor(attrs, el.textColor, 0, text.size());
  if (el.style.lineHeight > 0) pango_attr_list_insert(attrs, pango_attr_line_height_new(el.style.lineHeight));
  if (el.kind == Kind::Rich) {
    // at walks the byte offsets of the joined text: spans "ab" and "cde" get [0, 2) and [2, 5).
    size_t at = 0;
    for (const auto& sp : el.spans) {
      size_t end = at + sp.text.size();
      if (sp.weight > 0)
        pango_attr_list_insert(attrs, ranged(pango_attr_weight_new(PangoWeight(sp.weight)), at, end));
      if (sp.color) addColor(attrs, *sp.color, at, end);
      if (sp.size)
        pango_attr_list_insert(attrs,
                               ranged(pango_attr_size_new_absolute(int(*sp.size * PANGO_SCALE)), at, end));
      at = end;
    }
  }
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  if (el.style.textAlign == Align::Center) pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
  if (el.style.textAlign == Align::End) pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
  if (el.style.lines > 0) {
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    // A negative height counts lines: lines = 2 gives -2, cutting text past the second line with
    // an ellipsis.
    pango_layout_set_height(l, -el.style.lines);
  }
  el.textLayout = std::move(tl);
}

// Builds on first use. A non-finite maxW becomes -1 (unbounded) and a negative one 0; an unchanged
// width returns early, and the initial -2 makes the first call always apply. 120.4 DIP becomes
// floor(120.4 × 1024) = 123289 units.
void setWidth(Element& el, float maxW) {
  if (!el.textLayout) build(el);
  float w = std::isfinite(maxW) ? std::max(0.f, maxW) : -1;
  if (w == el.textLayout->width) return;
  el.textLayout->width = w;
  pango_layout_set_width(el.textLayout->layout, w < 0 ? -1 : int(std::floor(w * PANGO_SCALE)));
}

// What shapes a text's layout besides its characters.
struct TextKey {
  std::string text;
  std::vector<Span> spans;
  float size = 0, lineHeight = 0;
  int weight = 0, lines = 0;
  Color color;
  Align align = Align::Start;

  static bool sameSpans(const std::vector<Span>& a, const std::vector<Span>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].text != b[i].text || a[i].weight != b[i].weight || a[i].color != b[i].color ||
          a[i].bg != b[i].bg || a[i].bgRadius != b[i].bgRadius || a[i].size != b[i].size)
        return false;
    return true;
  }
  bool matches(const Element& el) const {
    return size == el.fontSize && weight == el.fontWeight && color == el.textColor &&
           lineHeight == el.style.lineHeight && lines == el.style.lines && align == el.style.textAlign &&
           text == el.text && sameSpans(spans, el.spans);
  }
};

struct CachedText {
  TextKey key;
  std::shared_ptr<TextLayout> layout;
};

}  // namespace

// On a match the element shares the cached TextLayout itself, its last set width included, so
// setWidth can skip; otherwise build makes a new one and the key and pointer are replaced.
void ReuseTextLayout(Element& el, StateStore& store) {
  if (el.kind != Kind::Text && el.kind != Kind::Rich) return;
  auto& c = store.get<CachedText>(el.id, "text-layout");
  if (c.layout && c.key.matches(el)) {
    el.textLayout = c.layout;
    return;
  }
  build(el);
  c.key = {el.text,       el.spans,       el.fontSize,  el.style.lineHeight,
           el.fontWeight, el.style.lines, el.textColor, el.style.textAlign};
  c.layout = el.textLayout;
}

// Sizes are rounded up to whole DIP: 52736 units wide is 51.5, returned as 52.
Size MeasureText(Element& el, float maxW) {
  setWidth(el, maxW);
  int w = 0, h = 0;
  pango_layout_get_size(el.textLayout->layout, &w, &h);
  return {std::ceil(float(w) / PANGO_SCALE), std::ceil(float(h) / PANGO_SCALE)};
}

Rect ContentBox(const Element& el) {
  const Style& s = el.style;
  return {el.rect.x + s.padLeft(), el.rect.y + s.padTop(),
          std::max(0.f, el.rect.w - s.padLeft() - s.padRight()),
          std::max(0.f, el.rect.h - s.padTop() - s.padBottom())};
}

// Nothing is drawn for a layout that was never built. The width is re-set because the layout keeps
// whatever width the last measure used; setWidth writes the cached width, hence the const_cast.
void DrawText(cairo_t* cr, const Element& el, int selFrom, int selTo, Color selColor) {
  if (!el.textLayout) return;
  Element& mut = const_cast<Element&>(el);
  Rect box = ContentBox(el);
  setWidth(mut, box.w + 0.5f);  // the width it was measured at, give or take rounding
  PangoLayout* l = el.textLayout->layout;
  // One rounded rect per x-range of [from, to) on each line it touches, spanning the line's
  // logical top and height and widened by padX on both sides.
  auto rangeBoxes = [&](int from, int to, float padX, float radius, Color c) {
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      // Pango reaches a range running past a line's end to the layout's edge, even on a line the
      // range does not touch: a span on the next line would mark this one's end.
      if (to <= line->start_index || from >= line->start_index + line->length) continue;
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      int* ranges = nullptr;
      int n = 0;
      pango_layout_line_get_x_ranges(line, from, to, &ranges, &n);
      for (int i = 0; i < n; ++i) {
        float x0 = float(ranges[2 * i]) / PANGO_SCALE, x1 = float(ranges[2 * i + 1]) / PANGO_SCALE;
        if (x1 <= x0) continue;
        Rect r{box.x + x0 - padX, box.y + float(logical.y) / PANGO_SCALE, x1 - x0 + 2 * padX,
               float(logical.height) / PANGO_SCALE};
        FillRounded(cr, r, {radius, radius, radius, radius}, c);
      }
      g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  };
  // Span backgrounds are filled first, the selection over them, and the glyphs last on top of
  // both.
  if (el.kind == Kind::Rich) {
    size_t at = 0;
    for (const auto& sp : el.spans) {
      size_t end = at + sp.text.size();
      // Empty spans and transparent backgrounds are skipped.
      if (sp.bg && !sp.bg->transparent() && end > at) rangeBoxes(int(at), int(end), 2, sp.bgRadius, *sp.bg);
      at = end;
    }
  }
  if (selTo > selFrom) rangeBoxes(selFrom, selTo, 0, 0, selColor);
  cairo_move_to(cr, box.x, box.y);
  pango_cairo_show_layout(cr, l);
}

// Returns 0 with no layout. When the point is in a grapheme's trailing half, trailing holds the
// grapheme's character count and the loop steps that many UTF-8 characters on, stopping at the
// end: the right half of a two-byte character at byte 3 gives 5.
int TextIndexAt(const Element& el, Point p) {
  if (!el.textLayout) return 0;
  int index = 0, trailing = 0;
  Rect box = ContentBox(el);
  pango_layout_xy_to_index(el.textLayout->layout, int((p.x - box.x) * PANGO_SCALE),
                           int((p.y - box.y) * PANGO_SCALE), &index, &trailing);
  const char* text = pango_layout_get_text(el.textLayout->layout);
  const char* at = text + index;
  for (; trailing > 0 && *at; --trailing) at = g_utf8_next_char(at);
  return int(at - text);
}

}  // namespace qs::ui
