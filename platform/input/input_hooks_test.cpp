// The input hooks over a fake hook thread: one thread, started once, over the state the setters
// change, with the event queue in place before it runs.
#include "platform/input/input_hooks.h"

#include <gtest/gtest.h>

namespace qs::platform {
namespace {

struct FakeThread : HookThread {
  HookState& state;
  bool installs;
  bool installed = false;
  FakeThread(HookState& s, bool ok) : state(s), installs(ok) {}
  bool Start() override {
    // A real thread sends its first events as soon as it runs.
    state.Send(InputEvent{});
    installed = installs;
    return installed;
  }
  bool Installed() const override { return installed; }
};

TEST(InputHooks, OneHookThreadOverTheSharedState) {
  for (bool installs : {true, false}) {
    int made = 0;
    HookState* seen = nullptr;
    InputHooks hooks([&](HookState& s) {
      ++made;
      seen = &s;
      return std::make_unique<FakeThread>(s, installs);
    });
    EXPECT_FALSE(hooks.Active());
    auto queue = std::make_shared<EventQueue>(kEventQueueCapacity);
    hooks.Start(queue);
    hooks.Start(queue);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(hooks.Active(), installs);
    EXPECT_TRUE(queue->TryReceive().has_value()) << "the queue was not set before the start";
    ASSERT_NE(seen, nullptr);
    hooks.SetPopupVisible(true);
    hooks.SetSelecting(true);
    hooks.SetPaused(true);
    EXPECT_TRUE(seen->PopupVisible());
    EXPECT_TRUE(seen->Selecting());
    EXPECT_TRUE(seen->Paused());
    auto recorder = hooks.StartRecording();
    EXPECT_EQ(seen->Recorder(), recorder);
    hooks.StopRecording();
    EXPECT_EQ(seen->Recorder(), nullptr);
  }
}

}  // namespace
}  // namespace qs::platform
