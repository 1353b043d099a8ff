// One screenshot's recognition as far as it went, for the OCR capture only: the area detected,
// its boxes and the lines read so far, in shot pixels, grouped into rows. A capture and the
// refinements that go on from it share a page; each holds Mu while it reads or detects.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/base/rect.h"
#include "platform/capture/ocr_engine.h"
#include "platform/screen/shot.h"
#include "ppocr/types.h"

namespace qs::platform {

inline constexpr int kCutEdge = 2;  // shot pixels between a cut box and the edge that cut it
// DIP half sizes of the shots around the pointer: a lookup reads 900x400 of one as wide as a
// full-HD screen, 1260 wide first for lines that run past its part; a multi-tap's larger shot is
// twice as tall.
inline constexpr double kReadHalfW = 450, kReadHalfH = 200, kWideHalfW = 630, kWidestHalfW = 960,
                        kTallHalfH = 400;

bool SameArea(const PixelBox& a, const PixelBox& b);
// The part of a shot within a DIP rectangle, in the shot's own format.
Shot Within(const Shot& s, const Rect& r);
// The part of a shot of DIP half sizes around a point, moved inside the shot where it would reach
// past a side: a shot moved onto the screen at its edge holds the screen's side of the point.
Shot PartAround(const Shot& s, double x, double y, double hw, double hh);

struct OCRPage {
  std::mutex Mu;
  Shot S;
  PixelBox Area;  // detected; empty before the first detection
  // A box's line as far as it was read.
  struct Reading {
    ppocr::Line L;
    // Only the part around the pointer: enough for a single tap's word, read whole when a later
    // step needs the line.
    bool Partial = false;
  };
  std::vector<ppocr::Box> Boxes;
  std::vector<std::optional<Reading>> Lines;
  double X = 0, Y = 0;
  core::Clock::TimePoint At;
  // Sides of the shot that are the screen's edges (it was asked for beyond them): no text goes
  // on past those.
  bool EdgeLeft = false, EdgeTop = false, EdgeRight = false, EdgeBottom = false;
  bool Larger = false;  // the larger shot a multi-tap took when the text ran past the first
  // A part of a shot: the DIP half sizes around the point, cut only when a line needs it.
  struct Taken {
    Shot S;
    double HalfW = 0, HalfH = 0;
  };
  // Parts of the shot taken with this one, each reaching further at the sides, for lines that
  // run past it: a lookup's at the tap (taken later, they could show our own popup over the text).
  std::vector<Taken> Wider;
  bool RowCut = false;  // the strip read first cut the pointer's row at a side

  void Take(const Shot& shot, double x, double y, double hw, double hh);
  bool Whole() const;
  // A page on another shot around the same point, with the lines read whole here that its
  // detection may find again.
  std::shared_ptr<OCRPage> Onto(const Shot& shot, double hw, double hh) const;
  // A page on the next wider shot, going on from the lines read here.
  std::shared_ptr<OCRPage> Widened() const;

  // Detects an area of the shot; lines already read for a box found again are kept.
  // A capture whose context is done starts no detection (it fails as superseded); one runs to
  // its end.
  core::Status Detect(TextRecognizer& e, const PixelBox& area, const core::Context& ctx);
  // The boxes grouped into rows, top to bottom.
  std::vector<std::vector<int>> Rows() const;
  // The row under the DIP point: the one whose boxes hold its height, the nearest centre first;
  // -1 when there is none.
  int RowAt(const std::vector<std::vector<int>>& rows, double x, double y) const;
  ppocr::Box Span(const std::vector<int>& row) const;
  // A row that reaches the left or right edge of the area runs on past it: its box was cut there.
  bool CutAtSide(const std::vector<int>& row) const;
  // Reads the boxes of a row that stand within reach of the columns [x0, x1), stopping between
  // two boxes once the context is done. With atX (not -1), the box holding that column may be
  // read only in part around it (a single tap's word first); the box holding forX (not -1) is
  // read whole as the one the capture is for.
  core::Status ReadRow(TextRecognizer& e, const std::vector<int>& row, int x0, int x1,
                       const core::Context& ctx, int atX = -1, int forX = -1);
  std::vector<ppocr::Line> ReadLines(const std::vector<int>& rowBoxes) const;
  std::string RowText(const std::vector<int>& row) const;
};

}  // namespace qs::platform
