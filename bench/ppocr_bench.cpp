// Recognize on a 720x96 strip with two lines and a 900x400 page, at the engine's own thread count,
// at one thread (what a 2-core machine gets) and at two; Tesseract in-process on the same images
// beside it when Debian's libtesseract is there, on one thread (OMP_THREAD_LIMIT=1) and with the
// languages of the text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"
#ifdef QS_HAVE_TESSERACT
#include <tesseract/baseapi.h>
#endif

namespace {

using qs::ppocr::Engine;
namespace t = qs::ppocr::testing;

const t::Rendered& Strip() {
  static const t::Rendered r =
      t::RenderLines({"The quick brown fox jumps over the lazy dog.", "今天天气很好，我们去公园散步。"},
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
       "Every morning he walks to the station at eight o'clock sharp.", "会议决定推迟到下周再讨论这个问题。",
       "This function returns an error when the file is missing.",
       "She bought three apples, two pears and a melon at the market."},
      {"DejaVu Sans", 16, false}, 900, 400, 12, 10, 14);
  return r;
}

// Share of the truth's words (split at spaces; each Chinese line counts its runes as words)
// found in order in the output: 1 - edit distance / truth words.
std::vector<std::u32string> Units(const std::string& s) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (char32_t r : qs::core::ToRunes(s)) {
    if (r == U' ' || r == U'\n') {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else if (r >= 0x2E80) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      out.push_back(std::u32string(1, r));
    } else {
      cur.push_back(r);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

double Accuracy(const t::Rendered& img, const std::string& got) {
  std::string truth;
  for (const auto& l : img.Lines) truth += l.Text + "\n";
  auto a = Units(got), b = Units(truth);
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(b.size());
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

// The crop rule before the one chosen on the accuracy set, run beside it: the box and 2 px of the
// image around it, character ends from the recogniser's steps alone.
const qs::ppocr::CropRule kOldCrop{2, false, 0, 0, false, false, false, 1, false};

void BM_Recognize(benchmark::State& state, const t::Rendered& (*image)(), qs::ppocr::CropRule rule) {
  int threads = static_cast<int>(state.range(0));
  if (threads == 0) threads = Engine::ThreadCount();
  Engine* e = EngineWith(threads);
  if (e == nullptr) {
    state.SkipWithError("models or runtime missing");
    return;
  }
  e->SetCropRule(rule);
  const auto& img = image();
  std::string got;
  for (auto _ : state) {
    auto lines = e->Recognize(img.View());
    benchmark::DoNotOptimize(lines);
    if (got.empty() && lines) {
      for (const auto& l : *lines) got += l.Text + "\n";
    }
  }
  state.counters["threads"] = threads;
  state.counters["accuracy"] = Accuracy(img, got);
}
// Threads: 0 is the engine's own count for this process; 1 is what a 2-core machine gets.
void ThreadRows(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK_CAPTURE(BM_Recognize, strip_720x96, Strip, qs::ppocr::DefaultCropRule())->Apply(ThreadRows);
BENCHMARK_CAPTURE(BM_Recognize, strip_720x96_old_crop, Strip, kOldCrop)->Apply(ThreadRows);
BENCHMARK_CAPTURE(BM_Recognize, page_900x400, Page, qs::ppocr::DefaultCropRule())
    ->Apply(ThreadRows)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Recognize, page_900x400_old_crop, Page, kOldCrop)->Apply(ThreadRows)->Iterations(5);

#ifdef QS_HAVE_TESSERACT
void BM_Tesseract(benchmark::State& state, const t::Rendered& (*image)(), const char* lang) {
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, lang) != 0) {
    state.SkipWithError("tesseract init failed");
    return;
  }
  const auto& img = image();
  std::string got;
  // Tesseract reads packed BGRA little-endian as 4 bytes per pixel.
  for (auto _ : state) {
    api.SetImage(img.Pix.data(), img.Width, img.Height, 4, img.Stride);
    char* text = api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    if (got.empty() && text) got = text;
    delete[] text;
  }
  api.End();
  state.counters["accuracy"] = Accuracy(img, got);
}
// Both images hold English and Chinese lines: Tesseract reads them with both languages.
BENCHMARK_CAPTURE(BM_Tesseract, strip_720x96, Strip, "chi_sim+eng")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tesseract, page_900x400, Page, "chi_sim+eng")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  // Tesseract's OpenMP runtime reads its thread limit when it is loaded, before main: set it and
  // start again, so that Tesseract runs on one thread as our one-thread rows do.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
