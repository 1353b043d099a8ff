// Frames of the vocabulary window on a book of 10,000 words: the overview and the list page
// (build, layout and paint of one 980 x 640 frame with the data cached, as while the pointer
// moves; and build and layout alone), the list frame after a new search text (the rows
// recomputed), each beside the same frame on a book of 100 words as its anchor.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

#include "app/vocab/vocab_window.h"
#include "core/store/vocab.h"
#include "toolkit/testing/test_window.h"

namespace {

using namespace std::chrono;
using qs::app::VocabView;

struct Window {
  qs::ui::HeadlessHost host;
  std::unique_ptr<qs::core::Vocab> book;
  std::unique_ptr<VocabView> view;
  std::unique_ptr<qs::ui::TestWindow> win;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 980, 640);

  Window(int words, const char* page) {
    book = std::make_unique<qs::core::Vocab>("", host.clock());
    for (int i = 0; i < words; ++i) {
      const std::string w = "word" + std::to_string(i);
      for (int k = 0; k < 2; ++k) {
        qs::core::Lookup l;
        l.Surface = w + "s";
        l.Sentence =
            "Here is a fairly ordinary sentence with " + w + "s in it, number " + std::to_string(k) + ".";
        l.App = "firefox";
        book->Record("en", w, "/wɜːd/", "词，单词", l);
        host.clock().Advance(minutes(3));
      }
      if (i % 3 == 0) book->Review("en", w, qs::core::GradeGood);
    }
    view = std::make_unique<VocabView>(
        qs::app::VocabEnv{.host = &host, .book = book.get(), .clock = &host.clock()});
    win = std::make_unique<qs::ui::TestWindow>(
        host, [this](qs::ui::Frame& f) { view->view(f); }, qs::app::vocabWindowSpec());
    view->goTo(page);
    win->advance(1000);  // entered, chart grown
  }
  ~Window() { cairo_surface_destroy(surface); }

  void frame() {
    win->frame();
    cairo_t* cr = cairo_create(surface);
    win->view().paint(cr);
    cairo_destroy(cr);
  }
};

void Frame(benchmark::State& state, const char* page) {
  Window w(int(state.range(0)), page);
  for (auto _ : state) w.frame();
  state.counters["elements"] = double(w.win->view().elements().size());
}

// The same frames without painting: building and laying out the tree.
void Build(benchmark::State& state, const char* page) {
  Window w(int(state.range(0)), page);
  for (auto _ : state) w.win->frame();
}

void SearchFrame(benchmark::State& state) {
  Window w(int(state.range(0)), "all");
  int i = 0;
  for (auto _ : state) {
    w.view->query = (i++ % 2) ? "word1" : "word12";
    w.frame();
  }
}

BENCHMARK_CAPTURE(Frame, overview, "overview")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, list, "all")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, overview, "overview")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, list, "all")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
