// Permute (0 order_type). 2-D: 0 keeps w h, 1 swaps them. 3-D: the new (w, h, c) are the old
// 0 (w h c), 1 (h w c), 2 (w c h), 3 (c w h), 4 (h c w), 5 (c h w).
#include "ncnn/layer/registry.h"

namespace ncnn {
namespace {

class Permute final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    order_ = pd.get(0, 0);
    return order_ >= 0 && order_ <= 5;
  }
  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    if (bottom.dims == 1 || order_ == 0) {
      top = bottom;
      return 0;
    }
    if (bottom.dims == 2) {
      if (order_ != 1) return -1;
      top = Mat::create2(bottom.h, bottom.w);
      parallel_for(
          ctx, bottom.w,
          [&](int b, int e) {
            for (int x = b; x < e; x++) {
              float* dst = top.row(x);
              for (int y = 0; y < bottom.h; y++) dst[y] = bottom.row(y)[x];
            }
          },
          bottom.plane());
      return 0;
    }
    // Old axes: 0 = w, 1 = h, 2 = c.
    static const int kMap[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    const int* m = kMap[order_];
    const int size[3] = {bottom.w, bottom.h, bottom.c};
    const size_t stride[3] = {1, static_cast<size_t>(bottom.w), bottom.cstep};
    top = Mat::create3(size[m[0]], size[m[1]], size[m[2]]);
    size_t sw = stride[m[0]], sh = stride[m[1]], sc = stride[m[2]];
    parallel_for(
        ctx, top.c,
        [&](int b, int e) {
          for (int q = b; q < e; q++) {
            float* dst = top.channel(q);
            for (int y = 0; y < top.h; y++) {
              const float* src = bottom.data + q * sc + y * sh;
              for (int x = 0; x < top.w; x++) *dst++ = src[x * sw];
            }
          }
        },
        top.plane() * top.c);
    return 0;
  }

 private:
  int order_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_permute() {
  return std::make_unique<Permute>();
}

}  // namespace ncnn
