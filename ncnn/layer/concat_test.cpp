/*
 * Checks the Concat layer's output element by element against its bottoms: every axis of 1-, 2-
 * and 3-D pairs, three unequal channel counts on two threads, and nonzero results for mismatched
 * shapes or ranks.
 */
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::random_mat;

TEST(ConcatTest, JoinsAlongEachAxis) {
  struct Case {
    int dims, axis;
  };
  for (Case c : {Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, -3}, Case{2, 0}, Case{2, 1}, Case{1, 0}}) {
    // Maps the axis onto (c, h, w) as the layer does: dims 3, axis -3 gives 0; dims 2, axis 1
    // gives 2 (w); dims 1, axis 0 gives 2.
    int a3 = (c.axis < 0 ? c.axis + c.dims : c.axis) + 3 - c.dims;
    // Sizes on (c, h, w); the joined axis differs between the inputs.
    int sa[3] = {c.dims == 3 ? 3 : 1, c.dims >= 2 ? 5 : 1, 7};
    int sb[3] = {sa[0], sa[1], sa[2]};
    sb[a3] += 2;
    Mat a = random_mat(c.dims, sa[2], sa[1], sa[0], 1);
    Mat b = random_mat(c.dims, sb[2], sb[1], sb[0], 2);
    auto layer = testing::make_layer("Concat", "0=" + std::to_string(c.axis));
    std::vector<Mat> tops;
    ASSERT_EQ(testing::run_layer(*layer, {a, b}, tops, 2), 0);
    const Mat& t = tops[0];
    int st[3] = {t.c, t.h, t.w};
    ASSERT_EQ(st[a3], sa[a3] + sb[a3]);
    for (int q = 0; q < t.c; q++)
      for (int y = 0; y < t.h; y++)
        for (int x = 0; x < t.w; x++) {
          int pos[3] = {q, y, x};
          // Positions below a's extent on the joined axis read a, the rest read b shifted back:
          // with a3 == 1 and a's h of 5, top row 6 is b's row 1.
          bool first = pos[a3] < sa[a3];
          if (!first) pos[a3] -= sa[a3];
          float want = at(first ? a : b, pos[0], pos[1], pos[2]);
          ASSERT_EQ(at(t, q, y, x), want) << c.dims << " " << c.axis;
        }
  }
}

// Enough channels to be copied on two threads, from three bottoms of unequal channel counts.
TEST(ConcatTest, JoinsChannelsOfThreeBottomsOnThreads) {
  const int counts[] = {3, 1, 4};
  std::vector<Mat> bottoms;
  for (int i = 0; i < 3; i++) bottoms.push_back(random_mat(3, 64, 64, counts[i], 10 + i));
  auto layer = testing::make_layer("Concat", "0=0");
  std::vector<Mat> tops;
  ASSERT_EQ(testing::run_layer(*layer, bottoms, tops, 2), 0);
  const Mat& t = tops[0];
  // 3 + 1 + 4 channels; q then walks the top's channels in bottom order.
  ASSERT_EQ(t.c, 8);
  int q = 0;
  for (const Mat& m : bottoms)
    for (int k = 0; k < m.c; k++, q++)
      for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(at(t, q, y, x), at(m, k, y, x)) << q;
}

TEST(ConcatTest, RejectsMismatchedShapes) {
  auto layer = testing::make_layer("Concat", "0=0");
  std::vector<Mat> tops;
  // The first pair differs in w (4 against 5) off the joined axis, the second in rank.
  EXPECT_NE(testing::run_layer(*layer, {random_mat(3, 4, 4, 2, 1), random_mat(3, 5, 4, 2, 2)}, tops), 0);
  EXPECT_NE(testing::run_layer(*layer, {random_mat(3, 4, 4, 2, 1), random_mat(2, 4, 4, 1, 2)}, tops), 0);
}

}  // namespace
}  // namespace ncnn
