// Streams arbitrary bytes as a model's event stream from a loopback server, in pieces, to both
// formats' clients: nothing crashes, and only a stream that holds its end marker succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/net/llm_client.h"
#include "core/testing/fuzz_server.h"

namespace {

struct Answer {
  int status = 200;
  size_t piece = 1;
  std::string body;
};

qs::core::testing::FuzzServer<Answer>& Server() {
  static qs::core::testing::FuzzServer<Answer> server([](const Answer& a, qs::core::testing::ServerConn& c) {
    c.StartChunked(a.status, {{"Content-Type", "text/event-stream"}});
    for (size_t i = 0; i < a.body.size(); i += a.piece) {
      if (!c.Chunk(std::string_view(a.body).substr(i, a.piece))) return;
    }
    c.EndChunked();
  });
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool openai = data[0] & 1;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  Server().Set({(data[0] & 2) ? 500 : 200, size_t{1} + data[1] % 64, body});
  qs::core::LLMConfig cfg{openai ? "openai" : "anthropic", "k", "m", Server().URL()};
  size_t delivered = 0;
  auto st = qs::core::TranslateStream(qs::core::Context::Background(), cfg, {"hi", "", "en", "zh-Hans"},
                                      [&](std::string_view d) { delivered += d.size(); });
  if (st && body.find(openai ? "[DONE]" : "message_stop") == std::string::npos) std::abort();
  if (st && (data[0] & 2)) std::abort();
  if (delivered > body.size()) std::abort();
  return 0;
}
