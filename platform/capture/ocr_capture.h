// Reading the word under the pointer from a recognised screenshot: loads the recognition engine
// once, recognises a region of a shot, maps the results to DIP on the screen and picks the word.
// Also keeps the last recognition for problem reports and feeds the diagnostics hook.
// Any thread may call it; recognitions are serialised by the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/base/rect.h"
#include "core/text/capture.h"
#include "platform/capture/ocr_engine.h"
#include "platform/capture/superseded.h"
#include "platform/screen/shot.h"
#include "platform/text/ocr_lines.h"
#include "platform/text/whole_words.h"
#include "ppocr/types.h"

namespace qs::platform {

using core::Capture;
using core::Result;

// While one lives on a thread, nothing of the program's is on the screen (the popup waits for
// the capture): a wide capture's refinement run there may take a new, larger screenshot.
// Anywhere else it reads only the shots taken before.
class ScreenClear {
 public:
  ScreenClear();
  ~ScreenClear();
  ScreenClear(const ScreenClear&) = delete;
  ScreenClear& operator=(const ScreenClear&) = delete;

 private:
  bool prev_;
};

struct OCRDebug {
  Shot Image;  // RGBA
  Rect Frame;
  double X = 0, Y = 0;
  std::vector<OCRLine> Lines;
  Capture Picked;
  std::optional<core::Error> Err;
  std::chrono::nanoseconds Elapsed{0};
};

using OCRDebugHook = std::function<void(const OCRDebug&)>;
// A refinement's capture comes with its error: a failed refinement still hands back the first.
// One that stopped at the word's sentence may hand on the rest of the context as More.
struct Refined;
using Refine = std::function<Refined()>;
struct Refined {
  Capture C;
  std::optional<core::Error> Err;
  Refine More = nullptr;
};

struct OCRCaptureResult {
  Capture C;
  Refine Refinement;  // lookup mode only, after a successful first pick
  // Lookup mode: the refinement read only as far as the word's sentence (its Paragraph and
  // neighbour lines as far as the rows read for it); a Refinement after it goes on from its rows.
  Refine Sentence = nullptr;
};

struct RegionRead {
  std::vector<OCRLine> Lines;
  Rect Area;  // the DIP rectangle actually read
};

struct OCRPage;

class OCRCapture {
 public:
  using EngineLoader = platform::EngineLoader;
  OCRCapture(EngineLoader loader, std::shared_ptr<ShotSource> shots,
             const core::Clock& clock = core::SystemClock());

  // Lookup mode detects a 720x96 DIP strip of the 900x400 part of a shot 1920 DIP wide and reads
  // only the row under the pointer; its refinement reads the rows around it until the sentence
  // and paragraph end (the whole part detected when they reach the band's edge, above, below or
  // at a side), on the 1260x400 part, then the whole shot, when a row runs past the part read at
  // a side. Wide mode detects a band of the 1260x800 part of a shot as wide, then its region, and
  // reads rows outward until the sentence is whole, the whole shot when a row runs past a side, a
  // larger shot when it runs past the top or bottom; its refinement goes on to the paragraph.
  // Parts are centred on the pointer but for a shot moved onto the screen at its edge.
  // A capture at the same point soon after (the taps of a double or triple tap) goes on from the
  // last one's screenshot and the lines it read.
  // Once ctx is done the capture stops between two lines and fails as superseded (kind
  // Canceled); so do its refinements, and those of the last capture once a newer one begins.
  Result<OCRCaptureResult> RecognizeAt(const core::ContextPtr& ctx, bool wide, double x, double y);
  Result<Capture> CaptureOCR(double x, double y);
  // Lets go of the last capture's screenshot and lines (kept for a next tap) once no tap can
  // follow: an idle program holds none of them. A capture still running keeps its own.
  void ForgetPage();
  std::optional<OCRDebug> LastOCR(std::chrono::nanoseconds maxAge) const;
  void SetOCRDebug(OCRDebugHook hook);
  // Asks the installed dictionaries for whole Chinese words; set before the first capture.
  void SetWordCheck(WordCheck isWord);
  core::Status WarmUpOCR();
  // Rectangles in the image's own pixels.
  Result<std::vector<OCRLine>> RecognizeImage(const ppocr::Image& img);
  // The text of one DIP region of a shot (an empty region reads all of it).
  Result<RegionRead> recognizeIn(const Shot& shot, const Rect& region);
  // After a one-off reading (a region translated once, not watched): the engine keeps nothing
  // for a next one, the Japanese recogniser that reading loaded either.
  void ReleaseAll();

 private:
  struct Recognition {
    Shot Image;
    double X, Y;
    std::vector<OCRLine> Lines;
    Capture Picked;
    std::optional<core::Error> Err;
    core::Clock::TimePoint At;
  };
  // Row: the row under the pointer. Sentence: rows outward until the sentence is whole.
  // Context: on to the paragraph and the rows beside it.
  enum class Reach { Row, Sentence, Context };
  struct Around {
    Result<Capture> C;
    bool WantsMore = false;          // the text went on past the edge of the area detected
    bool Sideways = false;           // past its left or right edge
    bool Vertically = false;         // past its top or bottom
    bool RowCut = false;             // the pointer's row reaches a side of the area detected
    bool ClippedVertically = false;  // the paragraph reaches the area's top or bottom
  };
  Result<std::shared_ptr<TextRecognizer>> Engine();
  std::shared_ptr<OCRPage> reusablePage(double x, double y);
  // A context for the refinements of the capture starting now, a child of ctx; those of the
  // last capture are told to stop.
  core::ContextPtr newerCapture(const core::ContextPtr& ctx);
  Around readAround(OCRPage& p, TextRecognizer& e, double x, double y, Reach reach, const core::Context& ctx,
                    std::chrono::steady_clock::time_point start);
  // readAround on a page detected further (band, region, whole shot, a larger shot) while the
  // text runs on past what was detected; page may become the larger shot's. Holds page's lock.
  // A larger shot is taken only when regrab (nothing of ours is on the screen then).
  Result<Capture> readWide(std::shared_ptr<OCRPage>& page, TextRecognizer& e, double x, double y, Reach reach,
                           bool regrab, const core::Context& ctx,
                           std::chrono::steady_clock::time_point start);
  // The page the next tap goes on from becomes now, unless a newer capture took another since.
  void replacePage(const std::shared_ptr<OCRPage>& old, std::shared_ptr<OCRPage> now);
  void report(const OCRPage& p, double x, double y, const std::vector<OCRLine>& lines, const Capture& c,
              const std::optional<core::Error>& err, std::chrono::steady_clock::time_point start);

  EngineOnce engine_;
  std::shared_ptr<ShotSource> shots_;
  const core::Clock& clock_;
  std::atomic<std::shared_ptr<const OCRDebugHook>> hook_;
  std::atomic<std::shared_ptr<const Recognition>> last_;
  WordCheck isWord_;
  std::mutex refineMu_;
  core::CancelFunc cancelRefine_;  // the last capture's refinements
  std::mutex pageMu_;
  std::shared_ptr<OCRPage> page_;  // the last capture's, for the next tap
};

// The line with a space put back where the recogniser ran two sentences together ("dog.Pack").
ppocr::Line WithSentenceSpaces(const ppocr::Line& l);

// Maps engine lines to OCRLines: X = x0 / sx + ox, and so on (sx, sy pixels per DIP).
std::vector<OCRLine> MapLines(const std::vector<ppocr::Line>& lines, double sx, double sy, double ox,
                              double oy);

}  // namespace qs::platform
