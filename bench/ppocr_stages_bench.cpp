// Where the engine's time goes for one lookup on real screenshots (PNG files): for each point,
// the detection of the 720x96 area around it as a single tap cuts it (input size, time, page
// faults), then each box of the row under the point: the ink measure and font check, the cut (and
// the plain cut a bitmap line is read from, without and with the step that keeps its own rows),
// and either the whole line's reading (the base) or the reading of the part around the point
// (input widths, times, faults, texts), the two captures in turn in one run. The runtime's blocks are given
// back after every capture as the program does. With --threads2 the same at two worker threads beside one.
// --keep keeps the blocks between captures instead; --lib DIR takes DIR/libncnn.so (another
// build's runtime, run in turn with this one's for a side-by-side figure).
//   ppocr_stages_bench [--repeat N] [--threads2] [--keep] [--lib DIR] file.png x,y [x,y ...] [file.png x,y
//   ...]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ppocr/crop.h"
#include "ppocr/detection.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/screens.h"

namespace {

using namespace qs::ppocr;
using qs::ppocr::testing::AreaAround;
using qs::ppocr::testing::Screen;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

long Faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> Det, Check, Cut, Plain, Own, Whole, Part, WholeTotal, PartTotal;
  long DetFaults = 0, WholeFaults = 0, PartFaults = 0;
  int Runs = 0;
};

bool gKeep = false;  // --keep: the blocks kept between captures, to weigh the fresh pages

// One capture's engine work at the point, as the earlier road read it (the row's boxes whole) or
// as a lookup now reads it first (the part of each around the point); fills f, prints the texts.
bool Capture(Engine& e, const Screen& png, int px, int py, bool part, Figures& f, bool print) {
  constexpr int kW = 720, kH = 96;
  const std::vector<uint8_t> pix = AreaAround(png, px, py, kW, kH);
  const Image img{pix.data(), pix.size(), kW, kH, kW * 4, Format::BGRA};
  long f0 = Faults();
  auto t0 = Clock::now();
  auto boxes = e.DetectBoxes(img);
  f.Det.push_back(Ms(Clock::now() - t0));
  f.DetFaults += Faults() - f0;
  if (!boxes) {
    std::fprintf(stderr, "detect: %s\n", boxes.error().Message().c_str());
    return false;
  }
  const int x = kW / 2, y = kH / 2;
  if (print)
    std::printf("  detection input %dx%d, %zu boxes\n", DetInputSide(kW), DetInputSide(kH), boxes->size());
  double check = 0, cut = 0, plain = 0, own = 0, read = 0;
  f0 = Faults();
  for (const Box& b : *boxes) {
    if (y < b.MinY - 4 || y > b.MaxY + 4) continue;
    auto t1 = Clock::now();
    auto ink = MeasureInk(img, b);
    bool bitmap = ink && BitmapText(img, *ink);
    check += Ms(Clock::now() - t1);
    Crop crop;
    t1 = Clock::now();
    CutCrop(img, b, DefaultCropRule(), &crop);
    cut += Ms(Clock::now() - t1);
    // The plain cut a bitmap line is read from first, as it was and with only the line's own
    // rows kept.
    CropRule rule{2, false, 0, 0, false, true, false, 1, false, 0};
    t1 = Clock::now();
    CutCrop(img, b, rule, &crop);
    plain += Ms(Clock::now() - t1);
    rule.OwnRows = true;
    t1 = Clock::now();
    CutCrop(img, b, rule, &crop);
    own += Ms(Clock::now() - t1);
    t1 = Clock::now();
    auto l = part ? e.ReadLineAt(img, b, x) : e.ReadLine(img, b);
    read += Ms(Clock::now() - t1);
    if (!l) {
      std::fprintf(stderr, "read failed\n");
      return false;
    }
    if (print) {
      Crop partCrop;
      CutCrop(img, l->Bounds, DefaultCropRule(), &partCrop);
      std::printf("  %s box %d..%d x %d..%d (%dx%d)%s: read %d..%d, input ~%d wide \"%s\"\n",
                  part ? "part " : "whole", b.MinX, b.MaxX, b.MinY, b.MaxY, b.Dx(), b.Dy(),
                  bitmap ? " bitmap" : "", l->Bounds.MinX, l->Bounds.MaxX, partCrop.InputWidth,
                  l->Text.c_str());
    }
  }
  (part ? f.PartFaults : f.WholeFaults) += Faults() - f0;
  f.Check.push_back(check), f.Cut.push_back(cut), f.Plain.push_back(plain), f.Own.push_back(own),
      (part ? f.Part : f.Whole).push_back(read);
  (part ? f.PartTotal : f.WholeTotal).push_back(Ms(Clock::now() - t0));
  if (part) ++f.Runs;
  if (!gKeep) e.Release();
  return true;
}

void Print(const char* who, const Figures& f) {
  const double n = std::max(f.Runs, 1);
  std::printf(
      "  %s median ms: det %.1f, check %.2f, cut %.2f (plain %.3f, own rows %.3f) | whole row %.1f (capture "
      "%.1f) | part %.1f (capture "
      "%.1f)"
      "  faults/capture det %.0f, whole %.0f, part %.0f\n",
      who, Median(f.Det), Median(f.Check), Median(f.Cut), Median(f.Plain), Median(f.Own), Median(f.Whole),
      Median(f.WholeTotal), Median(f.Part), Median(f.PartTotal), f.DetFaults / (2 * n), f.WholeFaults / n,
      f.PartFaults / n);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 10;
  bool two = false;
  std::string lib = std::string(QS_BUILD_DIR) + "/app/linux-amd64";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--lib" && i + 1 < argc)
      lib = argv[++i];
    else if (a == "--keep")
      gKeep = true;
    else if (a == "--threads2")
      two = true;
    else
      args.push_back(a);
  }
  const std::string build = QS_BUILD_DIR;
  auto one = Engine::Open(lib, build + "/app/ocr", 1);
  if (!one) {
    std::fprintf(stderr, "engine: %s\n", one.error().Message().c_str());
    return 1;
  }
  std::unique_ptr<Engine> second;
  if (two) {
    auto e = Engine::Open(lib, build + "/app/ocr", 2);
    if (!e) return 1;
    second = std::move(*e);
  }
  Screen png;
  for (const auto& a : args) {
    if (a.size() > 4 && a.compare(a.size() - 4, 4, ".png") == 0) {
      png = qs::ppocr::testing::LoadScreenFile(a);
      if (png.W == 0) {
        std::fprintf(stderr, "cannot read %s\n", a.c_str());
        return 1;
      }
      std::printf("== %s (%dx%d)\n", a.c_str(), png.W, png.H);
      continue;
    }
    int x = 0, y = 0;
    if (png.W == 0 || std::sscanf(a.c_str(), "%d,%d", &x, &y) != 2) {
      std::fprintf(stderr, "expected file.png then x,y points: %s\n", a.c_str());
      return 2;
    }
    std::printf("(%d,%d)\n", x, y);
    Figures f1, f2;
    // Warm: the first run of a size maps its blocks.
    Capture(**one, png, x, y, false, f1, true);
    Capture(**one, png, x, y, true, f1, true);
    f1 = {};
    for (int k = 0; k < repeat; ++k) {
      for (bool part : {false, true}) {
        if (!Capture(**one, png, x, y, part, f1, false)) return 1;
        if (second && !Capture(*second, png, x, y, part, f2, false)) return 1;
      }
    }
    Print("1 thread ", f1);
    if (second) Print("2 threads", f2);
  }
  return 0;
}
