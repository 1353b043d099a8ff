// 3x3 stride-1 convolutions as Winograd F(2x2, 3x3): each 2x2 block of outputs comes from a
// 4x4 patch of input through 16 products of [out][in] by [in][tiles] instead of 36 per pixel
// block, 2.25 times fewer multiply-adds. Made at load, read by any thread.
#pragma once

#include <vector>

#include "ncnn/activation.h"
#include "ncnn/layer.h"
#include "ncnn/packed_gemm.h"

namespace ncnn {

class Winograd23 {
 public:
  Winograd23() = default;
  // Weights w[out][in][3][3].
  Winograd23(const float* w, int out, int in);

  bool empty() const { return u_.empty(); }

  // top[out][oh][ow] = act(bias + w * bottom), the bottom read with a border of zeros pl wide
  // on the left and pt high on top (and whatever the output size asks for on the other sides);
  // bias may be null.
  void forward(const RunContext& ctx, const Mat& bottom, int pl, int pt, const float* bias,
               const Activation& act, Mat& top) const;

 private:
  int out_ = 0, in_ = 0;
  std::vector<PackedMatrix> u_;  // the 16 transformed kernels, each [out][in]
};

// The same as Winograd F(4x4, 3x3): each 4x4 block of outputs from a 6x6 patch through 36
// products, 4 times fewer multiply-adds than the direct kernel, at the cost of transforms whose
// coefficients (up to 8) amplify rounding somewhat more.
class Winograd43 {
 public:
  Winograd43() = default;
  // Weights w[out][in][3][3].
  Winograd43(const float* w, int out, int in);

  bool empty() const { return u_.empty(); }

  // As Winograd23::forward.
  void forward(const RunContext& ctx, const Mat& bottom, int pl, int pt, const float* bias,
               const Activation& act, Mat& top) const;

 private:
  int out_ = 0, in_ = 0;
  std::vector<PackedMatrix> u_;  // the 36 transformed kernels, each [out][in]
};

}  // namespace ncnn
