// What the screen-reader bridge costs a frame: the vocabulary window's list page (10,000 words)
// and overview built, laid out and brought in step with its accessible objects: with nobody
// asking (the bridge idle), after a reader asked for the window's children (every frame then
// rebuilds the accessible tree), and after it walked every object (which each frame then also
// checks for changes to tell). Needs a display: run under
// tools/with_display.sh.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>

#include "app/popup/popup.h"
#include "app/vocab/vocab_window.h"
#include "core/store/vocab.h"
#include "toolkit/gtk/gtk_a11y.h"
#include "toolkit/testing/test_window.h"

namespace {

using namespace std::chrono;

// Every accessible object under o, made as a screen reader walking the window makes them.
void walk(AtkObject* o) {
  for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    if (!c) continue;
    walk(c);
    g_object_unref(c);
  }
}

enum class Reader { None, Asked, Walked };

// A view's accessible objects on a drawing area of their own, in the state the reader left them.
struct Bridged {
  GtkWidget* area;
  std::unique_ptr<qs::ui::A11yBridge> bridge;

  Bridged(qs::ui::View& view, Reader reader) : area(qs::ui::NewAccessibleArea()) {
    g_object_ref_sink(area);
    bridge = std::make_unique<qs::ui::A11yBridge>(
        area, view, [] {}, [] { return 1.0; });
    if (reader == Reader::Asked) atk_object_get_n_accessible_children(gtk_widget_get_accessible(area));
    if (reader == Reader::Walked) walk(gtk_widget_get_accessible(area));
  }
  ~Bridged() {
    bridge.reset();  // it lets go of the area first
    g_object_unref(area);
  }
  void frameDone() { bridge->frameDone(); }
  bool active() const { return bridge->active(); }
};

struct Window {
  qs::ui::HeadlessHost host;
  std::unique_ptr<qs::core::Vocab> book;
  std::unique_ptr<qs::app::VocabView> view;
  std::unique_ptr<qs::ui::TestWindow> win;
  std::unique_ptr<Bridged> bridge;

  Window(int words, const char* page, Reader reader) {
    book = std::make_unique<qs::core::Vocab>("", host.clock());
    for (int i = 0; i < words; ++i) {
      const std::string w = "word" + std::to_string(i);
      qs::core::Lookup l;
      l.Surface = w + "s";
      l.Sentence = "Here is a fairly ordinary sentence with " + w + "s in it.";
      l.App = "firefox";
      book->Record("en", w, "/wɜːd/", "词，单词", l);
      host.clock().Advance(minutes(3));
    }
    view = std::make_unique<qs::app::VocabView>(
        qs::app::VocabEnv{.host = &host, .book = book.get(), .clock = &host.clock()});
    win = std::make_unique<qs::ui::TestWindow>(
        host, [this](qs::ui::Frame& f) { view->view(f); }, qs::app::vocabWindowSpec());
    view->goTo(page);
    win->advance(1000);
    bridge = std::make_unique<Bridged>(win->view(), reader);
  }
  void frame() {
    win->frame();
    bridge->frameDone();
  }
};

void Frame(benchmark::State& state, const char* page, Reader reader) {
  Window w(10000, page, reader);
  for (auto _ : state) w.frame();
  state.counters["elements"] = double(w.win->view().elements().size());
  state.counters["bridge_active"] = w.bridge->active() ? 1 : 0;
}

// A popup showing a word with its senses and an explanation of some length.
struct Card {
  qs::ui::HeadlessHost host;
  qs::app::Popup popup{{.host = &host}};
  std::unique_ptr<qs::ui::TestWindow> win;
  std::unique_ptr<Bridged> bridge;

  explicit Card(Reader reader) {
    auto& s = popup.state();
    s.mode = qs::app::modeWord;
    s.capture.Token = "take";
    s.capture.Line = s.capture.Sentence = "Please take the second road on the left.";
    s.capture.Method = "UIA";
    s.capture.AppName = "gedit";
    s.capture.Lang = "en";
    qs::core::Entry e;
    e.Word = "take";
    e.Phonetic = "teɪk";
    e.Senses = {"vt. 拿，取", "vt. 带走", "n. 收入", "v. 花费（时间）"};
    e.Tags = {"cet4", "gk", "ky", "zk"};
    s.dict.Main = e;
    s.dictUsed = true;
    s.trTgt = "zh-Hans";
    win = std::make_unique<qs::ui::TestWindow>(
        host, [this](qs::ui::Frame& f) { popup.view(f); },
        qs::ui::WindowSpec{.w = qs::app::kPopupWidth, .h = 520});
    win->advance(1000);
    bridge = std::make_unique<Bridged>(win->view(), reader);
  }
};

void PopupFrame(benchmark::State& state, Reader reader) {
  Card c(reader);
  for (auto _ : state) {
    c.win->frame();
    c.bridge->frameDone();
  }
  state.counters["elements"] = double(c.win->view().elements().size());
}

BENCHMARK_CAPTURE(PopupFrame, idle, Reader::None)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PopupFrame, asked, Reader::Asked)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PopupFrame, walked, Reader::Walked)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(Frame, list_idle, "all", Reader::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, list_asked, "all", Reader::Asked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, list_walked, "all", Reader::Walked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, overview_idle, "overview", Reader::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, overview_asked, "overview", Reader::Asked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, overview_walked, "overview", Reader::Walked)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
