/*
 * Tests the free translators against local HTTP servers. It checks each engine's request format
 * and answer parsing, and the language spellings. It also runs the full fallback flow through a
 * FreeTranslator whose engines are rebound to two test servers and whose clock is a FakeClock. The
 * fixture's servers change behaviour through flags the tests set, and they record requests so
 * tests can count calls per engine.
 */
#include "core/net/free_translate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/utf8.h"
#include "core/testing/test_http_server.h"

namespace qs::core {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::ServedRequest;
using testing::ServerConn;
using testing::TestHTTPServer;

// Decodes one form field the way QueryEscape encodes it: '+' becomes a space and %XX a byte. Only
// a body that starts with "key=" is read, and everything after it is the value. For example,
// "q=hello%2C+world" gives "hello, world".
std::string FormValue(std::string_view body, std::string_view key) {
  std::string prefix = std::string(key) + "=";
  if (!body.starts_with(prefix)) return {};
  std::string out;
  for (size_t i = prefix.size(); i < body.size(); ++i) {
    if (body[i] == '+')
      out += ' ';
    else if (body[i] == '%' && i + 2 < body.size()) {
      out += static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else
      out += body[i];
  }
  return out;
}

TEST(GoogleTranslate, RequestAndAnswerFormat) {
  TestHTTPServer server([](const ServedRequest& req, ServerConn& c) {
    // A Google-shaped answer with two segments; their first strings are joined and the trailing
    // fields are ignored.
    c.Reply(200, R"([[["你好，","hello, ",null,null,10],["世界","world",null]],null,"en"])");
  });
  auto out = GoogleTranslateAt(Context::Background(), server.URL(), "hello, world & more", "en", "zh-CN");
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, "你好，世界");
  auto req = server.Requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/translate_a/single?client=gtx&dt=t&sl=en&tl=zh-CN");
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The comma is escaped as %2C, spaces as + and & as %26, so the & inside the text cannot split
  // the form body.
  EXPECT_EQ(req.body, "q=hello%2C+world+%26+more");
}

TEST(GoogleTranslate, AnswerShapes) {
  struct Case {
    const char* body;
    const char* want;  // translation, or the failure text
    bool ok;
  };
  // A row either succeeds with want as the text or fails with want as the message. The fifth row
  // skips an empty segment, a segment starting with a number and a bare string, keeping "a" and
  // "b".
  for (auto [body, want, ok] : {
           Case{R"({"a":1})", "返回格式不对", false},
           Case{"[]", "返回格式不对", false},
           Case{"not json", "返回格式不对", false},
           Case{R"(["x",1])", "没有译文", false},
           Case{R"([[[],[1,"z"],["a"],"s",["b","B"]]])", "ab", true},
           Case{R"([[[""]]])", "没有译文", false},
       }) {
    auto out = parseGoogle(body);
    EXPECT_EQ(out.has_value(), ok) << body;
    EXPECT_EQ(ok ? *out : out.error().Message(), want) << body;
  }
}

TEST(TranSmartTranslate, RequestAndAnswerFormat) {
  TestHTTPServer server([](const ServedRequest& req, ServerConn& c) {
    // The empty middle entry comes back as an empty line between the other two.
    c.Reply(200, R"({"header":{"ret_code":"succ"},"auto_translation":["第一行","","第三行"]})");
  });
  // A fixed fake time in milliseconds; the same digits must appear at the end of client_key.
  FakeClock clock(FakeClock::TimePoint(std::chrono::milliseconds(1734220800123)));
  auto out =
      TranSmartTranslateAt(Context::Background(), server.URL(), "line one\n\nline three", "en", "zh", clock);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, "第一行\n\n第三行");
  auto req = server.Requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/imt");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  // Must equal kUserAgent exactly.
  EXPECT_EQ(
      req.Header("User-Agent"),
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 "
      "Safari/537.36");
  json body = json::parse(req.body);
  // The whole JSON body is compared, including the empty middle line sent as "".
  EXPECT_EQ(body, json::parse(R"({
    "header": {"fn": "auto_translation", "client_key": "browser-chrome-130.0.0-Mac OS-quillsnap-1734220800123"},
    "type": "plain", "model_category": "normal", "text_domain": "general",
    "source": {"lang": "en", "text_list": ["line one", "", "line three"]},
    "target": {"lang": "zh"}})"));
}

TEST(TranSmartTranslate, AnswerShapes) {
  struct Case {
    const char* body;
    const char* sent;
    const char* want;
    bool ok;
  };
  // Row one strips the echoed "hello" and trims the space. Row two's answer equals what was sent,
  // is not longer, and is kept. Row three surfaces its ret_code, and row four shows that "succ"
  // with an empty list still means no translation.
  for (auto [body, sent, want, ok] : {
           Case{R"({"auto_translation":["你好 hello"]})", "hello", "你好", true},
           Case{R"({"auto_translation":["hello"]})", "hello", "hello", true},
           Case{R"({"header":{"ret_code":"error_limit"}})", "x", "error_limit", false},
           Case{R"({"header":{"ret_code":"succ"},"auto_translation":[]})", "x", "没有译文", false},
           Case{R"({})", "x", "没有译文", false},
           Case{R"({"auto_translation":"no"})", "x", "返回格式不对", false},
           Case{"[1]", "x", "返回格式不对", false},
           Case{"<html>", "x", "返回格式不对", false},
       }) {
    auto out = parseTranSmart(body, sent);
    EXPECT_EQ(out.has_value(), ok) << body;
    EXPECT_EQ(ok ? *out : out.error().Message(), want) << body;
  }
}

TEST(FreeTranslate, LanguageSpellings) {
  EXPECT_EQ(googleLang("zh-Hans"), "zh-CN");
  EXPECT_EQ(googleLang("zh-Hant"), "zh-TW");
  EXPECT_EQ(googleLang("ja"), "ja");
  EXPECT_EQ(tranSmartLang("zh-Hans"), "zh");
  EXPECT_EQ(tranSmartLang("zh-Hant"), "zh-TW");
  EXPECT_EQ(tranSmartLang("en"), "en");
}

// Both engines on local servers whose answers the test switches.
class FreeTranslateFlow : public ::testing::Test {
 protected:
  // translator is declared after clock and both servers, so they are built first and the clock
  // reference it stores is valid.
  FreeTranslateFlow() : translator(clock) {
    translator.googleTranslate = [this](const ContextPtr& ctx, std::string_view t, std::string_view sl,
                                        std::string_view tl) {
      return GoogleTranslateAt(ctx, google.URL(), t, sl, tl);
    };
    translator.tranSmartTranslate = [this](const ContextPtr& ctx, std::string_view t, std::string_view sl,
                                           std::string_view tl) {
      return TranSmartTranslateAt(ctx, tranSmart.URL(), t, sl, tl, clock);
    };
  }

  size_t GoogleCalls() { return google.Requests().size(); }
  size_t TranSmartCalls() { return tranSmart.Requests().size(); }

  // These flags are set by the tests and read by the server handlers.
  std::atomic<int> googleMode{0};  // 0 answer, 1 status 500, 2 hang
  std::atomic<bool> tranSmartFails{false};
  // A fixed starting time keeps the back-off arithmetic exact.
  FakeClock clock{FakeClock::TimePoint(std::chrono::hours(480000))};
  TestHTTPServer google{[this](const ServedRequest& req, ServerConn& c) {
    if (googleMode == 1) return c.Reply(500, "oops");
    // The hang mode sleeps 20s; if Sleep returns false, the handler returns without replying.
    if (googleMode == 2 && !c.Sleep(20s)) return;
    // Echoes "G:" plus the decoded q, so a test sees exactly what was sent.
    json answer = json::array({json::array({json::array({"G:" + FormValue(req.body, "q")})})});
    c.Reply(200, answer.dump());
  }};
  TestHTTPServer tranSmart{[this](const ServedRequest& req, ServerConn& c) {
    // Status 200 with a failing ret_code: the failure comes from parseTranSmart, not from HTTP.
    if (tranSmartFails) return c.Reply(200, R"({"header":{"ret_code":"error_busy"}})");
    json in = json::parse(req.body);
    json out = {
        {"auto_translation", json::array({"T:" + in["source"]["text_list"][0].get<std::string>() + "!"})}};
    c.Reply(200, out.dump());
  }};
  FreeTranslator translator;
};

TEST_F(FreeTranslateFlow, BlankTextSendsNothing) {
  // The blanks include a full-width space, which TrimSpace also removes, so neither server is
  // called.
  auto out = translator.Translate(Context::Background(), " \n\t　", "en", "zh-Hans");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "没有要翻译的文字");
  EXPECT_EQ(GoogleCalls() + TranSmartCalls(), 0u);
}

TEST_F(FreeTranslateFlow, GoogleFirstWithMaskedTextCutTo4500Runes) {
  std::string text = "  token=abc123 ";
  // 5,000 CJK characters after a secret; after trimming and masking, the text must be cut to
  // 4,500.
  for (int i = 0; i < 5000; ++i) text += "字";
  auto out = translator.Translate(Context::Background(), text, "en", "zh-Hans");
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Engine, "Google 翻译");
  std::string sent = FormValue(google.Requests().at(0).body, "q");
  // The leading spaces are trimmed, the value after "token=" is replaced by the mask mark, and the
  // space before the characters stays.
  EXPECT_TRUE(sent.starts_with("token=[已打码] 字")) << sent.substr(0, 40);
  // Counting runes rather than bytes shows the cut keeps whole characters.
  EXPECT_EQ(RuneCount(sent), 4500u);
  EXPECT_EQ(out->Text, "G:" + sent);
  // zh-Hans is sent in Google's spelling, zh-CN.
  EXPECT_EQ(google.Requests().at(0).query, "client=gtx&dt=t&sl=en&tl=zh-CN");
}

TEST_F(FreeTranslateFlow, GoogleFailureBacksOffForFiveMinutes) {
  // A Google 500 at time T falls back to TranSmart and sets the back-off to T+300s.
  googleMode = 1;
  auto first = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Engine, "腾讯交互翻译");
  EXPECT_EQ(first->Text, "T:hello!");
  EXPECT_EQ(GoogleCalls(), 1u);

  // At T+299s Google is still backed off: its call count stays at 1 and only TranSmart's failure
  // is reported.
  clock.Advance(299s);
  tranSmartFails = true;
  auto second = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "腾讯交互翻译：error_busy");
  EXPECT_EQ(GoogleCalls(), 1u);

  // At T+300s Google is tried again and fails, so both parts appear and the back-off moves to
  // T+600s.
  clock.Advance(1s);
  auto third = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().Message(), "Google：HTTP 500；腾讯交互翻译：error_busy");
  EXPECT_EQ(GoogleCalls(), 2u);

  // T+601s is past the new back-off, so a recovered Google answers.
  clock.Advance(301s);
  googleMode = 0;
  auto fourth = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->Engine, "Google 翻译");
}

TEST_F(FreeTranslateFlow, SlowGoogleAndUnreachableTranSmartHaveShortForms) {
  googleMode = 2;
  // A 100ms limit against a 20s hang expires only gctx, not the caller's context. That is a Google
  // failure with a back-off, so the call falls through to TranSmart.
  translator.googleLimit = 100ms;
  const int closedPort = testing::ClosedPort();
  translator.tranSmartTranslate = [&](const ContextPtr& ctx, std::string_view t, std::string_view sl,
                                      std::string_view tl) {
    // A closed local port produces a transport error, shown in its short form.
    return TranSmartTranslateAt(ctx, "http://127.0.0.1:" + std::to_string(closedPort), t, sl, tl, clock);
  };
  auto out = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "Google：超时；腾讯交互翻译：连不上");
}

TEST_F(FreeTranslateFlow, CancelDuringGoogleReturnsTheCancellationAndKeepsNoBackoff) {
  googleMode = 2;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The cancel comes at 50ms, while Google hangs within its default 2s limit, so the caller's own
  // context ends first.
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto out = translator.Translate(ctx, "hello", "en", "zh-Hans");
  canceller.join();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Is(ErrorKind::Canceled));
  // The early return on ctx->Err means TranSmart is never asked.
  EXPECT_EQ(TranSmartCalls(), 0u);

  googleMode = 0;
  // Google answers the next call, which shows the cancellation left no back-off.
  auto next = translator.Translate(Context::Background(), "hello", "en", "zh-Hans");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Engine, "Google 翻译");
}

}  // namespace
}  // namespace qs::core
