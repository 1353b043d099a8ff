// Reshape (0 w, 1 h, 2 c; -233 leaves the axis out, 0 keeps the bottom's size, -1 infers it):
// the values keep their order; 3 permute is accepted only as 0.
#include <cstring>

#include "ncnn/layer/registry.h"

namespace ncnn {
namespace {

class Reshape final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    w_ = pd.get(0, -233);
    h_ = pd.get(1, -233);
    c_ = pd.get(2, -233);
    // Key 11 (a fourth axis) and any nonzero permute are refused.
    if (pd.get(11, -233) != -233 || pd.get(3, 0) != 0) return false;
    for (int v : {w_, h_, c_}) {
      // Sizes below -1 are refused except -233; 0 and -1 are allowed.
      if (v < -1 && v != -233) return false;
    }
    // The given axes must be a prefix: w is required, and c only with h. dims_ follows from the
    // last axis given.
    if (w_ == -233) return false;
    if (h_ == -233 && c_ != -233) return false;
    dims_ = h_ == -233 ? 1 : c_ == -233 ? 2 : 3;
    int infer = (w_ == -1) + (h_ == -1) + (c_ == -1);
    // Two or more -1 sizes could not be solved, so load fails.
    return infer <= 1;
  }

  int forward1(Mat& bottom, Mat& top, const RunContext&) const override {
    size_t total = bottom.plane() * bottom.c;
    // Axes the shape leaves out count as size 1.
    long long s[3] = {w_, dims_ >= 2 ? h_ : 1, dims_ == 3 ? c_ : 1};
    const int from[3] = {bottom.w, bottom.h, bottom.c};
    long long known = 1;
    int infer = -1;
    for (int k = 0; k < 3; k++) {
      // A 0 copies the bottom's size before the -1 check, so it is never taken as the axis to
      // infer.
      if (s[k] == 0) s[k] = from[k];
      if (s[k] == -1) {
        infer = k;
        continue;
      }
      known *= s[k];
    }
    // A zero bottom size copied in by 0 makes the shape unusable.
    if (known <= 0) return -1;
    if (infer >= 0) {
      if (total % known) return -1;
      // For 105 values with "0=15 1=-1", h is 105 / 15 = 7.
      s[infer] = static_cast<long long>(total) / known;
    }
    // With nothing inferred, the sizes given must still multiply to the bottom's total.
    if (static_cast<size_t>(s[0] * s[1] * s[2]) != total) return -1;
    // Flattening drops any channel padding, so flat holds the total values in order.
    Mat flat = bottom.flattened();
    if (dims_ == 1) {
      top = flat;
    } else if (dims_ == 2) {
      top = flat;
      // A 2-D top only relabels the flat buffer, with cstep set to the whole count.
      top.dims = 2;
      top.w = static_cast<int>(s[0]);
      top.h = static_cast<int>(s[1]);
      top.cstep = total;
    } else {
      top = Mat::create3(static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]));
      // A 3-D top may pad its channels, in which case each plane is copied to its own channel.
      if (top.cstep == top.plane()) {
        std::memcpy(top.data, flat.data, total * sizeof(float));
      } else {
        for (int q = 0; q < top.c; q++)
          std::memcpy(top.channel(q), flat.data + top.plane() * q, top.plane() * sizeof(float));
      }
    }
    return 0;
  }

 private:
  int w_ = -233, h_ = -233, c_ = -233;
  int dims_ = 1;
};

}  // namespace

std::unique_ptr<Layer> create_reshape() {
  return std::make_unique<Reshape>();
}

}  // namespace ncnn
