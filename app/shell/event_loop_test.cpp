// The event loop asleep on its queue: an idle loop does not wake the process, and it still
// ends when its context is cancelled or its queue closed, and handles what comes.
#include "app/shell/event_loop.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/context.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;

// How many times the thread gave up the processor of its own accord: once per wait it woke from.
long voluntarySwitches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string key;
  long n = -1;
  while (in >> key) {
    if (key == "voluntary_ctxt_switches:") in >> n;
    in.ignore(1 << 16, '\n');
  }
  return n;
}

struct IdleLoop {
  std::shared_ptr<platform::EventQueue> events = std::make_shared<platform::EventQueue>(8);
  EventLoop loop{EventLoop::Deps{.events = events}};
  std::pair<core::ContextPtr, core::CancelFunc> ctx = core::Context::WithCancel(core::Context::Background());
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  std::thread t{[this] {
    tid = pid_t(::syscall(SYS_gettid));
    loop.run(ctx.first);
    ended = true;
  }};
  ~IdleLoop() {
    ctx.second();
    events->Close();
    t.join();
  }
  bool waitEnded() {
    for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(10ms);
    return ended;
  }
};

TEST(EventLoopIdle, SleepsOnItsQueueUntilAnEventComes) {
  IdleLoop l;
  while (!l.tid) std::this_thread::sleep_for(1ms);
  // Let it reach its wait, then watch it over a span in which a timed poll would have woken it
  // several times.
  std::this_thread::sleep_for(100ms);
  const long before = voluntarySwitches(l.tid);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(1s);
  EXPECT_LE(voluntarySwitches(l.tid) - before, 1);
  EXPECT_FALSE(l.ended);
}

// Each way of ending wakes the sleeping loop.
TEST(EventLoopIdle, EndsOnCancelOrClose) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "closed");
    IdleLoop l;
    std::this_thread::sleep_for(50ms);
    if (cancel)
      l.ctx.second();
    else
      l.events->Close();
    EXPECT_TRUE(l.waitEnded());
  }
}

TEST(EventLoopIdle, AnAlreadyCancelledContextEndsAtOnce) {
  auto events = std::make_shared<platform::EventQueue>(8);
  EventLoop loop{EventLoop::Deps{.events = events}};
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  loop.run(ctx);  // returns
  SUCCEED();
}

// A queue receiver with no time limit and a stop condition.
TEST(BoundedQueueWait, ValueCloseAndWakeEachEndTheWait) {
  platform::BoundedQueue<int> q(4);
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  auto receive = [&] {
    return q.Receive([&] {
      ++asked;
      return stop.load();
    });
  };

  std::optional<int> got;
  std::thread t([&] { got = receive(); });
  std::this_thread::sleep_for(50ms);
  q.TrySend(7);
  t.join();
  EXPECT_EQ(got, 7);

  // A Wake without the stop condition leaves it waiting; with it, the wait ends empty.
  asked = 0;
  std::atomic<bool> done{false};
  std::thread u([&] {
    got = receive();
    done = true;
  });
  while (asked == 0) std::this_thread::sleep_for(1ms);
  q.Wake();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  stop = true;
  q.Wake();
  u.join();
  EXPECT_FALSE(got.has_value());

  stop = false;
  q.Close();
  EXPECT_FALSE(receive().has_value());
}

}  // namespace
}  // namespace qs::app
