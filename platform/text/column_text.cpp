#include "platform/text/column_text.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::platform {

namespace {

double Top(const OCRLine& l) {
  return l.R.Y;
}
double Bottom(const OCRLine& l) {
  return l.R.Y + l.R.H;
}
double Left(const OCRLine& l) {
  return l.R.X;
}
double Right(const OCRLine& l) {
  return l.R.X + l.R.W;
}
double CentreY(const OCRLine& l) {
  return l.R.Y + l.R.H / 2;
}
double CentreX(const OCRLine& l) {
  return l.R.X + l.R.W / 2;
}

double Overlap(double a0, double a1, double b0, double b1) {
  return std::min(a1, b1) - std::max(a0, b0);
}

double HOverlap(const OCRLine& a, const OCRLine& b) {
  return Overlap(Left(a), Right(a), Left(b), Right(b));
}
double VOverlap(const OCRLine& a, const OCRLine& b) {
  return Overlap(Top(a), Bottom(a), Top(b), Bottom(b));
}

// Overlap of a line with cur widened by 2.5 h on each side, when it is at least half the narrower
// of the two widths.
std::optional<double> ColumnOverlap(const OCRLine& cur, const OCRLine& l, double h) {
  double ov = Overlap(Left(cur) - 2.5 * h, Right(cur) + 2.5 * h, Left(l), Right(l));
  if (ov >= 0.5 * std::min(cur.R.W, l.R.W)) return ov;
  return std::nullopt;
}

bool Typical(const OCRLine& l, double h) {
  return l.R.H >= 0.6 * h && l.R.H <= 1.5 * h;
}

std::u32string Trimmed(const std::string& s) {
  std::u32string r = core::ToRunes(s);
  size_t b = 0, e = r.size();
  while (b < e && core::IsSpace(r[b])) ++b;
  while (e > b && core::IsSpace(r[e - 1])) --e;
  return r.substr(b, e - b);
}

// A line's font size: its box's height, or its runes' mean width where that says less (an em is
// about twice a Latin letter and one Chinese character wide); and the width's measure alone.
struct FontSizes {
  double Size, ByWidth;
};
std::optional<FontSizes> FontSize(const OCRLine& l) {
  std::u32string t = Trimmed(l.Text);
  int n = static_cast<int>(t.size());
  int w = static_cast<int>(std::count_if(t.begin(), t.end(), isWideRune));
  if (n < 2 || (2 * w < n && n < 12)) return std::nullopt;
  const double byWidth = l.R.W / (n + w) * 2.1;
  return FontSizes{std::min(l.R.H, byWidth), byWidth};
}

double FirstWordWidth(const OCRLine& l, double lh) {
  std::u32string t = Trimmed(l.Text);
  if (t.empty()) return 0;
  if (isWideRune(t[0])) return 0.9 * lh;
  size_t k = 0;
  while (k < t.size() && !core::IsSpace(t[k])) ++k;
  size_t count = core::RuneCount(l.Text);
  return count == 0 ? 0 : static_cast<double>(k) * l.R.W / static_cast<double>(count);
}

struct BreakCtx {
  const std::vector<OCRLine>& lines;
  const std::vector<int>& col;
  double h, g;
  const OCRLine& at(int i) const { return lines[col[i]]; }
  int size() const { return static_cast<int>(col.size()); }
};

double ColumnLeft(const BreakCtx& c, int i) {
  double r = Left(c.at(i));
  for (int k = std::max(0, i - 4); k <= std::min(c.size() - 1, i + 3); ++k) {
    if (Typical(c.at(k), c.h)) r = std::min(r, Left(c.at(k)));
  }
  return r;
}

double ColumnRight(const BreakCtx& c, int i) {
  const OCRLine& prev = c.at(i - 1);
  double r = Right(prev);
  for (int k = std::max(0, i - 4); k <= std::min(c.size() - 1, i + 3); ++k) {
    const OCRLine& l = c.at(k);
    if (Typical(l, c.h) && std::abs(l.R.H - prev.R.H) < 0.3 * prev.R.H) r = std::max(r, Right(l));
  }
  return r;
}

// Whether a paragraph starts at column position i (i >= 1).
bool ParagraphBreak(const BreakCtx& c, int i) {
  const OCRLine& prev = c.at(i - 1);
  const OCRLine& cur = c.at(i);
  const double l = std::min(prev.R.H, cur.R.H);
  const double gap = Top(cur) - Bottom(prev);
  if (gap > c.g + 0.5 * c.h) return true;
  if (gap < -0.5 * l) return true;
  // Another font size shows in the letters' widths too: a detector's box alone comes out a few
  // pixels taller or shorter than its neighbours' (a cursor below, a tight fit to the ink).
  auto fp = FontSize(prev), fc = FontSize(cur);
  auto apart = [](double a, double b) { return std::max(a, b) > 1.3 * std::min(a, b); };
  if (fp && fc && apart(fp->Size, fc->Size) && apart(fp->ByWidth, fc->ByWidth)) return true;
  if (!Typical(prev, c.h) || !Typical(cur, c.h)) return false;
  if (std::abs(CentreX(prev) - CentreX(cur)) < 0.6 * l && std::abs(Left(prev) - Left(cur)) > l) return false;
  const double r = ColumnLeft(c, i);
  if (Left(cur) > Left(prev) + 1.2 * l) return true;
  if (Left(cur) >= Left(prev) - 1.2 * l) {
    return ColumnRight(c, i) - Right(prev) > 0.5 * l + FirstWordWidth(cur, l);
  }
  const double indent = Left(prev) - r;
  if (indent > 0.8 * l && indent < 4 * l) return !(Left(cur) - r < 0.8 * l);
  return true;
}

// Within this distance of the area's side a line counts as cut by it, or within its height: the
// detector often loses the part of a word the side cuts, and the line's box then starts or ends
// up to about its height from the side.
constexpr double kCutSlack = 4;

bool CutAtRight(const OCRLine& l, const Rect& area) {
  return !area.Empty() && (area.X + area.W) - Right(l) < std::max(kCutSlack, l.R.H);
}
bool CutAtLeft(const OCRLine& l, const Rect& area) {
  return !area.Empty() && Left(l) - area.X < std::max(kCutSlack, l.R.H);
}

}  // namespace

bool isWideRune(char32_t r) {
  core::Script s = core::ScriptOf(r);
  return s == core::Script::Han || s == core::Script::Hiragana || s == core::Script::Katakana ||
         s == core::Script::Hangul;
}

double typicalHeight(const std::vector<OCRLine>& lines, int seed) {
  std::vector<double> hs;
  for (const auto& l : lines) {
    if (HOverlap(l, lines[seed]) > 0) hs.push_back(l.R.H);
  }
  if (hs.empty()) return 0;
  std::sort(hs.begin(), hs.end());
  return hs[hs.size() / 2];
}

double weightedMedianHeight(const std::vector<OCRLine>& lines, const std::vector<int>& set) {
  std::vector<int> s = set;
  std::stable_sort(s.begin(), s.end(), [&](int a, int b) { return lines[a].R.H < lines[b].R.H; });
  double total = 0;
  for (int i : s) total += lines[i].R.W;
  double run = 0;
  for (int i : s) {
    run += lines[i].R.W;
    if (run >= total / 2) return lines[i].R.H;
  }
  return 0;
}

std::vector<int> growColumn(const std::vector<OCRLine>& lines, int seed) {
  std::vector<int> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return CentreY(lines[a]) < CentreY(lines[b]); });
  const int n = static_cast<int>(order.size());
  const int pos = static_cast<int>(std::find(order.begin(), order.end(), seed) - order.begin());
  double h = typicalHeight(lines, seed);
  if (h <= 0) h = lines[seed].R.H;

  std::vector<int> col = {seed};
  for (int dir : {-1, +1}) {
    int cur = seed;
    int i = pos + dir;
    while (i >= 0 && i < n) {
      // a. the next line in the column's horizontal reach
      while (i >= 0 && i < n && !ColumnOverlap(lines[cur], lines[order[i]], h)) i += dir;
      if (i < 0 || i >= n) break;
      // b. the best of that line's row
      const OCRLine& first = lines[order[i]];
      int best = -1;
      double bestOv = 0;
      int j = i;
      for (; j >= 0 && j < n; j += dir) {
        const OCRLine& l = lines[order[j]];
        if (!(VOverlap(first, l) > 0.5 * std::min(first.R.H, l.R.H))) break;
        if (auto ov = ColumnOverlap(lines[cur], l, h); ov && (best < 0 || *ov > bestOv))
          best = order[j], bestOv = *ov;
      }
      i = j;
      // c. a gap too wide ends the column
      const double gap =
          dir < 0 ? Top(lines[cur]) - Bottom(lines[best]) : Top(lines[best]) - Bottom(lines[cur]);
      if (gap > 2.5 * h) break;
      col.push_back(best);
      cur = best;
    }
  }
  std::stable_sort(col.begin(), col.end(),
                   [&](int a, int b) { return CentreY(lines[a]) < CentreY(lines[b]); });
  return col;
}

ColumnText ocrText(const std::vector<OCRLine>& lines, int seed, const Rect& area) {
  std::vector<int> col = growColumn(lines, seed);
  const double h = weightedMedianHeight(lines, col);
  std::erase_if(col, [&](int i) { return i != seed && lines[i].R.H < 0.6 * h; });
  // The usual gap between lines: the smallest, where boxes that overlap (a terminal's rows,
  // detected a little taller than their pitch) count as touching; else the gap an empty row
  // leaves between their paragraphs would pass for the usual one.
  double g = 0.6 * h;
  for (size_t k = 1; k < col.size(); ++k) {
    const OCRLine& a = lines[col[k - 1]];
    const OCRLine& b = lines[col[k]];
    if (!Typical(a, h) || !Typical(b, h)) continue;
    double gap = Top(b) - Bottom(a);
    g = std::min(g, std::max(gap, 0.0));
  }
  BreakCtx ctx{lines, col, h, g};
  ColumnText out;
  out.Starts.assign(lines.size(), -1);
  size_t runes = 0;
  for (int k = 0; k < ctx.size(); ++k) {
    if (k > 0) {
      out.Text += '\n', ++runes;
      if (ParagraphBreak(ctx, k) || CutAtRight(ctx.at(k - 1), area) || CutAtLeft(ctx.at(k), area))
        out.Text += '\n', ++runes;
    }
    out.Starts[col[k]] = static_cast<int>(runes);
    out.Text += lines[col[k]].Text;
    runes += core::RuneCount(lines[col[k]].Text);
  }
  return out;
}

}  // namespace qs::platform
