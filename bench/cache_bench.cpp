// Result cache: opening full files of the two sizes the application uses, and the cost of one
// Put on a full cache, compactions included (a compaction rewrites the file every limit/2 puts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cache.h"

namespace {

namespace fs = std::filesystem;
using qs::core::Cache;
using qs::core::cacheKey;
using qs::core::OpenCache;

fs::path BenchDir() {
  fs::path d = fs::temp_directory_path() / ("qs-cache-bench-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// A model explanation is a few hundred characters of Chinese.
std::string Text(int i) {
  std::string t = "【释义】" + std::to_string(i) + " ";
  while (t.size() < 900) t += "在这个句子里，这个词表示一种持续的状态。";
  return t;
}

std::vector<std::string> Parts(int i) {
  return {"en", "zh-Hans", "word" + std::to_string(i), "A sentence around the word.", "", "line"};
}

void BM_OpenCache(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path path = BenchDir() / ("open-" + std::to_string(lines) + ".jsonl");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < lines; ++i) {
      out << "{\"k\":\"" << cacheKey(Parts(i)) << "\",\"t\":\"" << Text(i) << "\",\"p\":\"claude-sonnet\"}\n";
    }
  }
  for (auto _ : state) {
    auto c = OpenCache(path.string(), static_cast<size_t>(lines) * 2 / 3);
    benchmark::DoNotOptimize(c->Len());
  }
  state.counters["MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(path.parent_path(), ec);  // when the other benchmark is done with it too
}
BENCHMARK(BM_OpenCache)->Arg(7500)->Arg(4500)->Unit(benchmark::kMillisecond);

void BM_CachePut(benchmark::State& state) {
  const size_t limit = static_cast<size_t>(state.range(0));
  const fs::path path = BenchDir() / ("put-" + std::to_string(limit) + ".jsonl");
  fs::remove(path);
  auto c = OpenCache(path.string(), limit);
  int n = 0;
  // Fill to the point where the file holds 1.5 × limit lines.
  for (; n < static_cast<int>(limit * 3 / 2); ++n) c->Put(Text(n), "claude-sonnet", Parts(n));
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const std::string text = Text(n);
    const auto parts = Parts(n++);
    const auto t0 = std::chrono::steady_clock::now();
    c->Put(text, "claude-sonnet", parts);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
  // The first put on the full file compacts, then every (limit/2 + 1)th.
  state.counters["compactions"] = static_cast<double>(1 + (us.size() - 1) / (limit / 2 + 1));
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(path.parent_path(), ec);  // when the other benchmark is done with it too
}
// 10,000 puts on a full cache: four compactions of the explanation cache, seven of the other.
BENCHMARK(BM_CachePut)->Arg(5000)->Arg(3000)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
