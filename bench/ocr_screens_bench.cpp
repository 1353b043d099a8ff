// The recognition road of the capture layer on real screenshots (PNG files of whole screens or
// windows): for each point given, the lookup's first pick, its refinement, and the wide capture
// of a double tap, each timed, with the engine's own stages counted (detections and their input
// pixels, lines read and their widths). The crop rule of the engine is the default or, with
// --old-crop, the plain box of the earlier road; --threads sets the engine's threads (1 is what a
// 2-core machine gets). Usage:
// --keep keeps the runtime's blocks between captures (the program gives them back).
// --whole reads every line of each area detected at once, as the earlier road did (its "det"
// figures are then whole recognitions). --rule sets every field of the crop rule
// (margin,background,padX,padY,fitInk,inkEnds,isolate, stretchX,capAtBox).
//   ocr_screens_bench [--old-crop] [--whole] [--rule R] [--threads N] [--repeat N] file.png x,y [x,y ...]
//   [file.png x,y
//   ...]
#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/png_shots.h"
#include "platform/capture/ocr_capture.h"
#include "ppocr/engine.h"

namespace {

using namespace qs;
using qs::bench::PngShots;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of the whole process, ms: beside the wall time on a loaded machine.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The engine, counting what each stage was given.
class Counting : public platform::TextRecognizer {
 public:
  explicit Counting(std::unique_ptr<ppocr::Engine> e) : e_(std::move(e)) {}
  core::Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override {
    auto t0 = Clock::now();
    auto r = e_->Recognize(img);
    detMs += Ms(Clock::now() - t0);
    ++detections;
    detPixels += static_cast<long>(img.Width) * img.Height;
    return r;
  }
  bool Staged() const override { return staged; }
  core::Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img) override {
    auto t0 = Clock::now();
    auto r = e_->DetectBoxes(img);
    detMs += Ms(Clock::now() - t0);
    ++detections;
    detPixels += static_cast<long>(img.Width) * img.Height;
    return r;
  }
  core::Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box) override {
    auto t0 = Clock::now();
    auto r = e_->ReadLine(img, box);
    readMs += Ms(Clock::now() - t0);
    ++reads;
    readWidth += box.Dx();
    return r;
  }
  void Release() override {
    if (!keep) e_->Release();
  }
  void Reset() { detections = reads = 0, detPixels = readWidth = 0, detMs = readMs = 0; }
  std::string Stages() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "det %d (%ld px, %.0f ms) read %d (%ld px wide, %.0f ms)", detections,
                  detPixels, detMs, reads, readWidth, readMs);
    return buf;
  }
  ppocr::Engine& engine() { return *e_; }

  bool staged = true;
  bool keep = false;  // the runtime's blocks kept between captures
  int detections = 0, reads = 0;
  long detPixels = 0, readWidth = 0;
  double detMs = 0, readMs = 0;

 private:
  std::unique_ptr<ppocr::Engine> e_;
};

}  // namespace

int main(int argc, char** argv) {
  bool oldCrop = false, whole = false, keep = false;
  std::string rule;
  int threads = 1, repeat = 1;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--old-crop")
      oldCrop = true;
    else if (a == "--whole")
      whole = true;
    else if (a == "--keep")
      keep = true;
    else if (a == "--rule" && i + 1 < argc)
      rule = argv[++i];
    else if (a == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      args.push_back(a);
  }
  const std::string build = QS_BUILD_DIR;
  auto opened = ppocr::Engine::Open(build + "/app/linux-amd64", build + "/app/ocr", threads);
  if (!opened) {
    std::fprintf(stderr, "engine: %s\n", opened.error().Message().c_str());
    return 1;
  }
  auto counting = std::make_shared<Counting>(std::move(*opened));
  counting->staged = !whole;
  counting->keep = keep;
  if (oldCrop) counting->engine().SetCropRule({2, false, 0, 0, false, false, false, 1, false});
  if (!rule.empty()) {
    // margin,background,padX,padY,fitInk,inkEnds,isolate,stretchX,capAtBox
    int m, bg, fit, ends, iso, cap;
    double px, py, st;
    if (std::sscanf(rule.c_str(), "%d,%d,%lf,%lf,%d,%d,%d,%lf,%d", &m, &bg, &px, &py, &fit, &ends, &iso, &st,
                    &cap) != 9) {
      std::fprintf(stderr, "--rule wants 9 fields\n");
      return 2;
    }
    counting->engine().SetCropRule({m, bg != 0, px, py, fit != 0, ends != 0, iso != 0, st, cap != 0});
  }
  std::shared_ptr<PngShots> shots;
  std::unique_ptr<platform::OCRCapture> ocr;
  for (const auto& a : args) {
    if (a.size() > 4 && a.compare(a.size() - 4, 4, ".png") == 0) {
      shots = std::make_shared<PngShots>(a);
      if (!shots->ok()) {
        std::fprintf(stderr, "cannot read %s\n", a.c_str());
        return 1;
      }
      ocr = std::make_unique<platform::OCRCapture>(
          [counting]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return counting; },
          shots);
      (void)ocr->WarmUpOCR();
      std::printf("== %s%s, %d thread(s)\n", a.c_str(), oldCrop ? " (old crop)" : "", threads);
      continue;
    }
    double x = 0, y = 0;
    if (!ocr || std::sscanf(a.c_str(), "%lf,%lf", &x, &y) != 2) {
      std::fprintf(stderr, "expected file.png then x,y points: %s\n", a.c_str());
      return 2;
    }
    for (int k = 0; k < repeat; ++k) {
      // Far apart in time from the last capture, so that each one grabs its own screenshot.
      ocr = std::make_unique<platform::OCRCapture>(
          [counting]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return counting; },
          shots);
      counting->Reset();
      auto t0 = Clock::now();
      double c0 = CpuMs();
      auto r = ocr->recognizeAt(false, x, y);
      double first = Ms(Clock::now() - t0), firstCpu = CpuMs() - c0;
      std::string firstStages = counting->Stages();
      if (!r) {
        std::printf("(%g,%g) lookup %.0f ms (cpu %.0f): %s [%s]\n", x, y, first, firstCpu,
                    r.error().Message().c_str(), firstStages.c_str());
      } else {
        std::printf("(%g,%g) lookup %.0f ms (cpu %.0f) \"%s\" line \"%s\" [%s]\n", x, y, first, firstCpu,
                    r->C.Token.c_str(), r->C.Line.c_str(), firstStages.c_str());
        counting->Reset();
        t0 = Clock::now();
        c0 = CpuMs();
        auto refined = r->Refinement();
        std::printf("   refine %.0f ms (cpu %.0f) sentence \"%s\" [%s]\n", Ms(Clock::now() - t0),
                    CpuMs() - c0, refined.C.Sentence.c_str(), counting->Stages().c_str());
      }
      counting->Reset();
      t0 = Clock::now();
      c0 = CpuMs();
      auto w = ocr->recognizeAt(true, x, y);
      double wide = Ms(Clock::now() - t0), wideCpu = CpuMs() - c0;
      if (w)
        std::printf("   wide %.0f ms (cpu %.0f) sentence \"%s\" paragraph %zu bytes [%s]\n", wide, wideCpu,
                    w->C.Sentence.c_str(), w->C.Paragraph.size(), counting->Stages().c_str());
      else
        std::printf("   wide %.0f ms: %s\n", wide, w.error().Message().c_str());
    }
  }
  return 0;
}
