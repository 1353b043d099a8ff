// Interp (0 resize_type: 1 nearest, 2 bilinear; 1 height_scale, 2 width_scale, 3 output_height,
// 4 output_width, 5 dynamic size from a second blob, 6 align_corner). Nearest picks
// floor(x * in / out) (ONNX "asymmetric" + "floor"); bilinear uses half-pixel centres unless
// align_corner.
#include <algorithm>
#include <cmath>

#include "ncnn/bilinear.h"
#include "ncnn/layer/registry.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

NCNN_KERNEL void nearest_row(const float* row, const int* xs, int factor, int w, int ow, float* dst) {
  if (factor == 2) {
    for (int x = 0; x < w; x++) dst[2 * x] = dst[2 * x + 1] = row[x];
  } else if (factor > 0) {
    for (int x = 0; x < w; x++) std::fill_n(dst + static_cast<size_t>(x) * factor, factor, row[x]);
  } else {
    for (int x = 0; x < ow; x++) dst[x] = row[xs[x]];
  }
}

class Interp final : public Layer {
 public:
  bool load_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    hs_ = pd.get(1, 1.0f);
    ws_ = pd.get(2, 1.0f);
    oh_ = pd.get(3, 0);
    ow_ = pd.get(4, 0);
    dynamic_ = pd.get(5, 0);
    align_ = pd.get(6, 0);
    if (type_ != 1 && type_ != 2) return false;
    if (oh_ < 0 || ow_ < 0) return false;
    return dynamic_ || ((oh_ > 0 || hs_ > 0) && (ow_ > 0 || ws_ > 0));
  }
  int bottom_count() const override { return dynamic_ ? 2 : 1; }

  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const override {
    const Mat& in = bottoms[0];
    int ow = ow_, oh = oh_;
    if (dynamic_) {
      ow = bottoms[1].w;
      oh = bottoms[1].h;
    }
    if (in.dims == 1) {
      if (ow <= 0 || oh <= 0) return -1;
      Mat top = Mat::create3(ow, oh, in.w);
      for (int q = 0; q < in.w; q++) std::fill_n(top.channel(q), top.plane(), in.data[q]);
      tops[0] = top;
      return 0;
    }
    if (in.dims != 3) return -1;
    const int w = in.w, h = in.h;
    // Scales come from the file: bound them before converting to a size.
    if (ow == 0) {
      double v = w * static_cast<double>(ws_);
      ow = v >= 1 && v < (1 << 20) ? static_cast<int>(v) : 0;
    }
    if (oh == 0) {
      double v = h * static_cast<double>(hs_);
      oh = v >= 1 && v < (1 << 20) ? static_cast<int>(v) : 0;
    }
    if (ow <= 0 || oh <= 0 || static_cast<long long>(ow) * oh > (1LL << 28)) return -1;
    // Source position of each output column and row.
    float sx_scale = (ow_ || dynamic_) ? static_cast<float>(w) / ow : 1.0f / ws_;
    float sy_scale = (oh_ || dynamic_) ? static_cast<float>(h) / oh : 1.0f / hs_;
    Mat top = Mat::create3(ow, oh, in.c);
    if (type_ == 1) {
      std::vector<int> xs(ow), ys(oh);
      for (int x = 0; x < ow; x++) xs[x] = std::min(static_cast<int>(x * sx_scale), w - 1);
      for (int y = 0; y < oh; y++) ys[y] = std::min(static_cast<int>(y * sy_scale), h - 1);
      // An upscale by a whole factor repeats each value `factor` times (0: some other scale).
      int factor = ow % w == 0 ? ow / w : 0;
      for (int x = 0; x < ow && factor; x++)
        if (xs[x] != x / factor) factor = 0;
      parallel_for(
          ctx, in.c,
          [&](int b, int e) {
            for (int q = b; q < e; q++) {
              const float* src = in.channel(q);
              float* dst = top.channel(q);
              for (int y = 0; y < oh; y++) {
                if (y > 0 && ys[y] == ys[y - 1]) {
                  std::copy_n(dst - ow, ow, dst);  // the row above read the same source row
                } else {
                  nearest_row(src + static_cast<size_t>(ys[y]) * w, xs.data(), factor, w, ow, dst);
                }
                dst += ow;
              }
            }
          },
          top.plane() * in.c);
    } else {
      auto coords = [&](int n, int on, float scale, std::vector<int>& idx, std::vector<float>& fr) {
        idx.resize(on);
        fr.resize(on);
        if (align_ && on > 1) scale = static_cast<float>(n - 1) / (on - 1);
        for (int i = 0; i < on; i++)
          bilinear_tap(align_ ? i * scale : (i + 0.5f) * scale - 0.5f, n, idx[i], fr[i]);
      };
      std::vector<int> xi, yi;
      std::vector<float> xf, yf;
      coords(w, ow, sx_scale, xi, xf);
      coords(h, oh, sy_scale, yi, yf);
      parallel_for(
          ctx, in.c,
          [&](int b, int e) {
            for (int q = b; q < e; q++) {
              const float* src = in.channel(q);
              float* dst = top.channel(q);
              for (int y = 0; y < oh; y++) {
                const float* r0 = src + static_cast<size_t>(yi[y]) * w;
                const float* r1 = src + static_cast<size_t>(std::min(yi[y] + 1, h - 1)) * w;
                float fy = yf[y];
                for (int x = 0; x < ow; x++) {
                  int x0 = xi[x], x1 = std::min(x0 + 1, w - 1);
                  float fx = xf[x];
                  float a = r0[x0] * (1 - fx) + r0[x1] * fx;
                  float c = r1[x0] * (1 - fx) + r1[x1] * fx;
                  dst[x] = a * (1 - fy) + c * fy;
                }
                dst += ow;
              }
            }
          },
          top.plane() * in.c);
    }
    tops[0] = top;
    return 0;
  }

 private:
  int type_ = 0;
  float hs_ = 1, ws_ = 1;
  int oh_ = 0, ow_ = 0, dynamic_ = 0, align_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_interp() {
  return std::make_unique<Interp>();
}

}  // namespace ncnn
