#include "platform/capture/atspi_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

// Counts the jobs the worker accepted.
class CountingRunner : public JobRunner {
 public:
  bool TryPost(std::function<void()> job) override {
    bool ok = w_.TryPost(std::move(job));
    if (ok) ++accepted;
    return ok;
  }
  std::atomic<int> accepted{0};

 private:
  SingleSlotWorker w_;
};

TEST(OnCOMThread, AbandonsALongJobAndRefusesAThirdWhileOneWaits) {
  CountingRunner w;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto slot = std::make_shared<std::atomic<int>>(0);

  // The first job outlives its caller's limit and writes into its shared slot afterwards.
  EXPECT_FALSE(onCOMThread(w, 50ms, [gate, slot] {
    gate.wait();
    *slot = 1;
  }));
  // The second waits in the queue behind it.
  auto second =
      std::async(std::launch::async, [&w, slot] { return onCOMThread(w, 60s, [slot] { *slot = 2; }); });
  while (w.accepted < 2) std::this_thread::sleep_for(1ms);
  // A third is refused at once, not after its limit.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(onCOMThread(w, 60s, [slot] { *slot = 3; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(w.accepted, 2);
  release.set_value();
  EXPECT_TRUE(second.get());
  EXPECT_EQ(*slot, 2);
}

// A caller whose context is cancelled leaves a job that is still running; the job ends on its own
// later.
TEST(OnCOMThread, ACancelEndsTheWaitForAJobStillRunning) {
  CountingRunner w;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto slot = std::make_shared<std::atomic<int>>(0);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto caller = std::async(std::launch::async, [&] {
    return onCOMThread(
        w, 600s,
        [gate, slot] {
          gate.wait();
          *slot = 1;
        },
        ctx);
  });
  while (w.accepted < 1) std::this_thread::sleep_for(1ms);
  cancel();
  EXPECT_FALSE(caller.get());
  EXPECT_EQ(*slot, 0);
  release.set_value();
  // The job ends on its own; the worker takes the next one then.
  for (int i = 0; i < 60000 && *slot != 1; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(*slot, 1);
  EXPECT_TRUE(onCOMThread(w, 60s, [slot] { *slot = 2; }));
  EXPECT_EQ(*slot, 2);
}

TEST(OnCOMThread, RunsInlineOnTheWorkerAndAnswersInTime) {
  AtspiWorker worker;
  auto value = std::make_shared<int>(0);
  ASSERT_TRUE(worker.Run(10s, [&worker, value] {
    // A nested hand-over on the worker itself must not deadlock.
    EXPECT_TRUE(worker.OnThread());
    EXPECT_TRUE(worker.Run(1ms, [value] { *value = 7; }));
  }));
  EXPECT_EQ(*value, 7);
  EXPECT_FALSE(worker.OnThread());
}

}  // namespace
}  // namespace qs::platform
