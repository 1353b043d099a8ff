// Reading the word under the pointer from a recognised screenshot: loads the recognition engine
// once, recognises a region of a shot, maps the results to DIP on the screen and picks the word.
// Also keeps the last recognition for problem reports and feeds the diagnostics hook.
// Any thread may call it; recognitions are serialised by the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/rect.h"
#include "core/text/capture.h"
#include "platform/screen/shot.h"
#include "platform/text/ocr_lines.h"
#include "platform/text/whole_words.h"
#include "ppocr/types.h"

namespace qs::ppocr {
class Engine;
}  // namespace qs::ppocr

namespace qs::platform {

using core::Capture;
using core::Result;

// What recognises pixels: the engine, or a fake in tests. One that reads box by box (Staged) lets
// a capture read only the lines the word needs; otherwise Recognize reads every line at once.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  virtual Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) = 0;
  virtual bool Staged() const { return false; }
  // The text boxes of an image, in its pixels.
  virtual Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img);
  // One box of the image read; no characters when nothing was read there.
  virtual Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box);
  // The box under the pointer read whole: the line a capture reads for, whose reading may keep
  // what served it best for the next capture (a second tap over the same text).
  virtual Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) {
    return Read(img, box);
  }
  // The part of a box's line around column x, enough for the word there; Bounds narrower than
  // the box when only a part was read. Reads the whole box unless the recogniser can do less.
  virtual Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x);
  // A capture has read what it needs: memory kept for the next read may go back.
  virtual void Release() {}
  // A one-off reading is over: what only a next capture could have used goes back too.
  virtual void ReleaseAll() { Release(); }
};

// While one lives on a thread, a capture on that thread stops between two lines once stop()
// says a newer request waits (a later tap of a multi-tap), and fails with the superseded error.
class StopWhen {
 public:
  explicit StopWhen(std::function<bool()> stop);
  ~StopWhen();
  StopWhen(const StopWhen&) = delete;
  StopWhen& operator=(const StopWhen&) = delete;

 private:
  std::function<bool()> stop_;
  const std::function<bool()>* prev_;
};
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
// The StopWhen of this thread says stop (false when there is none).
bool StopAsked();
inline constexpr const char* kErrSupersededText = "取词已被新的请求取代";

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

class OCRCapture {
 public:
  using EngineLoader = std::function<Result<std::shared_ptr<TextRecognizer>>()>;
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
  Result<OCRCaptureResult> RecognizeAt(bool wide, double x, double y);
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
  struct Page;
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
  std::shared_ptr<Page> reusablePage(double x, double y);
  Around readAround(Page& p, TextRecognizer& e, double x, double y, Reach reach,
                    const std::function<bool()>& stop, std::chrono::steady_clock::time_point start);
  // readAround on a page detected further (band, region, whole shot, a larger shot) while the
  // text runs on past what was detected; page may become the larger shot's. Holds page's lock.
  // A larger shot is taken only when regrab (nothing of ours is on the screen then).
  Result<Capture> readWide(std::shared_ptr<Page>& page, TextRecognizer& e, double x, double y, Reach reach,
                           bool regrab, const std::function<bool()>& stop,
                           std::chrono::steady_clock::time_point start);
  // The page the next tap goes on from becomes now, unless a newer capture took another since.
  void replacePage(const std::shared_ptr<Page>& old, std::shared_ptr<Page> now);
  void report(const Page& p, double x, double y, const std::vector<OCRLine>& lines, const Capture& c,
              const std::optional<core::Error>& err, std::chrono::steady_clock::time_point start);

  EngineLoader loader_;
  std::shared_ptr<ShotSource> shots_;
  const core::Clock& clock_;
  std::once_flag loadOnce_;
  std::shared_ptr<TextRecognizer> engine_;
  std::optional<core::Error> loadErr_;
  std::atomic<std::shared_ptr<const OCRDebugHook>> hook_;
  std::atomic<std::shared_ptr<const Recognition>> last_;
  WordCheck isWord_;
  std::atomic<uint64_t> generation_{0};
  std::mutex pageMu_;
  std::shared_ptr<Page> page_;  // the last capture's, for the next tap
};

// The line with a space put back where the recogniser ran two sentences together ("dog.Pack").
ppocr::Line WithSentenceSpaces(const ppocr::Line& l);

// Maps engine lines to OCRLines: X = x0 / sx + ox, and so on (sx, sy pixels per DIP).
std::vector<OCRLine> MapLines(const std::vector<ppocr::Line>& lines, double sx, double sy, double ox,
                              double oy);

// The engine from a resources folder: the library from its "linux-amd64" subfolder when that
// exists, else "linux", else the folder itself; the models from its "ocr" subfolder.
std::string OCRLibraryDir(const std::string& resources);
OCRCapture::EngineLoader EngineFromResources(std::string resources);
OCRCapture::EngineLoader EngineFromDirs(std::string libDir, std::string modelDir);
// An engine opened by the caller (with threads of its choosing), read as the program reads it.
std::shared_ptr<TextRecognizer> RecognizerOf(std::unique_ptr<ppocr::Engine> engine);

}  // namespace qs::platform
