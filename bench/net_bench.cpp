// Network layer figures against a server on 127.0.0.1: time to the first streamed fragment over
// a reused connection and over a new one, how long a cancelled stream takes to return, and the
// cost of masking secrets in 100 KB of text.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/base/context.h"
#include "core/net/http_client.h"
#include "core/net/llm_client.h"
#include "core/testing/test_http_server.h"
#include "core/text/redact.h"

namespace qs::core {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using testing::ServedRequest;
using testing::ServerConn;
using testing::TestHTTPServer;

const char* kEvent =
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"hi\"}}\n\n";

// Streams one fragment, pauses briefly as a model would, then ends the message.
TestHTTPServer& StreamServer() {
  static TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200, {{"Content-Type", "text/event-stream"}});
    c.Chunk(kEvent);
    c.Chunk("data: {\"type\":\"message_stop\"}\n\n");
    c.EndChunked();
  });
  return server;
}

// Runs one request and gives the time from sending to the first body bytes; reads to the end so
// that the connection can go back to the pool.
double FirstFragmentSeconds(HTTPClient& client) {
  HTTPRequest req{
      "POST", StreamServer().URL() + "/v1/messages", {{"content-type", "application/json"}}, "{}"};
  auto start = Steady::now();
  auto resp = client.Send(Context::Background(), req);
  if (!resp) std::abort();
  auto first = (*resp)->Read(65536);
  double took = std::chrono::duration<double>(Steady::now() - start).count();
  if (!first || first->empty()) std::abort();
  if (!(*resp)->ReadAll(1 << 20)) std::abort();
  return took;
}

void BM_FirstFragmentReusedConnection(benchmark::State& state) {
  HTTPClient client;
  FirstFragmentSeconds(client);
  for (auto _ : state) state.SetIterationTime(FirstFragmentSeconds(client));
  state.counters["connections"] = static_cast<double>(client.ConnectionsOpened());
}
BENCHMARK(BM_FirstFragmentReusedConnection)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FirstFragmentNewConnection(benchmark::State& state) {
  for (auto _ : state) {
    HTTPClient client;
    state.SetIterationTime(FirstFragmentSeconds(client));
  }
}
BENCHMARK(BM_FirstFragmentNewConnection)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole model path: prompt, body, request, event parsing, up to the first onDelta.
void BM_FirstDeltaThroughTranslateStream(benchmark::State& state) {
  LLMConfig cfg{"anthropic", "k", "m", StreamServer().URL()};
  TranslateRequest req{.Text = "hello world", .SourceLang = "en", .TargetLang = "zh-Hans"};
  for (auto _ : state) {
    auto start = Steady::now();
    double took = 0;
    auto st = TranslateStream(Context::Background(), cfg, req, [&](std::string_view) {
      if (took == 0) took = std::chrono::duration<double>(Steady::now() - start).count();
    });
    if (!st) std::abort();
    state.SetIterationTime(took);
  }
}
BENCHMARK(BM_FirstDeltaThroughTranslateStream)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From cancel() on another thread to the blocked read returning the cancellation.
void BM_CancelRunningStream(benchmark::State& state) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    c.Chunk(kEvent);
    c.Sleep(30s);
  });
  HTTPClient client;
  for (auto _ : state) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto resp = client.Send(ctx, {"GET", server.URL() + "/", {}, ""});
    if (!resp || !(*resp)->Read(65536)) std::abort();
    Steady::time_point cancelledAt;
    std::thread canceller([&, c = cancel] {
      std::this_thread::sleep_for(2ms);
      cancelledAt = Steady::now();
      c();
    });
    auto more = (*resp)->Read(65536);
    auto returned = Steady::now();
    canceller.join();
    if (more || !more.error().Is(ErrorKind::Canceled)) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(returned - cancelledAt).count());
  }
}
BENCHMARK(BM_CancelRunningStream)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

std::string HundredKB() {
  std::string s;
  const char* lines[] = {
      "The build failed at step 3 because the cache directory was missing; rerun with --verbose.\n",
      "export OPENAI_API_KEY=sk-proj-abcdefghijklmnop1234567890\n",
      "2024-05-01 12:00:03 INFO worker started pid=4242 host=build-7 region=eu-west-1\n",
      "commit 3f2a9c1b7e4d5a6b8c9d0e1f2a3b4c5d6e7f8a9b Merge pull request #123\n",
      "这是一段普通的中文说明文字，用来检查打码不会碰到它。\n",
      "password: hunter2 and token=abc.def.ghi for the staging database\n",
  };
  for (size_t i = 0; s.size() < 100 * 1024; ++i) s += lines[i % 6];
  return s;
}

void BM_Redact100KB(benchmark::State& state) {
  const std::string text = HundredKB();
  for (auto _ : state) benchmark::DoNotOptimize(Redact(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Redact100KB)->Unit(benchmark::kMillisecond);

void BM_Redact100KBPlainProse(benchmark::State& state) {
  std::string text;
  while (text.size() < 100 * 1024)
    text += "A quiet sentence of ordinary English prose without anything secret in it. ";
  for (auto _ : state) benchmark::DoNotOptimize(Redact(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Redact100KBPlainProse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qs::core

BENCHMARK_MAIN();
