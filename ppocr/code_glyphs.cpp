#include "ppocr/code_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace qs::ppocr {

namespace {

bool Round(char32_t r) {
  return r == U'0' || r == U'O' || r == U'o';
}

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

// The ink of the cell of width step centred near c: the cell is moved by up to a third of its
// width to where its edge columns hold the least ink, the side bearings between glyphs, since
// the centres read from the recogniser stray from the pitch.
CellInk InkOf(const Image& img, const LineInk& ink, const Rows& band, const std::vector<int>& colInk,
              double c, double step) {
  CellInk cell;
  const Box& r = ink.Clip;
  const int width = std::max(2, static_cast<int>(std::lround(step))), reach = static_cast<int>(step / 3);
  const int start = static_cast<int>(std::lround(c - width / 2.0));
  auto inkAt = [&](int x) { return x >= r.MinX && x < r.MaxX ? colInk[x - r.MinX] : 0; };
  int best = start, bestScore = -1;
  for (int d = 0; d <= reach; ++d)
    for (int s : {start - d, start + d}) {
      const int score = inkAt(s) + inkAt(s + width - 1);
      if (bestScore < 0 || score < bestScore) best = s, bestScore = score;
    }
  const int x0 = std::max(r.MinX, best), x1 = std::min(r.MaxX - 1, best + width - 1);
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

std::string TextOf(const std::vector<Char>& ch) {
  std::u32string text;
  for (const auto& c : ch) text.push_back(c.Rune);
  return core::FromRunes(text);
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
  std::optional<double> start;  // where the next character starts once a space is put in or dropped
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
  mended.Text = TextOf(out);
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
  if (!changed) return;
  line.Text = TextOf(ch);
}

namespace {

bool MendZeros(std::vector<Char>& ch, const Image& img, const LineInk& ink, const Pitch& p) {
  if (std::none_of(ch.begin(), ch.end(), [](const Char& c) { return Round(c.Rune); })) return false;
  const Box& r = ink.Clip;
  const Rows band = OwnRows(img, ink);
  if (band.Bottom < band.Top) return false;
  std::vector<int> colInk(static_cast<size_t>(r.Dx()), 0);
  for (int y = band.Top; y <= band.Bottom; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX; x < r.MaxX; ++x)
      colInk[x - r.MinX] += InkDistance(row + 4 * x, ink.Bg) > ink.Contrast / 4;
  }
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
  const double gap = smallTop - tallTop;
  auto isTall = [&](size_t i) { return cells[i].Top <= tallTop + gap / 4; };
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

}  // namespace

}  // namespace qs::ppocr
