/*
 * Turns a recognition model's per-step class scores into text, with class 0 as the blank.
 * DecodeCTC greedily reads the scores into Emits, each a class with its first and last step; an
 * optional mask from LatinClasses keeps it to Latin-range classes, and LatinLine judges whether an
 * unmasked read looks Latin. SpacesFromGaps and FullWidthCommas rewrite an Emit list in place.
 * BuildLine spreads the Emits across the box, giving each rune a horizontal extent.
 */
#include "ppocr/recognition.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/base/utf8.h"

namespace qs::ppocr {

// Scales the box to kRecHeight rows at its aspect ratio, then caps it at kRecMaxScale times the
// box's own width and at kRecMaxWidth, with 16 as the floor; a box with no height gets 16.
int RecInputWidth(int bw, int bh) {
  if (bh <= 0) return 16;
  int w = static_cast<int>(std::ceil(static_cast<double>(bw * kRecHeight) / bh));
  w = std::min({w, std::max(bw, 1) * kRecMaxScale, kRecMaxWidth});
  return std::max(w, 16);
}

// Takes the best class at each step, ties going to the lower index. A run of one class is a single
// Emit; a blank or a class at or past classCount ends the run and emits nothing.
std::vector<Emit> DecodeCTC(const float* scores, int n, int T, int classCount,
                            const std::vector<uint8_t>* allowed) {
  std::vector<Emit> out;
  int prev = -1;
  bool prevEmitted = false;
  const int flagged = allowed ? std::min<int>(n, static_cast<int>(allowed->size())) : 0;
  for (int t = 0; t < T; ++t) {
    const float* row = scores + static_cast<size_t>(t) * n;
    int best = 0;
    for (int k = 1; k < n; ++k) {
      // Only indices below both n and the mask's size can be masked, and class 0 is never masked
      // because it starts as best.
      if (k < flagged && !(*allowed)[k]) continue;
      if (row[k] > row[best]) best = k;
    }
    // Steps {0,5,5,0,5,3,3} give {5,1,2}, {5,4,4} and {3,5,6}: the blank at step 3 splits the two
    // 5s.
    if (best == prev) {
      if (prevEmitted) out.back().Last = t;
    } else {
      prevEmitted = best != 0 && best < classCount;
      if (prevEmitted) out.push_back({best, t, t});
    }
    prev = best;
  }
  return out;
}

namespace {

char32_t FirstRune(const std::string& s) {
  const auto r = core::ToRunes(s);
  return r.empty() ? 0 : r[0];
}

// The Greek and Cyrillic blocks together, up to just before Armenian.
bool GreekOrCyrillic(char32_t r) {
  return r >= 0x370 && r < 0x530;
}

}  // namespace

// Index 0 stays allowed. A class is allowed when its first rune is below the CJK radicals (0x2E80)
// and is not Greek or Cyrillic; an empty class reads as rune 0 and is allowed.
std::vector<uint8_t> LatinClasses(const std::vector<std::string>& classes) {
  std::vector<uint8_t> allowed(classes.size(), 1);
  for (size_t k = 1; k < classes.size(); ++k) {
    const char32_t r = FirstRune(classes[k]);
    allowed[k] = r < 0x2E80 && !GreekOrCyrillic(r);
  }
  return allowed;
}

bool LatinLine(const std::vector<Emit>& emits, const std::vector<std::string>& classes) {
  int ascii = 0, other = 0;
  for (const auto& e : emits) {
    const char32_t r = FirstRune(classes[e.Class]);
    if (r < 0x80 && std::isalnum(static_cast<int>(r))) ++ascii;
    if (GreekOrCyrillic(r)) ++other;
    const bool lookAlike =
        (r >= 0x3000 && r < 0x3040) || (r >= 0xFF00 && r < 0xFFF0) || r == U'丨' || r == U'一' || r == U'口';
    // Any CJK-range rune other than CJK punctuation, full-width forms or the three listed
    // look-alikes makes the line non-Latin at once.
    if (r >= 0x2E80 && !lookAlike) return false;
  }
  // The line needs at least three ASCII letters or digits and at most two Greek or Cyrillic runes.
  return ascii >= 3 && other <= 2;
}

void SpacesFromGaps(std::vector<Emit>* emits, const float* scores, int n, int space,
                    const std::vector<std::string>& classes) {
  // Needs a space class other than the blank and at least two emits.
  if (space <= 0 || space >= n || emits->size() < 2) return;
  // Letters and digits of Latin script (with its accented letters), and the marks a word space
  // follows; a space beside other marks ("./configure", "PATH=$HOME") is too often not one.
  auto word = [](char32_t r) {
    return (r >= U'0' && r <= U'9') || (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') ||
           (r >= 0xC0 && r < 0x250 && r != 0xD7 && r != 0xF7);
  };
  auto before = [&](const Emit& e) {
    const char32_t r = FirstRune(classes[e.Class]);
    return e.Class != space &&
           (word(r) || std::u32string_view(U",;:!?)]%").find(r) != std::u32string_view::npos);
  };
  // Beside other marks ("i = 0", "a | b"), but not inside a path or a URL, nor before a closing
  // mark or after an opening one.
  auto marksMaySpace = [&](const Emit& a, const Emit& b) {
    const char32_t x = FirstRune(classes[a.Class]), y = FirstRune(classes[b.Class]);
    if (a.Class == space || b.Class == space || x <= U' ' || y <= U' ' || x >= 0x2E80 || y >= 0x2E80)
      return false;
    const std::u32string_view path = U"./\\:~$", closing = U",.;:!?)]}%'\"", opening = U"([{'\"-+@#";
    return path.find(x) == std::u32string_view::npos && path.find(y) == std::u32string_view::npos &&
           closing.find(y) == std::u32string_view::npos && opening.find(x) == std::u32string_view::npos;
  };
  auto after = [&](const Emit& e) { return e.Class != space && word(FirstRune(classes[e.Class])); };
  std::vector<Emit> out;
  out.reserve(emits->size() + 8);
  for (size_t i = 0; i < emits->size(); ++i) {
    const Emit& a = (*emits)[i];
    out.push_back(a);
    if (i + 1 == emits->size()) break;
    const Emit& b = (*emits)[i + 1];
    if (!(before(a) && after(b)) && !marksMaySpace(a, b)) continue;
    int at = -1;
    float best = kGapSpaceScore;
    // Searches from a's last step to b's first step, both ends included. The highest space score
    // at or above kGapSpaceScore wins, a later step winning a tie, and it becomes a one-step space
    // Emit.
    for (int t = a.Last; t <= b.First; ++t) {
      const float p = scores[static_cast<size_t>(t) * n + space];
      if (p >= best) best = p, at = t;
    }
    if (at >= 0) out.push_back({space, at, at});
  }
  // A URL's "://" holds no space, however wide the colon's blank.
  for (size_t i = 1; i + 2 < out.size(); ++i) {
    if (out[i].Class == space && classes[out[i - 1].Class] == ":" && classes[out[i + 1].Class] == "/" &&
        classes[out[i + 2].Class] == "/")
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
  }
  *emits = std::move(out);
}

// An ASCII comma after a CJK ideograph becomes the full-width comma. That class is looked up on
// the first match; if the list lacks it, nothing changes.
void FullWidthCommas(std::vector<Emit>* emits, int space, const std::vector<std::string>& classes) {
  auto& e = *emits;
  int wide = -1;
  for (size_t i = 1; i < e.size(); ++i) {
    if (classes[e[i].Class] != ",") continue;
    const char32_t r = FirstRune(classes[e[i - 1].Class]);
    if (!((r >= 0x3400 && r < 0x4DC0) || (r >= 0x4E00 && r < 0xA000))) continue;
    if (wide < 0) {
      const auto at = std::find(classes.begin(), classes.end(), "\uFF0C");
      if (at == classes.end()) return;
      wide = static_cast<int>(at - classes.begin());
    }
    e[i].Class = wide;
    // A space after the comma is absorbed into it, since the full-width mark carries its own
    // width.
    if (i + 1 < e.size() && e[i + 1].Class == space)
      e[i].Last = e[i + 1].Last, e.erase(e.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

Line BuildLine(const std::vector<Emit>& emits, const std::vector<std::string>& classes, const Box& box,
               int T) {
  Line line;
  line.Bounds = box;
  const size_t k = emits.size();
  if (k == 0 || T <= 0) return line;
  const double step = static_cast<double>(box.Dx()) / T;
  std::vector<double> c(k);
  // An Emit's centre is the middle of its steps. For a box from 100 to 200 with T=10, each step is
  // 10 px, so {1,2,3} centres at (2+3+1)/2*10+100 = 130.
  for (size_t i = 0; i < k; ++i) c[i] = (emits[i].First + emits[i].Last + 1) * 0.5 * step + box.MinX;
  std::u32string runes;
  std::vector<Char> chars;
  for (size_t i = 0; i < k; ++i) {
    double x0, x1;
    // Inner edges fall halfway between neighbouring centres. The outer edges reach half the
    // nearest spacing beyond the end centres, clamped to the box, and a lone Emit spans the whole
    // box.
    if (i > 0)
      x0 = (c[i] + c[i - 1]) / 2;
    else if (k == 1)
      x0 = box.MinX;
    else
      x0 = std::max<double>(box.MinX, c[0] - (c[1] - c[0]) / 2);
    if (i + 1 < k)
      x1 = (c[i] + c[i + 1]) / 2;
    else if (k == 1)
      x1 = box.MaxX;
    else
      x1 = std::min<double>(box.MaxX, c[k - 1] + (c[k - 1] - c[k - 2]) / 2);
    for (char32_t r : core::ToRunes(classes[emits[i].Class])) {
      runes.push_back(r);
      chars.push_back({r, x0, x1});
    }
  }
  // runes and chars line up one to one, so the same b and e trim leading and trailing spaces from
  // both.
  size_t b = 0, e = runes.size();
  while (b < e && runes[b] == U' ') ++b;
  while (e > b && runes[e - 1] == U' ') --e;
  line.Text = core::FromRunes(std::u32string_view(runes).substr(b, e - b));
  line.Chars.assign(chars.begin() + b, chars.begin() + e);
  return line;
}

}  // namespace qs::ppocr
