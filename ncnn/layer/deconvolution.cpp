// Deconvolution (0 num_output, 1/11 kernel w/h, 2/12 dilation w/h, 3/13 stride w/h,
// 4 pad_left, 15 pad_right, 14 pad_top, 16 pad_bottom, 18/19 output_pad right/bottom,
// 20/21 output w/h, 5 bias_term, 6 weight_data_size, 9/10 fused activation).
// Weights [O][I][kh][kw] (tagged; ONNX ConvTranspose with axes 0 and 1 swapped).
// Runs as GEMM into per-tap planes, then adds them into the output (col2im).
#include <algorithm>
#include <cstring>
#include <vector>

#include "ncnn/activation.h"
#include "ncnn/layer/conv_kernels.h"
#include "ncnn/layer/registry.h"
#include "ncnn/packed_gemm.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// dst[(y * kh + ky) * w * kw + x * kw + kx] = tmp[ky * kw + kx][y * w + x].
NCNN_KERNEL void scatter_taps(const float* tmp, int w, int h, int kw, int kh, float* dst) {
  const size_t plane = static_cast<size_t>(w) * h;
  const int ow = w * kw;
  for (int y = 0; y < h; y++) {
    for (int ky = 0; ky < kh; ky++) {
      float* d = dst + static_cast<size_t>(y * kh + ky) * ow;
      const float* t = tmp + plane * ky * kw + static_cast<size_t>(y) * w;
      if (kw == 2) {
        const float* t1 = t + plane;
        for (int x = 0; x < w; x++) {
          d[2 * x] = t[x];
          d[2 * x + 1] = t1[x];
        }
      } else {
        for (int kx = 0; kx < kw; kx++)
          for (int x = 0; x < w; x++) d[x * kw + kx] = t[plane * kx + x];
      }
    }
  }
}

class Deconvolution final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    out_ = pd.get(0, 0);
    g_ = load_geometry(pd);
    opr_ = pd.get(18, 0);
    opb_ = pd.get(19, opr_);
    outw_ = pd.get(20, 0);
    outh_ = pd.get(21, 0);
    bias_term_ = pd.get(5, 0);
    wsize_ = pd.get(6, 0);
    if (pd.get(7, 1) != 1 || pd.get(8, 0) != 0) return false;
    if (!act_.load(pd)) return false;
    if (!positive(g_) || g_.pl < 0 || g_.pr < 0 || g_.pt < 0 || g_.pb < 0 || opr_ < 0 || opb_ < 0 ||
        outw_ < 0 || outh_ < 0)
      return false;
    if (g_.kw > 64 || g_.kh > 64 || g_.sw > 64 || g_.sh > 64 || g_.dw > 16 || g_.dh > 16) return false;
    // As for convolutions: pads within the kernel, output padding within the stride.
    const int ekw = g_.dw * (g_.kw - 1) + 1, ekh = g_.dh * (g_.kh - 1) + 1;
    if (g_.pl >= ekw || g_.pr >= ekw || g_.pt >= ekh || g_.pb >= ekh) return false;
    if (opr_ >= std::max(g_.sw, g_.dw) || opb_ >= std::max(g_.sh, g_.dh)) return false;
    in_ = weight_inputs(g_, out_, wsize_);
    return in_ > 0;
  }

  bool load_model(ModelBin& mb) override {
    const float* w = nullptr;
    Mat converted;
    if (!mb.view_tagged(static_cast<size_t>(wsize_), w, converted)) return false;
    if (bias_term_ && !mb.load_raw(static_cast<size_t>(out_), bias_)) return false;
    // Rearranged to [(o, ky, kx)][i] so one GEMM yields every tap plane.
    const int kk = g_.kw * g_.kh;
    std::vector<float> taps(static_cast<size_t>(wsize_));
    for (int o = 0; o < out_; o++)
      for (int i = 0; i < in_; i++)
        for (int k = 0; k < kk; k++)
          taps[(static_cast<size_t>(o) * kk + k) * in_ + i] = w[(static_cast<size_t>(o) * in_ + i) * kk + k];
    weight_ = PackedMatrix(taps.data(), in_, out_ * kk, in_);
    return true;
  }

  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    if (bottom.dims != 3 || bottom.c != in_) return -1;
    const int w = bottom.w, h = bottom.h;
    const int kk = g_.kw * g_.kh;
    const long long wfl = static_cast<long long>(w - 1) * g_.sw + g_.dw * (g_.kw - 1) + 1 + opr_;
    const long long hfl = static_cast<long long>(h - 1) * g_.sh + g_.dh * (g_.kh - 1) + 1 + opb_;
    if (wfl * hfl > (1LL << 28)) return -1;
    const int wf = static_cast<int>(wfl), hf = static_cast<int>(hfl);
    int ow = wf - g_.pl - g_.pr;
    int oh = hf - g_.pt - g_.pb;
    if (outw_ > 0 && outh_ > 0) {
      ow = std::min(outw_, wf - g_.pl);
      oh = std::min(outh_, hf - g_.pt);
    }
    if (ow <= 0 || oh <= 0) return -1;
    const int pixels = w * h;
    const int M = out_ * kk;
    // Tap planes: tmp[(o, k)][pixels], contiguous over pixels.
    Mat tmp = Mat::create1(M * pixels);
    const int tile = 512;
    int tiles = (pixels + tile - 1) / tile;
    parallel_for(ctx, tiles, [&](int tb, int te) {
      for (int ti = tb; ti < te; ti++) {
        int p0 = ti * tile;
        int n = std::min(tile, pixels - p0);
        weight_.multiply(0, M, n, bottom.data + p0, static_cast<int>(bottom.cstep), tmp.data + p0, pixels);
      }
    });
    // The tap planes are all the rest reads: an input nothing else holds goes before the top is
    // made (a full display's head held its input, the tap planes and the top at once).
    if (bottom.writable()) bottom = Mat();
    top = Mat::create3(ow, oh, out_);
    if (g_.kw == g_.sw && g_.kh == g_.sh && g_.dw == 1 && g_.dh == 1 && g_.pl == 0 && g_.pt == 0 &&
        ow == w * g_.kw && oh == h * g_.kh) {
      // Taps that tile the output: every output takes exactly one tap, written in place.
      parallel_for(ctx, out_, [&](int b, int e) {
        for (int o = b; o < e; o++) {
          float* dst = top.channel(o);
          scatter_taps(tmp.data + static_cast<size_t>(o) * kk * pixels, w, h, g_.kw, g_.kh, dst);
          act_.apply(dst, top.plane(), bias_term_ ? bias_.data[o] : 0.0f);
        }
      });
      return 0;
    }
    parallel_for(ctx, out_, [&](int b, int e) {
      std::vector<float> full(static_cast<size_t>(wf) * hf);
      for (int o = b; o < e; o++) {
        std::fill(full.begin(), full.end(), bias_term_ ? bias_.data[o] : 0.0f);
        col2im_add(tmp.data + static_cast<size_t>(o) * kk * pixels, w, h, g_, full.data(), wf);
        float* dst = top.channel(o);
        for (int y = 0; y < oh; y++)
          std::memcpy(dst + static_cast<size_t>(y) * ow,
                      full.data() + static_cast<size_t>(y + g_.pt) * wf + g_.pl, ow * sizeof(float));
        act_.apply(dst, top.plane());
      }
    });
    return 0;
  }

 private:
  int out_ = 0, in_ = 0, bias_term_ = 0, wsize_ = 0;
  int opr_ = 0, opb_ = 0, outw_ = 0, outh_ = 0;
  ConvGeometry g_;
  Activation act_;
  PackedMatrix weight_;
  Mat bias_;
};

}  // namespace

std::unique_ptr<Layer> create_deconvolution() {
  return std::make_unique<Deconvolution>();
}

}  // namespace ncnn
