// Standalone activation layers: ReLU, Clip, Sigmoid, Swish, HardSigmoid, HardSwish.
#include <algorithm>

#include "ncnn/layer/elementwise.h"
#include "ncnn/layer/registry.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// Negative inputs are scaled by slope rather than zeroed; slope 0, the default, gives plain ReLU,
// while s = -2 with slope 0.1 gives -0.2.
NCNN_KERNEL void relu_run(const float* s, float* d, size_t n, float slope) {
  for (size_t i = 0; i < n; i++) d[i] = s[i] > 0 ? s[i] : s[i] * slope;
}
// max comes before min, so when lo > hi every value becomes hi, and a NaN input passes through as
// NaN.
NCNN_KERNEL void clip_run(const float* s, float* d, size_t n, float lo, float hi) {
  for (size_t i = 0; i < n; i++) d[i] = std::min(std::max(s[i], lo), hi);
}
NCNN_KERNEL void sigmoid_run(const float* s, float* d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = sigmoid_fast(s[i]);
}
NCNN_KERNEL void swish_run(const float* s, float* d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = s[i] * sigmoid_fast(s[i]);
}
// Clamps s*a+b to [0, 1]; with the defaults a=0.2 and b=0.5, s=1 gives 0.7 and s=3 gives 1.
NCNN_KERNEL void hard_sigmoid_run(const float* s, float* d, size_t n, float a, float b) {
  for (size_t i = 0; i < n; i++) d[i] = std::min(std::max(s[i] * a + b, 0.0f), 1.0f);
}
// Multiplies the input by the same gate: with a=1/6 and b=0.5 the result is 0 for s <= -3 and s
// itself for s >= 3.
NCNN_KERNEL void hard_swish_run(const float* s, float* d, size_t n, float a, float b) {
  for (size_t i = 0; i < n; i++) d[i] = s[i] * std::min(std::max(s[i] * a + b, 0.0f), 1.0f);
}

enum class Kind { ReLU, Clip, Sigmoid, Swish, HardSigmoid, HardSwish };

class ActivationLayer final : public SimpleLayer {
 public:
  explicit ActivationLayer(Kind kind) : kind_(kind) {}
  // Only kinds with parameters read them; Sigmoid and Swish ignore the dict. Clip defaults to the
  // full float range, so a missing bound never clips.
  bool load_param(const ParamDict& pd) override {
    switch (kind_) {
      case Kind::ReLU:
        a_ = pd.get(0, 0.0f);
        break;
      case Kind::Clip:
        a_ = pd.get(0, -3.402823466e+38f);
        b_ = pd.get(1, 3.402823466e+38f);
        break;
      case Kind::HardSigmoid:
      case Kind::HardSwish:
        a_ = pd.get(0, 0.2f);
        b_ = pd.get(1, 0.5f);
        break;
      default:
        break;
    }
    return true;
  }
  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    // Each kernel reads s[i] before it writes d[i], so top may share bottom's buffer.
    top = inplace_or_new(bottom);
    // The switch runs once per call of the lambda rather than per element, which keeps each
    // kernel's loop free of the kind test.
    for_each_run(ctx, bottom, top, [this](const float* s, float* d, size_t n) {
      switch (kind_) {
        case Kind::ReLU:
          return relu_run(s, d, n, a_);
        case Kind::Clip:
          return clip_run(s, d, n, a_, b_);
        case Kind::Sigmoid:
          return sigmoid_run(s, d, n);
        case Kind::Swish:
          return swish_run(s, d, n);
        case Kind::HardSigmoid:
          return hard_sigmoid_run(s, d, n, a_, b_);
        case Kind::HardSwish:
          return hard_swish_run(s, d, n, a_, b_);
      }
    });
    return 0;
  }

 private:
  Kind kind_;
  // a_ is the slope for ReLU, the lower bound for Clip, and the scale for the hard kinds; b_ is
  // Clip's upper bound or the hard kinds' offset.
  float a_ = 0, b_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_relu() {
  return std::make_unique<ActivationLayer>(Kind::ReLU);
}
std::unique_ptr<Layer> create_clip() {
  return std::make_unique<ActivationLayer>(Kind::Clip);
}
std::unique_ptr<Layer> create_sigmoid() {
  return std::make_unique<ActivationLayer>(Kind::Sigmoid);
}
std::unique_ptr<Layer> create_swish() {
  return std::make_unique<ActivationLayer>(Kind::Swish);
}
std::unique_ptr<Layer> create_hard_sigmoid() {
  return std::make_unique<ActivationLayer>(Kind::HardSigmoid);
}
std::unique_ptr<Layer> create_hard_swish() {
  return std::make_unique<ActivationLayer>(Kind::HardSwish);
}

}  // namespace ncnn
