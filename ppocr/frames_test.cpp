// Frames mended by their ink: a label drawn in a box, with brackets, rules or a single edge.
#include "ppocr/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "core/base/utf8.h"

namespace qs::ppocr {
namespace {

constexpr int kW = 70, kH = 32;
constexpr int kLeft = 10, kRight = 50;  // the frame's sides, or the brackets' stems
constexpr int kTop = 5, kBottom = 26;   // its edges, outside the detected box below
constexpr Box kBox{kLeft, 8, kRight + 1, 23};

enum class Drawn { Frame, FaintFrame, Brackets, TopEdge, Rules, Nothing };

struct Drawing {
  std::vector<uint8_t> pix = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 255);
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) std::fill_n(&pix[(static_cast<size_t>(y) * kW + x) * 4], 3, v);
  }
  Image View() const { return {pix.data(), pix.size(), kW, kH, kW * 4, Format::BGRA}; }
};

Drawing Draw(Drawn what) {
  Drawing d;
  // Three letters' stems, dark, between the sides.
  for (int x : {18, 28, 38}) d.Fill(x, 11, x + 2, 20, 30);
  const uint8_t side = what == Drawn::FaintFrame ? 225 : 160;
  switch (what) {
    case Drawn::Frame:
    case Drawn::FaintFrame:
      d.Fill(kLeft + 1, kTop, kRight - 1, kTop, side), d.Fill(kLeft + 1, kBottom, kRight - 1, kBottom, side);
      d.Fill(kLeft, kTop + 1, kLeft, kBottom - 1, side), d.Fill(kRight, kTop + 1, kRight, kBottom - 1, side);
      break;
    case Drawn::Brackets:
      d.Fill(kLeft, kTop, kLeft, kBottom, 30), d.Fill(kRight, kTop, kRight, kBottom, 30);
      d.Fill(kLeft, kTop, kLeft + 3, kTop, 30), d.Fill(kLeft, kBottom, kLeft + 3, kBottom, 30);
      d.Fill(kRight - 3, kTop, kRight, kTop, 30), d.Fill(kRight - 3, kBottom, kRight, kBottom, 30);
      break;
    case Drawn::TopEdge:
      d.Fill(kLeft, kTop, kRight, kTop, side);
      d.Fill(kLeft, kTop, kLeft, kBottom, side), d.Fill(kRight, kTop, kRight, kBottom, side);
      break;
    case Drawn::Rules:  // a table's rules, across the whole image
      d.Fill(0, kTop, kW - 1, kTop, side), d.Fill(0, kBottom, kW - 1, kBottom, side);
      d.Fill(kLeft, kTop, kLeft, kBottom, side), d.Fill(kRight, kTop, kRight, kBottom, side);
      break;
    case Drawn::Nothing:
      break;
  }
  return d;
}

// The line as read: the first and last characters over the sides, the rest spread between.
Line Read(std::u32string_view text) {
  Line l;
  l.Text = core::FromRunes(text);
  const double inner = kRight - 2 - (kLeft + 2), step = inner / static_cast<double>(text.size() - 2);
  for (size_t i = 0; i < text.size(); ++i) {
    double x0 = kLeft + 2 + step * static_cast<double>(i - 1), x1 = x0 + step;
    if (i == 0) x0 = kLeft - 1, x1 = kLeft + 2;
    if (i + 1 == text.size()) x0 = kRight - 2, x1 = kRight + 2;
    l.Chars.push_back({text[i], x0, x1});
  }
  return l;
}

TEST(MendFrames, AFramesSidesGoAndBracketsStay) {
  const struct {
    Drawn What;
    std::u32string_view Read;
    const char* Want;
  } cases[] = {
      {Drawn::Frame, U"[esc]", "esc"},
      {Drawn::Frame, U"(esc)", "esc"},
      {Drawn::Frame, U"|esc|", "esc"},
      {Drawn::Frame, U"[ esc ]", "esc"},
      // A button's outline is drawn much fainter than its label.
      {Drawn::FaintFrame, U"[esc]", "esc"},
      // Brackets' arms reach only a little way in.
      {Drawn::Brackets, U"[esc]", "[esc]"},
      // A box open below, and rules that run on past the marks.
      {Drawn::TopEdge, U"[esc]", "[esc]"},
      {Drawn::Rules, U"[esc]", "[esc]"},
      {Drawn::Nothing, U"[esc]", "[esc]"},
      // Only a pair of marks around the label.
      {Drawn::Frame, U"[esc", "[esc"},
      {Drawn::Frame, U"esc]", "esc]"},
      {Drawn::Frame, U"lesc|", "lesc|"},
  };
  for (const auto& c : cases) {
    const Drawing d = Draw(c.What);
    const Image img = d.View();
    const auto ink = MeasureInk(img, kBox);
    ASSERT_TRUE(ink);
    Line line = Read(c.Read);
    MendFrames(line, img, *ink);
    SCOPED_TRACE(core::FromRunes(c.Read) + " drawn " + std::to_string(static_cast<int>(c.What)));
    EXPECT_EQ(line.Text, c.Want);
    ASSERT_EQ(line.Chars.size(), core::ToRunes(line.Text).size());
    // The label's characters keep their places.
    if (line.Text == "esc") {
      EXPECT_GE(line.Chars.front().X0, kLeft + 1);
    }
  }
}

}  // namespace
}  // namespace qs::ppocr
