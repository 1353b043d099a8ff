// Answers both free translators' requests with arbitrary bytes from a loopback server: nothing
// crashes, and a success is a translation with text, trimmed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/trim.h"
#include "core/net/free_translate.h"
#include "core/testing/fuzz_server.h"

namespace {

struct Answer {
  int status = 200;
  std::string body;
};

qs::core::testing::FuzzServer<Answer>& Server() {
  static qs::core::testing::FuzzServer<Answer> server([](const Answer& a, qs::core::testing::ServerConn& c) {
    c.Reply(a.status, a.body, {{"Content-Type", "application/json"}});
  });
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the status, the second how much of the rest is the text that was sent.
  const size_t sentLen = std::min<size_t>(data[1] % 16, size - 2);
  const std::string_view sent(reinterpret_cast<const char*>(data) + 2, sentLen);
  Server().Set({data[0] < 240 ? 200 : 400 + data[0] % 16,
                std::string(reinterpret_cast<const char*>(data) + 2 + sentLen, size - 2 - sentLen)});
  const auto ctx = qs::core::Context::Background();
  auto google = qs::core::GoogleTranslateAt(ctx, Server().URL(), sent, "en", "zh-CN");
  if (google && google->empty()) std::abort();
  auto tranSmart =
      qs::core::TranSmartTranslateAt(ctx, Server().URL(), sent, "en", "zh", qs::core::SystemClock());
  if (tranSmart && (tranSmart->empty() || qs::core::TrimSpace(*tranSmart) != *tranSmart)) std::abort();
  return 0;
}
