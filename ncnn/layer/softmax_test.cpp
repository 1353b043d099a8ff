/*
 * Checks Softmax on 1-, 2- and 3-D blobs along each axis the layer numbers, including a negative
 * one, against a ratio of exps summed along the same axis in double precision.
 */
#include <cmath>

#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::at;
using testing::random_mat;

TEST(SoftmaxTest, NormalisesAlongTheChosenAxis) {
  struct Case {
    int dims, axis;
  };
  for (Case c : {Case{2, 1}, Case{2, -1}, Case{2, 0}, Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{1, 0}}) {
    Mat in = random_mat(c.dims, 37, c.dims >= 2 ? 5 : 1, c.dims == 3 ? 3 : 1, 1, -4, 4);
    auto layer = testing::make_layer("Softmax", "0=" + std::to_string(c.axis) + " 1=1");
    Mat out = testing::run1(*layer, in);
    // The same mapping to 3-D numbering as the layer: 0 is c, 1 is h and 2 is w, so a 1-D blob's
    // axis 0 becomes 2.
    int a3 = (c.axis < 0 ? c.axis + c.dims : c.axis) + 3 - c.dims;
    int size[3] = {in.c, in.h, in.w};
    for (int q = 0; q < in.c; q++)
      for (int y = 0; y < in.h; y++)
        for (int x = 0; x < in.w; x++) {
          int pos[3] = {q, y, x};
          double sum = 0;
          for (int i = 0; i < size[a3]; i++) {
            int p[3] = {pos[0], pos[1], pos[2]};
            // Only the chosen axis varies across the sum; the other two coordinates stay at the
            // element's own position.
            p[a3] = i;
            sum += std::exp(static_cast<double>(at(in, p[0], p[1], p[2])));
          }
          double want = std::exp(static_cast<double>(at(in, q, y, x))) / sum;
          ASSERT_NEAR(at(out, q, y, x), want, 1e-6) << c.dims << " " << c.axis;
        }
  }
}

}  // namespace
}  // namespace ncnn
