/*
 * Drives WaitKeysUp and sendCtrl through a fake injector whose keys report held for a set number
 * of checks. The sleep callback only adds up the requested delays, so timing is checked without
 * waiting.
 */
#include "platform/input/synthetic_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace qs::platform {
namespace {

class FakeInjector : public KeyInjector {
 public:
  // The first heldChecks KeysHeld calls report a key down; every later call reports none.
  explicit FakeInjector(int heldChecks) : heldChecks_(heldChecks) {}
  core::Result<bool> KeysHeld() override {
    checks++;
    return checks <= heldChecks_;
  }
  core::Status SendCtrlChord(uint16_t vk, bool shift) override {
    // Shift chords are recorded as vk + 1000, so the test can tell them apart from plain chords.
    sent.push_back(shift ? uint16_t(vk + 1000) : vk);
    return {};
  }
  int checks = 0;
  std::vector<uint16_t> sent;

 private:
  int heldChecks_;
};

TEST(SendCtrl, WaitsForModifiersThenSends) {
  FakeInjector keys(3);
  int slept = 0;
  ASSERT_TRUE(sendCtrl(keys, 67, [&](std::chrono::milliseconds d) { slept += int(d.count()); }));
  EXPECT_EQ(keys.sent, (std::vector<uint16_t>{67}));
  // Three held checks plus one clear check make 4; there is a 20 ms sleep after each held check,
  // so 60 ms.
  EXPECT_EQ(keys.checks, 4);
  EXPECT_EQ(slept, 60);
  // Terminals get the chord with Shift.
  ASSERT_TRUE(sendCtrl(
      keys, 67, [](std::chrono::milliseconds) {}, true));
  EXPECT_EQ(keys.sent.back(), 1067);
}

TEST(SendCtrl, GivesUpWhileModifiersStayDown) {
  FakeInjector keys(1000);
  int slept = 0;
  auto st = sendCtrl(keys, 86, [&](std::chrono::milliseconds d) { slept += int(d.count()); });
  EXPECT_FALSE(st);
  EXPECT_TRUE(keys.sent.empty());  // never a chord with the user's modifiers mixed in
  // All 25 checks see a key held. There is no sleep after the last one, so 24 × 20 = 480 ms.
  EXPECT_EQ(keys.checks, 25);
  EXPECT_EQ(slept, 480);
}

}  // namespace
}  // namespace qs::platform
