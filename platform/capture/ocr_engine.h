// The recognition engine as a capture reads it: what recognises pixels (the engine or a test's
// fake), the loaders that open the engine from its folders, and the one load a capture shares.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "ppocr/types.h"

namespace qs::ppocr {
class Engine;
}  // namespace qs::ppocr

namespace qs::platform {

// What recognises pixels: the engine, or a fake in tests. One that reads box by box (Staged) lets
// a capture read only the lines the word needs; otherwise Recognize reads every line at once.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  virtual core::Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) = 0;
  virtual bool Staged() const { return false; }
  // The text boxes of an image, in its pixels.
  virtual core::Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img);
  // One box of the image read; no characters when nothing was read there.
  virtual core::Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box);
  // The box under the pointer read whole: the line a capture reads for, whose reading may keep
  // what served it best for the next capture (a second tap over the same text).
  virtual core::Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) {
    return Read(img, box);
  }
  // The part of a box's line around column x, enough for the word there; Bounds narrower than
  // the box when only a part was read. Reads the whole box unless the recogniser can do less.
  virtual core::Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x);
  // A capture has read what it needs: memory kept for the next read may go back.
  virtual void Release() {}
  // A one-off reading is over: what only a next capture could have used goes back too.
  virtual void ReleaseAll() { Release(); }
};

using EngineLoader = std::function<core::Result<std::shared_ptr<TextRecognizer>>()>;

// The engine a loader opens, opened on first use from any thread. One attempt per process: a
// failed load is reported on every use, never retried.
class EngineOnce {
 public:
  explicit EngineOnce(EngineLoader loader) : loader_(std::move(loader)) {}
  core::Result<std::shared_ptr<TextRecognizer>> Get();

 private:
  EngineLoader loader_;
  std::once_flag once_;
  std::shared_ptr<TextRecognizer> engine_;
  std::optional<core::Error> err_;
};

// The engine from a resources folder: the library from its "linux-amd64" subfolder when that
// exists, else "linux", else the folder itself; the models from its "ocr" subfolder.
std::string OCRLibraryDir(const std::string& resources);
EngineLoader EngineFromResources(std::string resources);
EngineLoader EngineFromDirs(std::string libDir, std::string modelDir);
// An engine opened by the caller (with threads of its choosing), read as the program reads it.
std::shared_ptr<TextRecognizer> RecognizerOf(std::unique_ptr<ppocr::Engine> engine);

}  // namespace qs::platform
