// Cutting a detected box out for the recogniser, and fitting the ends of its words to the ink.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ppocr/recognition.h"
#include "ppocr/types.h"

namespace qs::ppocr {

// How a detected box is cut out for the recogniser. The image's own pixels are taken ImageMargin
// pixels around the box; with Background the cut then grows by PadX and PadY heights of its base
// (the box, or the ink with FitInk) on each side in the line's background colour, so neither a neighbouring
// line nor the image's edge enters the recogniser's view. Without Background the cut is the box and its
// margin, clipped to the image. FitInk bases the cut on the rows and columns that hold ink instead of the
// detector's box, reaching up to half the box's height past its sides for ink that continues the line.
// InkEnds moves the read words' ends onto the ink (FitWordEnds). Isolate paints the ink of a
// neighbouring line (cut by the box's top or bottom edge, a blank row away from its middle) over
// in the background colour. StretchX widens the recogniser's input past the cut's own aspect, so
// narrow word spaces of small text span more of its steps; CapAtBox keeps the input no wider than
// the box and its image margin read at their own aspect, which bounds the recogniser's work.
struct CropRule {
  int ImageMargin = 2;
  bool Background = true;
  double PadX = 0, PadY = 0;
  bool FitInk = false;
  bool InkEnds = true;
  bool Isolate = false;
  double StretchX = 1;
  bool CapAtBox = false;
  // A line read less surely than this (the mean of each step's best score) is read again from
  // the plain box and its margin, and the surer reading kept: small bitmap text packed in rows,
  // as in a terminal, loses letters when padded and shrunk. 0: never.
  double RetryBelow = 0;
  // Rows: a box much taller than its line takes in the ink of the lines above and below, which
  // fills the blanks between words. With OwnRows only the rows of the line's own text band (the
  // run of inked rows holding most of the ink) keep their ink; the rest of the cut, as tall as
  // before, is the background.
  bool OwnRows = false;
  bool operator==(const CropRule&) const = default;
};

// The rule the engine reads with, chosen on the accuracy set (see bench/ppocr_crop_bench.cpp).
CropRule DefaultCropRule();

// A box cut out as packed 4-byte pixels in the image's format, with the columns that hold the
// line's ink.
struct Crop {
  std::vector<uint8_t> Pix;
  int Width = 0, Height = 0;
  int InputWidth = 0;           // the recogniser's input width for the cut, 48 pixels high
  Box Source;                   // the image pixels the cut stands for; may reach past the image
  std::vector<uint8_t> InkCol;  // one per column of Source: 1 where the line holds ink
};

// A box's line against its background: the box clipped to the image, the median colour of the
// clipped box's outline and the greatest distance of a pixel inside from it. Measured once and
// handed to the checks below, which would otherwise each scan the box again.
struct LineInk {
  Box Clip;
  uint8_t Bg[4] = {255, 255, 255, 255};
  int Contrast = 0;
};

// How far a pixel stands from the background colour: its largest channel difference.
int InkDistance(const uint8_t* p, const uint8_t* bg);

// The line's ink; nothing when the clipped box is under 3 pixels either way or its contrast under
// 64, too faint for a bitmap font's line.
std::optional<LineInk> MeasureInk(const Image& img, const Box& box);

// Whether the box's text is drawn without anti-aliasing (a terminal's bitmap font): nearly every
// pixel of its ink is as far from the background as the line's ink goes.
bool BitmapText(const Image& img, const Box& box);
bool BitmapText(const Image& img, const LineInk& ink);

// Cuts box out of img by rule. The background is the median colour around the box.
void CutCrop(const Image& img, const Box& box, const CropRule& rule, Crop* out);

// The part of the ink's line to read for the word at column x: from a blank gap between words at
// least reach pixels left of x to one at least reach right of it, so the word under x is whole
// in it. The whole clipped box when no such gap stands on a side (the line ends there) or the
// part would be most of the line anyway.
Box WordWindow(const Image& img, const LineInk& ink, int x, int reach);

// Whether a blank run as wide as a word space stands between ink inside columns [x0, x1) of the
// ink's line: a word read across it took two words for one.
bool SpansWordGap(const Image& img, const LineInk& ink, double x0, double x1);

// The line's text made again from its characters, once a mend has changed them.
void TextFromChars(Line& line);

// A comma read where the ink is a full stop (a mark that does not reach below the line's
// baseline) becomes the full stop: small bitmap fonts draw the two alike but for the comma's tail.
// So does a plus read where the ink is a small mark low on the line: a terminal's fixed font draws
// its full stop as a little cross on the baseline.
void MendStops(Line& line, const Image& img, const Box& box);
void MendStops(Line& line, const Image& img, const LineInk& ink);

// A word of one or two of "I", "l" and "1" standing alone whose ink reaches below the line's
// baseline is a bar ("|", "||"): the recogniser reads a monospaced bar as a letter, and only a
// bar's foot goes below the letters' feet.
void MendBars(Line& line, const Image& img, const Box& box);
void MendBars(Line& line, const Image& img, const LineInk& ink);

// Moves each word's ends (words split at spaces) onto the ink: the first word's start and the
// last word's end onto the outermost ink columns, and the two ends beside each space onto the
// widest blank run between the characters around it. ink holds one flag per column from x0.
// bearing: blank columns of such a run each word keeps, leaving the space at least one; a
// terminal's cell holds a blank column before its glyph, which a pointer on the cell is over.
void FitWordEnds(Line& line, const std::vector<uint8_t>& ink, int x0, int bearing = 0);

}  // namespace qs::ppocr
