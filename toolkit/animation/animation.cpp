/*
 * Computes easing curves and advances an AnimState toward its target. The value moves either along
 * an eased timed path or by integrating a damped spring in fixed 1 ms steps. step is the per-frame
 * entry point: the first call jumps straight to the target, a changed target restarts from the
 * current value, and a delay holds the value until it has passed. Time comes only from the
 * caller's nowMs, and lastMs records how far the spring has been integrated.
 */
#include "toolkit/animation/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qs::ui {

// t is clamped first, so inputs outside 0..1 map to the curve's ends; for example, EaseOut at t =
// 0.5 gives 1 − 0.5³ = 0.875.
float ease(Easing e, float t) {
  t = std::clamp(t, 0.f, 1.f);
  switch (e) {
    case Easing::Linear:
      return t;
    case Easing::EaseOut:
      return 1 - (1 - t) * (1 - t) * (1 - t);
    case Easing::EaseInOut:
      // At t = 0.25 the first half gives 4·0.25³ = 0.0625, and at t = 0.75 the second gives 1 −
      // 0.5³/2 = 0.9375; both halves meet at 0.5.
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
  }
  // Reached only for a value outside the listed enumerators, which then falls back to linear.
  return t;
}

void AnimState::jump(const std::array<float, kChannels>& v) {
  value = from = target = v;
  velocity = {};
  running = false;
  init = true;
}

const std::array<float, AnimState::kChannels>& AnimState::step(const std::array<float, kChannels>& to,
                                                               const Anim& anim, double nowMs, int channels) {
  // The first step has nothing to animate from, so it shows the target at once and starts the
  // clock there.
  if (!init) {
    jump(to);
    lastMs = startMs = nowMs;
    return value;
  }
  bool changed = false;
  // Only the first channels entries are compared, so a one-channel caller can leave the rest at
  // zero.
  for (int i = 0; i < channels; ++i) changed |= to[i] != target[i];
  if (changed) {
    // Restarting from value rather than from lets a mid-flight retarget continue from where it is;
    // velocity is left alone, so a spring keeps its momentum.
    from = value;
    target = to;
    startMs = nowMs;
    lastMs = nowMs;
    running = true;
  }
  if (!running) {
    lastMs = nowMs;
    return value;
  }
  // t is the time past the delay; at or before zero the value is held.
  double t = nowMs - startMs - anim.delayMs;
  if (t <= 0) {
    lastMs = nowMs;
    return value;
  }
  if (anim.kind == Anim::Kind::Timed) {
    // A non-positive duration finishes in one step. Example: durationMs 100 and t 50 give p 0.5,
    // so linear k is 0.5 and a move from 0 to 10 gives 5.
    float p = anim.durationMs <= 0 ? 1.f : float(t / anim.durationMs);
    float k = ease(anim.easing, p);
    for (int i = 0; i < channels; ++i) value[i] = from[i] + (target[i] - from[i]) * k;
    // p can pass 1 when frames are sparse, so the value snaps to the exact target and the
    // animation stops.
    if (p >= 1) {
      value = target;
      running = false;
    }
    lastMs = nowMs;
    return value;
  }
  // Spring with unit mass: stiffness (2π/D)², damping 4π(1−bounce)/D, integrated in 1 ms
  // steps so results do not depend on the frame rate.
  double d = std::max(1.0, double(anim.durationMs)) / 1000.0;
  double stiffness = std::pow(2 * std::numbers::pi / d, 2);
  double damping = 4 * std::numbers::pi * (1 - std::clamp(double(anim.bounce), 0.0, 0.99)) / d;
  // Integration resumes where the last step ended, but never before the delay ends, so the delayed
  // time is not integrated.
  double since = std::max(lastMs, startMs + anim.delayMs);
  // At most 1000 one-millisecond steps run per call; because lastMs then advances by whole steps
  // only, a fractional millisecond is left over for the next call.
  int steps = int(std::clamp(nowMs - since, 0.0, 1000.0));
  const double h = 0.001;
  // Semi-implicit Euler on the offset from the target: velocity is updated first, then position
  // uses the new velocity.
  for (int s = 0; s < steps; ++s) {
    for (int i = 0; i < channels; ++i) {
      double x = value[i] - target[i], v = velocity[i];
      double a = -stiffness * x - damping * v;
      v += a * h;
      x += v * h;
      velocity[i] = float(v);
      value[i] = float(target[i] + x);
    }
  }
  // A long gap (a hidden window) is not replayed: the spring skips ahead.
  lastMs = nowMs - since > 1000 ? nowMs : since + steps;
  bool settled = true;
  for (int i = 0; i < channels; ++i) {
    // Tolerances scale with the distance travelled, at least 1e-3. For a 0→1 move, the value must
    // be within 0.002 of the target and the speed below 0.05 units per second.
    float span = std::max(1e-3f, std::fabs(target[i] - from[i]));
    if (std::fabs(value[i] - target[i]) > span * 2e-3f || std::fabs(velocity[i]) > span * 5e-2f)
      settled = false;
  }
  if (settled) {
    value = target;
    velocity = {};
    running = false;
  }
  return value;
}

}  // namespace qs::ui
