/*
 * Checks LayerNorm on a 2-D blob row by row against a double reference with gamma and beta, for
 * two eps values, and checks that rows of another width are refused. The weight bytes are raw
 * gamma followed by raw beta.
 */
#include <cmath>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::put_raw;
using testing::random_mat;
using testing::random_vec;

TEST(LayerNormTest, NormalisesEachRowWithAffine) {
  const int w = 120, h = 7;
  auto gamma = random_vec(w, 1), beta = random_vec(w, 2);
  std::vector<unsigned char> bin;
  put_raw(bin, gamma);
  put_raw(bin, beta);
  for (float eps : {1e-5f, 1e-6f}) {
    auto layer = testing::make_layer("LayerNorm", "0=120 1=" + std::to_string(eps) + " 2=1", bin);
    ASSERT_TRUE(layer);
    // Values in [-2, 3] give each row a non-zero mean for the normalisation to remove.
    Mat in = random_mat(2, w, h, 1, 3, -2, 3);
    Mat out = testing::run1(*layer, in, 2);
    for (int y = 0; y < h; y++) {
      double mean = 0, var = 0;
      for (int x = 0; x < w; x++) mean += in.row(y)[x];
      mean /= w;
      for (int x = 0; x < w; x++) var += (in.row(y)[x] - mean) * (in.row(y)[x] - mean);
      var /= w;
      for (int x = 0; x < w; x++) {
        double want = (in.row(y)[x] - mean) / std::sqrt(var + eps) * gamma[x] + beta[x];
        ASSERT_NEAR(out.row(y)[x], want, 1e-4);
      }
    }
  }
}

TEST(LayerNormTest, RejectsRowsOfAnotherWidth) {
  std::vector<unsigned char> bin;
  put_raw(bin, random_vec(8, 1));
  put_raw(bin, random_vec(8, 2));
  auto layer = testing::make_layer("LayerNorm", "0=8", bin);
  std::vector<Mat> tops;
  // The weights are for width 8, so a 9-wide blob must give a non-zero return.
  EXPECT_NE(testing::run_layer(*layer, {random_mat(2, 9, 3, 1, 1)}, tops), 0);
}

}  // namespace
}  // namespace ncnn
