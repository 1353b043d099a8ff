// Feeds arbitrary bytes to everything that reads what a server or a model sent: both event
// handlers, both free translators' answers, explanation lines, and the secret masking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/net/explanation.h"
#include "core/net/free_translate.h"
#include "core/net/llm_client.h"
#include "core/net/llm_prompts.h"
#include "core/text/redact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t delivered = 0;
  qs::core::DeltaFn onDelta = [&](std::string_view d) { delivered += d.size(); };
  (void)qs::core::parseSSE(in, onDelta);
  (void)qs::core::parseOpenAISSE(in, onDelta);
  (void)qs::core::parseGoogle(in);
  (void)qs::core::parseTranSmart(in, in.substr(0, size / 2));
  (void)qs::core::ParseExplanation(in);
  (void)qs::core::ClipContext(in, in.substr(size / 3, size / 10), 64);
  std::string masked = qs::core::Redact(in);
  // Masking only ever replaces runs with the mark; it never grows a text without bound.
  if (masked.size() > size * 11 + 16) std::abort();
  return 0;
}
