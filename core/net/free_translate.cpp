/*
 * Translates text through two free web endpoints with a fallback. Translate trims the text, masks
 * it with Redact and cuts it to kMaxRunes code points. It then tries Google under its own timeout
 * unless a back-off is active, and otherwise or on failure asks TranSmart. A Google failure that
 * is not the caller's own context ending sets a back-off of kBackoff, read and written under mu_,
 * so concurrent calls skip Google until that time. All requests go through doRequest, one static
 * HTTPClient, with bodies capped at kMaxBody.
 */
#include "core/net/free_translate.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/net/http_client.h"
#include "core/text/redact.h"

namespace qs::core {

namespace {

using json = nlohmann::json;

constexpr std::string_view kGoogleBase = "https://translate.googleapis.com";
constexpr std::string_view kTranSmartBase = "https://transmart.qq.com";
// Counted in code points, not bytes.
constexpr size_t kMaxRunes = 4500;
constexpr size_t kMaxBody = 1 << 20;
constexpr auto kBackoff = std::chrono::seconds(300);
constexpr const char* kBadShape = "返回格式不对";
constexpr const char* kNoTranslation = "没有译文";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 "
    "Safari/537.36";

// No limits of its own: Google's attempt carries its own deadline, otherwise the caller's applies.
HTTPClient& Client() {
  static HTTPClient client;
  return client;
}

// The body is read before the status is checked; a non-200 reply fails with only its status, e.g.
// "HTTP 500".
Result<std::string> doRequest(const ContextPtr& ctx, const HTTPRequest& req) {
  auto resp = Client().Send(ctx, req);
  if (!resp) return Fail(resp.error());
  auto body = (*resp)->ReadAll(kMaxBody);
  if (!body) return Fail(body.error());
  if ((*resp)->Status() != 200) return Fail(fmt::format("HTTP {}", (*resp)->Status()));
  return body;
}

}  // namespace

// Only the two Chinese codes are respelled; any other code, such as "ja", passes through
// unchanged.
std::string googleLang(std::string_view code) {
  if (code == "zh-Hans") return "zh-CN";
  if (code == "zh-Hant") return "zh-TW";
  return std::string(code);
}

std::string tranSmartLang(std::string_view code) {
  if (code == "zh-Hans") return "zh";
  if (code == "zh-Hant") return "zh-TW";
  return std::string(code);
}

// Deadline and timeout are checked before transport, so an error that is both is reported as the
// timeout text.
std::string shortErr(const Error& e) {
  if (e.Is(ErrorKind::DeadlineExceeded) || e.Is(ErrorKind::Timeout)) return "超时";
  if (e.Is(ErrorKind::Transport)) return "连不上";
  return e.Message();
}

Result<std::string> parseGoogle(std::string_view body) {
  // Parsing without exceptions: bad JSON yields a discarded value, which is not an array and so
  // fails with kBadShape.
  json doc = json::parse(body, nullptr, false);
  if (!doc.is_array() || doc.empty()) return Fail(kBadShape);
  std::string out;
  // The first element holds segments, and the first string of each is a translated piece. For
  // [[["你好，",…],["世界",…]]] the result is "你好，世界"; segments of any other shape are skipped.
  if (doc[0].is_array()) {
    for (const auto& seg : doc[0]) {
      if (seg.is_array() && !seg.empty() && seg[0].is_string()) out += seg[0].get<std::string>();
    }
  }
  // No segments, or only empty strings, give kNoTranslation rather than an empty success.
  if (out.empty()) return Fail(kNoTranslation);
  return out;
}

Result<std::string> parseTranSmart(std::string_view body, std::string_view sent) {
  json doc = json::parse(body, nullptr, false);
  // A body of JSON null is treated like an empty object and ends at kNoTranslation. Arrays,
  // scalars and bad JSON fail the shape check.
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return Fail(kBadShape);
  std::vector<std::string> list;
  std::string code;
  if (doc.is_object()) {
    // Each field may be absent or null. A present field of the wrong type fails kBadShape, and so
    // does any non-string entry in the list.
    if (auto it = doc.find("auto_translation"); it != doc.end() && !it->is_null()) {
      if (!it->is_array()) return Fail(kBadShape);
      for (const auto& s : *it) {
        if (!s.is_string()) return Fail(kBadShape);
        list.push_back(s.get<std::string>());
      }
    }
    if (auto it = doc.find("header"); it != doc.end() && !it->is_null()) {
      if (!it->is_object()) return Fail(kBadShape);
      if (auto rc = it->find("ret_code"); rc != it->end() && !rc->is_null()) {
        if (!rc->is_string()) return Fail(kBadShape);
        code = rc->get<std::string>();
      }
    }
  }
  // With no lines, a ret_code other than "succ" becomes the failure text itself, e.g.
  // "error_limit".
  if (list.empty()) return Fail(code.empty() || code == "succ" ? kNoTranslation : code);
  std::string out;
  // Entries are joined with newlines, one per source line sent, so empty lines survive.
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += '\n';
    out += list[i];
  }
  // The service sometimes echoes the source after the translation.
  if (out.size() > sent.size() && std::string_view(out).ends_with(sent)) out.resize(out.size() - sent.size());
  // With sent "hello", "你好 hello" is cut to "你好 " and trimmed to "你好". Only a strictly longer
  // answer is cut, so an answer equal to "hello" stays.
  out = std::string(TrimSpace(out));
  // An answer of only blanks is no translation, not an empty success.
  if (out.empty()) return Fail(kNoTranslation);
  return out;
}

// The language codes go into the query and the text into the form field q, all escaped with
// QueryEscape.
Result<std::string> GoogleTranslateAt(const ContextPtr& ctx, std::string_view base, std::string_view text,
                                      std::string_view sl, std::string_view tl) {
  HTTPRequest req;
  req.method = "POST";
  req.url = fmt::format("{}/translate_a/single?client=gtx&dt=t&sl={}&tl={}", base, QueryEscape(sl),
                        QueryEscape(tl));
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = "q=" + QueryEscape(text);
  auto body = doRequest(ctx, req);
  if (!body) return Fail(body.error());
  return parseGoogle(*body);
}

Result<std::string> TranSmartTranslateAt(const ContextPtr& ctx, std::string_view base, std::string_view text,
                                         std::string_view sl, std::string_view tl, const Clock& clock) {
  // The clock's milliseconds end client_key; the clock is passed in so tests can fix the value.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch()).count();
  json lines = json::array();
  size_t start = 0;
  // Splits on every newline and keeps empty lines, so "a\n\nb" sends three entries. If there is no
  // newline left, substr takes the rest of the text.
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(std::string(text.substr(start, nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  json doc = {
      {"header",
       {{"fn", "auto_translation"},
        {"client_key", fmt::format("browser-chrome-130.0.0-Mac OS-quillsnap-{}", ms)}}},
      {"type", "plain"},
      {"model_category", "normal"},
      {"text_domain", "general"},
      {"source", {{"lang", std::string(sl)}, {"text_list", lines}}},
      {"target", {{"lang", std::string(tl)}}},
  };
  HTTPRequest req;
  req.method = "POST";
  req.url = std::string(base) + "/api/imt";
  req.headers = {{"Content-Type", "application/json"}, {"User-Agent", kUserAgent}};
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing from dump.
  req.body = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  auto body = doRequest(ctx, req);
  if (!body) return Fail(body.error());
  return parseTranSmart(*body, text);
}

// clock_ and the TranSmart lambda both hold the clock by reference, so the clock must outlive the
// translator.
FreeTranslator::FreeTranslator(const Clock& clock) : clock_(clock) {
  googleTranslate = [](const ContextPtr& ctx, std::string_view text, std::string_view sl,
                       std::string_view tl) { return GoogleTranslateAt(ctx, kGoogleBase, text, sl, tl); };
  tranSmartTranslate = [&clock](const ContextPtr& ctx, std::string_view text, std::string_view sl,
                                std::string_view tl) {
    return TranSmartTranslateAt(ctx, kTranSmartBase, text, sl, tl, clock);
  };
}

Result<FreeTranslation> FreeTranslator::Translate(const ContextPtr& ctx, std::string_view text,
                                                  std::string_view from, std::string_view to) {
  std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return Fail("没有要翻译的文字");
  // Masking runs on the trimmed text before the cut. The cut counts code points, so a multi-byte
  // character is never split.
  std::u32string runes = ToRunes(Redact(trimmed));
  if (runes.size() > kMaxRunes) runes.resize(kMaxRunes);
  const std::string masked = FromRunes(runes);

  // The back-off is copied under the lock and the lock is released before any network call, so a
  // slow Google attempt does not block other callers.
  Clock::TimePoint backoff;
  {
    std::lock_guard lock(mu_);
    backoff = googleBackoff_;
  }
  std::optional<Error> googleErr;
  // With a back-off set at T+300s, a call at T+299s skips Google and a call at T+300s tries it
  // again.
  if (!(clock_.Now() < backoff)) {
    auto [gctx, cancel] = Context::WithTimeout(ctx, googleLimit);
    auto out = googleTranslate(gctx, masked, googleLang(from), googleLang(to));
    cancel();
    if (out) return FreeTranslation{std::move(*out), std::string(kGoogleEngine)};
    // Only the caller's ctx is checked, not gctx. If the caller cancelled or ran out of time, the
    // call returns that error with no back-off and no TranSmart attempt. Google hitting its own
    // googleLimit falls through to the back-off.
    if (auto e = ctx->Err()) return Fail(*e);
    {
      std::lock_guard lock(mu_);
      // The back-off is measured from when the failure is seen, not from when the attempt started.
      googleBackoff_ = clock_.Now() + kBackoff;
    }
    googleErr = out.error();
  }
  auto out = tranSmartTranslate(ctx, masked, tranSmartLang(from), tranSmartLang(to));
  if (out) return FreeTranslation{std::move(*out), std::string(kTranSmartEngine)};
  // A cancelled caller shows nothing, so the cancellation must stay recognisable.
  if (auto e = ctx->Err(); e && e->Kind() == ErrorKind::Canceled) return Fail(*e);
  // A caller deadline that passes during TranSmart is not Canceled, so it reaches these combined
  // messages.
  if (googleErr)
    return Fail(fmt::format("Google：{}；腾讯交互翻译：{}", shortErr(*googleErr), shortErr(out.error())));
  return Fail(fmt::format("腾讯交互翻译：{}", shortErr(out.error())));
}

// A function-local static, built once on first use with the default clock, even when the first
// calls are concurrent.
FreeTranslator& SharedFreeTranslator() {
  static FreeTranslator translator;
  return translator;
}

Result<FreeTranslation> FreeTranslate(const ContextPtr& ctx, std::string_view text, std::string_view from,
                                      std::string_view to) {
  return SharedFreeTranslator().Translate(ctx, text, from, to);
}

}  // namespace qs::core
