// The glyphs of code and paths that the recogniser tells apart by shape alone, mended in a line of
// a monospaced font: a zero, a capital O and a small o by their ink, a one read as a letter by
// the digits around it.
#pragma once

#include "ppocr/crop.h"
#include "ppocr/types.h"

namespace qs::ppocr {

// In a line of a monospaced font, each "0", "O" and "o" becomes what its ink shows: "o" when it
// stands no higher than the line's small letters; when as tall as its capitals, "0" with ink inside
// its ring (the dotted or slashed zero of code fonts), "O" with none when the line's zeros show
// such a mark or it stands among letters, and a small "o" read there becomes a "0" among digits
// and an "O" elsewhere. A glyph between the two heights, or faintly marked, keeps its reading.
// So does an "l" or "I" among digits ("l0", "0xl0"), which becomes "1".
void MendCodeGlyphs(Line& line, const Image& img, const LineInk& ink);

// In a line of a monospaced font, a space is a blank cell: a space missed where the ink leaves
// about a cell blank between two characters is put in, only where the line stands at one pitch
// with the spaces put in and not without them.
void MendCellSpaces(Line& line, const Image& img, const LineInk& ink);

}  // namespace qs::ppocr
