// Keyed animations: a value that moves toward a target each frame, timed (duration, easing,
// delay) or as a spring (perceived duration and bounce, after SwiftUI's parameters). Pure
// code: time is given in milliseconds by the caller, so tests drive it with a fake clock.
#pragma once

#include <array>

namespace qs::ui {

enum class Easing { Linear, EaseOut, EaseInOut };

struct Anim {
  enum class Kind { Timed, Spring };
  Kind kind = Kind::Timed;
  float durationMs = 200;  // timed: total time; spring: perceived duration
  float bounce = 0;        // spring only: 0 no overshoot .. 1 undamped
  float delayMs = 0;
  Easing easing = Easing::EaseOut;

  static constexpr Anim timed(float ms, Easing e = Easing::EaseOut, float delay = 0) {
    return {Kind::Timed, ms, 0, delay, e};
  }
  static constexpr Anim spring(float perceivedMs, float bounce, float delay = 0) {
    return {Kind::Spring, perceivedMs, bounce, delay, Easing::Linear};
  }
};

// The toolkit's default easing.
float ease(Easing e, float t);

// The state of one animated channel set (up to four channels, for colours).
struct AnimState {
  static constexpr int kChannels = 4;
  std::array<float, kChannels> value{}, velocity{}, from{}, target{};
  double startMs = 0;  // when the current target was set (timed) or last step (spring)
  double lastMs = 0;
  bool running = false;
  bool init = false;

  // Sets the value at once (first frame or frames without animation).
  void jump(const std::array<float, kChannels>& v);
  // Moves toward target at time now; returns the current value. Changing the target restarts
  // from where the value is, keeping a spring's velocity.
  const std::array<float, kChannels>& step(const std::array<float, kChannels>& target, const Anim& anim,
                                           double nowMs, int channels);
};

}  // namespace qs::ui
