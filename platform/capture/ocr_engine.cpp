/*
 * Puts a ppocr::Engine behind the TextRecognizer interface and builds loaders that open one from a
 * native library directory and a model directory. A loader opens the engine only when called.
 * EngineOnce runs its loader once and caches either the recogniser or the error. The base
 * TextRecognizer's staged reads fail, while EngineRecognizer forwards each call to the engine.
 */
#include "platform/capture/ocr_engine.h"

#include <filesystem>

#include "ppocr/engine.h"

namespace qs::platform {

using core::Fail;
using core::Result;

// Default for recognisers that can only recognise a whole image: both staged steps return a
// failure.
Result<std::vector<ppocr::Box>> TextRecognizer::Detect(const ppocr::Image&) {
  return Fail("这个识别器不能分步识别");
}

Result<ppocr::Line> TextRecognizer::Read(const ppocr::Image&, const ppocr::Box&) {
  return Fail("这个识别器不能分步识别");
}

// By default the x position is ignored and the whole box is read.
Result<ppocr::Line> TextRecognizer::ReadAt(const ppocr::Image& img, const ppocr::Box& box, int) {
  return Read(img, box);
}

// call_once runs the loader only once even with concurrent first callers. Every later call returns
// the same recogniser, or the same error, with no retry after a failure.
Result<std::shared_ptr<TextRecognizer>> EngineOnce::Get() {
  std::call_once(once_, [&] {
    auto e = loader_();
    if (e)
      engine_ = *e;
    else
      err_ = e.error();
  });
  if (err_) return Fail(*err_);
  return engine_;
}

// Prefers resources/linux-amd64, then resources/linux. If neither is a directory, it returns
// resources itself.
std::string OCRLibraryDir(const std::string& resources) {
  namespace fs = std::filesystem;
  for (const char* sub : {"linux-amd64", "linux"}) {
    if (fs::is_directory(fs::path(resources) / sub)) return (fs::path(resources) / sub).string();
  }
  return resources;
}

namespace {

class EngineRecognizer : public TextRecognizer {
 public:
  explicit EngineRecognizer(std::unique_ptr<ppocr::Engine> e) : e_(std::move(e)) {}
  Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override { return e_->Recognize(img); }
  // True, so callers may use Detect and Read separately instead of only Recognize.
  bool Staged() const override { return true; }
  Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img) override { return e_->DetectBoxes(img); }
  Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box) override {
    return e_->ReadLine(img, box);
  }
  Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) override {
    return e_->ReadLine(img, box, true);
  }
  Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x) override {
    return e_->ReadLineAt(img, box, x);
  }
  void Release() override { e_->Release(); }
  // The second model is dropped before the engine's release.
  void ReleaseAll() override {
    e_->DropSecondModel();
    e_->Release();
  }

 private:
  std::unique_ptr<ppocr::Engine> e_;
};

}  // namespace

// Both directories are captured by value. Each call of the returned loader opens a new engine, and
// a failure to open is passed back as the loader's error.
EngineLoader EngineFromDirs(std::string libDir, std::string modelDir) {
  return [libDir, modelDir]() -> Result<std::shared_ptr<TextRecognizer>> {
    auto e = ppocr::Engine::Open(libDir, modelDir);
    if (!e) return Fail(e.error());
    return RecognizerOf(std::move(*e));
  };
}

std::shared_ptr<TextRecognizer> RecognizerOf(std::unique_ptr<ppocr::Engine> engine) {
  return std::make_shared<EngineRecognizer>(std::move(engine));
}

// The library directory is resolved on each call, and the models are taken from resources/ocr.
EngineLoader EngineFromResources(std::string resources) {
  return [resources]() {
    return EngineFromDirs(OCRLibraryDir(resources), (std::filesystem::path(resources) / "ocr").string())();
  };
}

}  // namespace qs::platform
