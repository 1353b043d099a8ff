// The accessibility capture over a GTK window on a desktop with openbox: alone (the anchor), with
// ten other accessible windows open, and with one of those ten frozen; then what the capture costs
// before recognition may start over a program whose accessibility never answers (stopped) beside
// one with no accessibility at all. Each row reports the median and the 99th percentile of single
// captures. Run under tools/with_display.sh, QS_ATSPI_READER naming the reader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/atspi_capture.h"
#include "platform/system.h"
#include "platform/testing/fixture_program.h"

namespace {

using namespace qs::platform;
using testing::FixtureProgram;
using namespace std::chrono_literals;

const std::string kFixture = std::string(QS_BUILD_DIR) + "/platform/qs_gtk_capture_fixture";

struct Desk {
  testing::WindowManager wm;
  System sys;
  std::unique_ptr<FixtureProgram> target;
  std::vector<std::unique_ptr<FixtureProgram>> others;

  qs::core::Result<qs::core::Capture> At(const FixtureProgram& fx, const std::string& word) {
    qs::core::Rect box = PxRectToDIP(sys.Screen()->Layout(), fx.words.at(word));
    return CaptureAX(qs::core::Context::Background(), *sys.Screen(), sys.Worker(), box.X + box.W / 2,
                     box.Y + box.H / 2);
  }
  // The registry learns of a new program asynchronously.
  bool Registered(const FixtureProgram& fx, const std::string& word) {
    auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto c = At(fx, word); c && c->Token == word) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

// Made by the first row, ended by main so the fixtures and openbox stop with the program.
Desk* desk = nullptr;

Desk* TheDesk(benchmark::State& state, bool withOthers) {
  if (!desk) {
    if (!std::getenv("DISPLAY")) {
      state.SkipWithError("needs an X display");
      return nullptr;
    }
    desk = new Desk;
    desk->sys.EnableAccessibility();
    desk->target = std::make_unique<FixtureProgram>(kFixture);
    if (!desk->target->Ready() || !desk->Registered(*desk->target, "brown")) {
      state.SkipWithError("the fixture did not start");
      return nullptr;
    }
  }
  if (withOthers && desk->others.empty()) {
    // Beside and below the target, overlapping one another (each leaves the first word of the one
    // beneath it showing) but never the target.
    for (int i = 0; i < 10; ++i) {
      int x = i < 5 ? 720 + 40 * i : 40 * i;
      int y = i < 5 ? 40 * i : 400 + 40 * (i - 5);
      desk->others.push_back(std::make_unique<FixtureProgram>(
          kFixture, std::vector<std::string>{"--text", "Other window number " + std::to_string(i), "--at",
                                             std::to_string(x), std::to_string(y)}));
    }
    for (auto& o : desk->others) {
      if (!o->Ready() || !desk->Registered(*o, "Other")) {
        state.SkipWithError("another fixture did not start");
        return nullptr;
      }
    }
  }
  return desk;
}

void Run(benchmark::State& state, bool withOthers, bool oneFrozen) {
  Desk* desk = TheDesk(state, withOthers);
  if (!desk) return;
  if (oneFrozen) desk->others.back()->Freeze();
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto c = desk->At(*desk->target, "brown");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!c || c->Token != "brown") {
      state.SkipWithError("the capture missed the word");
      break;
    }
  }
  if (oneFrozen) desk->others.back()->Thaw();
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_CaptureAX_Alone(benchmark::State& state) {
  Run(state, false, false);
}
void BM_CaptureAX_TenOthers(benchmark::State& state) {
  Run(state, true, false);
}
void BM_CaptureAX_TenOthersOneFrozen(benchmark::State& state) {
  Run(state, true, true);
}
// Over a window whose program is stopped, or one whose program is not on the accessibility bus
// (NO_AT_BRIDGE): each capture fails, and its time is what the lookup waits before recognition.
void Failing(benchmark::State& state, bool stopped) {
  Desk* desk = TheDesk(state, false);
  if (!desk) return;
  if (!stopped) ::setenv("NO_AT_BRIDGE", "1", 1);
  FixtureProgram fx(kFixture, {"--text", "Nothing answers here", "--at", stopped ? "0" : "760", "520"});
  ::unsetenv("NO_AT_BRIDGE");
  if (!fx.Ready()) {
    state.SkipWithError("the fixture did not start");
    return;
  }
  if (stopped) {
    if (!desk->Registered(fx, "Nothing")) {
      state.SkipWithError("the fixture did not register");
      return;
    }
    fx.Freeze();
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto c = desk->At(fx, "answers");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (c) {
      state.SkipWithError("a word was read");
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  fx.Thaw();
  if (ms.empty()) return;
  state.counters["first_ms"] = ms.front();
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
void BM_CaptureAX_OverAStoppedProgram(benchmark::State& state) {
  Failing(state, true);
}
void BM_CaptureAX_OverNoAccessibility(benchmark::State& state) {
  Failing(state, false);
}

BENCHMARK(BM_CaptureAX_Alone)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAX_TenOthers)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAX_TenOthersOneFrozen)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAX_OverAStoppedProgram)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAX_OverNoAccessibility)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The accessibility reader of this build, which does not lie beside the bench.
  ::setenv("QS_ATSPI_READER", QS_BUILD_DIR "/app/quillsnap-atspi", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete desk;
  return 0;
}
