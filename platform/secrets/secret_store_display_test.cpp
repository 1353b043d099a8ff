/*
 * Tests the Secret Service binding against the fake service, always through WithTimeLimit, and
 * tests the time limit against the in-memory store. Stored keys round-trip and a second Set
 * replaces the first. A missing key is NotFound, and so is a deleted one. No service, or one that
 * never answers, is a failure of another kind. An answer later than the limit becomes Timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/secrets/fake_secret_service.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

TEST(SecretStoreDisplay, KeysLiveInTheSecretService) {
  testing::FakeSecretService service({{"openai-api-key", "sk-stored"}});
  ASSERT_TRUE(service.ready());
  auto store = WithTimeLimit(SystemSecretStore(), 5s);

  auto got = store->Get("openai-api-key");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "sk-stored");
  auto missing = store->Get("anthropic-api-key");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Kind(), core::ErrorKind::NotFound);

  auto set = store->Set("anthropic-api-key", "sk-新");
  ASSERT_TRUE(set) << set.error().Message();
  ASSERT_TRUE(store->Set("anthropic-api-key", "sk-newer"));  // replaces, never a second item
  EXPECT_EQ(store->Get("anthropic-api-key").value_or(""), "sk-newer");
  ASSERT_TRUE(store->Delete("anthropic-api-key"));
  EXPECT_FALSE(store->Get("anthropic-api-key"));
  // Deleting the key a second time, when it is already gone, still succeeds.
  EXPECT_TRUE(store->Delete("anthropic-api-key"));
  EXPECT_EQ(store->Get("openai-api-key").value_or(""), "sk-stored");
}

TEST(SecretStoreDisplay, NoServiceAndAHangingOneAreFailures) {
  {
    // No fake is running yet, so the lookup must fail with some kind other than NotFound. An
    // absent service must not read as an absent key.
    auto r = WithTimeLimit(SystemSecretStore(), 5s)->Get("openai-api-key");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Kind(), core::ErrorKind::NotFound);
  }
  testing::FakeSecretService service({{"openai-api-key", "sk"}}, /*hang=*/true);
  ASSERT_TRUE(service.ready());
  auto store = WithTimeLimit(SystemSecretStore(), 300ms);
  // The fake never answers and the bus would give up only after 25 s: an answer well before
  // that is the limit's.
  auto pending = std::async(std::launch::async, [&] { return store->Get("openai-api-key"); });
  // The Get runs on its own thread so a missing time limit shows as a failed wait rather than a
  // stuck test.
  ASSERT_EQ(pending.wait_for(20s), std::future_status::ready)
      << "no answer within 20 s: the limit did not act";
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind(), core::ErrorKind::Timeout) << r.error().Message();
}

TEST(SecretStore, TimeLimitPassesAnswersAndErrorsThrough) {
  auto mem = std::make_shared<MemorySecretStore>();
  auto store = WithTimeLimit(mem, 1s);
  ASSERT_TRUE(store->Set("k", "v"));
  EXPECT_EQ(store->Get("k").value_or(""), "v");
  mem->fail = true;
  EXPECT_FALSE(store->Get("k"));
  mem->fail = false;
  // A late answer is dropped as a time-out.
  mem->delayMs = 300;
  // Get gives up after 50 ms while the worker still sleeps 300 ms. The slow wrapper has its own
  // worker thread, so its Get does not queue behind that late call.
  auto quick = WithTimeLimit(mem, 50ms);
  EXPECT_EQ(quick->Get("k").error().Kind(), core::ErrorKind::Timeout);
  mem->delayMs = 0;
  auto slow = WithTimeLimit(mem, 2s);
  EXPECT_EQ(slow->Get("k").value_or(""), "v");
}

}  // namespace
}  // namespace qs::platform
