#include "ppocr/code_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::ppocr {

namespace {

bool Round(char32_t r) {
  return r == U'0' || r == U'O' || r == U'o';
}

// How unlike two cells' ink may be and still show one glyph, and how unlike it must be to show
// another: a share of the ink that differs.
constexpr double kSameGlyph = 0.15, kOtherGlyph = 0.2;

bool OneLike(char32_t r) {
  return r == U'l' || r == U'I';
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The line's own rows: the run of inked rows that holds the most ink. The lines above and below
// that a box takes in stand a blank row away, as do the dots over "i" and "ö".
struct Rows {
  int Top = 0, Bottom = -1;
};

Rows OwnRows(const Image& img, const LineInk& ink) {
  const Box& r = ink.Clip;
  Rows best, run;
  long bestInk = 0, runInk = 0;
  for (int y = r.MinY; y <= r.MaxY; ++y) {
    long n = 0;
    if (y < r.MaxY) {
      const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
      for (int x = r.MinX; x < r.MaxX; ++x) n += InkDistance(row + 4 * x, ink.Bg) > ink.Contrast / 4;
    }
    if (n > 0) {
      if (runInk == 0) run.Top = y;
      run.Bottom = y, runInk += n;
      continue;
    }
    if (runInk > bestInk) best = run, bestInk = runInk;
    runInk = 0;
  }
  return best;
}

// The ink of one cell: its bounds, and how dark the middle of its bounds is.
struct CellInk {
  bool Any = false;
  int X0 = 0, X1 = 0, Top = 0, Bottom = 0;  // inclusive
  int Middle = 0;                           // the greatest distance from the background there
  bool Ring = false;                        // shaped as a ring
};

struct Span {
  int X0 = 0, X1 = -1;  // inclusive
};

// The cell of width step centred near c, moved by up to a third of its width to where its edges
// cut the fewest strokes, then to where the columns on either side of its edges hold the least
// ink: the side bearings between glyphs, since the centres read from the recogniser stray from
// the pitch. Small glyphs fill their cells, and a cell edge through a ring's top and bottom holds
// less ink than one beside the ring, but cuts two strokes.
Span CellSpan(const Image& img, const LineInk& ink, const Rows& band, const std::vector<int>& colInk,
              double c, double step) {
  const Box& r = ink.Clip;
  const int width = std::max(2, static_cast<int>(std::lround(step))), reach = static_cast<int>(step / 3);
  const int start = static_cast<int>(std::lround(c - width / 2.0));
  auto inkAt = [&](int x) { return x >= r.MinX && x < r.MaxX ? colInk[x - r.MinX] : 0; };
  const int threshold = ink.Contrast / 4;
  auto inked = [&](int x, int y) {
    return x >= r.MinX && x < r.MaxX &&
           InkDistance(img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x), ink.Bg) >
               threshold;
  };
  // The rows in which ink runs on across the edge before column x.
  auto cuts = [&](int x) {
    int n = 0;
    for (int y = band.Top; y <= band.Bottom; ++y) n += inked(x - 1, y) && inked(x, y);
    return n;
  };
  int best = start;
  std::pair<int, int> bestScore{-1, -1};
  for (int d = 0; d <= reach; ++d)
    for (int s : {start - d, start + d}) {
      const std::pair<int, int> score{cuts(s) + cuts(s + width),
                                      inkAt(s - 1) + inkAt(s) + inkAt(s + width - 1) + inkAt(s + width)};
      if (bestScore.first < 0 || score < bestScore) best = s, bestScore = score;
    }
  return {std::max(r.MinX, best), std::min(r.MaxX - 1, best + width - 1)};
}

// The ink of that cell within the line's rows.
CellInk InkOf(const Image& img, const LineInk& ink, const Rows& band, const std::vector<int>& colInk,
              double c, double step) {
  CellInk cell;
  const auto [x0, x1] = CellSpan(img, ink, band, colInk, c, step);
  const int threshold = ink.Contrast / 4;
  auto dist = [&](int x, int y) {
    return InkDistance(img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x), ink.Bg);
  };
  for (int y = band.Top; y <= band.Bottom; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (dist(x, y) <= threshold) continue;
      if (!cell.Any) cell.Any = true, cell.X0 = cell.X1 = x, cell.Top = cell.Bottom = y;
      cell.X0 = std::min(cell.X0, x), cell.X1 = std::max(cell.X1, x), cell.Top = std::min(cell.Top, y),
      cell.Bottom = std::max(cell.Bottom, y);
    }
  if (!cell.Any) return cell;
  // The ring's sides in its middle rows, where a neighbour's bar or serif does not reach.
  const int h = cell.Bottom - cell.Top + 1, y0 = cell.Top + h / 3, y1 = cell.Bottom - h / 3;
  int left = x1 + 1, right = x0 - 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (dist(x, y) > threshold) left = std::min(left, x), right = std::max(right, x);
  if (right - left < 2) return cell;
  const double mid = (left + right) / 2.0, third = (right - left + 1) / 6.0;
  // A ring: ink on every row, its top and bottom rows across its middle. The dots over "ö" or
  // another line's ink above the cell stand apart from the middle or beyond a blank row.
  const int strong = ink.Contrast / 2;
  for (int y = cell.Top; y <= cell.Bottom; ++y) {
    bool any = false;
    for (int x = x0; x <= x1 && !any; ++x) any = dist(x, y) > strong;
    if (!any) return cell;
  }
  auto across = [&](int y) {
    for (int x = static_cast<int>(std::floor(mid)); x <= static_cast<int>(std::ceil(mid)); ++x)
      if (dist(x, y) > strong) return true;
    return false;
  };
  cell.Ring = across(cell.Top) && across(cell.Bottom);
  for (int y = y0; y <= y1; ++y)
    for (int x = static_cast<int>(std::ceil(mid - third)); x <= static_cast<int>(std::floor(mid + third));
         ++x)
      cell.Middle = std::max(cell.Middle, dist(x, y));
  return cell;
}

// Whether the line's characters, spaces among them, stand at one pitch (a monospaced font): their
// centres off a straight fit by under an eighth of the pitch for most, under a third for nine in
// ten. The fit gives the first centre and the pitch.
struct Pitch {
  double First = 0, Step = 0;
};

bool MonospacedPitch(const Line& line, Pitch* pitch) {
  const auto& ch = line.Chars;
  const size_t n = ch.size();
  if (n < 8) return false;
  double si = 0, sc = 0, sii = 0, sic = 0;
  for (size_t i = 0; i < n; ++i) {
    const double c = (ch[i].X0 + ch[i].X1) / 2, x = static_cast<double>(i);
    si += x, sc += c, sii += x * x, sic += x * c;
  }
  const double step = (n * sic - si * sc) / (n * sii - si * si), first = (sc - step * si) / n;
  if (!(step > 0)) return false;
  std::vector<double> off;
  for (size_t i = 0; i < n; ++i)
    off.push_back(std::abs((ch[i].X0 + ch[i].X1) / 2 - (first + step * i)) / step);
  const double med = Median(off);
  std::sort(off.begin(), off.end());
  const double high = off[off.size() * 9 / 10];
  pitch->First = first, pitch->Step = step;
  return med < 0.12 && high < 0.3;
}

bool MendZeros(std::vector<Char>& ch, const Image& img, const LineInk& ink, const Pitch& p);
bool MendOnes(std::vector<Char>& ch);
bool MendLoneOnes(std::vector<Char>& ch, const Image& img, const LineInk& ink, const Pitch& p);

std::vector<int> ColumnInk(const Image& img, const LineInk& ink, const Rows& band) {
  const Box& r = ink.Clip;
  std::vector<int> col(static_cast<size_t>(r.Dx()), 0);
  for (int y = band.Top; y <= band.Bottom; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX; x < r.MaxX; ++x)
      col[x - r.MinX] += InkDistance(row + 4 * x, ink.Bg) > ink.Contrast / 4;
  }
  return col;
}

}  // namespace

void MendCellSpaces(Line& line, const Image& img, const LineInk& ink) {
  const auto& ch = line.Chars;
  if (ch.size() < 8) return;
  // Wide characters take two cells.
  if (std::any_of(ch.begin(), ch.end(), [](const Char& c) { return c.Rune >= 0x2E80; })) return;
  Pitch p;
  if (MonospacedPitch(line, &p)) return;
  std::vector<double> steps;
  for (size_t i = 0; i + 1 < ch.size(); ++i)
    steps.push_back((ch[i + 1].X0 + ch[i + 1].X1 - ch[i].X0 - ch[i].X1) / 2);
  const double step = Median(steps);
  if (!(step > 2)) return;
  const Rows band = OwnRows(img, ink);
  if (band.Bottom < band.Top) return;
  const std::vector<int> col = ColumnInk(img, ink, band);
  const Box& r = ink.Clip;
  // The blank run of columns through x, in pixels; 0 where x holds ink or lies outside the line.
  auto blankAt = [&](double at) {
    const int x = static_cast<int>(std::lround(at)) - r.MinX, n = static_cast<int>(col.size());
    if (x < 0 || x >= n || col[x] > 0) return 0;
    int a = x, b = x;
    while (a > 0 && col[a - 1] == 0) --a;
    while (b + 1 < n && col[b + 1] == 0) ++b;
    if (a == 0 || b + 1 == n) return 0;  // the margin past the line's ends
    return b - a + 1;
  };
  Line mended = line;
  auto& out = mended.Chars;
  out.clear();
  bool changed = false;
  std::optional<double> start;  // where the next character starts once a space is put in
  for (size_t i = 0; i < ch.size(); ++i) {
    Char c = ch[i];
    if (start) c.X0 = *start, start.reset();
    const bool space = c.Rune == U' ';
    out.push_back(c);
    if (space || i + 1 == ch.size() || ch[i + 1].Rune == U' ' || blankAt(c.X1) < 0.9 * step) continue;
    // A blank cell between the two: a space that the reading missed.
    const double at = c.X1;
    out.back().X1 = at - step / 2;
    out.push_back({U' ', at - step / 2, at + step / 2});
    start = at + step / 2;
    changed = true;
  }
  if (!changed) return;
  if (!MonospacedPitch(mended, &p)) return;
  TextFromChars(mended);
  line = std::move(mended);
}

void MendCodeGlyphs(Line& line, const Image& img, const LineInk& ink) {
  auto& ch = line.Chars;
  if (std::none_of(ch.begin(), ch.end(), [](const Char& c) { return Round(c.Rune) || OneLike(c.Rune); }))
    return;
  Pitch p;
  if (!MonospacedPitch(line, &p)) return;
  bool changed = MendZeros(ch, img, ink, p);
  changed = MendOnes(ch) || changed;
  changed = MendLoneOnes(ch, img, ink, p) || changed;
  if (!changed) return;
  TextFromChars(line);
}

namespace {

bool MendZeros(std::vector<Char>& ch, const Image& img, const LineInk& ink, const Pitch& p) {
  if (std::none_of(ch.begin(), ch.end(), [](const Char& c) { return Round(c.Rune); })) return false;
  const Rows band = OwnRows(img, ink);
  if (band.Bottom < band.Top) return false;
  const std::vector<int> colInk = ColumnInk(img, ink, band);
  auto cell = [&](size_t i) {
    return InkOf(img, ink, band, colInk, p.First + p.Step * static_cast<double>(i), p.Step);
  };
  // The tops of the line's tall glyphs (capitals, digits, ascenders) and of its small letters.
  const std::u32string_view tall = U"ABCDEFGHIJKLMNPRSTUVWXYZ123456789bdfhklt", small = U"acemnrsuvwxz";
  std::vector<double> tallTops, smallTops;
  std::vector<CellInk> cells(ch.size());
  for (size_t i = 0; i < ch.size(); ++i) {
    const bool t = tall.find(ch[i].Rune) != std::u32string_view::npos,
               s = small.find(ch[i].Rune) != std::u32string_view::npos;
    if (!t && !s && !Round(ch[i].Rune)) continue;
    cells[i] = cell(i);
    if (!cells[i].Any) continue;
    if (t) tallTops.push_back(cells[i].Top);
    if (s) smallTops.push_back(cells[i].Top);
  }
  if (tallTops.size() < 2 || smallTops.size() < 2) return false;
  const double tallTop = Median(tallTops), smallTop = Median(smallTops);
  if (smallTop - tallTop < 1.5) return false;
  // Glyphs of one height stand level in one face: tops that scatter are another line's ink or a
  // misplaced cell, and nothing is mended.
  auto level = [](const std::vector<double>& tops, double at) {
    const auto near =
        std::count_if(tops.begin(), tops.end(), [&](double t) { return std::abs(t - at) <= 1; });
    return near * 5 >= static_cast<long>(tops.size()) * 4;
  };
  if (!level(tallTops, tallTop) || !level(smallTops, smallTop)) return false;
  // Clear cases only: a glyph between the two heights, or with a faint middle, keeps its reading.
  // Ascenders stand above the capitals in many faces and set the tall level where capitals are
  // few, so a tall ring may stand a third of the way down.
  const double gap = smallTop - tallTop;
  auto isTall = [&](size_t i) { return cells[i].Top <= tallTop + gap / 3; };
  auto isSmall = [&](size_t i) { return cells[i].Top >= smallTop - gap / 4; };
  auto dotted = [&](size_t i) { return cells[i].Middle * 2 >= ink.Contrast; };
  auto open = [&](size_t i) { return cells[i].Middle * 4 <= ink.Contrast; };
  bool zerosDotted = false;
  for (size_t i = 0; i < ch.size(); ++i)
    zerosDotted = zerosDotted || (Round(ch[i].Rune) && cells[i].Ring && isTall(i) && dotted(i));
  // Whether the run of letters through i (its round glyphs among them) holds two other letters:
  // "0pen" is a word, "0x10" a number.
  auto letter = [](char32_t r) { return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z'); };
  auto inWord = [&](size_t i) {
    size_t b = i, e = i + 1;
    while (b > 0 && (letter(ch[b - 1].Rune) || Round(ch[b - 1].Rune))) --b;
    while (e < ch.size() && (letter(ch[e].Rune) || Round(ch[e].Rune))) ++e;
    int letters = 0;
    for (size_t k = b; k < e; ++k) letters += !Round(ch[k].Rune);
    return letters >= 2;
  };
  // Whether the run of letters and digits through i holds a digit as read ("1o", "ox10").
  auto inNumber = [&](size_t i) {
    auto alnum = [&](char32_t r) { return letter(r) || (r >= U'0' && r <= U'9'); };
    size_t b = i, e = i + 1;
    while (b > 0 && alnum(ch[b - 1].Rune)) --b;
    while (e < ch.size() && alnum(ch[e].Rune)) ++e;
    for (size_t k = b; k < e; ++k)
      if (k != i && ch[k].Rune >= U'0' && ch[k].Rune <= U'9') return true;
    return false;
  };
  bool changed = false;
  for (size_t i = 0; i < ch.size(); ++i) {
    if (!Round(ch[i].Rune) || !cells[i].Any || !cells[i].Ring) continue;
    char32_t r = ch[i].Rune;
    if (isSmall(i)) {
      r = U'o';
    } else if (isTall(i)) {
      if (dotted(i))
        r = U'0';
      else if (open(i) && (zerosDotted || inWord(i)))
        r = U'O';
      else if (r == U'o')
        r = inNumber(i) ? U'0' : U'O';
    }
    changed = changed || r != ch[i].Rune;
    ch[i].Rune = r;
  }
  return changed;
}

// An "l" or "I" among digits ("l0", "0xl0", "2l"): a run of letters and digits through it that
// holds a digit and no other letter but round ones, nor the "x" after a hexadecimal number's
// leading zero.
bool MendOnes(std::vector<Char>& ch) {
  auto alnum = [](char32_t r) {
    return (r >= U'0' && r <= U'9') || (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z');
  };
  bool changed = false;
  for (size_t i = 0; i < ch.size(); ++i) {
    if (!OneLike(ch[i].Rune)) continue;
    size_t b = i, e = i + 1;
    while (b > 0 && alnum(ch[b - 1].Rune)) --b;
    while (e < ch.size() && alnum(ch[e].Rune)) ++e;
    if (e - b >= 3 && Round(ch[b].Rune) && ch[b + 1].Rune == U'x') b += 2;
    bool digit = false, other = false;
    for (size_t k = b; k < e; ++k) {
      const char32_t r = ch[k].Rune;
      if (r >= U'0' && r <= U'9')
        digit = true;
      else if (!OneLike(r) && !Round(r))
        other = true;
    }
    if (!digit || other) continue;
    for (size_t k = b; k < e; ++k)
      if (OneLike(ch[k].Rune)) ch[k].Rune = U'1', changed = true;
  }
  return changed;
}

// The ink of a cell as a grid of darkness, 0 for the background and 1 for the line's full contrast,
// rows of the line's band by columns of the cell.
struct Glyph {
  int W = 0, H = 0;
  std::vector<double> Dark;
  double Mass = 0;
};

Glyph GlyphOf(const Image& img, const LineInk& ink, const Rows& band, const Span& s) {
  Glyph g;
  g.W = s.X1 - s.X0 + 1, g.H = band.Bottom - band.Top + 1;
  if (g.W <= 0 || g.H <= 0) return g;
  for (int y = band.Top; y <= band.Bottom; ++y)
    for (int x = s.X0; x <= s.X1; ++x) {
      const int d =
          InkDistance(img.Pix + static_cast<size_t>(y) * img.Stride + 4 * static_cast<size_t>(x), ink.Bg);
      g.Dark.push_back(std::min(1.0, static_cast<double>(d) / ink.Contrast));
      g.Mass += g.Dark.back();
    }
  return g;
}

// How far two glyphs' ink differs, as a share of the more inked one: the best over a pixel's shift
// either way, since the pitch puts glyphs at different fractions of a pixel.
double Unlike(const Glyph& a, const Glyph& b) {
  if (a.H != b.H || a.W == 0 || b.W == 0) return 1;
  const double mass = std::max(a.Mass, b.Mass);
  if (!(mass > 0)) return 0;
  double best = 1;
  for (int shift = -1; shift <= 1; ++shift) {
    double diff = 0;
    for (int y = 0; y < a.H; ++y)
      for (int x = -1; x <= std::max(a.W, b.W); ++x) {
        auto at = [y](const Glyph& g, int gx) {
          return gx >= 0 && gx < g.W ? g.Dark[static_cast<size_t>(y) * g.W + gx] : 0.0;
        };
        diff += std::abs(at(a, x) - at(b, x + shift));
      }
    best = std::min(best, diff / mass);
  }
  return best;
}

// An "l" read alone ("len < l", "argv[l]", "2>&l") is a one when its ink is unlike that of every
// "l" the line holds within a word, which the recogniser reads right among its letters; an "l" that
// matches them ("ls -l") stays one. With no such "l" on the line the reading stands.
bool MendLoneOnes(std::vector<Char>& ch, const Image& img, const LineInk& ink, const Pitch& p) {
  auto letter = [](char32_t r) { return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z'); };
  auto alnum = [&](char32_t r) { return letter(r) || (r >= U'0' && r <= U'9'); };
  std::vector<size_t> lone, inWord;
  for (size_t i = 0; i < ch.size(); ++i) {
    if (ch[i].Rune != U'l') continue;
    const bool before = i > 0 && alnum(ch[i - 1].Rune), after = i + 1 < ch.size() && alnum(ch[i + 1].Rune);
    if (!before && !after) lone.push_back(i);
    const bool letterBefore = i > 0 && letter(ch[i - 1].Rune),
               letterAfter = i + 1 < ch.size() && letter(ch[i + 1].Rune);
    if (letterBefore || letterAfter) inWord.push_back(i);
  }
  if (lone.empty() || inWord.empty()) return false;
  const Rows band = OwnRows(img, ink);
  if (band.Bottom < band.Top) return false;
  const std::vector<int> colInk = ColumnInk(img, ink, band);
  auto glyph = [&](size_t i) {
    return GlyphOf(img, ink, band,
                   CellSpan(img, ink, band, colInk, p.First + p.Step * static_cast<double>(i), p.Step));
  };
  std::vector<Glyph> words;
  for (size_t i : inWord) words.push_back(glyph(i));
  // The letters within words agree with one another: otherwise their cells are misplaced and
  // nothing can be told by them.
  for (size_t a = 0; a < words.size(); ++a)
    for (size_t b = a + 1; b < words.size(); ++b)
      if (Unlike(words[a], words[b]) > kSameGlyph) return false;
  bool changed = false;
  for (size_t i : lone) {
    const Glyph g = glyph(i);
    if (!(g.Mass > 0)) continue;
    const bool unlike =
        std::all_of(words.begin(), words.end(), [&](const Glyph& w) { return Unlike(g, w) > kOtherGlyph; });
    if (unlike) ch[i].Rune = U'1', changed = true;
  }
  return changed;
}

}  // namespace

}  // namespace qs::ppocr
