#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "ncnn/layer/layer_test_util.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

using testing::random_mat;

TEST(ActivationsTest, MatchFormulas) {
  struct Case {
    const char* type;
    const char* params;
    std::function<double(double)> f;
  };
  const Case cases[] = {
      {"Sigmoid", "", [](double x) { return 1 / (1 + std::exp(-x)); }},
      {"Swish", "", [](double x) { return x / (1 + std::exp(-x)); }},
      {"HardSigmoid", "0=0.2 1=0.5", [](double x) { return std::clamp(0.2 * x + 0.5, 0.0, 1.0); }},
      {"HardSwish", "0=0.1666667 1=0.5", [](double x) { return x * std::clamp(x / 6 + 0.5, 0.0, 1.0); }},
      {"ReLU", "", [](double x) { return std::max(x, 0.0); }},
      {"Clip", "0=-1.0 1=2.0", [](double x) { return std::clamp(x, -1.0, 2.0); }},
  };
  // Large values check that exp saturates instead of overflowing; 3-D and 1-D blobs both run.
  for (const auto& c : cases) {
    auto layer = testing::make_layer(c.type, c.params);
    ASSERT_TRUE(layer) << c.type;
    for (Mat in : {random_mat(3, 37, 3, 5, 1, -12, 12), random_mat(1, 70001, 1, 1, 2, -100, 100)}) {
      Mat keep = in.clone();
      Mat out = testing::run1(*layer, in, 2);
      Mat of = out.flattened(), kf = keep.flattened();
      for (int i = 0; i < of.w; i++)
        ASSERT_NEAR(of.data[i], c.f(kf.data[i]), 1e-5 * (1 + std::fabs(c.f(kf.data[i])))) << c.type;
    }
  }
}

TEST(ActivationsTest, NaNStaysNaNWithoutUndefinedConversions) {
  // A NaN weight or input reaches exp; its integer step must stay defined (the sanitised build
  // checks) and the NaN must come out as NaN, not as a number.
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(std::isnan(exp_fast(nan)));
  EXPECT_EQ(exp_fast(-inf), exp_fast(-87.0f));
  EXPECT_EQ(exp_fast(inf), exp_fast(88.0f));
  struct Case {
    const char* type;
    const char* params;
  } cases[] = {{"Sigmoid", ""}, {"Swish", ""}, {"Softmax", "0=0"}};
  for (const auto& c : cases) {
    auto layer = testing::make_layer(c.type, c.params);
    ASSERT_TRUE(layer) << c.type;
    Mat in = Mat::create1(40);
    for (int i = 0; i < in.w; i++) in.data[i] = i == 7 ? nan : static_cast<float>(i - 20);
    Mat out = testing::run1(*layer, in);
    ASSERT_EQ(out.w, 40);
    EXPECT_TRUE(std::isnan(out.data[7])) << c.type;
  }
  // A fused sigmoid after a NaN weight.
  std::vector<unsigned char> bin;
  testing::put_tagged(bin, {nan, 1.0f});
  auto conv = testing::make_layer("Convolution", "0=1 1=1 6=2 9=4", bin);
  ASSERT_TRUE(conv);
  Mat out = testing::run1(*conv, random_mat(3, 16, 16, 2, 3));
  EXPECT_TRUE(std::isnan(out.data[0]));
}

}  // namespace
}  // namespace ncnn
