// The activation a Convolution, Deconvolution or InnerProduct applies to its output (params 9
// and 10): 0 none, 1 ReLU, 2 LeakyReLU(slope), 3 Clip(min, max), 4 Sigmoid, 5 Mish,
// 6 HardSwish(alpha, beta).
#pragma once

#include <cstddef>

#include "ncnn/param_dict.h"

namespace ncnn {

struct Activation {
  int type = 0;
  float a = 0;
  float b = 0;

  // False for an unknown type or missing parameters.
  bool load(const ParamDict& pd, int type_id = 9, int params_id = 10);
  // x = act(x + bias) over n values.
  void apply(float* x, size_t n, float bias = 0.0f) const;
};

}  // namespace ncnn
