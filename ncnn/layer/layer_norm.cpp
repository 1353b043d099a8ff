// LayerNorm (0 affine_size, 1 eps, 2 affine; weights gamma and beta, raw float32): normalises
// each run of affine_size values: a whole 1-D blob, each row of a 2-D blob, each row of a 3-D
// blob when affine_size == w, else each channel plane.
#include <cmath>

#include "ncnn/layer/elementwise.h"
#include "ncnn/layer/registry.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// Two passes in float: the mean, then the population variance (divided by n, not n - 1), with eps
// inside the square root. A null gamma skips the affine step; when gamma is given, beta must be
// too.
NCNN_KERNEL void normalize(const float* s, float* d, int n, float eps, const float* gamma,
                           const float* beta) {
  float sum = 0;
  for (int i = 0; i < n; i++) sum += s[i];
  float mean = sum / n;
  float sq = 0;
  for (int i = 0; i < n; i++) sq += (s[i] - mean) * (s[i] - mean);
  float inv = 1.0f / std::sqrt(sq / n + eps);
  if (gamma) {
    for (int i = 0; i < n; i++) d[i] = (s[i] - mean) * inv * gamma[i] + beta[i];
  } else {
    for (int i = 0; i < n; i++) d[i] = (s[i] - mean) * inv;
  }
}

class LayerNorm final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    size_ = pd.get(0, 0);
    eps_ = pd.get(1, 0.001f);
    affine_ = pd.get(2, 1);
    // A zero size or negative eps is rejected at load.
    return size_ > 0 && eps_ >= 0;
  }
  bool load_model(ModelBin& mb) override {
    // With affine off, no weight bytes are read, so the weight file must then hold none.
    if (!affine_) return true;
    return mb.load_raw(static_cast<size_t>(size_), gamma_) && mb.load_raw(static_cast<size_t>(size_), beta_);
  }
  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    const float* g = affine_ ? gamma_.data : nullptr;
    const float* bt = affine_ ? beta_.data : nullptr;
    top = inplace_or_new(bottom);
    const Mat& t = top;
    if (bottom.dims == 1) {
      if (bottom.w != size_) return -1;
      normalize(bottom.data, t.data, size_, eps_, g, bt);
    } else if (bottom.dims == 2 || bottom.w == size_) {
      if (bottom.w != size_) return -1;
      int rows = bottom.h * bottom.c;
      size_t cs_b = bottom.dims == 3 ? bottom.cstep : bottom.plane();
      size_t cs_t = t.dims == 3 ? t.cstep : t.plane();
      parallel_for(
          ctx, rows,
          [&](int b, int e) {
            for (int r = b; r < e; r++) {
              // Row r lies in channel r / h, row r % h, e.g. h=5 and r=7 give channel 1, row 2.
              // 3-D blobs step channels by cstep to skip padding.
              size_t off_b = (r / bottom.h) * cs_b + static_cast<size_t>(r % bottom.h) * bottom.w;
              size_t off_t = (r / bottom.h) * cs_t + static_cast<size_t>(r % bottom.h) * bottom.w;
              normalize(bottom.data + off_b, t.data + off_t, size_, eps_, g, bt);
            }
          },
          bottom.plane() * bottom.c);
    } else {
      // Each channel plane must hold exactly size values, e.g. 4 x 5 planes need 0=20.
      if (static_cast<int>(bottom.plane()) != size_) return -1;
      parallel_for(
          ctx, bottom.c,
          [&](int b, int e) {
            for (int q = b; q < e; q++) normalize(bottom.channel(q), t.channel(q), size_, eps_, g, bt);
          },
          bottom.plane() * bottom.c);
    }
    return 0;
  }

 private:
  int size_ = 0;
  float eps_ = 0.001f;
  int affine_ = 1;
  Mat gamma_, beta_;
};

}  // namespace

std::unique_ptr<Layer> create_layer_norm() {
  return std::make_unique<LayerNorm>();
}

}  // namespace ncnn
