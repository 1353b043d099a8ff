/*
 * Runs the HTTP client against an in-process test server whose handlers script each reply. The
 * tests cover the shape of a request, streamed and chunked bodies, cancellation, the header and
 * idle limits, transport failures, redirects, connection reuse, proxy choice and the URL helpers.
 * Handlers run on the server's side while the test thread drives the client, so steps that must
 * interleave are ordered with atomic flags. Timing checks use wide bounds so that a loaded machine
 * still passes them.
 */
#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/testing/test_http_server.h"

namespace qs::core {
namespace {

using namespace std::chrono_literals;
using testing::ServedRequest;
using testing::ServerConn;
using testing::TestHTTPServer;

// Waits (bounded) until the flag is set, so a server step can follow a client step.
bool AwaitFlag(const std::atomic<bool>& flag, TestHTTPServer* server) {
  // Sleeps 10 ms at a time for at most 500 rounds, about 5 s in all, and returns whether the flag
  // was set.
  for (int i = 0; i < 500 && !flag; ++i) server->SleepFor(10ms);
  return flag;
}

TEST(HTTPClient, SendsRequestAndReadsWholeAnswer) {
  TestHTTPServer server([](const ServedRequest& req, ServerConn& c) {
    // Echoes the method and body back, so the test can see what was sent.
    c.Reply(200, "method=" + req.method + " body=" + req.body, {{"X-Answer", "yes"}});
  });
  HTTPClient client;
  HTTPRequest req{
      "POST", server.URL() + "/p?a=1", {{"Content-Type", "application/json"}, {"x-api-key", ""}}, "{}"};
  auto resp = client.Send(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ((*resp)->Status(), 200);
  EXPECT_EQ((*resp)->Header("x-answer"), "yes");
  // 19 is the length of "method=POST body={}".
  EXPECT_EQ((*resp)->ContentLength(), 19);
  auto body = (*resp)->ReadAll(1 << 20);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "method=POST body={}");
  auto seen = server.Requests().at(0);
  EXPECT_EQ(seen.target, "/p?a=1");
  EXPECT_EQ(seen.Header("Content-Type"), "application/json");
  EXPECT_TRUE(seen.HasHeader("x-api-key"));
  EXPECT_EQ(seen.Header("x-api-key"), "");
  // Send replaces curl's automatic Expect header with an empty one, so none reaches the server.
  EXPECT_FALSE(seen.HasHeader("Expect"));
}

TEST(HTTPClient, ReadAllStopsAtLimitAndChunkedBodiesArriveWhole) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    c.Chunk("hello ");
    c.Chunk("chunked ");
    c.Chunk("world");
    c.EndChunked();
  });
  HTTPClient client;
  auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  // A chunked reply carries no Content-Length, hence -1.
  EXPECT_EQ((*resp)->ContentLength(), -1);
  // The first ReadAll stops at 8 bytes, and the second picks up exactly where it stopped, across
  // chunk boundaries.
  EXPECT_EQ(*(*resp)->ReadAll(8), "hello ch");
  EXPECT_EQ(*(*resp)->ReadAll(100), "unked world");
  // Past the end, Read returns an empty string rather than an error.
  EXPECT_EQ(*(*resp)->Read(100), "");
}

TEST(HTTPClient, DeliversBodyAsItArrives) {
  std::atomic<bool> gotFirst{false};
  TestHTTPServer* srv = nullptr;
  TestHTTPServer server([&](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    c.Chunk("first");
    // The second part is only sent once the client has read the first.
    AwaitFlag(gotFirst, srv);
    c.Chunk("second");
    c.EndChunked();
  });
  srv = &server;
  HTTPClient client;
  auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  // Passes only if Read returns the first chunk without waiting for more; the server holds the
  // second chunk until gotFirst is set.
  EXPECT_EQ(*(*resp)->Read(100), "first");
  gotFirst = true;
  EXPECT_EQ(*(*resp)->ReadAll(100), "second");
}

TEST(HTTPClient, CancelEndsARunningBodyAsCancellation) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    c.Chunk("data: one\n\n");
    // Keeps the connection open with no more data, so only cancellation can end the next read.
    c.Sleep(20s);
  });
  HTTPClient client;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto resp = client.Send(ctx, {"GET", server.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  EXPECT_EQ(*(*resp)->Read(100), "data: one\n\n");
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // Blocks in Pump until the cancel from the other thread wakes the poll.
  auto more = (*resp)->Read(100);
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(more);
  EXPECT_TRUE(more.error().Is(ErrorKind::Canceled));
  // Far below the server's 20 s pause: the wait is woken, not polled out.
  EXPECT_LT(took, 5s);
}

TEST(HTTPClient, CancelBeforeHeadersAndAlreadyCancelledContext) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) { c.Sleep(20s); });
  HTTPClient client;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  // Cancelled while waiting for headers that never come.
  auto resp = client.Send(ctx, {"GET", server.URL() + "/", {}, ""});
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrorKind::Canceled));

  // A context that is already cancelled fails at the first check in Send, before any request is
  // made.
  auto again = client.Send(ctx, {"GET", server.URL() + "/", {}, ""});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrorKind::Canceled));
}

TEST(HTTPClient, SlowHeadersHitTheHeaderLimitAndDeadlinesAreTheirOwnKind) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    if (!c.Sleep(20s)) return;
    c.Reply(200, "late");
  });
  // The client's own header limit gives Timeout with its fixed message.
  HTTPClient limited({.headerTimeout = 150ms});
  auto resp = limited.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrorKind::Timeout));
  EXPECT_EQ(resp.error().Message(), "等待响应头超时");

  HTTPClient open;
  // With no client limit, the context's 150 ms deadline ends the wait, reported as
  // DeadlineExceeded.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 150ms);
  auto late = open.Send(ctx, {"GET", server.URL() + "/", {}, ""});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(ErrorKind::DeadlineExceeded));
}

TEST(HTTPClient, HeaderLimitDoesNotCutASlowBody) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    c.Chunk("a");
    // A 2.5 s gap after the headers, well past the 1 s header limit.
    c.Sleep(2500ms);
    c.Chunk("b");
    c.EndChunked();
  });
  // Headers come at once, so a second is plenty even on a loaded machine; the body's pause is
  // well past it.
  HTTPClient client({.headerTimeout = 1s});
  auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  auto body = (*resp)->ReadAll(10);
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(*body, "ab");
}

TEST(HTTPClient, BodyIdleLimitCutsAStallNotATrickle) {
  // A byte every 100 ms, then nothing.
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) {
    c.StartChunked(200);
    // Five bytes 100 ms apart; each one resets the idle clock.
    for (int i = 0; i < 5; ++i) {
      c.Chunk("x");
      if (!c.Sleep(100ms)) return;
    }
    // Then a 40 s stall, which the 1500 ms idle limit must cut.
    c.Sleep(40s);
  });
  // The limit is many times the trickle's gap, so that a loaded machine's late byte is no pause.
  HTTPClient client({.bodyIdleTimeout = 1500ms});
  auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  std::string got;
  Result<std::string> chunk;
  auto start = std::chrono::steady_clock::now();
  while ((chunk = (*resp)->Read(100)) && !chunk->empty()) got += *chunk;
  ASSERT_FALSE(chunk);
  EXPECT_TRUE(chunk.error().Is(ErrorKind::Timeout));
  EXPECT_EQ(chunk.error().Message(), "等待数据超时");
  // Far above the idle limit and far below the stall.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The trickle itself was read whole: the limit is on a pause, not on the body.
  EXPECT_EQ(got, "xxxxx");
}

TEST(HTTPClient, TransportFailuresAreTransport) {
  // Nothing listens on this port, so the connection is refused.
  const int port = testing::ClosedPort();
  HTTPClient client;
  auto refused =
      client.Send(Context::Background(), {"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrorKind::Transport));

  // Closing without a reply leaves Send with no headers.
  TestHTTPServer hangup([](const ServedRequest&, ServerConn& c) { c.Close(); });
  auto nothing = client.Send(Context::Background(), {"GET", hangup.URL() + "/", {}, ""});
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().Is(ErrorKind::Transport));

  TestHTTPServer cut([](const ServedRequest&, ServerConn& c) {
    // Announces 100 bytes, sends 5 and closes: the headers succeed, and reading the body fails.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    c.Close();
  });
  auto resp = client.Send(Context::Background(), {"GET", cut.URL() + "/", {}, ""});
  ASSERT_TRUE(resp);
  auto body = (*resp)->ReadAll(1000);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().Is(ErrorKind::Transport));

  // A file: URL must be refused.
  auto bad = client.Send(Context::Background(), {"GET", "file:///etc/passwd", {}, ""});
  EXPECT_FALSE(bad);
}

TEST(HTTPClient, RedirectsAreReturnedNotFollowed) {
  TestHTTPServer server([](const ServedRequest& req, ServerConn& c) {
    c.Reply(302, "", {{"Location", "/elsewhere"}});
  });
  HTTPClient client;
  auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/start", {}, ""});
  ASSERT_TRUE(resp);
  EXPECT_EQ((*resp)->Status(), 302);
  EXPECT_EQ(*(*resp)->ReadAll(100), "");
  // Only one request arrived: the Location was not followed.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HTTPClient, ReusesConnections) {
  TestHTTPServer server([](const ServedRequest&, ServerConn& c) { c.Reply(200, "ok"); });
  HTTPClient client;
  // Each response is read to its end and destroyed before the next Send, so the next request can
  // take the same pooled multi handle and its open connection.
  for (int i = 0; i < 3; ++i) {
    auto resp = client.Send(Context::Background(), {"GET", server.URL() + "/", {}, ""});
    ASSERT_TRUE(resp);
    EXPECT_EQ(*(*resp)->ReadAll(10), "ok");
  }
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(client.ConnectionsOpened(), 1);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Saves the previous value, if there was one, before overwriting it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // nullopt means the variable was unset, so the destructor removes it again.
  std::optional<std::string> old_;
};

TEST(HTTPClient, ProxyFromEnvironmentButNeverForLoopback) {
  TestHTTPServer proxy(
      [](const ServedRequest& req, ServerConn& c) { c.Reply(200, "via proxy " + req.target); });
  TestHTTPServer direct([](const ServedRequest&, ServerConn& c) { c.Reply(200, "direct"); });
  ScopedEnv http("http_proxy", proxy.URL());
  // An empty no_proxy exempts no host, so only the client's loopback rule keeps local requests off
  // the proxy.
  ScopedEnv no("no_proxy", "");
  HTTPClient client;
  // Through the proxy the far host is never resolved or contacted: only 127.0.0.1 is.
  auto far = client.Send(Context::Background(), {"GET", "http://translate.example.invalid/x", {}, ""});
  ASSERT_TRUE(far) << far.error().Message();
  // The proxy receives the absolute URL as its request target.
  EXPECT_EQ(*(*far)->ReadAll(100), "via proxy http://translate.example.invalid/x");

  for (std::string url : {direct.URL() + "/", "http://localhost:" + std::to_string(direct.Port()) + "/"}) {
    auto near = client.Send(Context::Background(), {"GET", url, {}, ""});
    ASSERT_TRUE(near) << url << ": " << near.error().Message();
    EXPECT_EQ(*(*near)->ReadAll(100), "direct") << url;
  }
  // Only the far request reached the proxy.
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST(HTTPUrl, Helpers) {
  EXPECT_EQ(URLHostPort("http://127.0.0.1:8080/v1"), "127.0.0.1:8080");
  EXPECT_EQ(URLHostPort("https://api.example.com/v1/messages"), "api.example.com");
  EXPECT_EQ(URLHostPort("http://[::1]:11434/"), "[::1]:11434");
  EXPECT_EQ(URLHostPort("not a url"), "");
  EXPECT_EQ(URLHost("http://[::1]:11434/"), "::1");
  // URLHost keeps letter case; IsLoopbackHost lower-cases for itself.
  EXPECT_EQ(URLHost("http://LOCALHOST/"), "LOCALHOST");
  // A bare "::" does not parse as a URL.
  EXPECT_FALSE(URLHost("::"));
  EXPECT_EQ(URLPath("http://h:1"), "/");
  EXPECT_EQ(URLPath("http://h:1/v1/"), "/v1/");

  struct Case {
    const char* host;
    bool loopback;
  };
  // "127.example.com" fails at its first letter, and "localhost.example" fails because only an
  // exact "localhost" or a ".localhost" suffix counts.
  for (auto [host, loopback] : {Case{"localhost", true}, Case{"a.localhost", true}, Case{"127.0.0.1", true},
                                Case{"127.1.2.3", true}, Case{"::1", true}, Case{"127.example.com", false},
                                Case{"10.0.0.1", false}, Case{"localhost.example", false}}) {
    EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
  }
  // The space becomes '+', the characters &, = and / are escaped, and each of the last character's
  // three UTF-8 bytes becomes its own %XX.
  EXPECT_EQ(QueryEscape("zh-CN a&b=c/文"), "zh-CN+a%26b%3Dc%2F%E6%96%87");
}

}  // namespace
}  // namespace qs::core
