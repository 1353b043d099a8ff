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

#include "core/capture.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/rect.h"
#include "platform/screen/shot.h"
#include "platform/text/ocr_lines.h"
#include "platform/text/whole_words.h"
#include "ppocr/types.h"

namespace qs::platform {

using core::Capture;
using core::Result;

// What recognises pixels: the engine, or a fake in tests.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  virtual Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) = 0;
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
struct Refined {
  Capture C;
  std::optional<core::Error> Err;
};
using Refine = std::function<Refined()>;

struct OCRCaptureResult {
  Capture C;
  Refine Refinement;  // lookup mode only, after a successful first pick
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

  // Lookup mode reads a 720x96 DIP strip of a 900x400 shot first; wide mode a 900x400 region
  // of a 1260x800 shot, the whole shot when the paragraph is clipped.
  Result<OCRCaptureResult> recognizeAt(bool wide, double x, double y);
  Result<Capture> CaptureOCR(double x, double y);
  std::optional<OCRDebug> LastOCR(std::chrono::nanoseconds maxAge) const;
  void SetOCRDebug(OCRDebugHook hook);
  // Asks the installed dictionaries for whole Chinese words; set before the first capture.
  void SetWordCheck(WordCheck isWord);
  core::Status WarmUpOCR();
  // Rectangles in the image's own pixels.
  Result<std::vector<OCRLine>> RecognizeImage(const ppocr::Image& img);
  // The text of one DIP region of a shot (an empty region reads all of it).
  Result<RegionRead> recognizeIn(const Shot& shot, const Rect& region);

 private:
  struct Recognition {
    Shot Image;
    double X, Y;
    std::vector<OCRLine> Lines;
    Capture Picked;
    std::optional<core::Error> Err;
    core::Clock::TimePoint At;
  };
  Result<std::shared_ptr<TextRecognizer>> Engine();
  Result<Capture> recognizePick(const Shot& shot, const Rect& region, double x, double y,
                                std::chrono::steady_clock::time_point start);

  EngineLoader loader_;
  std::shared_ptr<ShotSource> shots_;
  const core::Clock& clock_;
  std::once_flag loadOnce_;
  std::shared_ptr<TextRecognizer> engine_;
  std::optional<core::Error> loadErr_;
  std::atomic<std::shared_ptr<const OCRDebugHook>> hook_;
  std::atomic<std::shared_ptr<const Recognition>> last_;
  WordCheck isWord_;
};

// The line with a space put back where the recogniser ran two sentences together ("dog.Pack").
ppocr::Line withSentenceSpaces(const ppocr::Line& l);

// Maps engine lines to OCRLines: X = x0 / sx + ox, and so on (sx, sy pixels per DIP).
std::vector<OCRLine> MapLines(const std::vector<ppocr::Line>& lines, double sx, double sy, double ox,
                              double oy);

// The engine from a resources folder: the library from its "linux-amd64" subfolder when that
// exists, else "linux", else the folder itself; the models from its "ocr" subfolder.
std::string OCRLibraryDir(const std::string& resources);
OCRCapture::EngineLoader EngineFromResources(std::string resources);
OCRCapture::EngineLoader EngineFromDirs(std::string libDir, std::string modelDir);

}  // namespace qs::platform
