#include "core/base/late_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qs::core {
namespace {

using namespace std::chrono_literals;

TEST(LateThreads, ThreadsThatEndedAreLetGoAndTheRestAwaited) {
  std::atomic<int> ended = 0;
  {
    LateThreads late;
    for (int i = 0; i < 5; ++i) {
      late.Run([&] { ++ended; });
      while (ended < i + 1) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);  // past the end of the thread's function
    }
    // Each Run joined those before it that had ended: the last, maybe one more, is held.
    EXPECT_LE(late.Held(), 2u);
    late.Run([&] {
      std::this_thread::sleep_for(100ms);
      ++ended;
    });
  }
  EXPECT_EQ(ended, 6);

  LateThreads late;
  late.Run([&] {
    std::this_thread::sleep_for(50ms);
    ++ended;
  });
  late.JoinAll();
  EXPECT_EQ(ended, 7);
  EXPECT_EQ(late.Held(), 0u);
}

}  // namespace
}  // namespace qs::core
