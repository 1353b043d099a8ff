/*
 * Tests the streaming client against a local test HTTP server that replays scripted event-stream
 * pieces, checking the fragments delivered, the request sent (path, headers, JSON body) and the
 * exact error text of each failure. ModelServer answers every request the same way, Collected
 * records what onDelta received, and FailCase tables drive the failure tests through StreamCase.
 * Further tests cover endpoint building, the loopback check and the local model list.
 */
#include "core/net/llm_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/testing/test_http_server.h"

namespace qs::core {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::ServedRequest;
using testing::ServerConn;
using testing::TestHTTPServer;

// A model server that answers every request with the given pieces of an event stream, each
// written separately (so events and lines are split across writes), then optionally hangs.
class ModelServer {
 public:
  // Each piece is written as its own chunk, 2 ms apart, so a line or an event split between pieces
  // must be joined by the client.
  std::vector<std::string> pieces;
  // Keeps the response open 20 s after the pieces, so a test passes only if the client stops at
  // the end marker without waiting for the close.
  bool hangAfter = false;
  // Any status gets the pieces as its body, which lets error statuses carry event-stream or HTML
  // text.
  int status = 200;
  std::string contentType = "text/event-stream";

  std::string Base() const { return server.URL(); }
  // Call only after at least one request has arrived.
  ServedRequest Last() { return server.Requests().back(); }
  size_t Count() { return server.Requests().size(); }

 private:
  TestHTTPServer server{[this](const ServedRequest&, ServerConn& c) {
    c.StartChunked(status, {{"Content-Type", contentType}});
    for (const auto& p : pieces) {
      c.Chunk(p);
      c.Sleep(2ms);
    }
    // If the hang is cut short, the handler returns without ending the chunked body.
    if (hangAfter && !c.Sleep(20s)) return;
    c.EndChunked();
  }};
};

// text is all fragments joined; parts keeps each one, so fragment boundaries can be checked.
struct Collected {
  std::string text;
  std::vector<std::string> parts;
  // The returned function captures this, so the Collected must outlive the stream call.
  DeltaFn Fn() {
    return [this](std::string_view d) {
      text += d;
      parts.emplace_back(d);
    };
  }
};

// Fields in LLMConfig order: format, key, model, base.
LLMConfig Anthropic(const std::string& base, std::string model = "claude-sonnet-4") {
  return {"anthropic", "sk-test", std::move(model), base};
}
LLMConfig OpenAI(const std::string& base, std::string key = "") {
  return {"openai", std::move(key), "gpt-x", base};
}

// The test below expects the user message "hello" and a system prompt naming Simplified Chinese.
TranslateRequest Hello() {
  return {"hello", "", "en", "zh-Hans"};
}

// Covers CRLF endings, a payload split mid-word between writes, comment and ping lines, and a
// thinking delta that must not be delivered: only the two text deltas reach onDelta.
TEST(LLMStream, AnthropicEventsSplitAcrossWritesWithCRLF) {
  ModelServer srv;
  srv.pieces = {
      "event: message_start\r\ndata: {\"type\":\"message_start\",\"message\":{}}\r\n\r\n",
      "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_del",
      "ta\",\"text\":\"你\"}}\r\n\r\n: a comment\r\nevent: ping\r\ndata: {\"type\":\"ping\"}\r\n\r\n",
      "data: "
      "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hm\"}}\n\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"好\"}}\n\n",
      "data: {\"type\":\"message_stop\"}\n\n"};
  srv.hangAfter = true;  // message_stop ends the stream; nothing after it is waited for
  Collected got;
  auto st = TranslateStream(Context::Background(), Anthropic(srv.Base()), Hello(), got.Fn());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(got.parts, (std::vector<std::string>{"你", "好"}));

  // The default Anthropic-style request: headers by format, the system prompt in its own field,
  // the user text as the only message, and no thinking field for this model.
  auto req = srv.Last();
  EXPECT_EQ(req.path, "/v1/messages");
  EXPECT_EQ(req.Header("x-api-key"), "sk-test");
  EXPECT_EQ(req.Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(req.Header("content-type"), "application/json");
  json body = json::parse(req.body);
  EXPECT_EQ(body["model"], "claude-sonnet-4");
  EXPECT_EQ(body["max_tokens"], 2048);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["output_config"], json({{"effort", "low"}}));
  EXPECT_FALSE(body.contains("thinking"));
  EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"hello"}])"));
  EXPECT_TRUE(body["system"].get<std::string>().find("Simplified Chinese") != std::string::npos);
}

// A base ending in /v1/ still gives /v1/messages, the haiku-5 model name turns thinking off, and
// each operation sends its own token limit.
TEST(LLMStream, AnthropicBodiesAndHeaders) {
  ModelServer srv;
  // A lone end marker with no text is enough for success.
  srv.pieces = {"data: {\"type\":\"message_stop\"}\n"};
  ASSERT_TRUE(ExplainStream(Context::Background(), Anthropic(srv.Base() + "/v1/", "claude-haiku-5-1"),
                            {.Word = "run", .Line = "run it"}, nullptr));
  json body = json::parse(srv.Last().body);
  EXPECT_EQ(body["thinking"], json({{"type", "disabled"}}));
  EXPECT_EQ(body["max_tokens"], 400);
  EXPECT_EQ(srv.Last().path, "/v1/messages");

  LLMConfig empty = Anthropic(srv.Base());
  empty.APIKey = "";
  ASSERT_TRUE(FollowUpStream(Context::Background(), empty, {.Word = "w", .Question = "q?"}, nullptr));
  // An empty key is still sent, as an empty x-api-key header.
  EXPECT_TRUE(srv.Last().HasHeader("x-api-key"));
  EXPECT_EQ(srv.Last().Header("x-api-key"), "");
  EXPECT_EQ(json::parse(srv.Last().body)["max_tokens"], 700);

  ASSERT_TRUE(PolishStream(Context::Background(), Anthropic(srv.Base()), "  teh text ", "fr", nullptr));
  body = json::parse(srv.Last().body);
  EXPECT_EQ(body["max_tokens"], 2048);
  // The polish text is sent as given, untrimmed.
  EXPECT_EQ(body["messages"][0]["content"], "  teh text ");
  EXPECT_TRUE(body["system"].get<std::string>().find("French") != std::string::npos);
}

// OpenAI-style: a finish_reason of stop does not end the stream, only [DONE] does; without a key
// there is no Authorization header, and the body has no max_tokens.
TEST(LLMStream, OpenAIChunksDoneAndAuthorization) {
  ModelServer srv;
  srv.pieces = {
      "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"},\"finish_reason\":null}]}\n\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\n\ndata: {\"choices\":[{\"delta\":{\"con",
      "tent\":\"jour\"},\"finish_reason\":\"stop\"}]}\r\n\r\ndata: [DONE]\r\n\r\n"};
  srv.hangAfter = true;
  Collected got;
  auto st = TranslateStream(Context::Background(), OpenAI(srv.Base()), Hello(), got.Fn());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(got.text, "Bonjour");
  auto req = srv.Last();
  EXPECT_EQ(req.path, "/v1/chat/completions");
  EXPECT_FALSE(req.HasHeader("Authorization"));
  json body = json::parse(req.body);
  EXPECT_EQ(body["stream"], true);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", "hello"}}));

  // Without the hang, with a /v1 base and a key this time.
  srv.hangAfter = false;
  ASSERT_TRUE(TranslateStream(Context::Background(), OpenAI(srv.Base() + "/v1", "key1"), Hello(), nullptr));
  EXPECT_EQ(srv.Last().Header("Authorization"), "Bearer key1");
  EXPECT_EQ(srv.Last().path, "/v1/chat/completions");
}

struct FailCase {
  const char* name;
  bool openai;
  std::vector<std::string> pieces;
  // Text expected at onDelta before the failure.
  std::string wantText;  // delivered before the failure
  // Matched exactly in one test and as a prefix in another; empty there means success is expected.
  std::string wantError;
};

// Streams the case's pieces to a client of its format.
Status StreamCase(const FailCase& c, Collected& got) {
  // A new server per case, so no case sees another's pieces.
  ModelServer srv;
  srv.pieces = c.pieces;
  auto cfg = c.openai ? OpenAI(srv.Base()) : Anthropic(srv.Base());
  return TranslateStream(Context::Background(), cfg, Hello(), got.Fn());
}

// Failures raised by events inside a 2xx stream; text sent before the failing event stays
// delivered.
TEST(LLMStream, FailuresInsideTheStream) {
  const FailCase cases[] = {
      {"content filter",
       true,
       {"data: {\"choices\":[{\"delta\":{\"content\":\"part\"},\"finish_reason\":\"content_filter\"}]}\n"},
       "part",
       "模型拒绝回答"},
      {"openai error object",
       true,
       {"data: {\"error\":{\"message\":\"quota exceeded\"}}\n"},
       "",
       "quota exceeded"},
      {"refusal",
       false,
       {"data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"I\"}}\n",
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"refusal\"}}\n"},
       "I",
       "模型拒绝回答"},
      {"error event",
       false,
       {"event: error\ndata: "
        "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n"},
       "",
       "Overloaded"},
  };
  for (const auto& c : cases) {
    Collected got;
    auto st = StreamCase(c, got);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.wantError) << c.name;
    EXPECT_EQ(got.text, c.wantText) << c.name;
  }
  // Bad payloads for the Anthropic-style handler (unparsable, empty, a non-string type) all fail
  // with the decoding prefix.
  for (const char* bad : {"data: {not json}\n", "data:\n", "data: {\"type\":5}\n"}) {
    ModelServer srv;
    srv.pieces = {bad};
    auto st = TranslateStream(Context::Background(), Anthropic(srv.Base()), Hello(), nullptr);
    ASSERT_FALSE(st) << bad;
    EXPECT_TRUE(st.error().Message().starts_with("解析 SSE 数据：")) << st.error().Message();
  }
}

// Invalid UTF-8 is caught before parsing in both formats; a lone surrogate escape passes that
// check and fails as invalid JSON; an empty payload has its own text.
TEST(LLMStream, UndecodableEventsAreToldInOurOwnWords) {
  struct Case {
    const char* name;
    bool openai;
    std::string data;
    std::string want;
  } cases[] = {
      {"invalid UTF-8 in a text", false,
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\xff\xfe\"}}",
       "解析 SSE 数据：数据不是有效的 UTF-8 文本"},
      {"invalid UTF-8, other format", true, "{\"choices\":[{\"delta\":{\"content\":\"\xc3\x28\"}}]}",
       "解析 SSE 数据：数据不是有效的 UTF-8 文本"},
      {"lone surrogate escape", false,
       "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"\\ud800\"}}",
       "解析 SSE 数据：数据不是有效的 JSON"},
      {"not JSON", true, "{not json}", "解析 SSE 数据：数据不是有效的 JSON"},
      {"empty", false, "", "解析 SSE 数据：数据为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelServer srv;
    srv.pieces = {"data: " + c.data + "\n"};
    auto cfg = c.openai ? OpenAI(srv.Base()) : Anthropic(srv.Base());
    auto st = TranslateStream(Context::Background(), cfg, Hello(), nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

// Closing without the end marker fails with the cut-short text, and a partial last line fails as a
// decoding error; a stream of the other format fails before any text; an end marker with no
// newline before the close still succeeds.
TEST(LLMStream, OnlyTheEndMarkerMakesASuccess) {
  const std::string openaiText = "data: {\"choices\":[{\"delta\":{\"content\":\"half\"}}]}\n\n";
  const std::string anthropicText =
      "event: content_block_delta\ndata: "
      "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"half\"}}\n\n";
  const std::string cut = "回答不完整：连接在回答结束前断开";
  const FailCase cases[] = {
      {"openai closed between events", true, {openaiText}, "half", cut},
      {"anthropic closed between events", false, {anthropicText}, "half", cut},
      {"openai closed inside an event", true, {openaiText, "data: {\"choi"}, "half", "解析 SSE 数据："},
      {"anthropic answer to an openai request",
       true,
       {"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n", anthropicText,
        "data: {\"type\":\"message_stop\"}\n\n"},
       "",
       "服务返回的是 Claude 格式，请在设置里把模型来源改为「Claude」"},
      {"openai answer to an anthropic request",
       false,
       {openaiText, "data: [DONE]\n\n"},
       "",
       "服务返回的是 OpenAI 兼容格式，请在设置里把模型来源改为「OpenAI 兼容」"},
      {"end marker without a line end", true, {openaiText, "data: [DONE]"}, "half", ""},
      {"anthropic end marker without a line end",
       false,
       {anthropicText, "data: {\"type\":\"message_stop\"}"},
       "half",
       ""},
  };
  for (const auto& c : cases) {
    Collected got;
    auto st = StreamCase(c, got);
    EXPECT_EQ(got.text, c.wantText) << c.name;
    // No expected error means the stream must succeed.
    if (c.wantError.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
      continue;
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error().Message().starts_with(c.wantError)) << c.name << ": " << st.error().Message();
  }
}

// Non-2xx bodies are shown up to 8192 bytes; a JSON error message replaces the body only when it
// is not empty; a 200 without any data line is shown like an error; each case makes exactly one
// request, so a redirect is not followed.
TEST(LLMStream, ErrorStatusesCarryTheirText) {
  // 10000 x's make the page longer than the 8192-byte cap, so the expected text is its first 8192
  // bytes.
  std::string page = "<html><body>" + std::string(10000, 'x') + "</body></html>";
  struct Case {
    int status;
    std::string contentType, body, want;
  };
  const Case cases[] = {
      {401, "application/json",
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       "HTTP 401：invalid x-api-key"},
      {502, "text/html", page, "HTTP 502：" + page.substr(0, 8192)},
      {500, "application/json", R"({"error":{"message":""}})", R"(HTTP 500：{"error":{"message":""}})"},
      // A captive portal's page with a success status is not an empty explanation.
      {200, "text/html", "<html>login first</html>", "HTTP 200：<html>login first</html>"},
      {200, "text/event-stream", "", "HTTP 200：没有返回任何内容"},
      {302, "text/html", "moved", "HTTP 302：moved"},
  };
  for (const auto& c : cases) {
    ModelServer srv;
    srv.status = c.status;
    srv.contentType = c.contentType;
    srv.pieces = {c.body};
    Collected got;
    auto st = ExplainStream(Context::Background(), Anthropic(srv.Base()), {.Word = "w"}, got.Fn());
    ASSERT_FALSE(st) << c.status;
    EXPECT_EQ(st.error().Message(), c.want) << c.status;
    EXPECT_EQ(got.text, "");
    EXPECT_EQ(srv.Count(), 1u);
  }
}

TEST(LLMStream, LineOverOneMiBFails) {
  ModelServer srv;
  // Neither 600 KiB piece passes 1 MiB alone, but the line grows past it before its newline
  // arrives.
  srv.pieces = {"data: " + std::string(600 * 1024, 'a'), std::string(600 * 1024, 'b') + "\n"};
  auto st = TranslateStream(Context::Background(), OpenAI(srv.Base()), Hello(), nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "事件流的一行超过 1 MiB");
}

// The first fragment starts a thread that cancels 30 ms later while the server hangs; the call
// must end with the cancellation long before the 20 s hang is over.
TEST(LLMStream, CancelMidwayReturnsTheCancellation) {
  ModelServer srv;
  srv.pieces = {
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"};
  srv.hangAfter = true;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller;
  auto start = std::chrono::steady_clock::now();
  // There is one fragment, so onDelta runs once and the canceller thread is started once.
  auto st = TranslateStream(ctx, Anthropic(srv.Base()), Hello(), [&, c = cancel](std::string_view) {
    canceller = std::thread([c] {
      std::this_thread::sleep_for(30ms);
      c();
    });
  });
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrorKind::Canceled));
  EXPECT_LT(took, 5s);
}

// A server that never answers hits the 150 ms deadline and gives a timeout error prefixed with
// host and port; a closed port gives a transport error with the same prefix.
TEST(LLMStream, TransportFailuresNameTheHost) {
  TestHTTPServer slow([](const ServedRequest&, ServerConn& c) { c.Sleep(20s); });
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 150ms);
  auto st = TranslateStream(ctx, Anthropic(slow.URL()), Hello(), nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), fmt::format("请求 127.0.0.1:{}：请求超时", slow.Port()));
  EXPECT_TRUE(st.error().Is(ErrorKind::DeadlineExceeded));

  const int port = testing::ClosedPort();
  auto refused = TranslateStream(Context::Background(), OpenAI(fmt::format("http://127.0.0.1:{}", port)),
                                 Hello(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(fmt::format("请求 127.0.0.1:{}：", port)));
  EXPECT_TRUE(refused.error().Is(ErrorKind::Transport));
}

// Neither the system format nor a URL without a host reaches the server.
TEST(LLMStream, SystemFormatAndMalformedURLSendNothing) {
  ModelServer srv;
  auto st = ExplainStream(Context::Background(), {"system", "", "m", srv.Base()}, {.Word = "w"}, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "这台电脑用不了 Apple 智能（需要 Apple 芯片的 Mac；部分国家和地区暂不提供）");
  auto bad = ExplainStream(Context::Background(), OpenAI("::not a url"), {.Word = "w"}, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("网址无效："));
  EXPECT_EQ(srv.Count(), 0u);
}

// Trailing slashes and surrounding spaces are dropped, an empty path gets /v1, and an empty format
// is treated as Anthropic-style.
TEST(LLMEndpoint, PathsForBothFormats) {
  struct Case {
    const char* format;
    const char* base;
    const char* want;
  };
  for (auto [format, base, want] : {
           Case{"openai", "http://127.0.0.1:11434", "http://127.0.0.1:11434/v1/chat/completions"},
           Case{"openai", " http://127.0.0.1:11434/ ", "http://127.0.0.1:11434/v1/chat/completions"},
           Case{"openai", "https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
           Case{"openai", "https://api.example.com/openai/v1/",
                "https://api.example.com/openai/v1/chat/completions"},
           Case{"openai", "https://x.example/v1/chat/completions/", "https://x.example/v1/chat/completions"},
           Case{"anthropic", "https://api.example.com/v1/", "https://api.example.com/v1/messages"},
           Case{"anthropic", "https://api.example.com/v1/messages", "https://api.example.com/v1/messages"},
           Case{"anthropic", "https://api.example.com", "https://api.example.com/v1/messages"},
           Case{"", "https://proxy.example/anthropic", "https://proxy.example/anthropic/v1/messages"},
       }) {
    EXPECT_EQ(Endpoint({format, "", "m", base}), want) << base;
  }
}

// Exact, case-sensitive host match; the bracketed IPv6 loopback counts, surrounding spaces are
// trimmed.
TEST(LLMLocal, IsLocalURL) {
  struct Case {
    const char* url;
    bool local;
  };
  for (auto [url, local] : {Case{"http://[::1]:11434/v1", true}, Case{"http://localhost:11434", true},
                            Case{" http://127.0.0.1/ ", true}, Case{"http://LOCALHOST:11434", false},
                            Case{"http://127.0.0.2", false}, Case{"https://api.example.com", false},
                            Case{"not a url", false}, Case{"", false}}) {
    EXPECT_EQ(IsLocalURL(url), local) << url;
  }
}

// Names come back in server order; {} gives an empty list even with a 500; non-JSON fails; the
// caller's deadline ends a hanging request.
TEST(LLMLocal, OllamaModelList) {
  std::string answer = R"({"models":[{"name":"qwen2.5:7b","size":1},{"name":"llama3:8b"}]})";
  int status = 200;
  TestHTTPServer srv([&](const ServedRequest&, ServerConn& c) { c.Reply(status, answer); });
  const std::string url = srv.URL() + "/api/tags";
  auto names = OllamaModelsAt(Context::Background(), url);
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_EQ(*names, (std::vector<std::string>{"qwen2.5:7b", "llama3:8b"}));
  EXPECT_EQ(srv.Requests().at(0).path, "/api/tags");

  status = 500;  // the status is not looked at, only the body
  answer = "{}";
  names = OllamaModelsAt(Context::Background(), url);
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());

  answer = "<html>";
  EXPECT_FALSE(OllamaModelsAt(Context::Background(), url));

  TestHTTPServer slow([](const ServedRequest&, ServerConn& c) { c.Sleep(20s); });
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 100ms);
  auto late = OllamaModelsAt(ctx, slow.URL() + "/api/tags");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(ErrorKind::DeadlineExceeded));
}

}  // namespace
}  // namespace qs::core
