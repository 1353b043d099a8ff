// Concat (0 axis): joins blobs of equal rank along one axis; for 3-D blobs axis 0 is c, 1 is h,
// 2 is w; negative axes count from the end.
#include <cstring>
#include <vector>

#include "ncnn/layer/registry.h"

namespace ncnn {
namespace {

class Concat final : public Layer {
 public:
  int bottom_count() const override { return -1; }
  bool load_param(const ParamDict& pd) override {
    axis_ = pd.get(0, 0);
    return axis_ >= -3 && axis_ <= 2;
  }
  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const override {
    const Mat& first = bottoms[0];
    int dims = first.dims;
    int axis = axis_ < 0 ? axis_ + dims : axis_;
    if (axis < 0 || axis >= dims) return -1;
    // Position of the axis among (c, h, w) of a 3-D view.
    int a3 = axis + (3 - dims);
    int total = 0;
    for (const Mat& m : bottoms) {
      if (m.empty() || m.dims != dims) return -1;
      int s[3] = {m.c, m.h, m.w};
      int f[3] = {first.c, first.h, first.w};
      for (int k = 0; k < 3; k++) {
        if (k != a3 && s[k] != f[k]) return -1;
      }
      total += s[a3];
    }
    int oc = a3 == 0 ? total : first.c;
    int oh = a3 == 1 ? total : first.h;
    int ow = a3 == 2 ? total : first.w;
    Mat top = dims == 1 ? Mat::create1(ow) : dims == 2 ? Mat::create2(ow, oh) : Mat::create3(ow, oh, oc);
    if (a3 == 0) {
      // The top's channels are copied in parallel too: a detection head's join is 9 MB.
      std::vector<int> first_of(bottoms.size() + 1, 0);  // the top channel each bottom starts at
      for (size_t i = 0; i < bottoms.size(); i++) first_of[i + 1] = first_of[i] + bottoms[i].c;
      parallel_for(
          ctx, oc,
          [&](int b, int e) {
            size_t i = 0;
            for (int q = b; q < e; q++) {
              while (q >= first_of[i + 1]) i++;
              const Mat& m = bottoms[i];
              std::memcpy(top.channel(q), m.channel(q - first_of[i]), m.plane() * sizeof(float));
            }
          },
          top.plane() * oc);
    } else {
      parallel_for(
          ctx, oc * (a3 == 2 ? oh : 1),
          [&](int b, int e) {
            for (int r = b; r < e; r++) {
              if (a3 == 1) {
                float* dst = top.channel(r);
                for (const Mat& m : bottoms) {
                  std::memcpy(dst, m.channel(r), m.plane() * sizeof(float));
                  dst += m.plane();
                }
              } else {
                int q = r / oh;
                int y = r % oh;
                float* dst = top.channel(q) + static_cast<size_t>(y) * ow;
                for (const Mat& m : bottoms) {
                  std::memcpy(dst, m.channel(q) + static_cast<size_t>(y) * m.w, m.w * sizeof(float));
                  dst += m.w;
                }
              }
            }
          },
          top.plane() * oc);
    }
    tops[0] = top;
    return 0;
  }

 private:
  int axis_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_concat() {
  return std::make_unique<Concat>();
}

}  // namespace ncnn
