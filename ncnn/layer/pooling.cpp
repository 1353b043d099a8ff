// Pooling (0 type: 0 max, 1 average; 1/11 kernel w/h, 2/12 stride w/h, 3 pad_left, 14 pad_right,
// 13 pad_top, 15 pad_bottom, 4 global, 5 pad_mode: 0 full (rounds the output up), 1 valid,
// 2 same-upper, 3 same-lower; 6 average counts padding). Global pooling gives a 1-D blob of c.
#include <algorithm>
#include <cfloat>

#include "ncnn/layer/registry.h"
#include "ncnn/reduce.h"

namespace ncnn {
namespace {

class Pooling final : public SimpleLayer {
 public:
  // Absent keys fall back in a chain: kh to kw, sh to sw, pr and pt to pl, and pb to pt, so "3=1"
  // alone pads all four sides by 1.
  bool load_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    kw_ = pd.get(1, 0);
    kh_ = pd.get(11, kw_);
    sw_ = pd.get(2, 1);
    sh_ = pd.get(12, sw_);
    pl_ = pd.get(3, 0);
    pr_ = pd.get(14, pl_);
    pt_ = pd.get(13, pl_);
    pb_ = pd.get(15, pt_);
    global_ = pd.get(4, 0);
    pad_mode_ = pd.get(5, 0);
    include_pad_ = pd.get(6, 0);
    if (pd.get(7, 0) != 0) return false;  // adaptive pooling is not used here
    if (type_ != 0 && type_ != 1) return false;
    // Global pooling ignores kernel, stride and pads, so their checks are skipped.
    if (global_) return true;
    if (pad_mode_ < 0 || pad_mode_ > 3) return false;
    // Pads within the kernel: wider ones only pool padding, and could make any size of blob.
    return kw_ > 0 && kh_ > 0 && sw_ > 0 && sh_ > 0 && pl_ >= 0 && pr_ >= 0 && pt_ >= 0 && pb_ >= 0 &&
           kw_ < 4096 && kh_ < 4096 && pl_ < kw_ && pr_ < kw_ && pt_ < kh_ && pb_ < kh_;
  }

  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    if (bottom.dims != 3) return -1;
    const int w = bottom.w, h = bottom.h, c = bottom.c;
    if (global_) {
      top = Mat::create1(c);
      parallel_for(
          ctx, c,
          [&](int b, int e) {
            for (int q = b; q < e; q++) {
              const float* p = bottom.channel(q);
              size_t n = bottom.plane();
              if (type_ == 0) {
                // An empty plane makes max give -FLT_MAX.
                top.data[q] = n ? max_of(p, n) : -FLT_MAX;
              } else {
                top.data[q] = sum_of(p, n) / static_cast<float>(n);
              }
            }
          },
          bottom.plane() * c);
      return 0;
    }
    int pl = pl_, pr = pr_, pt = pt_, pb = pb_;
    int extra_w = 0, extra_h = 0;
    // Full mode adds padding on the right and bottom so that the last window fits. With w=41,
    // kw=2, sw=2 and no pads, tw is 39 % 2 = 1, so extra_w is 1, wp is 42 and ow is 21; valid mode
    // gives (41 - 2) / 2 + 1 = 20.
    if (pad_mode_ == 0) {
      int tw = (w + pl + pr - kw_) % sw_;
      int th = (h + pt + pb - kh_) % sh_;
      if (w + pl + pr >= kw_ && tw) extra_w = sw_ - tw;
      if (h + pt + pb >= kh_ && th) extra_h = sh_ - th;
    } else if (pad_mode_ >= 2) {
      // Same modes pad the total needed for an output of ceil(w / sw). With w=17, sw=2, kw=3 that
      // is 8 * 2 + 3 - 17 = 2, so one pixel on each side.
      int totw = std::max(((w + sw_ - 1) / sw_ - 1) * sw_ + kw_ - w, 0);
      int toth = std::max(((h + sh_ - 1) / sh_ - 1) * sh_ + kh_ - h, 0);
      // An odd total puts the extra pixel on the right and bottom in mode 2 and on the left and
      // top in mode 3: a total of 3 gives pl=1, pr=2 or pl=2, pr=1.
      if (pad_mode_ == 2) {
        pl = totw / 2, pr = totw - pl, pt = toth / 2, pb = toth - pt;
      } else {
        pr = totw / 2, pl = totw - pr, pb = toth / 2, pt = toth - pb;
      }
    }
    int wp = w + pl + pr + extra_w;
    int hp = h + pt + pb + extra_h;
    // A padded input smaller than the kernel has no window.
    if (wp < kw_ || hp < kh_) return -1;
    int ow = (wp - kw_) / sw_ + 1;
    int oh = (hp - kh_) / sh_ + 1;
    top = Mat::create3(ow, oh, c);
    parallel_for(
        ctx, c,
        [&](int b, int e) {
          for (int q = b; q < e; q++) {
            const float* src = bottom.channel(q);
            float* dst = top.channel(q);
            for (int oy = 0; oy < oh; oy++) {
              // The window's first row is in input coordinates, so it can be negative; [ya, yb)
              // clamps it to real rows, and padding is never read.
              int y0 = oy * sh_ - pt;
              int ya = std::max(y0, 0), yb = std::min(y0 + kh_, h);
              for (int ox = 0; ox < ow; ox++) {
                int x0 = ox * sw_ - pl;
                // A window lying wholly in padding gives an empty range, leaving max at -FLT_MAX
                // and the average at 0.
                int xa = std::max(x0, 0), xb = std::min(x0 + kw_, w);
                float v;
                if (type_ == 0) {
                  v = -FLT_MAX;
                  for (int y = ya; y < yb; y++)
                    for (int x = xa; x < xb; x++) v = std::max(v, src[y * w + x]);
                } else {
                  float s = 0;
                  for (int y = ya; y < yb; y++)
                    for (int x = xa; x < xb; x++) s += src[y * w + x];
                  int area;
                  if (include_pad_) {
                    // With padding counted, the area is the window's overlap with the input plus
                    // its declared pads, but not full mode's extra tail. At ox=0 with pl=1 and
                    // kw=3, x0 is -1 and cx is 2 - (-1) = 3, while the excluding branch counts 2 -
                    // 0 = 2.
                    int cy = std::min(y0 + kh_, h + pb) - std::max(y0, -pt);
                    int cx = std::min(x0 + kw_, w + pr) - std::max(x0, -pl);
                    area = cy * cx;
                  } else {
                    area = (yb - ya) * (xb - xa);
                  }
                  v = area > 0 ? s / static_cast<float>(area) : 0.0f;
                }
                dst[oy * ow + ox] = v;
              }
            }
          }
        },
        bottom.plane() * c);
    return 0;
  }

 private:
  int type_ = 0, kw_ = 0, kh_ = 0, sw_ = 1, sh_ = 1, pl_ = 0, pr_ = 0, pt_ = 0, pb_ = 0;
  int global_ = 0, pad_mode_ = 0, include_pad_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_pooling() {
  return std::make_unique<Pooling>();
}

}  // namespace ncnn
