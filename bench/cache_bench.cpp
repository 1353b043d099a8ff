// Result cache: opening full files of the two sizes the application uses, beside the nlohmann
// parse of the same lines (the former reader, as the anchor); the cost of one Put on a full
// cache, compactions included (a compaction rewrites the file every limit/2 puts); and how long
// a reader waits while a writer compacts, beside the former cache that held its mutex through
// the compaction's encoding and write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/files.h"
#include "core/store/cache.h"

namespace {

namespace fs = std::filesystem;
using qs::core::Cache;
using qs::core::CacheEntry;
using qs::core::cacheKey;
using qs::core::OpenCache;
using ojson = nlohmann::ordered_json;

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

fs::path FullFile(int lines) {
  const fs::path path = BenchDir() / ("open-" + std::to_string(lines) + ".jsonl");
  if (!fs::exists(path)) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < lines; ++i) {
      out << "{\"k\":\"" << cacheKey(Parts(i)) << "\",\"t\":\"" << Text(i) << "\",\"p\":\"claude-sonnet\"}\n";
    }
  }
  return path;
}

void BM_OpenCache(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path path = FullFile(lines);
  for (auto _ : state) {
    auto c = OpenCache(path.string(), static_cast<size_t>(lines) * 2 / 3);
    benchmark::DoNotOptimize(c->Len());
  }
  state.counters["MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_OpenCache)->Arg(7500)->Arg(4500)->Unit(benchmark::kMillisecond);

// The anchor: each line parsed by nlohmann, as the former reader did, keeping only the count.
void BM_OpenCacheNlohmannAnchor(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path path = FullFile(lines);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
      ojson j = ojson::parse(line, nullptr, false);
      n += j.is_object() && j.contains("k");
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OpenCacheNlohmannAnchor)->Arg(7500)->Arg(4500)->Unit(benchmark::kMillisecond);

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
}
// 10,000 puts on a full cache: four compactions of the explanation cache, seven of the other.
BENCHMARK(BM_CachePut)->Arg(5000)->Arg(3000)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The former cache, as the anchor for a reader's wait: one mutex held through every Put, the
// compaction's encoding and its atomic rewrite included.
class LockedCache {
 public:
  LockedCache(std::string path, size_t limit) : path_(std::move(path)), limit_(limit) {}

  std::optional<CacheEntry> Get(const std::vector<std::string>& parts) const {
    const std::string key = cacheKey(parts);
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  void Put(const std::string& text, const std::string& provider, const std::vector<std::string>& parts) {
    const std::string key = cacheKey(parts);
    std::lock_guard lock(mu_);
    auto [it, fresh] = entries_.insert_or_assign(key, CacheEntry{text, provider});
    if (fresh) order_.push_back(key);
    if (lines_ + 1 > limit_ * 3 / 2) {
      while (order_.size() > limit_) {
        entries_.erase(order_.front());
        order_.pop_front();
      }
      std::string data;
      for (const std::string& k : order_) data += Line(k, entries_.at(k)) + '\n';
      if (qs::core::writeFileAtomic(path_, data, 0600)) lines_ = order_.size();
      return;
    }
    const std::string line = Line(key, it->second) + '\n';
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ++lines_;
    if (fd >= 0) ::close(fd);
  }

 private:
  static std::string Line(const std::string& key, const CacheEntry& e) {
    ojson j = ojson::object();
    j["k"] = key;
    j["t"] = e.Text;
    if (!e.Provider.empty()) j["p"] = e.Provider;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  mutable std::mutex mu_;
  const std::string path_;
  const size_t limit_;
  std::unordered_map<std::string, CacheEntry> entries_;
  std::deque<std::string> order_;
  size_t lines_ = 0;
};

// Per iteration a writer thread makes the Puts from one compaction to just past the next while
// this thread reads as the UI thread does; the counters are the reader's waits in that time.
template <class C>
void ReaderWait(benchmark::State& state, C& c, size_t limit) {
  int n = 0;
  for (; n < static_cast<int>(limit * 3 / 2); ++n) c.Put(Text(n), "claude-sonnet", Parts(n));
  std::vector<double> us;
  // Reader and writer run at a real-time priority where allowed (the writer inherits it), so
  // that what is measured is the cache, not other programs preempting a thread that holds a
  // lock.
  const sched_param rt{1};
  const bool realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &rt) == 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (size_t i = 0; i < limit / 2 + 1; ++i, ++n) c.Put(Text(n), "claude-sonnet", Parts(n));
      done.store(true);
    });
    for (int i = 0; !done.load(); ++i) {
      const auto parts = Parts(i % static_cast<int>(limit));
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(c.Get(parts));
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    writer.join();
  }
  if (realtime) {
    const sched_param normal{0};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
  }
  state.counters["realtime_reader"] = realtime;
  std::sort(us.begin(), us.end());
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["p999_us"] = us[us.size() * 999 / 1000];
  state.counters["max_us"] = us.back();
}

void BM_ReaderWaitDuringCompaction(benchmark::State& state) {
  const size_t limit = static_cast<size_t>(state.range(0));
  const fs::path path = BenchDir() / ("wait-" + std::to_string(limit) + ".jsonl");
  fs::remove(path);
  auto c = OpenCache(path.string(), limit);
  ReaderWait(state, *c, limit);
}
BENCHMARK(BM_ReaderWaitDuringCompaction)->Arg(5000)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ReaderWaitDuringCompactionLockedAnchor(benchmark::State& state) {
  const size_t limit = static_cast<size_t>(state.range(0));
  const fs::path path = BenchDir() / ("wait-anchor-" + std::to_string(limit) + ".jsonl");
  fs::remove(path);
  LockedCache c(path.string(), limit);
  ReaderWait(state, c, limit);
}
BENCHMARK(BM_ReaderWaitDuringCompactionLockedAnchor)->Arg(5000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchDir(), ec);
  return 0;
}
