/*
 * Builds one streaming chat request per call, sends it through a shared HTTP client and reads the
 * answer as an event stream whose data payloads go to one of two format handlers. stream takes the
 * URL from Endpoint and the JSON from buildBody, adds headers by format, turns any non-2xx status
 * into a StatusError, then hands the response to sseData with parseOpenAISSE or parseSSE. sseData
 * joins lines across reads, feeds each data payload to the handler and succeeds only when a
 * handler returns Done. The handlers pass text fragments to onDelta and turn error events,
 * refusals and the other format's events into failures. The local model list and the loopback
 * check stand apart from the stream path.
 */
#include "core/net/llm_client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/net/http_client.h"

namespace qs::core {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr const char* kNoAppleIntelligence =
    "这台电脑用不了 Apple 智能（需要 Apple 芯片的 Mac；部分国家和地区暂不提供）";
constexpr const char* kRefused = "模型拒绝回答";
constexpr const char* kCutShort = "回答不完整：连接在回答结束前断开";
constexpr const char* kIsOpenAIStream =
    "服务返回的是 OpenAI 兼容格式，请在设置里把模型来源改为「OpenAI 兼容」";
constexpr const char* kIsAnthropicStream = "服务返回的是 Claude 格式，请在设置里把模型来源改为「Claude」";
constexpr const char* kOllamaTags = "http://localhost:11434/api/tags";
// Caps two things at 8192 bytes: the body read after a non-2xx status, and the preview kept from a
// 2xx body that never had a data line.
constexpr size_t kErrorBody = 8192;
constexpr size_t kReadChunk = 64 * 1024;
// The longest unfinished line sseData keeps between reads (1 MiB), and also the body cap for the
// model list.
constexpr size_t kMaxLine = 1 << 20;
constexpr auto kOllamaLimit = std::chrono::seconds(3);

// One client for every model request: 30 s for the headers, no overall limit (the caller's
// deadline ends a long stream).
HTTPClient& Client() {
  // Built on first use; a function-local static is initialised once, even when several threads
  // make the first call together.
  static HTTPClient client({.headerTimeout = std::chrono::seconds(30)});
  return client;
}

bool IsOpenAI(const LLMConfig& cfg) {
  return cfg.Format == "openai";
}

// A string member, absent or null being empty; another type is a decoding failure.
bool GetString(const json& obj, const char* key, std::string& out) {
  // A non-object counts as absent only when it is null, so GetString(Member(x, ...)) succeeds on a
  // missing parent; out is left untouched when the key is absent, so callers start from an empty
  // string.
  if (!obj.is_object()) return obj.is_null();
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Returns a reference to one shared null for a non-object or a missing key, so lookups chain
// without checks, e.g. Member(Member(doc, "error"), "message").
const json& Member(const json& obj, const char* key) {
  static const json null;
  if (!obj.is_object()) return null;
  auto it = obj.find(key);
  return it == obj.end() ? null : *it;
}

Error DecodeError(std::string_view why) {
  return Error(fmt::format("解析 SSE 数据：{}", why));
}

// The cause is said in our own words: the parser's text is English and may quote the very
// bytes that are broken.
Result<json> ParseData(std::string_view data) {
  // Checked before parsing so broken bytes get our message and never the parser's; a payload that
  // passes can still fail below, as a lone surrogate escape does.
  if (!ValidUtf8(data)) return Fail(DecodeError("数据不是有效的 UTF-8 文本"));
  // The non-throwing parse: a failure gives a discarded value instead of an exception.
  json doc = json::parse(data, nullptr, false);
  if (doc.is_discarded()) return Fail(DecodeError(data.empty() ? "数据为空" : "数据不是有效的 JSON"));
  return doc;
}

// "HTTP %d：%s" with the error body's message, or the text read.
Error StatusError(int status, std::string_view body) {
  std::string detail(body);
  // Only a JSON object with a non-empty error.message replaces the raw body;
  // {"error":{"message":""}} or an HTML page is shown exactly as read.
  json doc = json::parse(body, nullptr, false);
  std::string message;
  if (doc.is_object() && GetString(Member(doc, "error"), "message", message) && !message.empty())
    detail = message;
  return Error(fmt::format("HTTP {}：{}", status, detail));
}

// Event types of the Anthropic-style stream, used to spot that stream arriving for an OpenAI-style
// request.
bool IsAnthropicEvent(std::string_view type) {
  return type.starts_with("message_") || type.starts_with("content_block_") || type == "ping";
}

using Handler = Result<SSEStep> (*)(std::string_view, const DeltaFn&);

// Reads the body as an event stream and hands every data payload to the handler. Only the end
// marker makes a success: a body with no data line at all (a portal's HTML page, an empty
// answer) or one that closes early is a failure, so that no caller keeps half an answer.
Status sseData(HTTPResponse& resp, Handler handler, const DeltaFn& onDelta) {
  // Bytes after the last newline, carried into the next read.
  std::string pending;
  // The first bytes of the body while no data line has been seen, used for the failure message.
  std::string preview;
  bool sawData = false;
  // Strips one trailing CR so CRLF lines work; event lines, comments and blank lines are skipped;
  // the payload after the 5-character prefix is trimmed before the handler sees it.
  auto line = [&](std::string_view l) -> Result<SSEStep> {
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (!l.starts_with("data:")) return SSEStep::Continue;
    sawData = true;
    return handler(TrimSpace(l.substr(5)), onDelta);
  };
  for (;;) {
    auto chunk = resp.Read(kReadChunk);
    if (!chunk) return Fail(chunk.error());
    // An empty chunk marks the end of the body.
    if (chunk->empty()) break;
    // The preview stops at kErrorBody: after 8000 bytes only 192 more are appended.
    if (!sawData && preview.size() < kErrorBody) preview += chunk->substr(0, kErrorBody - preview.size());
    pending += *chunk;
    size_t start = 0;
    // Each complete line ends at a newline and start moves past it, so after the loop pending
    // holds only the unfinished tail from start on.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      auto step = line(std::string_view(pending).substr(start, nl - start));
      if (!step) return Fail(step.error());
      if (*step == SSEStep::Done) {
        // The terminating chunk is usually on its way: take it so the connection stays open.
        resp.Discard(std::chrono::milliseconds(5));
        return {};
      }
    }
    // Drops the handled lines; the check that follows bounds a line that never ends, e.g. two 600
    // KiB pieces with no newline fail once the tail passes 1 MiB.
    pending.erase(0, start);
    if (pending.size() > kMaxLine) return Fail("事件流的一行超过 1 MiB");
  }
  // A last line without a newline still counts, so an end marker right before the close is a
  // success.
  if (!pending.empty()) {
    auto step = line(pending);
    if (!step) return Fail(step.error());
    if (*step == SSEStep::Done) return {};
  }
  // With no data line at all, the answer is reported like a status error showing what came back,
  // or a fixed text when the body was empty.
  if (!sawData) return Fail(StatusError(resp.Status(), preview.empty() ? "没有返回任何内容" : preview));
  // Data arrived but no end marker did: a cut-short answer, even if text was already delivered.
  return Fail(kCutShort);
}

Status stream(const ContextPtr& ctx, const LLMConfig& cfg, const Chat& chat, int maxTokens,
              const DeltaFn& onDelta) {
  // Rejected before any request is sent.
  if (cfg.Format == "system") return Fail(kNoAppleIntelligence);
  HTTPRequest req;
  req.method = "POST";
  req.url = Endpoint(cfg);
  // A URL with no host also fails without sending anything.
  if (!URLHost(req.url)) return Fail(fmt::format("网址无效：{}", req.url));
  req.body = buildBody(cfg, chat, maxTokens);
  req.headers.emplace_back("content-type", "application/json");
  if (IsOpenAI(cfg)) {
    // No Authorization header at all when the key is empty; the other format always sends
    // x-api-key, even when it is empty.
    if (!cfg.APIKey.empty()) req.headers.emplace_back("Authorization", "Bearer " + cfg.APIKey);
  } else {
    req.headers.emplace_back("x-api-key", cfg.APIKey);
    req.headers.emplace_back("anthropic-version", "2023-06-01");
  }
  auto resp = Client().Send(ctx, req);
  if (!resp) return Fail(Error::Wrap(fmt::format("请求 {}：", URLHostPort(req.url)), resp.error()));
  int status = (*resp)->Status();
  // Only a 2xx answer is a stream; a redirect or an error is shown with its text.
  if (status < 200 || status > 299) {
    auto body = (*resp)->ReadAll(kErrorBody);
    return Fail(StatusError(status, body ? *body : std::string()));
  }
  return sseData(**resp, IsOpenAI(cfg) ? &parseOpenAISSE : &parseSSE, onDelta);
}

}  // namespace

std::string Endpoint(const LLMConfig& cfg) {
  std::string base(TrimSpace(cfg.BaseURL));
  while (base.ends_with('/')) base.pop_back();
  if (IsOpenAI(cfg)) {
    if (base.ends_with("/chat/completions")) return base;
    if (auto path = URLPath(base)) {
      std::string_view p = *path;
      while (p.starts_with('/')) p.remove_prefix(1);
      while (p.ends_with('/')) p.remove_suffix(1);
      if (p.empty()) base += "/v1";
    }
    return base + "/chat/completions";
  }
  if (base.ends_with("/v1/messages")) return base;
  if (base.ends_with("/v1")) return base + "/messages";
  return base + "/v1/messages";
}

std::string buildBody(const LLMConfig& cfg, const Chat& chat, int maxTokens) {
  // ordered_json keeps the keys in insertion order in the dump.
  ojson body;
  body["model"] = cfg.Model;
  if (IsOpenAI(cfg)) {
    // The OpenAI-style body carries no max_tokens and puts the system prompt in as the first
    // message.
    body["stream"] = true;
    body["messages"] = ojson::array(
        {{{"role", "system"}, {"content", chat.System}}, {{"role", "user"}, {"content", chat.User}}});
  } else {
    body["max_tokens"] = maxTokens;
    body["stream"] = true;
    body["system"] = chat.System;
    body["messages"] = ojson::array({{{"role", "user"}, {"content", chat.User}}});
    body["output_config"] = {{"effort", "low"}};
    // Thinking is switched off only for model names with this prefix.
    if (cfg.Model.starts_with("claude-haiku-5")) body["thinking"] = {{"type", "disabled"}};
  }
  // Compact dump; invalid UTF-8 in a string is replaced instead of throwing.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<SSEStep> parseSSE(std::string_view data, const DeltaFn& onDelta) {
  // [DONE] ends only the OpenAI-style stream, so seeing it here means the wrong format.
  if (data == "[DONE]") return Fail(kIsOpenAIStream);
  auto doc = ParseData(data);
  if (!doc) return Fail(doc.error());
  std::string type, deltaType, text, stop, message;
  const json& delta = Member(*doc, "delta");
  // A payload of null passes and acts like an event with no fields, giving Continue.
  if (!doc->is_object() && !doc->is_null()) return Fail(DecodeError("数据不是 JSON 对象"));
  // Each field may be missing or null; any one with a non-string type fails the whole event, e.g.
  // {"type":5}.
  if (!GetString(*doc, "type", type) || !GetString(delta, "type", deltaType) ||
      !GetString(delta, "text", text) || !GetString(delta, "stop_reason", stop) ||
      !GetString(Member(*doc, "error"), "message", message))
    return Fail(DecodeError("字段类型不对"));
  // The other format's events would otherwise be skipped as unknown, with no text.
  if (type.empty() && doc->contains("choices")) return Fail(kIsOpenAIStream);
  // An error event fails with its message, which is empty when the event carries none.
  if (type == "error") return Fail(message);
  if (type == "message_stop") return SSEStep::Done;
  if (type == "message_delta" && stop == "refusal") return Fail(kRefused);
  // Only text deltas go out; thinking deltas and other delta types are dropped.
  if (type == "content_block_delta" && deltaType == "text_delta" && onDelta) onDelta(text);
  return SSEStep::Continue;
}

Result<SSEStep> parseOpenAISSE(std::string_view data, const DeltaFn& onDelta) {
  if (data == "[DONE]") return SSEStep::Done;
  auto doc = ParseData(data);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object() && !doc->is_null()) return Fail(DecodeError("数据不是 JSON 对象"));
  const json& error = Member(*doc, "error");
  // Any non-null error member ends the stream; it must be an object whose message is a string or
  // absent.
  if (!error.is_null()) {
    std::string message;
    if (!GetString(error, "message", message) || !error.is_object())
      return Fail(DecodeError("error 字段格式不对"));
    return Fail(message);
  }
  const json& choices = Member(*doc, "choices");
  // Events without choices are skipped unless their type names an Anthropic-style event.
  if (choices.is_null()) {
    const json& type = Member(*doc, "type");
    if (type.is_string() && IsAnthropicEvent(type.get<std::string>())) return Fail(kIsAnthropicStream);
    return SSEStep::Continue;
  }
  if (!choices.is_array()) return Fail(DecodeError("choices 不是列表"));
  // Choices are handled in order; a content_filter finish fails only after that choice's text went
  // out, e.g. "part" reaches onDelta before the refusal. A finish of "stop" does not end the
  // stream: only [DONE] does.
  for (const json& choice : choices) {
    std::string content, finish;
    if (!choice.is_object() && !choice.is_null()) return Fail(DecodeError("choices 的一项格式不对"));
    if (!GetString(Member(choice, "delta"), "content", content) ||
        !GetString(choice, "finish_reason", finish))
      return Fail(DecodeError("字段类型不对"));
    if (!content.empty() && onDelta) onDelta(content);
    if (finish == "content_filter") return Fail(kRefused);
  }
  return SSEStep::Continue;
}

Status ExplainStream(const ContextPtr& ctx, const LLMConfig& cfg, const ExplainRequest& req,
                     const DeltaFn& onDelta) {
  // Token limits per operation: 400 here, 2048 for translating and polishing, 700 for follow-ups;
  // only the Anthropic-style body uses them.
  return stream(ctx, cfg, explainChat(req), 400, onDelta);
}

Status TranslateStream(const ContextPtr& ctx, const LLMConfig& cfg, const TranslateRequest& req,
                       const DeltaFn& onDelta) {
  return stream(ctx, cfg, translateChat(req), 2048, onDelta);
}

Status FollowUpStream(const ContextPtr& ctx, const LLMConfig& cfg, const FollowUpRequest& req,
                      const DeltaFn& onDelta) {
  return stream(ctx, cfg, followUpChat(req), 700, onDelta);
}

Status PolishStream(const ContextPtr& ctx, const LLMConfig& cfg, std::string_view text, std::string_view lang,
                    const DeltaFn& onDelta) {
  // The text is sent unchanged as the user message, surrounding spaces included.
  return stream(ctx, cfg, Chat{PolishPrompt(lang), std::string(text)}, 2048, onDelta);
}

Result<std::vector<std::string>> OllamaModels(const ContextPtr& ctx) {
  return OllamaModelsAt(ctx, kOllamaTags);
}

Result<std::vector<std::string>> OllamaModelsAt(const ContextPtr& ctx, const std::string& url) {
  // A fresh client each time, bounded to 3 s overall: the settings view asks while the user waits.
  HTTPClient client;
  auto [c, cancel] = Context::WithTimeout(ctx, kOllamaLimit);
  // The status is never checked and only the body decides, so a 500 carrying {} gives an empty
  // list.
  auto resp = client.Send(c, {"GET", url, {}, ""});
  if (!resp) return Fail(resp.error());
  auto body = (*resp)->ReadAll(kMaxLine);
  if (!body) return Fail(body.error());
  json doc = json::parse(*body, nullptr, false);
  // A null document or one without models gives an empty list; any other non-object fails.
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return Fail("模型列表格式不对");
  std::vector<std::string> names;
  const json& models = Member(doc, "models");
  if (models.is_null()) return names;
  if (!models.is_array()) return Fail("模型列表格式不对");
  for (const json& m : models) {
    std::string name;
    // A null entry, or one with no name, adds an empty string; a non-object entry or a non-string
    // name fails the whole list.
    if (!GetString(m, "name", name) || !(m.is_object() || m.is_null())) return Fail("模型列表格式不对");
    names.push_back(std::move(name));
  }
  return names;
}

bool IsLocalURL(std::string_view url) {
  auto host = URLHost(TrimSpace(url));
  return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1");
}

}  // namespace qs::core
