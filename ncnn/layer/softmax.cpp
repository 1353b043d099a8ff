// Softmax (0 axis, 1 fixbug0): along one axis; for 3-D blobs axis 0 is c, 1 is h, 2 is w,
// negative axes count from the end. Positive axes are taken as numbered (ncnn's fixed form).
#include <cmath>

#include "ncnn/layer/elementwise.h"
#include "ncnn/layer/registry.h"
#include "ncnn/reduce.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// Subtracting the row's maximum keeps every exp argument at or below zero, so exp cannot overflow;
// the common factor cancels in the division.
NCNN_KERNEL void softmax_contiguous(float* x, int n) {
  const float m = max_of(x, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) x[i] = exp_fast(x[i] - m);
  float inv = 1.0f / sum_of(x, static_cast<size_t>(n));
  for (int i = 0; i < n; i++) x[i] *= inv;
}

// The same three passes over n values a stride apart; x[0] seeds the maximum, so n must be at
// least 1.
void softmax_strided(float* x, int n, size_t stride) {
  float m = x[0];
  for (int i = 1; i < n; i++) m = std::max(m, x[i * stride]);
  float s = 0;
  for (int i = 0; i < n; i++) {
    float e = exp_fast(x[i * stride] - m);
    x[i * stride] = e;
    s += e;
  }
  float inv = 1.0f / s;
  for (int i = 0; i < n; i++) x[i * stride] *= inv;
}

class Softmax final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    axis_ = pd.get(0, 0);
    return axis_ >= -3 && axis_ <= 2;
  }
  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    // Negative axes count from the end: axis -1 on a 2-D blob becomes 1.
    int axis = axis_ < 0 ? axis_ + bottom.dims : axis_;
    if (axis < 0 || axis >= bottom.dims) return -1;
    top = inplace_or_new(bottom);
    // When top is not bottom's buffer, the values are copied first and then normalised in top.
    if (top.data != bottom.data) {
      for_each_run(ctx, bottom, top, [](const float* s, float* d, size_t n) {
        for (size_t i = 0; i < n; i++) d[i] = s[i];
      });
    }
    // Maps to 3-D numbering: on 2-D, axis 1 becomes 2 (w) and axis 0 becomes 1 (h); on 1-D, axis 0
    // becomes 2.
    int a3 = axis + (3 - bottom.dims);  // 0 c, 1 h, 2 w
    const Mat& t = top;
    // Blobs that are not 3-D step between channels by the plane.
    size_t cs = t.dims == 3 ? t.cstep : t.plane();
    if (a3 == 2) {
      parallel_for(
          ctx, t.c * t.h,
          [&](int b, int e) {
            for (int r = b; r < e; r++)
              softmax_contiguous(t.data + (r / t.h) * cs + static_cast<size_t>(r % t.h) * t.w, t.w);
          },
          t.plane() * t.c);
    } else if (a3 == 1) {
      parallel_for(
          ctx, t.c * t.w,
          [&](int b, int e) {
            for (int r = b; r < e; r++)
              softmax_strided(t.data + (r / t.w) * cs + r % t.w, t.h, static_cast<size_t>(t.w));
          },
          t.plane() * t.c);
    } else {
      parallel_for(
          ctx, t.h * t.w,
          [&](int b, int e) {
            // Job r is position r of the plane, stepping cs values from one channel to the next.
            for (int r = b; r < e; r++) softmax_strided(t.data + r, t.c, cs);
          },
          t.plane() * t.c);
    }
    return 0;
  }

 private:
  int axis_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_softmax() {
  return std::make_unique<Softmax>();
}

}  // namespace ncnn
