// Interp (0 resize_type: 1 nearest, 2 bilinear; 1 height_scale, 2 width_scale, 3 output_height,
// 4 output_width, 5 dynamic size from a second blob, 6 align_corner). Nearest picks
// floor(x * in / out) (ONNX "asymmetric" + "floor"); bilinear uses half-pixel centres unless
// align_corner.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ncnn/bilinear.h"
#include "ncnn/layer/registry.h"

namespace ncnn {
namespace {

class Interp final : public Layer {
 public:
  // Advertises forward_add, through which the resize is summed onto an existing blob instead of
  // written to a new one.
  Interp() { adds_onto = true; }
  bool load_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    hs_ = pd.get(1, 1.0f);
    ws_ = pd.get(2, 1.0f);
    oh_ = pd.get(3, 0);
    ow_ = pd.get(4, 0);
    dynamic_ = pd.get(5, 0);
    align_ = pd.get(6, 0);
    // Only 1 (nearest) and 2 (bilinear) are accepted; any other resize_type makes load fail.
    if (type_ != 1 && type_ != 2) return false;
    if (oh_ < 0 || ow_ < 0) return false;
    // Without a dynamic size, each axis needs either an explicit size or a positive scale, e.g.
    // 0=1 3=0 1=0 is rejected.
    return dynamic_ || ((oh_ > 0 || hs_ > 0) && (ow_ > 0 || ws_ > 0));
  }
  // In dynamic mode the second bottom's w and h give the output size; its contents are not read.
  int bottom_count() const override { return dynamic_ ? 2 : 1; }

  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const override {
    const Mat& in = bottoms[0];
    // A 1-D bottom becomes one constant channel per element, e.g. w=3 gives 3 planes of ow x oh,
    // each filled with one value. This needs an explicit or dynamic size; scales alone give ow = 0
    // and -1.
    if (in.dims == 1) {
      int ow = ow_, oh = oh_;
      if (dynamic_) ow = bottoms[1].w, oh = bottoms[1].h;
      if (ow <= 0 || oh <= 0) return -1;
      Mat top = Mat::create3(ow, oh, in.w);
      for (int q = 0; q < in.w; q++) std::fill_n(top.channel(q), top.plane(), in.data[q]);
      tops[0] = top;
      return 0;
    }
    Size s;
    if (!size(bottoms, s)) return -1;
    Mat top = Mat::create3(s.ow, s.oh, in.c);
    resize(ctx, in, s, top, [](float& d, float v) { d = v; });
    tops[0] = top;
    return 0;
  }

  bool forward_add(const std::vector<Mat>& bottoms, Mat& acc, const RunContext& ctx) const override {
    Size s;
    const Mat& in = bottoms[0];
    // Returns false unless acc is a writable 3-D blob of exactly the top's shape, so nothing is
    // written for a blob it cannot take.
    if (in.dims != 3 || !size(bottoms, s) || !acc.writable() || acc.dims != 3 || acc.w != s.ow ||
        acc.h != s.oh || acc.c != in.c)
      return false;
    resize(ctx, in, s, acc, [](float& d, float v) { d = d + v; });
    return true;
  }

 private:
  struct Size {
    int ow = 0, oh = 0;
    float sx = 1, sy = 1;  // source position per output column and row
  };

  // The top's size for a 3-D bottom; false for one it cannot take.
  bool size(const std::vector<Mat>& bottoms, Size& s) const {
    const Mat& in = bottoms[0];
    int ow = ow_, oh = oh_;
    if (dynamic_) {
      ow = bottoms[1].w;
      oh = bottoms[1].h;
    }
    if (in.dims != 3) return false;
    const int w = in.w, h = in.h;
    // Scales come from the file: bound them before converting to a size.
    if (ow == 0) {
      // The scaled size must lie in [1, 2^20) and is truncated, e.g. w=13 with a scale of 2.5
      // gives 32; anything outside the range becomes 0 and fails below.
      double v = w * static_cast<double>(ws_);
      ow = v >= 1 && v < (1 << 20) ? static_cast<int>(v) : 0;
    }
    if (oh == 0) {
      double v = h * static_cast<double>(hs_);
      oh = v >= 1 && v < (1 << 20) ? static_cast<int>(v) : 0;
    }
    // Also caps one output plane at 2^28 values.
    if (ow <= 0 || oh <= 0 || static_cast<long long>(ow) * oh > (1LL << 28)) return false;
    s.ow = ow, s.oh = oh;
    // With explicit or dynamic sizes the step is w / ow; from a scale it is 1 / ws, so w=13 at 2.5
    // steps 0.4 per column rather than 13/32 = 0.40625.
    s.sx = (ow_ || dynamic_) ? static_cast<float>(w) / ow : 1.0f / ws_;
    s.sy = (oh_ || dynamic_) ? static_cast<float>(h) / oh : 1.0f / hs_;
    return true;
  }

  template <int F, typename Put>
  static void repeat_row(const float* __restrict row, int w, float* __restrict dst, Put put) {
    for (int i = 0; i < w; i++) {
      const float v = row[i];
      for (int k = 0; k < F; k++) put(dst[i * F + k], v);
    }
  }

  // Each output value v of in resized to s goes to its place d in top through put(d, v).
  template <typename Put>
  void resize(const RunContext& ctx, const Mat& in, const Size& s, Mat& top, Put put) const {
    const int w = in.w, h = in.h, ow = s.ow, oh = s.oh;
    if (type_ == 1) {
      std::vector<int> xs(ow), ys(oh);
      // Positions are non-negative, so the cast is the floor. The min keeps float rounding inside
      // the row, e.g. w=6 to ow=9 maps x=8 to 8 * 0.667 = 5.33, giving 5.
      for (int x = 0; x < ow; x++) xs[x] = std::min(static_cast<int>(x * s.sx), w - 1);
      for (int y = 0; y < oh; y++) ys[y] = std::min(static_cast<int>(y * s.sy), h - 1);
      // An integer scale of 2, 4 or 8 along x (a feature pyramid's upsampling) repeats each
      // source value in a run, without a look-up per output value.
      int f = ow % w == 0 ? ow / w : 0;
      // f survives only if every column maps to x / f, e.g. w=13 and ow=26 keep f=2. A factor such
      // as 3 passes this check but has no kernel below, so it takes the general loop.
      for (int x = 0; x < ow && f; x++)
        if (xs[x] != x / f) f = 0;
      parallel_for(
          ctx, in.c,
          [&](int b, int e) {
            for (int q = b; q < e; q++) {
              const float* src = in.channel(q);
              float* dst = top.channel(q);
              for (int y = 0; y < oh; y++) {
                // Source rows are packed at a stride of w inside each channel plane.
                const float* row = src + static_cast<size_t>(ys[y]) * w;
                if (f == 2) {
                  repeat_row<2>(row, w, dst, put);
                } else if (f == 4) {
                  repeat_row<4>(row, w, dst, put);
                } else if (f == 8) {
                  repeat_row<8>(row, w, dst, put);
                } else {
                  for (int x = 0; x < ow; x++) put(dst[x], row[xs[x]]);
                }
                dst += ow;
              }
            }
          },
          top.plane() * in.c);
      return;
    }
    auto coords = [&](int n, int on, float scale, std::vector<int>& idx, std::vector<float>& fr) {
      idx.resize(on);
      fr.resize(on);
      // With align_corner the first and last outputs land on the first and last inputs; a single
      // output keeps the given scale.
      if (align_ && on > 1) scale = static_cast<float>(n - 1) / (on - 1);
      for (int i = 0; i < on; i++)
        bilinear_tap(align_ ? i * scale : (i + 0.5f) * scale - 0.5f, n, idx[i], fr[i]);
    };
    std::vector<int> xi, yi;
    std::vector<float> xf, yf;
    coords(w, ow, s.sx, xi, xf);
    coords(h, oh, s.sy, yi, yf);
    parallel_for(
        ctx, in.c,
        [&](int b, int e) {
          for (int q = b; q < e; q++) {
            const float* src = in.channel(q);
            float* dst = top.channel(q);
            for (int y = 0; y < oh; y++) {
              const float* r0 = src + static_cast<size_t>(yi[y]) * w;
              // The lower row is clamped to h - 1, so the bottom edge blends the last row with
              // itself.
              const float* r1 = src + static_cast<size_t>(std::min(yi[y] + 1, h - 1)) * w;
              float fy = yf[y];
              for (int x = 0; x < ow; x++) {
                int x0 = xi[x], x1 = std::min(x0 + 1, w - 1);
                float fx = xf[x];
                float a = r0[x0] * (1 - fx) + r0[x1] * fx;
                float c = r1[x0] * (1 - fx) + r1[x1] * fx;
                // Blends along x in both rows, then along y between them.
                put(dst[x], a * (1 - fy) + c * fy);
              }
              dst += ow;
            }
          }
        },
        top.plane() * in.c);
  }

  int type_ = 0;
  float hs_ = 1, ws_ = 1;
  // Zero sizes mean the size comes from the scale or, when dynamic_ is set, from the second
  // bottom.
  int oh_ = 0, ow_ = 0, dynamic_ = 0, align_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_interp() {
  return std::make_unique<Interp>();
}

}  // namespace ncnn
