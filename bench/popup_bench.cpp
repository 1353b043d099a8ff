// The lookup road in the real program under the test display: right Ctrl tapped over "中文" in
// the GTK fixture with CC-CEDICT installed, timed from the key's release to the popup's
// MapNotify and to the first frame that shows the word's header (its text pixels read back
// from the window once its white card shows). Through the accessibility tree, and with the fixture under a
// terminal's name through recognition at 2 threads (the program on 4 processors; recognition takes half).
// Then the explanation's first fragment on the screen from a local model server that answers at once (a
// different word each time, so the explanation cache never answers). The anchors, in the same run: one
// accessibility capture at the same point from this process, one recognition of the fixture's text at 2
// threads, and the first fragment of the same server read by the model client in this process. 50 lookups
// each; median and 99th percentile. Run under tools/with_display.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/shell/fake_model_server.h"
#include "app/testing/harness.h"
#include "core/net/llm_client.h"
#include "platform/capture/atspi_capture.h"
#include "platform/system.h"
#include "platform/testing/fixture_program.h"
#include "platform/testing/xtest_driver.h"
#include "ppocr/engine.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "bench/popup_pixels.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace testing = qs::app::testing;

const std::string kFixture = std::string(QS_BUILD_DIR) + "/platform/qs_gtk_capture_fixture";
constexpr int kLookups = 50;

void report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
}

// The fixtures stand at the bottom of the screen, so the popup opens above the word, over the
// bare root window: until the popup paints, its pixels are the root's black.
constexpr const char* kFixtureY = "1000";

// The tab row and the word's header fill the top of the card; below it, until an explanation
// arrives, nothing is drawn in the text colour but the word highlighted in its sentence (the
// bottom of a popup above the word lies over the fixture's rows above the word).
constexpr int kHeaderBottom = 70;

// The program with a dictionary, and a fixture (under the given name) showing "中文".
struct Road {
  testing::TempHome home;
  std::unique_ptr<qs::platform::testing::FixtureProgram> fx;
  std::unique_ptr<testing::Program> app;
  qs::platform::testing::XTestDriver x;
  Display* events = nullptr;
  unsigned long popup = 0;
  int cx = 0, cy = 0;
  Clock::time_point lastPress{};

  explicit Road(const std::string& exe, std::string settings = R"("ai_enabled": false)", int cpus = 0,
                std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--at", "0", kFixtureY});
    testing::InstallBuiltDict(home, "cedict-zh-en");
    std::ofstream(home.dataDir() + "/settings.json")
        << R"({"target_lang": "en", "dict_prompted": true, "context_translate": false, )" << settings << "}";
    fx = std::make_unique<qs::platform::testing::FixtureProgram>(exe, args);
    if (fx->words.count("测试")) {
      auto t = fx->words.at("测试");
      cx = t.Left - (t.Right - t.Left) / 2;
      cy = (t.Top + t.Bottom) / 2;
    }
    app = std::make_unique<testing::Program>(home, std::map<std::string, std::string>{},
                                             testing::ProgramPath(), cpus);
    app->waitForLog("OCR 预热完成");
    events = XOpenDisplay(nullptr);
    XSelectInput(events, DefaultRootWindow(events), SubstructureNotifyMask);
  }
  ~Road() {
    if (events) XCloseDisplay(events);
  }
  // Presses and releases right Ctrl over the point; the time of the release.
  Clock::time_point press(int px, int py) {
    if (popup) {
      x.Tap(x.Keycode(XK_Escape));
      waitFor(UnmapNotify, 1s);
    }
    x.MoveTo(px, py);
    x.Sleep(30ms);
    // A tap within 500 ms of the last one would count as its second.
    std::this_thread::sleep_until(lastPress + 600ms);
    uint8_t k = x.Keycode(XK_Control_R);
    x.KeyDown(k);
    x.Sleep(20ms);
    x.KeyUp(k);
    lastPress = Clock::now();
    return lastPress;
  }
  // Waits until the popup shows at least `n` pixels of text in rows [fromY, toY).
  bool waitDrawn(int fromY, int toY, int n, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (qs::bench::TextPixels(events, popup, fromY, toY) >= n) return true;
      std::this_thread::sleep_for(500us);
    }
    return false;
  }
  struct Times {
    double mapped = -1, drawn = -1;
    std::string method;
  };
  // One lookup: from the release of the key to the popup's MapNotify and to its header drawn.
  Times tap() {
    Times t;
    size_t seen = app->log().size();
    auto t0 = press(cx, cy);
    if (!waitFor(MapNotify, 3s)) return t;
    t.mapped = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!waitDrawn(0, kHeaderBottom, 100, 1s)) return t;
    t.drawn = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t.method = methodSince(seen);
    return t;
  }
  // The way the first word looked up after log offset `seen` was read ("[AT-SPI]", "[OCR]").
  std::string methodSince(size_t seen) const {
    std::string log;
    for (int i = 0; i < 200 && (log = app->log()).find(" 个字符，", seen) == std::string::npos; ++i)
      std::this_thread::sleep_for(5ms);
    size_t at = log.find(" 个字符，", seen);
    if (at == std::string::npos) return "";
    size_t open = log.rfind('[', at);
    if (open == std::string::npos || open < seen) return "";
    return log.substr(open, log.find(']', open) - open + 1);
  }
  std::string lastLog() const {
    std::string log = app->log();
    return log.substr(log.size() > 600 ? log.size() - 600 : 0);
  }
  bool waitFor(int type, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      while (XPending(events)) {
        XEvent e;
        XNextEvent(events, &e);
        if (e.type != type) continue;
        unsigned long w = type == MapNotify ? e.xmap.window : e.xunmap.window;
        if (!popup)
          for (const auto& top : testing::TopWindows())
            if (top.id == w && top.name == "Quillsnap 查词") popup = w;
        if (w == popup) return true;
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }
};

void BM_AnchorAccessibilityCapture(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display");
  qs::platform::System sys;
  sys.EnableAccessibility();
  qs::platform::testing::FixtureProgram fx(kFixture);
  auto t = fx.words.at("测试");
  qs::core::Rect box = qs::platform::PxRectToDIP(sys.Screen()->Layout(), t);
  double x = box.X - box.W / 2, y = box.Y + box.H / 2;
  for (int i = 0; i < 600 && !qs::platform::CaptureAX(qs::core::Context::Background(), *sys.Screen(),
                                                      sys.Worker(), x, y);
       ++i)
    std::this_thread::sleep_for(100ms);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto c = qs::platform::CaptureAX(qs::core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
    double d = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(c);
    state.SetIterationTime(d / 1000);
    ms.push_back(d);
  }
  report(state, ms);
}

void lookups(benchmark::State& state, const std::string& exe, const char* method, int cpus) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display");
  Road road(exe, R"("ai_enabled": false)", cpus);
  // Until the accessibility registry knows the fixture, lookups go through recognition.
  for (int i = 0; i < 40; ++i) {
    road.tap();
    if (road.app->log().find(std::string(method) + " 2 个字符") != std::string::npos) break;
    std::this_thread::sleep_for(300ms);
  }
  std::vector<double> mapped, drawn;
  int other = 0;
  for (auto _ : state) {
    // A lookup that the other reader answered (the accessibility tree did not answer in time)
    // is counted apart and tapped again.
    Road::Times t;
    for (int i = 0; i < 10; ++i) {
      t = road.tap();
      if (t.drawn < 0 || t.method == method) break;
      ++other;
    }
    if (t.drawn < 0) return state.SkipWithError(("the popup did not show: " + road.lastLog()).c_str());
    state.SetIterationTime(t.drawn / 1000);
    mapped.push_back(t.mapped);
    drawn.push_back(t.drawn);
  }
  report(state, drawn);
  std::sort(mapped.begin(), mapped.end());
  if (!mapped.empty()) state.counters["mapped_median_ms"] = mapped[mapped.size() / 2];
  state.counters["other_path"] = other;
}

void BM_TapThroughAccessibility(benchmark::State& state) {
  lookups(state, kFixture, "[AT-SPI]", 0);
}

void BM_TapThroughRecognition(benchmark::State& state) {
  testing::TempHome dir;
  std::string kitty = dir.root() + "/kitty";
  fs::copy_file(kFixture, kitty);
  lookups(state, kitty, "[OCR]", 4);
}

// The anchor of the recognition path: the fixture's top left (its text) read by the engine at 2
// threads in this process.
void BM_AnchorRecognition(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display");
  qs::platform::testing::FixtureProgram fx(kFixture);
  const std::string dir = fs::path(testing::ProgramPath()).parent_path().string();
  auto engine = qs::ppocr::Engine::Open(dir + "/linux-amd64", dir + "/ocr", 2);
  if (!engine) return state.SkipWithError(engine.error().Message().c_str());
  Display* d = XOpenDisplay(nullptr);
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, 480, 120, AllPlanes, ZPixmap);
  std::vector<uint32_t> px(480 * 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 480; ++x) px[size_t(y) * 480 + size_t(x)] = uint32_t(XGetPixel(img, x, y));
  XDestroyImage(img);
  XCloseDisplay(d);
  qs::ppocr::Image im{
      reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 480, 120, 480 * 4, qs::ppocr::Format::BGRA};
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto lines = (*engine)->Recognize(im);
    double t = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(lines);
    state.SetIterationTime(t / 1000);
    ms.push_back(t);
  }
  report(state, ms);
}

// Words of the fixture for the explanation: each one new to the cache.
std::vector<std::string> freshWords(int n) {
  const char* c = "bdfgklmnprstvz";
  const char* v = "aeiou";
  std::set<std::string> out;
  for (int i = 0; int(out.size()) < n; ++i)
    out.insert(std::string{c[i % 14], v[(i / 14) % 5], c[(i / 3 + 5) % 14], v[(i / 7) % 5], c[(i * 3) % 14]});
  return {out.begin(), out.end()};
}

constexpr const char* kMeaning =
    "MEANING: 这里是一段故意写得很长的词义说明，用来在屏幕上留下足够多的深色像素，好让基准看出它已经画出来了";

void BM_FirstFragmentOnScreen(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display");
  qs::app::testing::ModelServer srv;
  srv.pieces = {kMeaning, "\nEXPLANATION: 说明"};
  std::vector<std::string> words = freshWords(2 * kLookups + 20);
  std::string text;
  // Lines that fit the fixture's width.
  for (size_t i = 0; i < words.size(); ++i) text += words[i] + (i % 14 == 13 ? "\n" : " ");
  Road road(kFixture,
            R"("ai_enabled": true, "api_format": "openai", "openai_model": "gpt-x", "openai_base_url": ")" +
                srv.Base() + "\"",
            0, {"--text", text});
  // The point of a word, and how far the popup above it reaches down over the fixture.
  auto at = [&](size_t i) {
    auto r = road.fx->words.at(words[i]);
    return std::tuple{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, r.Top - std::atoi(kFixtureY) + 4};
  };
  // Until the accessibility registry knows the fixture, lookups go through recognition.
  size_t next = 0;
  for (; next < 20; ++next) {
    auto [px, py, over] = at(next);
    road.press(px, py);
    road.waitFor(MapNotify, 3s);
    road.waitDrawn(kHeaderBottom, -over, 400, 2s);
    if (road.app->log().find("[AT-SPI] 5 个字符") != std::string::npos) break;
    std::this_thread::sleep_for(300ms);
  }
  ++next;
  std::vector<double> ms;
  int other = 0;
  for (auto _ : state) {
    double t = -1;
    for (int i = 0; i < 10; ++i) {
      if (next >= words.size()) return state.SkipWithError("out of fresh words");
      auto [px, py, over] = at(next++);
      size_t seen = road.app->log().size();
      auto t0 = road.press(px, py);
      if (!road.waitFor(MapNotify, 3s) || !road.waitDrawn(kHeaderBottom, -over, 400, 3s))
        return state.SkipWithError(("the explanation did not show: " + road.lastLog()).c_str());
      t = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (road.methodSince(seen) == "[AT-SPI]") break;
      ++other;
    }
    state.SetIterationTime(t / 1000);
    ms.push_back(t);
  }
  report(state, ms);
  state.counters["other_path"] = other;
}

// Its anchor: the same server's first fragment through the model client in this process.
void BM_AnchorFirstFragmentInProcess(benchmark::State& state) {
  qs::app::testing::ModelServer srv;
  srv.pieces = {kMeaning, "\nEXPLANATION: 说明"};
  qs::core::LLMConfig cfg{"openai", "", "gpt-x", srv.Base()};
  qs::core::ExplainRequest req{
      .Word = "bakol", .Line = "bakol", .Sentence = "bakol", .SourceLang = "en", .TargetLang = "zh-Hans"};
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double first = -1;
    auto st = qs::core::ExplainStream(qs::core::Context::Background(), cfg, req, [&](std::string_view) {
      if (first < 0) first = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    });
    if (!st || first < 0) return state.SkipWithError("no fragment");
    state.SetIterationTime(first / 1000);
    ms.push_back(first);
  }
  report(state, ms);
}

BENCHMARK(BM_AnchorAccessibilityCapture)
    ->UseManualTime()
    ->Iterations(kLookups)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapThroughAccessibility)->UseManualTime()->Iterations(kLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapThroughRecognition)->UseManualTime()->Iterations(kLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorRecognition)->UseManualTime()->Iterations(kLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFragmentOnScreen)->UseManualTime()->Iterations(kLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorFirstFragmentInProcess)
    ->UseManualTime()
    ->Iterations(kLookups)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
