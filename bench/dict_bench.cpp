// OpenDict and Lookup on the real dictionaries that tools/setup.d/20-dicts.sh builds into
// <build>/dicts/. Lookup benchmarks time every call and report its median and 99th percentile.
//
//   build/bench/dict_bench [--benchmark_filter=Lookup]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/dict_file.h"

namespace {

using qs::core::Dict;
using qs::core::OpenDict;

std::string dictPath(const std::string& id) {
  const char* dir = std::getenv("QS_DICT_DIR");
  return (std::filesystem::path(dir ? dir : QS_BUILD_DIR "/dicts") / (id + ".qsd")).string();
}

// Heap bytes in use (small blocks and mapped ones).
double heapBytes() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_OpenDict(benchmark::State& state, const std::string& id) {
  const std::string path = dictPath(id);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path + ": run tools/prepare_data.sh").c_str());
    return;
  }
  const double before = heapBytes();
  auto held = OpenDict(path);
  const double grown = heapBytes() - before;
  if (!held) {
    state.SkipWithError(held.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto d = OpenDict(path);
    benchmark::DoNotOptimize(d);
  }
  state.counters["keys"] = static_cast<double>(held->Len());
  state.counters["index_MiB"] = static_cast<double>(held->Len() * 8) / (1 << 20);
  state.counters["heap_MiB"] = grown / (1 << 20);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

const Dict* openCached(const std::string& id) {
  static std::map<std::string, Dict> open;
  if (auto it = open.find(id); it != open.end()) return &it->second;
  auto d = OpenDict(dictPath(id));
  if (!d) return nullptr;
  return &open.emplace(id, std::move(*d)).first->second;
}

void BM_Lookup(benchmark::State& state, const std::string& id, const std::string& word) {
  const Dict* d = openCached(id);
  if (d == nullptr) {
    state.SkipWithError(("missing " + dictPath(id) + ": run tools/prepare_data.sh").c_str());
    return;
  }
  std::vector<double> micros;
  micros.reserve(1 << 16);
  size_t parts = 0;
  bool found = false;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = d->Lookup(word);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    found = r && r->Main.has_value();
    parts = r ? r->Parts.size() : 0;
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["main_found"] = found;
  state.counters["parts"] = static_cast<double>(parts);
}

// Registered by hand so that each case carries its dictionary and word in its name.
const bool registered = [] {
  for (const char* id : {"edict-ja-en", "freedict-de-en", "cedict-zh-en"}) {
    benchmark::RegisterBenchmark((std::string("OpenDict/") + id).c_str(), BM_OpenDict, std::string(id))
        ->Unit(benchmark::kMillisecond);
  }
  struct Case {
    const char* name;
    const char* id;
    const char* word;
  } cases[] = {
      {"hit/de", "freedict-de-en", "Haus"},
      {"hit/ja", "edict-ja-en", "食べる"},
      {"hit/zh", "cedict-zh-en", "中国"},
      {"miss/de", "freedict-de-en", "Qwertzuiopü"},
      // Three steps: ませんでした -> ます, ます -> る, かせる -> く.
      {"deepest_deinflection/ja", "edict-ja-en", "書かせませんでした"},
      // Walks every candidate of the Japanese rules and finds none.
      {"miss_all_candidates/ja", "edict-ja-en", "ぱぴぷぺぽませんでした"},
      {"camel_compound_4_parts/de", "freedict-de-en", "HausTürSchlüsselBund"},
  };
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark((std::string("Lookup/") + c.name).c_str(), BM_Lookup, std::string(c.id),
                                 std::string(c.word))
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
