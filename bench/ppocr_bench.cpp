// Recognize on a 720x96 strip with two lines and a 900x400 page, at the engine's own thread count
// and at one thread (what a 2-core machine gets); Tesseract in-process on the same images beside
// it when Debian's libtesseract is there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"
#ifdef QS_HAVE_TESSERACT
#include <tesseract/baseapi.h>
#endif

namespace {

using qs::ppocr::Engine;
namespace t = qs::ppocr::testing;

const t::Rendered& Strip() {
  static const t::Rendered r = t::RenderLines(
      {"The quick brown fox jumps over the lazy dog.", "今天天气很好，我们去公园散步。"},
      {"Noto Sans CJK SC", 18, false}, 720, 96, 12, 10, 12);
  return r;
}

const t::Rendered& Page() {
  static const t::Rendered r = t::RenderLines(
      {"Reading books broadens the mind and sharpens the wit of every reader.",
       "Please keep your receipt for future reference and bring it back.",
       "Meanwhile, the committee postponed its decision until next week.",
       "这本书讲述了一个动人的故事，值得每个人阅读。", "学习外语需要耐心和坚持，也需要好的方法。",
       "Open the settings window to change the hotkey or the target language.",
       "Every morning he walks to the station at eight o'clock sharp.",
       "会议决定推迟到下周再讨论这个问题。", "This function returns an error when the file is missing.",
       "She bought three apples, two pears and a melon at the market."},
      {"DejaVu Sans", 16, false}, 900, 400, 12, 10, 14);
  return r;
}

Engine* EngineWith(int threads) {
  static std::map<int, std::unique_ptr<Engine>> engines;
  auto& e = engines[threads];
  if (!e) {
    std::filesystem::path build = QS_BUILD_DIR;
    auto r = Engine::Open((build / "ncnn").string(), (build / "ocr").string(), threads);
    if (!r) {
      std::fprintf(stderr, "engine: %s\n", r.error().Message().c_str());
      return nullptr;
    }
    e = std::move(*r);
  }
  return e.get();
}

void BM_Recognize(benchmark::State& state, const t::Rendered& (*image)()) {
  int threads = static_cast<int>(state.range(0));
  if (threads == 0) threads = Engine::ThreadCount();
  Engine* e = EngineWith(threads);
  if (e == nullptr) {
    state.SkipWithError("models or runtime missing");
    return;
  }
  const auto& img = image();
  for (auto _ : state) {
    auto lines = e->Recognize(img.View());
    benchmark::DoNotOptimize(lines);
  }
  state.counters["threads"] = threads;
}
BENCHMARK_CAPTURE(BM_Recognize, strip_720x96, Strip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Recognize, page_900x400, Page)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QS_HAVE_TESSERACT
void BM_Tesseract(benchmark::State& state, const t::Rendered& (*image)(), const char* lang) {
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, lang) != 0) {
    state.SkipWithError("tesseract init failed");
    return;
  }
  const auto& img = image();
  // Tesseract reads packed BGRA little-endian as 4 bytes per pixel.
  for (auto _ : state) {
    api.SetImage(img.Pix.data(), img.Width, img.Height, 4, img.Stride);
    char* text = api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    delete[] text;
  }
  api.End();
}
BENCHMARK_CAPTURE(BM_Tesseract, strip_eng, Strip, "eng")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tesseract, strip_chi_sim, Strip, "chi_sim+eng")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tesseract, page_eng, Page, "eng")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tesseract, page_chi_sim, Page, "chi_sim+eng")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
