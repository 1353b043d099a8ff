// Vocabulary book of 10,000 words: opening its file, and the two reads the vocabulary window
// makes on every refresh (All and Stats).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/clock.h"
#include "core/vocab.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using qs::core::FakeClock;
using qs::core::Lookup;
using qs::core::OpenVocab;
using qs::core::Vocab;

constexpr int kWords = 10000;

FakeClock& Clock() {
  static FakeClock clock(sys_days{2026y / 1 / 1} + hours(12));
  return clock;
}

// Three lookups per word spread over a year, every other word saved and reviewed once.
void Fill(Vocab& v) {
  for (int i = 0; i < kWords; ++i) {
    const std::string w = "word" + std::to_string(i);
    for (int k = 0; k < 3; ++k) {
      Lookup l;
      l.Surface = w + "s";
      l.Sentence =
          "Here is a fairly ordinary sentence with " + w + "s in it, number " + std::to_string(k) + ".";
      l.App = "firefox";
      v.Record("en", w, "/wɜːd/", "词，单词", l);
      Clock().Advance(minutes(17));
    }
    if (i % 2 == 0) v.Review("en", w, qs::core::GradeGood);
  }
}

Vocab& Book() {
  static std::unique_ptr<Vocab> v = [] {
    auto b = OpenVocab("", Clock());
    Fill(*b);
    return b;
  }();
  return *v;
}

void BM_OpenVocab(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("qs-vocab-bench-" + std::to_string(::getpid()));
  const std::string path = (dir / "vocab.json").string();
  {
    auto v = OpenVocab(path, Clock());
    Fill(*v);
    v->Flush();
  }
  for (auto _ : state) {
    auto v = OpenVocab(path, Clock());
    benchmark::DoNotOptimize(v->Len());
  }
  state.counters["MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenVocab)->Unit(benchmark::kMillisecond);

void BM_VocabAll(benchmark::State& state) {
  Vocab& v = Book();
  for (auto _ : state) benchmark::DoNotOptimize(v.All());
}
BENCHMARK(BM_VocabAll)->Unit(benchmark::kMillisecond);

void BM_VocabStats(benchmark::State& state) {
  Vocab& v = Book();
  for (auto _ : state) benchmark::DoNotOptimize(v.Stats());
}
BENCHMARK(BM_VocabStats)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
