// Code glyphs mended by their ink, on lines drawn in a made-up monospaced face: stems for most
// characters, rings for the round ones, the zero dotted or not.
#include "ppocr/code_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace qs::ppocr {
namespace {

constexpr int kLeft = 10, kCell = 8, kCapTop = 10, kSmallTop = 16, kBottom = 25;

struct Drawing {
  int w = 0, h = 40;
  std::vector<uint8_t> pix;
  explicit Drawing(int w) : w(w), pix(static_cast<size_t>(w) * h * 4, 255) {}
  void Fill(int x0, int y0, int x1, int y1) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) std::fill_n(&pix[(static_cast<size_t>(y) * w + x) * 4], 3, 30);
  }
  void Ring(int x, int top) {
    Fill(x + 1, top, x + 6, top), Fill(x + 1, kBottom, x + 6, kBottom);
    Fill(x + 1, top, x + 1, kBottom), Fill(x + 6, top, x + 6, kBottom);
  }
  Image View() const { return {pix.data(), pix.size(), w, h, w * 4, Format::BGRA}; }
};

// The face's variants: rings out to the cell's right edge, as small sizes draw them, and
// ascenders standing above the capitals.
struct Face {
  bool WideRing = false;
  int AscenderRise = 0;
};

Drawing Draw(std::u32string_view text, bool dottedZero, Face face = {}) {
  Drawing d(kLeft * 2 + kCell * static_cast<int>(text.size()));
  const std::u32string_view small = U"acemnrsuvwxz", ascenders = U"bdfhklt";
  for (size_t i = 0; i < text.size(); ++i) {
    const int x = kLeft + kCell * static_cast<int>(i);
    const char32_t r = text[i];
    if (r == U' ') continue;
    if (r == U'O' || r == U'0') {
      d.Ring(x, kCapTop);
      if (face.WideRing) d.Fill(x + 7, kCapTop + 1, x + 7, kBottom - 1);
      if (r == U'0' && dottedZero) d.Fill(x + 3, 16, x + 4, 19);
    } else if (r == U'o') {
      d.Ring(x, kSmallTop);
    } else if (r == U'ö') {
      // Dots as high as the capitals, drawn into the ring below them.
      d.Ring(x, kSmallTop), d.Fill(x + 2, kCapTop, x + 2, kSmallTop),
          d.Fill(x + 5, kCapTop, x + 5, kSmallTop);
    } else if (r == U'.') {
      d.Fill(x + 3, kBottom - 1, x + 4, kBottom);
    } else if (r == U'1') {
      // A stem with a flag at its top left and a foot.
      d.Fill(x + 3, kCapTop, x + 4, kBottom), d.Fill(x + 1, kCapTop, x + 2, kCapTop + 3),
          d.Fill(x + 1, kBottom - 1, x + 6, kBottom);
    } else if (ascenders.find(r) != std::u32string_view::npos) {
      d.Fill(x + 3, kCapTop - face.AscenderRise, x + 4, kBottom);
    } else {
      d.Fill(x + 3, small.find(r) != std::u32string_view::npos ? kSmallTop : kCapTop, x + 4, kBottom);
    }
  }
  return d;
}

// The line as read, its characters at the face's pitch, or jittered off it as a proportional
// face's would stand; shifted as a whole by `shift` pixels where the recogniser's centres stray.
Line Read(std::u32string_view text, bool jitter, int shift = 0) {
  Line l;
  l.Text = core::FromRunes(text);
  for (size_t i = 0; i < text.size(); ++i) {
    const double x = kLeft + kCell * static_cast<double>(i) + (jitter ? (i % 2 ? 3 : -3) : 0) + shift;
    l.Chars.push_back({text[i], x, x + kCell});
  }
  return l;
}

TEST(MendCodeGlyphs, RoundGlyphsAndOnesByTheirInk) {
  const struct {
    std::u32string_view Drawn, Read;
    bool DottedZero, Jitter;
    const char* Want;
    Face Variant = {};
    int Shift = 0;
  } cases[] = {
      // Heights tell o from O and 0; the dot tells 0 from O.
      {U"return Offset(0x10);", U"return 0ffset(ox1o);", true, false, "return Offset(0x10);"},
      // A one read as a letter in a hexadecimal number, once its zero is mended.
      {U"return Offset(0x10);", U"return offset(oxl0);", true, false, "return Offset(0x10);"},
      {U"count >= 10", U"count >= l0", true, false, "count >= 10"},
      // No zero on the line to show the face's mark: a plain ring among letters is an O.
      {U"grep TODO src", U"grep ToDo src", true, false, "grep TODO src"},
      {U"www.OpenOffice.zip", U"www.0pen0ffice.zip", true, false, "www.OpenOffice.zip"},
      // A face whose zero is a plain ring: in a number a tall ring is a zero, read either way.
      {U"size = 100 of 10", U"size = 1o0 of 10", false, false, "size = 100 of 10"},
      // A tall ring read small is a capital outside a number ("Öl" read without its dots).
      {U"frisches Ol und", U"frisches ol und", true, false, "frisches Ol und"},
      // Dots over a small ring make it no taller: its top row is not the ring's.
      {U"schön und gut", U"schon und gut", true, false, "schon und gut"},
      // A letter alone, or beside letters, stays one.
      {U"ls -l /dev/null", U"ls -l /dev/null", true, false, "ls -l /dev/null"},
      // A one read as a letter with no digit beside it: its ink is unlike the line's own "l"s.
      {U"if (len < 1) return;", U"if (len < l) return;", true, false, "if (len < 1) return;"},
      {U"null 2>&1 | tail", U"null 2>&l | tail", true, false, "null 2>&1 | tail"},
      {U"ls -l /dev/null 2>&1", U"ls -l /dev/null 2>&l", true, false, "ls -l /dev/null 2>&1"},
      // No "l" within a word to tell it by: as read.
      {U"path = argv[1];", U"path = argv[l];", true, false, "path = argv[l];"},
      // The lone one in a proportional face: as read.
      {U"if (len < 1) return;", U"if (len < l) return;", true, true, "if (len < l) return;"},
      // Rings that fill their cells, the read centres two pixels off: the cells are found where
      // their neighbours' ink leaves off, not through the rings.
      {U"www.OpenOffice.zip", U"www.0pen0ffice.zip", true, false, "www.OpenOffice.zip", {true, 0}, 2},
      {U"return Offset(0x10);", U"return 0ffset(ox1o);", true, false, "return Offset(0x10);", {true, 0}, 2},
      // Read two pixels to the left, beside a space: a cell edge through the ring's top and
      // bottom holds less ink than one beside its side, but cuts its strokes.
      {U"return - Offset(0x10);",
       U"return - 0ffset(ox1o);",
       true,
       false,
       "return - Offset(0x10);",
       {true, 0},
       -2},
      // Ascenders above the capitals set the tall level: a capital's ring is still tall.
      {U"www.OpenOffice.zip", U"www.0pen0ffice.zip", true, false, "www.OpenOffice.zip", {false, 3}},
      // A proportional face: the centres stray from any one pitch, and the reading stands.
      {U"return Offset(0x10);", U"return 0ffset(ox1o);", true, true, "return 0ffset(ox1o);"},
  };
  for (const auto& c : cases) {
    const Drawing d = Draw(c.Drawn, c.DottedZero, c.Variant);
    const auto ink = MeasureInk(d.View(), Box{kLeft - 4, 4, d.w - kLeft + 4, 30});
    ASSERT_TRUE(ink);
    Line l = Read(c.Read, c.Jitter, c.Shift);
    MendCodeGlyphs(l, d.View(), *ink);
    EXPECT_EQ(l.Text, c.Want) << core::FromRunes(c.Read);
    ASSERT_EQ(l.Chars.size(), c.Read.size());
  }
}

// The line as the recogniser reads it with the drawn character at `missed` left out: each
// character's bounds halfway to its neighbours' centres, which stand at the face's pitch or, for
// a proportional face, off it in pairs.
Line ReadMissing(std::u32string_view drawn, size_t missed, bool jitter) {
  std::vector<double> centres;
  std::u32string read;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (i == missed) continue;
    centres.push_back(kLeft + kCell * (static_cast<double>(i) + 0.5) + (jitter ? (i % 4 < 2 ? 4 : -4) : 0));
    read.push_back(drawn[i]);
  }
  Line l;
  l.Text = core::FromRunes(read);
  for (size_t i = 0; i < read.size(); ++i) {
    const double x0 = i > 0 ? (centres[i - 1] + centres[i]) / 2 : centres[i] - kCell / 2.0;
    const double x1 = i + 1 < read.size() ? (centres[i] + centres[i + 1]) / 2 : centres[i] + kCell / 2.0;
    l.Chars.push_back({read[i], x0, x1});
  }
  return l;
}

TEST(MendCellSpaces, ABlankCellTheReadingMissedIsASpace) {
  const struct {
    std::u32string_view Drawn;
    size_t Missed;
    bool Jitter;
    const char* Want;
  } cases[] = {
      {U"for (i = 0; i < 10; i++)", 13, false, "for (i = 0; i < 10; i++)"},
      {U"grep -rn TODO src/ | wc -l", 18, false, "grep -rn TODO src/ | wc -l"},
      // A letter missed leaves its ink: no space.
      {U"if (x) a = b; return", 4, false, "if () a = b; return"},
      // Read whole, or in a proportional face: as read.
      {U"for (i = 0; i < 10; i++)", std::u32string_view::npos, false, "for (i = 0; i < 10; i++)"},
      {U"for (i = 0; i < 10; i++)", 13, true, "for (i = 0; i< 10; i++)"},
  };
  for (const auto& c : cases) {
    const Drawing d = Draw(c.Drawn, true);
    const auto ink = MeasureInk(d.View(), Box{kLeft - 4, 6, d.w - kLeft + 4, 30});
    ASSERT_TRUE(ink);
    Line l = ReadMissing(c.Drawn, c.Missed, c.Jitter);
    MendCellSpaces(l, d.View(), *ink);
    EXPECT_EQ(l.Text, c.Want) << core::FromRunes(c.Drawn);
    EXPECT_EQ(l.Chars.size(), core::ToRunes(l.Text).size());
  }
}

}  // namespace
}  // namespace qs::ppocr
