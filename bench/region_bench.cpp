// Region translation at two recognition threads: a 1280x720 selection of rendered paragraphs
// from the shot to the covers painted over the overlay (beside its anchor, the recognition of the
// same pixels alone), and one live pass over a subtitle strip whose text changed (beside the
// pass that finds identical pixels and stops before recognition). Also the resident memory after
// the first and after the tenth full-display region (selector, overlay, recognition, covers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/region/region.h"
#include "platform/capture/ocr_capture.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"
#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace {

using namespace qs;
namespace t = ppocr::testing;

struct EngineAt : platform::TextRecognizer {
  std::unique_ptr<ppocr::Engine> e;
  core::Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override {
    return e->Recognize(img);
  }
};

std::shared_ptr<platform::OCRCapture> OCR() {
  static std::shared_ptr<platform::OCRCapture> ocr = [] {
    std::filesystem::path build = QS_BUILD_DIR;
    auto opened = ppocr::Engine::Open((build / "ncnn").string(), (build / "ocr").string(), 2);
    std::shared_ptr<EngineAt> rec;
    if (opened) {
      rec = std::make_shared<EngineAt>();
      rec->e = std::move(*opened);
    } else {
      std::fprintf(stderr, "engine: %s\n", opened.error().Message().c_str());
    }
    return std::make_shared<platform::OCRCapture>(
        [rec]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> {
          if (!rec) return core::Fail("models or runtime missing");
          return std::shared_ptr<platform::TextRecognizer>(rec);
        },
        nullptr);
  }();
  return ocr;
}

platform::Shot ShotOf(const t::Rendered& r, core::Rect frame) {
  platform::Shot s;
  s.Pix = std::make_shared<const std::vector<uint8_t>>(r.Pix);
  s.Width = r.Width, s.Height = r.Height, s.Stride = r.Stride;
  s.Fmt = ppocr::Format::BGRA;
  s.Frame = frame;
  return s;
}

std::vector<std::string> PageLines() {
  const std::vector<std::vector<std::string>> paras = {
      {"Reading books broadens the mind and sharpens the wit of every reader.",
       "Please keep your receipt for future reference and bring it back."},
      {"Meanwhile, the committee postponed its decision until next week.",
       "Every morning he walks to the station at eight o'clock sharp.",
       "She bought three apples, two pears and a melon at the market."},
      {"Open the settings window to change the hotkey or the target language.",
       "This function returns an error when the file is missing."},
  };
  std::vector<std::string> lines;
  for (const auto& p : paras) {
    if (!lines.empty()) lines.insert(lines.end(), {"", ""});
    lines.insert(lines.end(), p.begin(), p.end());
  }
  return lines;
}

const platform::Shot& Page() {
  static const platform::Shot s = ShotOf(
      t::RenderLines(PageLines(), {"DejaVu Sans", 20, false}, 1280, 720, 40, 40, 14), {0, 0, 1280, 720});
  return s;
}

std::string TranslationFor(size_t paragraphs) {
  std::string out;
  for (size_t i = 0; i < paragraphs; ++i)
    out += std::string(i ? "\n\n" : "") + "这是第" + std::to_string(i + 1) +
           "段的译文，长度和原文差不多，需要换行显示在原来的位置上。";
  return out;
}

// Shot to covers painted: recognition, blocks and colours, the covers laid out and painted over
// the screenshot at the overlay's size.
void BM_RegionToCoversPainted(benchmark::State& state) {
  auto ocr = OCR();
  const core::Rect sel{0, 0, 1280, 720};
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  size_t blocks = 0;
  for (auto _ : state) {
    auto bs = platform::RecognizeShot(*ocr, Page(), sel);
    if (!bs) {
      state.SkipWithError(bs.error().Message().c_str());
      break;
    }
    blocks = bs->size();
    const std::string text = platform::BlocksText(*bs);
    benchmark::DoNotOptimize(text);
    cairo_t* cr = cairo_create(surf);
    for (const auto& c : app::coversFor(*bs, TranslationFor(bs->size()), app::phaseDone))
      app::paintCover(cr, float(c.R.X), float(c.R.Y), float(c.R.W), float(c.R.H), {0, 0, 1280, 720}, c);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(surf);
  state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_RegionToCoversPainted)->Unit(benchmark::kMillisecond)->MinTime(2);

// The anchor: the recognition of the same selection alone.
void BM_AnchorRecognizeSelection(benchmark::State& state) {
  auto ocr = OCR();
  for (auto _ : state) {
    auto read = ocr->recognizeIn(Page(), {0, 0, 1280, 720});
    if (!read) {
      state.SkipWithError(read.error().Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_AnchorRecognizeSelection)->Unit(benchmark::kMillisecond)->MinTime(2);

const platform::Shot& Subtitle(int which) {
  static const platform::Shot a = ShotOf(t::RenderLines({"I never said she stole the money, you know."},
                                                        {"DejaVu Sans", 28, true}, 960, 80, 40, 20),
                                         {0, 0, 960, 80});
  static const platform::Shot b = ShotOf(t::RenderLines({"Then who took it from the drawer last night?"},
                                                        {"DejaVu Sans", 28, true}, 960, 80, 40, 20),
                                         {0, 0, 960, 80});
  return which ? b : a;
}

// One live pass whose region changed: blanking, comparison, recognition, the similarity check.
// state.range(0) 1 alternates two lines (every pass recognises); 0 repeats one (the anchor:
// identical pixels stop the pass before recognition).
void BM_LivePass(benchmark::State& state) {
  auto ocr = OCR();
  int n = 0, handed = 0;
  const bool changing = state.range(0) == 1;
  app::LiveWatch w({.grab = [&](const core::Rect&) -> core::Result<platform::Shot> {
                      return Subtitle(changing ? (n++ & 1) : 0);
                    },
                    .ownWindows =
                        [] {
                          return std::optional(std::vector<core::Rect>{{900, 0, 60, 80}});
                        },
                    .recognize = [&](const platform::Shot& s,
                                     const core::Rect& r) { return platform::RecognizeShot(*ocr, s, r); },
                    .handOn =
                        [&](const std::string&) {
                          ++handed;
                          return true;
                        }},
                   {0, 0, 960, 80});
  w.pass();
  for (auto _ : state) benchmark::DoNotOptimize(w.pass());
  state.counters["handed_on"] = handed;
}
BENCHMARK(BM_LivePass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

double RssMB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Ten full-display regions through the selector and the overlay on a headless host; the
// resident memory after the first and after the tenth.
void BM_TenFullDisplayRegions(benchmark::State& state) {
  auto ocr = OCR();
  const auto page = t::RenderLines(PageLines(), {"DejaVu Sans", 20, false}, 1920, 1080, 40, 40, 14);
  const platform::Shot shot = ShotOf(page, {0, 0, 1920, 1080});
  double first = 0, last = 0;
  for (auto _ : state) {
    ui::HeadlessHost host;
    app::RegionSelector sel({.host = &host});
    app::InlineView view({.host = &host});
    ui::TestWindow w(host, [&](ui::Frame& f) { view.view(f); }, {.w = 1920, .h = 1080});
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    for (int i = 0; i < 10; ++i) {
      sel.show(shot, app::regionTranslate);
      sel.cancel();
      const uint64_t gen = view.open(shot, false, shot.Frame);
      auto bs = platform::RecognizeShot(*ocr, shot, shot.Frame);
      if (!bs) {
        state.SkipWithError(bs.error().Message().c_str());
        break;
      }
      if (gen != view.gen) break;
      view.blocks = *bs;
      view.phase = app::phaseDone;
      view.trText = TranslationFor(bs->size());
      w.frame();
      cairo_t* cr = cairo_create(surf);
      w.view().paint(cr);
      cairo_destroy(cr);
      view.close();
      host.pump();
      if (i == 0) first = RssMB();
    }
    last = RssMB();
    cairo_surface_destroy(surf);
  }
  state.counters["rss_first_MB"] = first;
  state.counters["rss_tenth_MB"] = last;
  state.counters["growth_MB"] = last - first;
}
BENCHMARK(BM_TenFullDisplayRegions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
