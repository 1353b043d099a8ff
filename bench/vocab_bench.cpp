// Vocabulary book of 10,000 words: opening its file, beside the nlohmann parse of the same bytes
// (the former reader, as the anchor), and the two reads the vocabulary window makes on every
// refresh (All and Stats). Each opening also reports the resident memory it added.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/clock.h"
#include "core/store/vocab.h"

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

// The file of 10,000 words, written once.
const std::string& BookPath() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / ("qs-vocab-bench-" + std::to_string(::getpid()));
    const std::string p = (dir / "vocab.json").string();
    auto v = OpenVocab(p, Clock());
    Fill(*v);
    (void)v->Flush();
    return p;
  }();
  return path;
}

double ResidentMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Resident memory that one call adds while its result is alive, from a trimmed start, and the
// part of it that the heap hands out (the rest is freed memory the heap kept).
template <class F>
void ResidentGrowth(benchmark::State& state, F open) {
  ::malloc_trim(0);
  const double before = ResidentMiB();
  const double used = static_cast<double>(::mallinfo2().uordblks);
  auto kept = open();
  state.counters["resident_MiB"] = ResidentMiB() - before;
  state.counters["in_use_MiB"] = (static_cast<double>(::mallinfo2().uordblks) - used) / (1 << 20);
  benchmark::DoNotOptimize(kept);
}

void BM_OpenVocab(benchmark::State& state) {
  const std::string& path = BookPath();
  ResidentGrowth(state, [&] { return OpenVocab(path, Clock()); });
  for (auto _ : state) {
    auto v = OpenVocab(path, Clock());
    benchmark::DoNotOptimize(v->Len());
    state.PauseTiming();  // closing is not opening
    v.reset();
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_OpenVocab)->Unit(benchmark::kMillisecond);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The anchor: the former reader's parse alone, without building the book; what it leaves
// resident is all freed parse memory.
void BM_OpenVocabNlohmannAnchor(benchmark::State& state) {
  const std::string& path = BookPath();
  ResidentGrowth(state, [&] {
    const auto j = nlohmann::ordered_json::parse(ReadAll(path));
    return j.size();
  });
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(ReadAll(path));
    benchmark::DoNotOptimize(j.size());
  }
}
BENCHMARK(BM_OpenVocabNlohmannAnchor)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("qs-vocab-bench-" + std::to_string(::getpid())), ec);
  return 0;
}
