/*
 * Applies an activation, chosen by a type id read from a parameter dictionary, in place over a
 * float buffer. load must run first, since it sets the type and the constants a and b that apply
 * uses. apply adds the bias to each value and then runs the kernel for the type.
 */
#include "ncnn/activation.h"

#include <cmath>

#include "ncnn/simd.h"

namespace ncnn {
namespace {

NCNN_KERNEL void bias_only(float* x, size_t n, float bias) {
  for (size_t i = 0; i < n; i++) x[i] += bias;
}

NCNN_KERNEL void leaky(float* x, size_t n, float bias, float slope) {
  for (size_t i = 0; i < n; i++) {
    float v = x[i] + bias;
    // Negative values are scaled by the slope, and the rest pass through.
    x[i] = v > 0 ? v : v * slope;
  }
}

NCNN_KERNEL void clip(float* x, size_t n, float bias, float lo, float hi) {
  for (size_t i = 0; i < n; i++) x[i] = std::min(std::max(x[i] + bias, lo), hi);
}

NCNN_KERNEL void sigmoid(float* x, size_t n, float bias) {
  for (size_t i = 0; i < n; i++) x[i] = sigmoid_fast(x[i] + bias);
}

NCNN_KERNEL void hard_swish(float* x, size_t n, float bias, float alpha, float beta) {
  for (size_t i = 0; i < n; i++) {
    float v = x[i] + bias;
    // Hard swish: v times alpha*v + beta clamped to [0, 1]. With alpha 0.2 and beta 0.5, v = 1
    // gives 1 * 0.7 = 0.7.
    x[i] = v * std::min(std::max(v * alpha + beta, 0.0f), 1.0f);
  }
}

void mish(float* x, size_t n, float bias) {
  for (size_t i = 0; i < n; i++) {
    float v = x[i] + bias;
    // Mish: v * tanh(softplus(v)), with softplus written as log1p(exp(v)).
    x[i] = v * std::tanh(std::log1p(std::exp(v)));
  }
}

}  // namespace

// Returns false for an unknown type or too few parameters. Types 0, 4 and 5 take none.
bool Activation::load(const ParamDict& pd, int type_id, int params_id) {
  type = pd.get(type_id, 0);
  std::vector<float> p = pd.get_array(params_id);
  switch (type) {
    case 0:
    case 4:
    case 5:
      return true;
    case 1:
      a = p.empty() ? 0.0f : p[0];
      return true;
    case 2:
      a = p.empty() ? 0.0f : p[0];
      return true;
    case 3:
      // Type 3 takes both clip bounds from the array and has no defaults.
      if (p.size() < 2) return false;
      a = p[0];
      b = p[1];
      return true;
    case 6:
      // Missing hard swish constants default to 0.2 and 0.5.
      a = p.size() >= 1 ? p[0] : 0.2f;
      b = p.size() >= 2 ? p[1] : 0.5f;
      return true;
    default:
      return false;
  }
}

void Activation::apply(float* x, size_t n, float bias) const {
  switch (type) {
    case 0:
      // With type 0 and a zero bias there is nothing to do, so the pass is skipped.
      if (bias != 0.0f) bias_only(x, n, bias);
      return;
    case 1:
    case 2:
      leaky(x, n, bias, a);
      return;
    case 3:
      clip(x, n, bias, a, b);
      return;
    case 4:
      sigmoid(x, n, bias);
      return;
    case 5:
      mish(x, n, bias);
      return;
    case 6:
      hard_swish(x, n, bias, a, b);
      return;
  }
}

}  // namespace ncnn
