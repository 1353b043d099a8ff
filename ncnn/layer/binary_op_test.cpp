/*
 * Tests the BinaryOp layer against reference arithmetic: ops 0..9 on equal 3-D blobs and against a
 * scalar parameter, and the ncnn broadcast cases for subtraction with the operands in both orders.
 * It also checks that a shared input blob is left alone and that shapes which do not broadcast,
 * and unknown op types, are refused. pick and apply give the expected value for each output
 * element.
 */
#include <cmath>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::random_mat;

struct Shape {
  int dims, w, h, c;
};

// Index of a broadcast operand for output position (q, y, x), numpy-style on (c, h, w).
float pick(const Mat& m, int bc, int bh, int bw, int q, int y, int x) {
  // An axis of extent 1 in the broadcast shape always reads index 0, so bc 1 reads channel 0 for
  // every q.
  return at(m, bc == 1 ? 0 : q, bh == 1 ? 0 : y, bw == 1 ? 0 : x);
}

// Ops 7..9 swap the operands, as the layer's reverse ops do.
float apply(int op, float a, float b) {
  switch (op) {
    case 0:
      return a + b;
    case 1:
      return a - b;
    case 2:
      return a * b;
    case 3:
      return a / b;
    case 4:
      return std::max(a, b);
    case 5:
      return std::min(a, b);
    case 6:
      return std::pow(a, b);
    case 7:
      return b - a;
    case 8:
      return b / a;
    case 9:
      return std::pow(b, a);
  }
  return 0;
}

TEST(BinaryOpTest, EveryOpOnEqualShapesAndScalars) {
  Mat a = random_mat(3, 19, 5, 3, 1, 0.5f, 2.0f);
  Mat b = random_mat(3, 19, 5, 3, 2, 0.5f, 2.0f);
  for (int op = 0; op <= 9; op++) {
    auto layer = testing::make_layer("BinaryOp", "0=" + std::to_string(op));
    ASSERT_TRUE(layer);
    std::vector<Mat> tops;
    ASSERT_EQ(testing::run_layer(*layer, {a, b}, tops), 0);
    // Params 1=1 and 2=1.5 select the scalar form with b = 1.5, so this layer takes a single
    // bottom.
    auto scalar = testing::make_layer("BinaryOp", "0=" + std::to_string(op) + " 1=1 2=1.5");
    std::vector<Mat> stops;
    ASSERT_EQ(testing::run_layer(*scalar, {a}, stops), 0);
    for (int q = 0; q < 3; q++)
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 19; x++) {
          EXPECT_NEAR(at(tops[0], q, y, x), apply(op, at(a, q, y, x), at(b, q, y, x)), 1e-5f) << op;
          EXPECT_NEAR(at(stops[0], q, y, x), apply(op, at(a, q, y, x), 1.5f), 1e-5f) << op;
        }
  }
}

TEST(BinaryOpTest, BroadcastsAsNcnnDoes) {
  struct Case {
    Shape a, b;
    // Broadcast shape of b against the (c, h, w) of the output, and the output shape.
    int bc, bh, bw;
    Shape out;
  };
  // Each Shape is {dims, w, h, c}. The first case is a 3-D 17x5x4 blob minus a 1-D blob of 4
  // values, which runs along channels because its w equals c.
  const Case cases[] = {
      {{3, 17, 5, 4}, {1, 4, 1, 1}, 4, 1, 1, {3, 17, 5, 4}},    // per channel (SE blocks)
      {{3, 17, 5, 4}, {3, 1, 1, 4}, 4, 1, 1, {3, 17, 5, 4}},    // [c,1,1]
      {{3, 17, 5, 4}, {3, 17, 5, 1}, 1, 5, 17, {3, 17, 5, 4}},  // one plane for all channels
      {{3, 17, 5, 4}, {3, 17, 1, 4}, 4, 1, 17, {3, 17, 5, 4}},  // one row per channel
      {{2, 33, 7, 1}, {1, 7, 1, 1}, 1, 7, 1, {2, 33, 7, 1}},    // 1-D along rows
      {{2, 33, 7, 1}, {1, 33, 1, 1}, 1, 1, 33, {2, 33, 7, 1}},  // 1-D along w
      {{2, 33, 7, 1}, {2, 33, 1, 1}, 1, 1, 33, {2, 33, 7, 1}},  // [1, w]
      {{3, 9, 4, 5}, {1, 1, 1, 1}, 1, 1, 1, {3, 9, 4, 5}},      // one-value blob
  };
  // Running both orders checks the broadcast whichever bottom holds the smaller blob, because the
  // 1-D rule looks at the other blob's shape.
  for (int swap = 0; swap < 2; swap++) {
    for (const auto& c : cases) {
      Mat a = random_mat(c.a.dims, c.a.w, c.a.h, c.a.c, 3);
      Mat b = random_mat(c.b.dims, c.b.w, c.b.h, c.b.c, 4);
      // Sub is not symmetric: with the operands swapped the result is b - a.
      auto layer = testing::make_layer("BinaryOp", "0=1");
      std::vector<Mat> tops;
      ASSERT_EQ(testing::run_layer(*layer, swap ? std::vector<Mat>{b, a} : std::vector<Mat>{a, b}, tops, 2),
                0);
      const Mat& t = tops[0];
      ASSERT_EQ(t.dims, c.out.dims);
      ASSERT_EQ(t.w, c.out.w);
      ASSERT_EQ(t.h, c.out.h);
      ASSERT_EQ(t.c, c.out.c);
      Mat bflat = b.flattened();
      for (int q = 0; q < t.c; q++)
        for (int y = 0; y < t.h; y++)
          for (int x = 0; x < t.w; x++) {
            float bv;
            // A 1-D b that does not run along w is indexed directly: by channel when bc > 1, by
            // row when bh > 1, else at its only value.
            if (b.dims == 1 && !(c.bw > 1)) {
              bv = b.data[c.bc > 1 ? q : c.bh > 1 ? y : 0];
            } else {
              bv = pick(b, c.bc, c.bh, c.bw, q, y, x);
            }
            float av = at(a, q, y, x);
            float want = swap ? bv - av : av - bv;
            ASSERT_NEAR(at(t, q, y, x), want, 1e-6f);
          }
    }
  }
}

TEST(BinaryOpTest, WritesInPlaceOnlyWhenNothingElseSharesTheBlob) {
  Mat a = random_mat(3, 8, 2, 2, 5);
  Mat keep = a;  // a second handle: a is not writable
  auto layer = testing::make_layer("BinaryOp", "0=0 1=1 2=1.0");
  std::vector<Mat> tops;
  ASSERT_EQ(testing::run_layer(*layer, {a}, tops), 0);
  // With a second handle alive the top must be a new buffer, and keep must still hold the input,
  // which the sum check confirms.
  EXPECT_NE(tops[0].data, keep.data);
  EXPECT_FLOAT_EQ(at(tops[0], 1, 1, 3), at(keep, 1, 1, 3) + 1);
}

TEST(BinaryOpTest, RejectsShapesThatDoNotBroadcast) {
  auto layer = testing::make_layer("BinaryOp", "0=0");
  std::vector<Mat> tops;
  // The first pair differs in w (5 against 4). The second is a 1-D blob of 7 that matches neither
  // c 3 nor h 4, so it stays on w and meets w 5.
  EXPECT_NE(testing::run_layer(*layer, {random_mat(3, 5, 4, 3, 1), random_mat(3, 4, 4, 3, 2)}, tops), 0);
  EXPECT_NE(testing::run_layer(*layer, {random_mat(3, 5, 4, 3, 1), random_mat(1, 7, 1, 1, 2)}, tops), 0);
  // Op 12 is outside 0..11, so load_param fails and no layer comes back.
  EXPECT_FALSE(testing::make_layer("BinaryOp", "0=12"));
}

}  // namespace
}  // namespace ncnn
