// The recognition road of the capture layer on real screenshots (PNG files of whole screens or
// windows): for each point given, the lookup's first pick, its refinement, the wide capture of a
// double tap and that one's refinement (a triple tap's paragraph), each timed, with the engine's own stages
// counted (detections and their input pixels, lines read and their widths). The crop rule of the engine is
// the default or, with
// --old-crop, the plain box of the earlier road; --threads sets the engine's threads (1 is what a
// 2-core machine gets). Usage:
// --keep keeps the runtime's blocks between captures (the program gives them back).
// --lines prints, after each capture, the shot's frame and every line its page read (DIP).
// --taps also times, at each point, a double and a triple tap as the program takes them: taps
// 80 ms apart, each one stopping the capture before it between two lines and the lookup's
// refinement running meanwhile, the last one timed from its own start (the key's release).
// --whole reads every line of each area detected at once, as the earlier road did (its "det"
// figures are then whole recognitions). --rule sets every field of the crop rule
// (margin,background,padX,padY,fitInk,inkEnds,isolate, stretchX,capAtBox).
//   ocr_screens_bench [--old-crop] [--whole] [--keep] [--lines] [--taps] [--rule R] [--threads N] [--repeat
//   N] file.png x,y [x,y ...] [file.png x,y
//   ...]
#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    std::lock_guard lock(mu_);
    detMs += Ms(Clock::now() - t0);
    ++detections;
    detPixels += static_cast<long>(img.Width) * img.Height;
    return r;
  }
  bool Staged() const override { return staged; }
  core::Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img) override {
    auto t0 = Clock::now();
    auto r = e_->DetectBoxes(img);
    std::lock_guard lock(mu_);
    detMs += Ms(Clock::now() - t0);
    ++detections;
    detPixels += static_cast<long>(img.Width) * img.Height;
    detSizes += (detSizes.empty() ? "" : " ") + std::to_string(img.Width) + "x" + std::to_string(img.Height);
    return r;
  }
  core::Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box) override {
    return counted(box, [&] { return e_->ReadLine(img, box); });
  }
  // As the program's engine reads: the line under the pointer as the one read for, a lookup's
  // first pick only in part (the width counted is what was read).
  core::Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) override {
    return counted(box, [&] { return e_->ReadLine(img, box, true); });
  }
  core::Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x) override {
    return counted(box, [&] { return e_->ReadLineAt(img, box, x); });
  }
  void Release() override {
    if (!keep) e_->Release();
  }
  void Reset() { detections = reads = 0, detPixels = readWidth = 0, detMs = readMs = 0, detSizes.clear(); }
  std::string Stages() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "det %d (%ld px, %.0f ms) read %d (%ld px wide, %.0f ms)", detections,
                  detPixels, detMs, reads, readWidth, readMs);
    return buf + (detSizes.empty() ? "" : "; detected " + detSizes);
  }
  ppocr::Engine& engine() { return *e_; }

  bool staged = true;
  bool keep = false;  // the runtime's blocks kept between captures
  int detections = 0, reads = 0;
  long detPixels = 0, readWidth = 0;
  std::string detSizes;  // each staged detection's input, WxH
  double detMs = 0, readMs = 0;

 private:
  template <typename F>
  core::Result<ppocr::Line> counted(const ppocr::Box& box, F read) {
    auto t0 = Clock::now();
    auto r = read();
    std::lock_guard lock(mu_);
    readMs += Ms(Clock::now() - t0);
    ++reads;
    readWidth += r ? r->Bounds.Dx() : box.Dx();
    return r;
  }

  std::unique_ptr<ppocr::Engine> e_;
  std::mutex mu_;  // the counts: the taps of a multi-tap run on threads of their own
};

}  // namespace

int main(int argc, char** argv) {
  bool oldCrop = false, whole = false, keep = false, lines = false, taps = false;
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
    else if (a == "--lines")
      lines = true;
    else if (a == "--taps")
      taps = true;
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
  // The last capture's page, printed after it.
  auto show = [&] {
    if (!lines) return;
    auto d = ocr->LastOCR(std::chrono::hours(1));
    if (!d) return;
    std::printf("     shot %.0f,%.0f %.0fx%.0f\n", d->Frame.X, d->Frame.Y, d->Frame.W, d->Frame.H);
    for (const auto& l : d->Lines)
      std::printf("     %6.1f,%6.1f %6.1fx%4.1f \"%s\"\n", l.R.X, l.R.Y, l.R.W, l.R.H, l.Text.c_str());
  };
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
      auto r = ocr->RecognizeAt(core::Context::Background(), false, x, y);
      double first = Ms(Clock::now() - t0), firstCpu = CpuMs() - c0;
      std::string firstStages = counting->Stages();
      if (!r) {
        std::printf("(%g,%g) lookup %.0f ms (cpu %.0f): %s [%s]\n", x, y, first, firstCpu,
                    r.error().Message().c_str(), firstStages.c_str());
      } else {
        std::printf("(%g,%g) lookup %.0f ms (cpu %.0f) \"%s\" line \"%s\" [%s]\n", x, y, first, firstCpu,
                    r->C.Token.c_str(), r->C.Line.c_str(), firstStages.c_str());
        show();
        counting->Reset();
        t0 = Clock::now();
        c0 = CpuMs();
        auto refined = r->Refinement();
        std::printf("   refine %.0f ms (cpu %.0f) sentence \"%s\" paragraph %zu bytes [%s]\n",
                    Ms(Clock::now() - t0), CpuMs() - c0, refined.C.Sentence.c_str(),
                    refined.C.Paragraph.size(), counting->Stages().c_str());
        show();
      }
      counting->Reset();
      t0 = Clock::now();
      c0 = CpuMs();
      auto w = ocr->RecognizeAt(core::Context::Background(), true, x, y);
      double wide = Ms(Clock::now() - t0), wideCpu = CpuMs() - c0;
      if (w) {
        std::printf("   wide %.0f ms (cpu %.0f) sentence \"%s\" paragraph %zu bytes [%s]\n", wide, wideCpu,
                    w->C.Sentence.c_str(), w->C.Paragraph.size(), counting->Stages().c_str());
        show();
        if (w->Refinement) {
          counting->Reset();
          t0 = Clock::now();
          c0 = CpuMs();
          auto para = w->Refinement();
          std::printf("   paragraph %.0f ms (cpu %.0f) \"%s\" [%s]\n", Ms(Clock::now() - t0), CpuMs() - c0,
                      para.C.Paragraph.c_str(), counting->Stages().c_str());
          show();
        }
      } else {
        std::printf("   wide %.0f ms: %s\n", wide, w.error().Message().c_str());
      }
      for (int count = 2; taps && count <= 3; ++count) {
        platform::OCRCapture multi(
            [counting]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return counting; },
            shots);
        // Each tap's capture, stopped once the next tap comes.
        std::vector<std::pair<core::ContextPtr, core::CancelFunc>> taps(count + 1);
        for (auto& t : taps) t = core::Context::WithCancel(core::Context::Background());
        std::vector<std::thread> running;
        std::string text;
        double ms = 0;
        running.emplace_back([&] {
          auto r = multi.RecognizeAt(taps[1].first, false, x, y);
          // As the program's task does it: the refinement after the capture, stopped by the next.
          if (r && r->Refinement) (void)r->Refinement();
        });
        for (int k = 2; k <= count; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
          taps[k - 1].second();
          if (k == count) counting->Reset();
          running.emplace_back([&, k] {
            auto t = Clock::now();
            auto r = multi.RecognizeAt(taps[k].first, true, x, y);
            if (r && k == 3 && r->Refinement) {
              auto more = r->Refinement();
              if (!more.Err) r->C = more.C;
            }
            if (k == count) {
              ms = Ms(Clock::now() - t);
              text = !r ? r.error().Message() : k == 3 ? r->C.Paragraph : r->C.Sentence;
            }
          });
        }
        for (auto& t : running) t.join();
        std::printf("   %s tap %.0f ms \"%s\" [%s]\n", count == 2 ? "double" : "triple", ms, text.c_str(),
                    counting->Stages().c_str());
      }
    }
  }
  return 0;
}
