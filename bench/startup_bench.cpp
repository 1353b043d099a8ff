// Start-up of the real program: from exec to its start line ("已启动") and to the input hooks
// installed ("全局键盘监听已启动"), with an empty data folder (the anchor) and with a full one
// (a 10,000-word book, both caches at their limits, the three real dictionaries). Runs the
// program under the current display and session bus: bash tools/with_display.sh
// build/bench/startup_bench.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "app/testing/harness.h"
#include "core/store/cache.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using qs::app::testing::Program;
using qs::app::testing::TempHome;

// The full folder, made once and copied for every start (the dictionaries are linked).
const std::string& FullTemplate() {
  static TempHome home;
  static bool made = false;
  if (made) return home.root();
  made = true;
  const std::string dir = home.dataDir();
  fs::create_directories(dir + "/dicts");
  auto s = qs::core::DefaultSettings();
  s.DictPrompted = true;
  (void)s.Save(dir + "/settings.json");
  {
    auto v = qs::core::OpenVocab(dir + "/vocab.json");
    for (int i = 0; i < 10000; ++i) {
      const std::string w = "word" + std::to_string(i);
      for (int k = 0; k < 3; ++k) {
        qs::core::Lookup l;
        l.Surface = w + "s";
        l.Sentence =
            "Here is a fairly ordinary sentence with " + w + "s in it, number " + std::to_string(k) + ".";
        l.App = "firefox";
        v->Record("en", w, "/wɜːd/", "词，单词", l);
      }
      if (i % 2 == 0) v->Review("en", w, qs::core::GradeGood);
    }
    v->Flush();
  }
  for (auto [name, limit] : {std::pair{"explain.jsonl", 5000}, std::pair{"translate.jsonl", 3000}}) {
    auto c = qs::core::OpenCache(dir + "/cache/" + name, size_t(limit));
    for (int i = 0; i < limit; ++i) {
      c->Put(std::string(300, 'x') + std::to_string(i), "model",
             {"word" + std::to_string(i), "sentence", "zh-Hans"});
    }
  }
  const std::string built = std::string(QS_BUILD_DIR) + "/dicts";
  for (const char* id : {"cedict-zh-en", "edict-ja-en", "freedict-de-en"}) {
    std::error_code ec;
    fs::create_symlink(built + "/" + id + ".qsd", dir + "/dicts/" + std::string(id) + ".qsd", ec);
  }
  return home.root();
}

void Start(benchmark::State& state, bool full) {
  if (full) FullTemplate();
  double hooksMs = 0;
  for (auto _ : state) {
    TempHome home;
    if (full)
      fs::copy(FullTemplate() + "/data", home.dataHome(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                   fs::copy_options::overwrite_existing);
    const auto t0 = steady_clock::now();
    Program p(home, {{"QUILLSNAP_DICT_URL", "http://127.0.0.1:9/dicts/"}});
    if (!p.waitForLog("已启动", 20s)) {
      state.SkipWithError(("did not start: " + p.log()).c_str());
      break;
    }
    const auto t1 = steady_clock::now();
    if (!p.waitForLog("全局键盘监听已启动", 20s)) {
      state.SkipWithError("hooks not installed");
      break;
    }
    const auto t2 = steady_clock::now();
    state.SetIterationTime(duration<double>(t1 - t0).count());
    hooksMs += duration<double, std::milli>(t2 - t0).count();
    p.signal(SIGTERM);
    p.waitExit(10s);
  }
  state.counters["hooks_ms"] = benchmark::Counter(hooksMs / double(std::max<int64_t>(1, state.iterations())));
}

}  // namespace

BENCHMARK_CAPTURE(Start, empty_folder, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Start, full_folder, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
