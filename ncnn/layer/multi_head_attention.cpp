// MultiHeadAttention (0 embed_dim, 1 num_heads, 2 weight_data_size = embed_dim * qdim, 3 kdim,
// 4 vdim, 5 attn_mask, 6 scale). Bottoms: q, or q and kv, or q, k and v, then the additive mask
// when attn_mask; each a 2-D blob of one token per row. Weights in order: q, k, v projections
// ([embed][dim], tagged) each followed by its raw bias, then the output projection
// ([qdim][embed], tagged) and its bias. Output: [seq][qdim].
#include <cmath>
#include <vector>

#include "ncnn/gemm.h"
#include "ncnn/layer/registry.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// Scales the row, subtracts its maximum before exponentiating so exp_fast cannot overflow, then
// divides by the sum. m is taken from x[0] times scale, before x[0] itself is scaled.
NCNN_KERNEL void softmax_row(float* x, int n, float scale) {
  float m = x[0] * scale;
  for (int i = 0; i < n; i++) x[i] *= scale;
  for (int i = 1; i < n; i++) m = std::max(m, x[i]);
  float s = 0;
  for (int i = 0; i < n; i++) {
    x[i] = exp_fast(x[i] - m);
    s += x[i];
  }
  float inv = 1.0f / s;
  for (int i = 0; i < n; i++) x[i] *= inv;
}

// rows x out = X[rows][in] * W[out][in]^T + b.
void project(int rows, int in, int out, const float* X, const Mat& W, const Mat& b, float* Y) {
  // sgemm_bt multiplies X by the transpose of W, whose rows are [out][in]; the bias is added to
  // each output row afterwards.
  sgemm_bt(rows, out, in, X, in, W.data, in, Y, out);
  for (int r = 0; r < rows; r++)
    for (int o = 0; o < out; o++) Y[static_cast<size_t>(r) * out + o] += b.data[o];
}

class MultiHeadAttention final : public Layer {
 public:
  bool load_param(const ParamDict& pd) override {
    embed_ = pd.get(0, 0);
    heads_ = pd.get(1, 1);
    wsize_ = pd.get(2, 0);
    kdim_ = pd.get(3, embed_);
    vdim_ = pd.get(4, embed_);
    mask_ = pd.get(5, 0);
    // embed must split evenly into heads, and the weight size must be a multiple of embed, which
    // gives qdim, e.g. 0=4 1=3 is rejected because 4 % 3 != 0.
    if (embed_ <= 0 || heads_ <= 0 || embed_ % heads_ || wsize_ <= 0 || wsize_ % embed_ || kdim_ <= 0 ||
        vdim_ <= 0)
      return false;
    qdim_ = wsize_ / embed_;
    // The default scale is 1 / sqrt(head size), e.g. 120 / 8 = 15 gives about 0.258.
    scale_ = pd.get(6, 1.0f / std::sqrt(static_cast<float>(embed_ / heads_)));
    return true;
  }
  // Returns -1, taking the variable bottom count that forward checks itself.
  int bottom_count() const override { return -1; }

  bool load_model(ModelBin& mb) override {
    size_t e = static_cast<size_t>(embed_);
    // Loads in the file's order: each projection's tagged weights, then its raw bias, for q, k and
    // v, then the output projection.
    return mb.load_tagged(e * qdim_, qw_) && mb.load_raw(e, qb_) && mb.load_tagged(e * kdim_, kw_) &&
           mb.load_raw(e, kb_) && mb.load_tagged(e * vdim_, vw_) && mb.load_raw(e, vb_) &&
           mb.load_tagged(static_cast<size_t>(qdim_) * e, ow_) &&
           mb.load_raw(static_cast<size_t>(qdim_), ob_);
  }

  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const override {
    // The mask, when enabled, is the last bottom and is not counted among the data bottoms.
    size_t n = bottoms.size() - (mask_ ? 1 : 0);
    if (n < 1 || n > 3) return -1;
    const Mat& q = bottoms[0];
    // One bottom is self-attention (k = v = q); two share the second bottom as both k and v.
    const Mat& k = n == 1 ? q : bottoms[1];
    const Mat& v = n == 3 ? bottoms[2] : k;
    if (q.dims != 2 || k.dims != 2 || v.dims != 2) return -1;
    if (q.w != qdim_ || k.w != kdim_ || v.w != vdim_ || k.h != v.h) return -1;
    const int sq = q.h, sk = k.h, hd = embed_ / heads_;
    const Mat* mask = mask_ ? &bottoms.back() : nullptr;
    if (mask && (mask->w != sk || mask->h != sq)) return -1;

    std::vector<float> Q(static_cast<size_t>(sq) * embed_), K(static_cast<size_t>(sk) * embed_),
        V(static_cast<size_t>(sk) * embed_), O(static_cast<size_t>(sq) * embed_);
    // The three projections run as separate tasks, each writing only its own buffer.
    parallel_for(ctx, 3, [&](int b, int e) {
      for (int i = b; i < e; i++) {
        if (i == 0) project(sq, qdim_, embed_, q.data, qw_, qb_, Q.data());
        if (i == 1) project(sk, kdim_, embed_, k.data, kw_, kb_, K.data());
        if (i == 2) project(sk, vdim_, embed_, v.data, vw_, vb_, V.data());
      }
    });
    // Each task owns a scratch S of sq x sk scores. Head hh writes only columns hh * hd to hh * hd
    // + hd - 1 of O, so tasks never overlap.
    parallel_for(ctx, heads_, [&](int b, int e) {
      std::vector<float> S(static_cast<size_t>(sq) * sk);
      for (int hh = b; hh < e; hh++) {
        // A row stride of embed_ with an offset of hh * hd picks out one head's columns of Q and
        // K.
        sgemm_bt(sq, sk, hd, Q.data() + hh * hd, embed_, K.data() + hh * hd, embed_, S.data(), sk);
        for (int r = 0; r < sq; r++) {
          float* row = S.data() + static_cast<size_t>(r) * sk;
          if (mask) {
            // The mask adds to the scaled scores.
            const float* mr = mask->row(r);
            // The mask is added after scaling, so the softmax below runs with scale 1.
            for (int c = 0; c < sk; c++) row[c] = row[c] * scale_ + mr[c];
            softmax_row(row, sk, 1.0f);
          } else {
            softmax_row(row, sk, scale_);
          }
        }
        // Weights times V gives this head's slice of O.
        sgemm(sq, hd, sk, S.data(), sk, V.data() + hh * hd, embed_, O.data() + hh * hd, embed_);
      }
    });
    Mat top = Mat::create2(qdim_, sq);
    // Projects the concatenated heads from embed back to qdim.
    project(sq, embed_, qdim_, O.data(), ow_, ob_, top.data);
    tops[0] = top;
    return 0;
  }

 private:
  int embed_ = 0, heads_ = 1, wsize_ = 0, kdim_ = 0, vdim_ = 0, qdim_ = 0, mask_ = 0;
  float scale_ = 1;
  Mat qw_, qb_, kw_, kb_, vw_, vb_, ow_, ob_;
};

}  // namespace

std::unique_ptr<Layer> create_multi_head_attention() {
  return std::make_unique<MultiHeadAttention>();
}

}  // namespace ncnn
