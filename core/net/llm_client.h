// The language-model client: one streaming request in the Anthropic-style messages format or
// the OpenAI-style chat-completions format, read as a server-sent event stream. Every
// operation blocks the calling background task until the stream ends and calls onDelta on
// that task, once per text fragment, in arrival order. Requests share one HTTP client.
// Success means the stream's end marker arrived: a stream that closes without it, or that
// speaks the other format, fails (text already delivered stays delivered, but is no answer).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/net/llm_prompts.h"

namespace qs::core {

struct LLMConfig {
  std::string Format;  // "openai", "system" (not available here), anything else: Anthropic-style
  std::string APIKey;
  std::string Model;
  std::string BaseURL;  // as the user typed it
};

using DeltaFn = std::function<void(std::string_view)>;

Status ExplainStream(const ContextPtr& ctx, const LLMConfig& cfg, const ExplainRequest& req,
                     const DeltaFn& onDelta);
Status TranslateStream(const ContextPtr& ctx, const LLMConfig& cfg, const TranslateRequest& req,
                       const DeltaFn& onDelta);
Status FollowUpStream(const ContextPtr& ctx, const LLMConfig& cfg, const FollowUpRequest& req,
                      const DeltaFn& onDelta);
Status PolishStream(const ContextPtr& ctx, const LLMConfig& cfg, std::string_view text, std::string_view lang,
                    const DeltaFn& onDelta);

// The request URL for the configured base.
std::string Endpoint(const LLMConfig& cfg);
// The JSON body of one request.
std::string buildBody(const LLMConfig& cfg, const Chat& chat, int maxTokens);

// What an event handler makes of one "data:" payload.
enum class SSEStep { Continue, Done };
// The two event handlers, open for tests.
Result<SSEStep> parseSSE(std::string_view data, const DeltaFn& onDelta);
Result<SSEStep> parseOpenAISSE(std::string_view data, const DeltaFn& onDelta);

// Model names of the local Ollama server, in the server's order.
Result<std::vector<std::string>> OllamaModels(const ContextPtr& ctx);
// The same against another address of the list (tests).
Result<std::vector<std::string>> OllamaModelsAt(const ContextPtr& ctx, const std::string& url);

// True when the URL's host is the loopback name, 127.0.0.1 or ::1 (spelled exactly so).
bool IsLocalURL(std::string_view url);

}  // namespace qs::core
