// What the Japanese second reading costs: one line of a real xterm screenshot read box by box,
// by an engine with the Japanese model beside the main ones ("with") and by one without it
// ("without"); a Japanese line is read twice by the first, a Chinese or English line once by
// both; and opening the engine and reading its first Japanese line, where the model loads.
// Run pinned: flock /work/helpers/bench23.lock taskset -c 2,3 build/bench/japanese_read_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/png_shots.h"
#include "ppocr/engine.h"

namespace {

namespace fs = std::filesystem;
using qs::ppocr::Box;
using qs::ppocr::Engine;

const fs::path kOCR = fs::path(QS_BUILD_DIR) / "ocr";
const std::string kLib = (fs::path(QS_BUILD_DIR) / "ncnn").string();
const std::string kScreens = std::string(QS_SOURCE_DIR) + "/ppocr/testdata/screens/";

// The main models alone, in a folder of links.
fs::path WithoutDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qs_japanese_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (const char* f : {"det.param", "det.bin", "rec.param", "rec.bin", "dict.json"}) {
      std::error_code ec;
      fs::create_symlink(kOCR / f, d / f, ec);
    }
    return d;
  }();
  return dir;
}

std::unique_ptr<Engine> Open(bool with) {
  auto e = Engine::Open(kLib, with ? kOCR.string() : WithoutDir().string());
  return e ? std::move(*e) : nullptr;
}

// The widest box of the screenshot's first text row.
Box FirstLine(Engine& e, const qs::ppocr::Image& img) {
  auto boxes = e.DetectBoxes(img);
  Box best;
  if (!boxes || boxes->empty()) return best;
  const int row = (*boxes)[0].MinY;
  for (const auto& b : *boxes) {
    if (b.MinY < row + 4 && b.Dx() > best.Dx()) best = b;
  }
  return best;
}

void ReadLine(benchmark::State& state, const char* shot, bool with) {
  qs::bench::PngShots png(kScreens + shot + ".png");
  auto e = Open(with);
  if (!png.ok() || !e) {
    state.SkipWithError("models or screenshot missing (tools/prepare_data.sh)");
    return;
  }
  const auto img = png.whole();
  const Box box = FirstLine(*e, img);
  std::string text;
  for (auto _ : state) {
    auto l = e->ReadLine(img, box);
    if (l) text = l->Text;
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(text);
}

// Opening the engine and reading the first Japanese line: the model loads on this first need.
void FirstNeed(benchmark::State& state, bool with) {
  qs::bench::PngShots png(kScreens + std::string("xterm_japanese.png"));
  if (!png.ok()) {
    state.SkipWithError("screenshot missing");
    return;
  }
  const auto img = png.whole();
  for (auto _ : state) {
    auto e = Open(with);
    if (!e) {
      state.SkipWithError("models missing (tools/prepare_data.sh)");
      return;
    }
    auto l = e->ReadLine(img, FirstLine(*e, img));
    benchmark::DoNotOptimize(l);
  }
}

BENCHMARK_CAPTURE(ReadLine, japanese_with, "xterm_japanese", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLine, japanese_without, "xterm_japanese", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLine, chinese_with, "xterm_chinese_english", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLine, chinese_without, "xterm_chinese_english", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstNeed, with, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(FirstNeed, without, false)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
