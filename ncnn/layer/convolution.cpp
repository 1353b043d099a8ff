// Convolution and ConvolutionDepthWise (0 num_output, 1/11 kernel w/h, 2/12 dilation w/h,
// 3/13 stride w/h, 4 pad_left, 15 pad_right, 14 pad_top, 16 pad_bottom (-233 same-upper,
// -234 same-lower), 18 pad_value, 5 bias_term, 6 weight_data_size, 7 group (depthwise only),
// 9/10 fused activation). Weights [O][I/group][kh][kw] (tagged), bias raw float32.
// Grouped and plain kernels run as products on weights packed at load (1x1 directly or through
// im2col tiles when strided, larger kernels over the input shifted by each tap); one channel per
// group runs the direct depthwise kernel; 3x3 stride-1 kernels over many channels run as
// Winograd F(4x4, 3x3) (F(2x2, 3x3) where that would keep too many transformed kernels), 3x3
// stride-2 kernels over a few channels a direct kernel. A 1x1 convolution of a 1-D blob is an
// inner product.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ncnn/activation.h"
#include "ncnn/half.h"
#include "ncnn/layer/conv_kernels.h"
#include "ncnn/layer/registry.h"
#include "ncnn/layer/winograd.h"
#include "ncnn/packed_gemm.h"

namespace ncnn {
namespace {

// Input times output channels up to which a 3x3 stride-1 kernel runs as F(4x4, 3x3).
constexpr size_t kWinograd4Weights = 7168;

class Convolution final : public SimpleLayer {
 public:
  explicit Convolution(bool grouped) : grouped_(grouped) {}

  bool load_param(const ParamDict& pd) override {
    out_ = pd.get(0, 0);
    g_ = load_geometry(pd);
    g_.pad_value = pd.get(18, 0.0f);
    bias_term_ = pd.get(5, 0);
    wsize_ = pd.get(6, 0);
    group_ = grouped_ ? pd.get(7, 1) : 1;
    if (pd.get(8, 0) != 0 || pd.get(19, 0) != 0) return false;  // int8, dynamic weights
    if (!act_.load(pd)) return false;
    if (!positive(g_) || group_ <= 0 || out_ % group_) return false;
    if (g_.kw > 64 || g_.kh > 64 || g_.dw > 16 || g_.dh > 16) return false;
    // A pad wider than the kernel only adds outputs that see nothing but padding; a file that
    // asks for one is not a model of ours, and its padded blobs could be any size.
    const int ekw = g_.dw * (g_.kw - 1) + 1, ekh = g_.dh * (g_.kh - 1) + 1;
    bool same = g_.pl == -233 || g_.pl == -234;
    if (!same && (g_.pl < 0 || g_.pr < 0 || g_.pt < 0 || g_.pb < 0 || g_.pl >= ekw || g_.pr >= ekw ||
                  g_.pt >= ekh || g_.pb >= ekh))
      return false;
    if (g_.sw > 1024 || g_.sh > 1024) return false;
    const int per_group = weight_inputs(g_, out_, wsize_);
    if (per_group <= 0) return false;
    in_ = per_group * group_;  // input channels
    return true;
  }

  bool load_model(ModelBin& mb) override {
    packs_.clear();
    stem_.clear();
    wino_ = Winograd23();
    wino4_ = Winograd43();
    if (group_ == in_ && group_ == out_) {  // depthwise: the only kernel that reads them as stored
      return mb.load_tagged(static_cast<size_t>(wsize_), weight_) &&
             (!bias_term_ || mb.load_raw(static_cast<size_t>(out_), bias_));
    }
    // The others keep only the packed copy, made straight from the file's bytes.
    const float* w = nullptr;
    Mat converted;
    if (!mb.view_tagged(static_cast<size_t>(wsize_), w, converted)) return false;
    if (bias_term_ && !mb.load_raw(static_cast<size_t>(out_), bias_)) return false;
    if (winograd()) {
      // Kept as float32 after the transform (a few hundred KB at most); with halves asked for,
      // the transform starts from the weights rounded to halves, as the other products read them.
      std::vector<float> rounded;
      if (mb.half_weights() && has_f16c()) {
        rounded.resize(static_cast<size_t>(wsize_));
        round_through_halves(w, rounded.size(), rounded.data());
        w = rounded.data();
      }
      // F(4x4, 3x3) keeps 36 transformed kernels to F(2x2, 3x3)'s 16: only where they stay
      // small (a detection's 96 -> 24 layers, 332 KB; not a recognition's 512 -> 64, 4.7 MB).
      if (static_cast<size_t>(in_) * out_ <= kWinograd4Weights) {
        wino4_ = Winograd43(w, out_, in_);
      } else {
        wino_ = Winograd23(w, out_, in_);
      }
      return true;
    }
    const int kk = g_.kw * g_.kh;
    const int ig = in_ / group_, og = out_ / group_;
    if (stem()) {
      // [i][ky][kx][o], for the direct kernel; rounded to halves as the products read them.
      stem_.resize(static_cast<size_t>(wsize_));
      for (int o = 0; o < out_; o++)
        for (int t = 0; t < in_ * kk; t++) stem_[static_cast<size_t>(t) * out_ + o] = w[o * in_ * kk + t];
      if (mb.half_weights() && has_f16c()) round_through_halves(stem_.data(), stem_.size(), stem_.data());
    }
    if (shifted()) {
      // Per group [og][tap][ig], for products over the input shifted by each tap.
      std::vector<float> taps(static_cast<size_t>(og) * kk * ig);
      for (int gi = 0; gi < group_; gi++) {
        for (int o = 0; o < og; o++)
          for (int t = 0; t < kk; t++)
            for (int i = 0; i < ig; i++)
              taps[(static_cast<size_t>(o) * kk + t) * ig + i] =
                  w[((static_cast<size_t>(gi) * og + o) * ig + i) * kk + t];
        packs_.emplace_back(taps.data(), kk * ig, og, kk * ig, true, mb.half_weights());
      }
    } else {
      const int K = ig * kk;
      for (int gi = 0; gi < group_; gi++)
        packs_.emplace_back(w + static_cast<size_t>(og) * K * gi, K, og, K, true, mb.half_weights());
    }
    return true;
  }

  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    if (bottom.dims == 1 && g_.kw == 1 && g_.kh == 1 && group_ == 1) return inner(bottom, top);
    if (bottom.dims != 3 || bottom.c != in_) return -1;
    ConvGeometry g = g_;
    const int ekw = g.dw * (g.kw - 1) + 1;
    const int ekh = g.dh * (g.kh - 1) + 1;
    if (g.pl == -233 || g.pl == -234) {
      int tw = std::max((bottom.w + g.sw - 1) / g.sw * g.sw - g.sw + ekw - bottom.w, 0);
      int th = std::max((bottom.h + g.sh - 1) / g.sh * g.sh - g.sh + ekh - bottom.h, 0);
      bool upper = g.pl == -233;
      g.pl = upper ? tw / 2 : tw - tw / 2;
      g.pr = tw - g.pl;
      g.pt = upper ? th / 2 : th - th / 2;
      g.pb = th - g.pt;
    }
    const int wp = bottom.w + g.pl + g.pr;
    const int hp = bottom.h + g.pt + g.pb;
    if (wp < ekw || hp < ekh) return -1;
    const int ow = (wp - ekw) / g.sw + 1;
    const int oh = (hp - ekh) / g.sh + 1;
    if (group_ == in_ && group_ == out_) {
      top = Mat::create3(ow, oh, out_);
      depthwise(ctx, bottom, g, top);
    } else {
      if (!wino4_.empty()) {
        top = Mat::create3(ow, oh, out_);
        wino4_.forward(ctx, bottom, g.pl, g.pt, bias_term_ ? bias_.data : nullptr, act_, top);
        return 0;
      }
      if (!wino_.empty()) {
        top = Mat::create3(ow, oh, out_);
        wino_.forward(ctx, bottom, g.pl, g.pt, bias_term_ ? bias_.data : nullptr, act_, top);
        return 0;
      }
      // The copy is all the products read: an input nothing else holds goes while it is made,
      // before the top (a full display's head held its 48 MB input, the copy and the top at
      // once).
      Mat padded = bottom.writable() ? pad_border_taking(ctx, bottom, g.pl, g.pr, g.pt, g.pb, g.pad_value)
                                     : pad_border(ctx, bottom, g.pl, g.pr, g.pt, g.pb, g.pad_value);
      top = Mat::create3(ow, oh, out_);
      if (!stem_.empty() &&
          conv3x3s2_fast(ctx, padded, stem_.data(), out_, bias_term_ ? bias_.data : nullptr, &act_, top))
        return 0;
      if (shifted() && (g.sw > 1 || g.sh > 1)) padded = split_phases(ctx, padded, g.sw, g.sh);
      for (int gi = 0; gi < group_; gi++) {
        if (shifted()) {
          shifted_conv(ctx, padded, g, gi, top);
        } else {
          gemm_conv(ctx, padded, g, gi, top);
        }
      }
    }
    return 0;
  }

 private:
  bool shifted() const { return g_.kw * g_.kh > 1; }
  // A 3x3 stride-2 kernel over a few channels (a net's first layer), which a direct kernel runs.
  bool stem() const {
    return g_.kw == 3 && g_.kh == 3 && g_.sw == 2 && g_.sh == 2 && g_.dw == 1 && g_.dh == 1 && group_ == 1 &&
           in_ <= 4 && out_ % 8 == 0;
  }
  // 3x3 stride-1 kernels over enough channels that the products outweigh the transforms
  // (which read the border as zeros).
  bool winograd() const {
    return g_.kw == 3 && g_.kh == 3 && g_.sw == 1 && g_.sh == 1 && g_.dw == 1 && g_.dh == 1 && group_ == 1 &&
           in_ >= 16 && out_ >= 8 && g_.pad_value == 0.0f;
  }
  // Bias and activation of group gi's outputs from o0 on.
  Epilogue epilogue(int gi, int o0) const {
    return {bias_term_ ? bias_.data + out_ / group_ * gi + o0 : nullptr, &act_};
  }

  int inner(const Mat& bottom, Mat& top) const {
    if (bottom.w != in_) return -1;
    top = Mat::create1(out_);
    packs_[0].multiply(0, out_, 1, bottom.data, 1, top.data, 1, false, epilogue(0, 0));
    return 0;
  }

  // Each channel is padded into a buffer of its own thread, so the border never costs a pass
  // over the whole blob.
  void depthwise(const RunContext& ctx, const Mat& bottom, const ConvGeometry& g, Mat& top) const {
    const int kk = g.kw * g.kh;
    const int wp = bottom.w + g.pl + g.pr;
    const int hp = bottom.h + g.pt + g.pb;
    parallel_for(ctx, out_, [&](int b, int e) {
      const size_t size = static_cast<size_t>(wp) * hp + 64;
      Mat padded = Mat::create1(static_cast<int>(size), Storage::Scratch);
      float* buf = padded.data;
      std::fill_n(buf, size, g.pad_value);
      for (int q = b; q < e; q++) {
        const float* s = bottom.channel(q);
        for (int y = 0; y < bottom.h; y++)
          std::copy_n(s + static_cast<size_t>(y) * bottom.w, bottom.w,
                      buf + static_cast<size_t>(y + g.pt) * wp + g.pl);
        const float* k = weight_.data + static_cast<size_t>(kk) * q;
        float bias = bias_term_ ? bias_.data[q] : 0.0f;
        float* d = top.channel(q);
        if (!depthwise_plane_fast(buf, wp, k, g, bias, d, top.w, top.h, &act_)) {
          depthwise_plane(buf, wp, k, g, bias, d, top.w, top.h);
          act_.apply(d, top.plane());
        }
      }
    });
  }

  // Kernels larger than 1x1 without im2col: the output is computed on the padded width, one
  // product whose K runs over the input shifted by each tap, then cropped into the top. Strided
  // kernels read the input split by stride phase (`padded` holds the phases then), where each
  // tap is a shift of one phase.
  void shifted_conv(const RunContext& ctx, const Mat& padded, const ConvGeometry& g, int gi, Mat& top) const {
    const int ig = in_ / group_;
    const int og = out_ / group_;
    const int kk = g.kw * g.kh;
    const int wp = padded.w;
    // Row tiles of about 2048 outputs, as many as a multiple of the threads so none idles.
    const int threads = ctx.threads();
    int tiles = (top.h + std::max(1, 2048 / wp) - 1) / std::max(1, 2048 / wp);
    if (threads > 1) tiles = std::min(top.h, (tiles + threads - 1) / threads * threads);
    const int rows_per_tile = (top.h + tiles - 1) / tiles;
    tiles = (top.h + rows_per_tile - 1) / rows_per_tile;
    const float* src = padded.channel(ig * gi);
    std::vector<std::ptrdiff_t> offsets(kk);
    for (int t = 0; t < kk; t++) {
      const int ky = t / g.kw * g.dh, kx = t % g.kw * g.dw;
      const int phase = ky % g.sh * g.sw + kx % g.sw;
      offsets[t] = static_cast<std::ptrdiff_t>(phase) * in_ * padded.cstep +
                   static_cast<std::ptrdiff_t>(ky / g.sh) * wp + kx / g.sw;
    }
    // Halves widened once for every thread's tiles.
    const Mat wide = tiles > 1 ? packs_[gi].widen(0, og) : Mat();
    parallel_for(ctx, tiles, [&](int tb, int te) {
      Mat sums = Mat::create1(og * rows_per_tile * wp, Storage::Scratch);
      float* acc = sums.data;
      for (int ti = tb; ti < te; ti++) {
        int y0 = ti * rows_per_tile;
        int rows = std::min(rows_per_tile, top.h - y0);
        // The last row needs only ow columns, so no tap reads past the plane.
        int n = (rows - 1) * wp + top.w;
        packs_[gi].multiply_taps(0, og, n, src + static_cast<size_t>(y0) * wp, static_cast<int>(padded.cstep),
                                 offsets.data(), kk, acc, n, false, epilogue(gi, 0), wide);
        for (int o = 0; o < og; o++) {
          float* dst = top.channel(og * gi + o) + static_cast<size_t>(y0) * top.w;
          for (int y = 0; y < rows; y++) {
            const float* c = acc + static_cast<size_t>(o) * n + static_cast<size_t>(y) * wp;
            std::copy_n(c, top.w, dst + static_cast<size_t>(y) * top.w);
          }
        }
      }
    });
  }

  // One group as GEMM: out[og][pixels] = W[og][ig*kh*kw] * col[ig*kh*kw][pixels].
  void gemm_conv(const RunContext& ctx, const Mat& padded, const ConvGeometry& g, int gi, Mat& top) const {
    const int ig = in_ / group_;
    const int og = out_ / group_;
    const int K = ig * g.kw * g.kh;
    const int pixels = top.w * top.h;
    const PackedMatrix& W = packs_[gi];
    const float* src = padded.channel(ig * gi);
    float* dst = top.channel(og * gi);
    const bool direct =
        g.kw == 1 && g.kh == 1 && g.sw == 1 && g.sh == 1 && padded.w == top.w && padded.h == top.h;
    // Pixel tiles sized so one im2col tile stays in cache. Small planes split the output
    // channels too, so every thread has work and reads only its share of the weights.
    int tile = direct ? 256 : std::clamp(65536 / std::max(K, 1), 32, 512);
    tile = (tile + 15) & ~15;
    const int tiles = (pixels + tile - 1) / tile;
    const int threads = ctx.threads();
    const int panels = (og + PackedMatrix::kPanel - 1) / PackedMatrix::kPanel;
    int mblocks = 1;
    if (threads > 1 && tiles < 2 * threads)
      mblocks = std::clamp((2 * threads + tiles - 1) / tiles, 1, std::max(1, panels / 2));
    // Halves widened once for every thread's products when they all take every row.
    const Mat wide = mblocks == 1 && tiles > 1 ? W.widen(0, og) : Mat();
    parallel_for(ctx, tiles * mblocks, [&](int jb, int je) {
      Mat columns = direct ? Mat() : Mat::create1(K * tile, Storage::Scratch);
      float* col = columns.data;
      int built = -1;  // the pixel tile whose columns col holds
      for (int j = jb; j < je; j++) {
        const int ti = j / mblocks, mb = j % mblocks;
        const int o0 = panels * mb / mblocks * PackedMatrix::kPanel;
        const int o1 = std::min(og, panels * (mb + 1) / mblocks * PackedMatrix::kPanel);
        const int p0 = ti * tile;
        const int n = std::min(tile, pixels - p0);
        float* out = dst + top.cstep * o0 + p0;
        if (direct) {
          W.multiply(o0, o1, n, src + p0, static_cast<int>(padded.cstep), out, static_cast<int>(top.cstep),
                     false, epilogue(gi, o0), wide);
        } else {
          if (built != ti) im2col(src, padded.cstep, padded.w, ig, g, top.w, p0, n, col);
          built = ti;
          W.multiply(o0, o1, n, col, n, out, static_cast<int>(top.cstep), false, epilogue(gi, o0), wide);
        }
      }
    });
  }

  bool grouped_;
  int out_ = 0, in_ = 0, bias_term_ = 0, wsize_ = 0, group_ = 1;
  ConvGeometry g_;
  Activation act_;
  Mat weight_, bias_;
  std::vector<PackedMatrix> packs_;  // per group
  Winograd23 wino_;                  // or the kernels transformed, for winograd()
  Winograd43 wino4_;                 // or so for the larger tile
  std::vector<float> stem_;          // and the weights as the stem kernel reads them, for stem()
};

}  // namespace

std::unique_ptr<Layer> create_convolution() {
  return std::make_unique<Convolution>(false);
}
std::unique_ptr<Layer> create_convolution_depthwise() {
  return std::make_unique<Convolution>(true);
}

}  // namespace ncnn
