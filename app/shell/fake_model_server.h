// Test helper: an OpenAI-style chat server on 127.0.0.1 that streams the given fragments as
// server-sent events, then the end marker. A fragment "HANG" holds the stream open until the
// client goes away (or the server stops); Dropped() counts the streams the client closed so.
// A fragment "ENDLESS" sends text as fast as it can, for ever, until the client goes away.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/testing/test_http_server.h"

namespace qs::app::testing {

class ModelServer {
 public:
  std::vector<std::string> pieces{"MEANING: 拿", "\nEXPLANATION: 选路", "\nSENTENCE: 请走左边第二条路。"};
  std::string Base() const { return server.URL() + "/v1"; }
  size_t Count() { return server.Requests().size(); }
  core::testing::ServedRequest Last() { return server.Requests().back(); }
  std::vector<core::testing::ServedRequest> Requests() { return server.Requests(); }
  int Dropped() const { return dropped; }

 private:
  std::atomic<int> dropped{0};
  core::testing::TestHTTPServer server{[this](const core::testing::ServedRequest&,
                                              core::testing::ServerConn& c) {
    using namespace std::chrono_literals;
    c.StartChunked(200, {{"Content-Type", "text/event-stream"}});
    for (const auto& p : pieces) {
      if (p == "ENDLESS") {
        nlohmann::json j = {{"choices", {{{"delta", {{"content", std::string(1200, 'x') + "长的回答。"}}}}}}};
        const std::string event = "data: " + j.dump() + "\n\n";
        for (int n = 0;; ++n) {
          if (!c.Chunk(event)) {
            ++dropped;
            return;
          }
          if (n % 16 == 15 && !c.Sleep(1ms)) return;
        }
      }
      if (p == "HANG") {
        while (c.Sleep(20ms))
          if (!c.Chunk(": wait\n\n")) {
            ++dropped;
            break;
          }
        return;
      }
      nlohmann::json j = {{"choices", {{{"delta", {{"content", p}}}}}}};
      if (!c.Chunk("data: " + j.dump() + "\n\n")) return;
      c.Sleep(5ms);
    }
    c.Chunk("data: [DONE]\n\n");
    c.EndChunked();
  }};
};

}  // namespace qs::app::testing
