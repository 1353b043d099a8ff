/*
 * Compares MultiHeadAttention self-attention with a double-precision reference built from linear
 * projections, a per-head scaled softmax and the output projection. It also checks that a bottom
 * of the wrong width is refused at run time and that a head count not dividing embed is refused at
 * load. Weights are written in the layer's read order: each projection's tagged weights, then its
 * raw bias.
 */
#include <cmath>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::put_raw;
using testing::put_tagged;
using testing::random_mat;
using testing::random_vec;

// y[r][o] = b[o] + sum_i x[r][i] * w[o][i]
std::vector<double> linear(const std::vector<double>& x, int rows, int in, const std::vector<float>& w,
                           const std::vector<float>& b, int out) {
  // Plain double-precision linear map, with weights laid out [out][in] like the layer's.
  std::vector<double> y(static_cast<size_t>(rows) * out);
  for (int r = 0; r < rows; r++)
    for (int o = 0; o < out; o++) {
      double s = b[o];
      for (int i = 0; i < in; i++) s += x[r * in + i] * w[o * in + i];
      y[r * out + o] = s;
    }
  return y;
}

TEST(MultiHeadAttentionTest, SelfAttentionMatchesReference) {
  const int e = 120, heads = 8, seq = 13, hd = e / heads;
  std::vector<std::vector<float>> w, b;
  std::vector<unsigned char> bin;
  for (int k = 0; k < 4; k++) {
    // Distinct seeds per projection and a 0.1 range keep the scores small, so softmax is not
    // saturated.
    w.push_back(random_vec(static_cast<size_t>(e) * e, 10 + k, 0.1f));
    b.push_back(random_vec(e, 20 + k, 0.1f));
    put_tagged(bin, w.back());
    put_raw(bin, b.back());
  }
  // 2=14400 is 120 * 120, so qdim is 120 and the single bottom serves as q, k and v.
  auto layer = testing::make_layer("MultiHeadAttention", "0=120 1=8 2=14400", bin);
  ASSERT_TRUE(layer);
  Mat in = random_mat(2, e, seq, 1, 5);
  Mat out = testing::run1(*layer, in, 2);
  ASSERT_EQ(out.w, e);
  ASSERT_EQ(out.h, seq);

  std::vector<double> x(in.data, in.data + seq * e);
  auto q = linear(x, seq, e, w[0], b[0], e);
  auto kk = linear(x, seq, e, w[1], b[1], e);
  auto v = linear(x, seq, e, w[2], b[2], e);
  std::vector<double> o(static_cast<size_t>(seq) * e);
  for (int h = 0; h < heads; h++)
    for (int i = 0; i < seq; i++) {
      std::vector<double> s(seq);
      // The maximum is subtracted before exp, as in the layer's softmax.
      double m = -1e30, sum = 0;
      for (int j = 0; j < seq; j++) {
        double d = 0;
        for (int t = 0; t < hd; t++) d += q[i * e + h * hd + t] * kk[j * e + h * hd + t];
        // Scores are scaled by 1 / sqrt(15), the layer's default for 120 / 8.
        s[j] = d / std::sqrt(static_cast<double>(hd));
        m = std::max(m, s[j]);
      }
      for (int j = 0; j < seq; j++) sum += (s[j] = std::exp(s[j] - m));
      for (int t = 0; t < hd; t++) {
        double acc = 0;
        for (int j = 0; j < seq; j++) acc += s[j] / sum * v[j * e + h * hd + t];
        o[i * e + h * hd + t] = acc;
      }
    }
  auto want = linear(o, seq, e, w[3], b[3], e);
  for (int i = 0; i < seq * e; i++) ASSERT_NEAR(out.data[i], want[i], 1e-4) << i;
}

TEST(MultiHeadAttentionTest, RejectsWrongWidths) {
  std::vector<unsigned char> bin;
  for (int k = 0; k < 4; k++) {
    put_tagged(bin, random_vec(16, k));
    put_raw(bin, random_vec(4, k));
  }
  auto layer = testing::make_layer("MultiHeadAttention", "0=4 1=2 2=16", bin);
  ASSERT_TRUE(layer);
  std::vector<Mat> tops;
  // A 5-wide bottom against qdim 4 must give a non-zero return.
  EXPECT_NE(testing::run_layer(*layer, {random_mat(2, 5, 3, 1, 1)}, tops), 0);
  // Three heads do not divide an embed of 4, so load fails.
  EXPECT_FALSE(testing::make_layer("MultiHeadAttention", "0=4 1=3 2=16", bin));
}

}  // namespace
}  // namespace ncnn
