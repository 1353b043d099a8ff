// Layers that only route or reshape handles: Input, Split, Noop/Dropout, Flatten, MemoryData.
#include <cstring>

#include "ncnn/layer/registry.h"

namespace ncnn {
namespace {

class Input final : public Layer {
 public:
  // No bottoms: this blob has no producing layer in the net.
  int bottom_count() const override { return 0; }
  int forward(std::vector<Mat>&, std::vector<Mat>&, const RunContext&) const override {
    return -1;  // its blob is fed by the caller
  }
};

class Split final : public Layer {
 public:
  // A negative count, unlike the other layers here; forward fills however many tops the vector
  // holds.
  int top_count() const override { return -1; }
  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext&) const override {
    // Every top is assigned bottoms[0], so bottoms must hold at least one blob; no values are
    // computed.
    for (auto& t : tops) t = bottoms[0];
    return 0;
  }
};

class Noop final : public SimpleLayer {
 public:
  int forward1(Mat& bottom, Mat& top, const RunContext&) const override {
    // The registry also uses this layer for Dropout, which passes its bottom through unchanged.
    top = bottom;
    return 0;
  }
};

class Flatten final : public SimpleLayer {
 public:
  int forward1(Mat& bottom, Mat& top, const RunContext&) const override {
    top = bottom.flattened();
    return 0;
  }
};

class MemoryData final : public Layer {
 public:
  int bottom_count() const override { return 0; }
  // Keys 0, 1 and 2 give w, h and c; an h or c of 0 means the blob has fewer dims.
  bool load_param(const ParamDict& pd) override {
    w_ = pd.get(0, 0);
    h_ = pd.get(1, 0);
    c_ = pd.get(2, 0);
    if (pd.get(11, 0) > 1) return false;  // 4-D constants are not used here
    if (w_ <= 0 || h_ < 0 || c_ < 0) return false;
    // The size is bounded in 64-bit so that a huge shape neither overflows int nor asks for a vast
    // load; for example 1024 x 1024 x 1024 is exactly 2^30 and is rejected.
    return static_cast<long long>(w_) * std::max(h_, 1) * std::max(c_, 1) < (1LL << 30);
  }
  bool load_model(ModelBin& mb) override {
    Mat raw;
    // h and c of 0 count as 1, the same as in the bound checked by load_param.
    size_t n = static_cast<size_t>(w_) * std::max(h_, 1) * std::max(c_, 1);
    if (!mb.load_raw(n, raw)) return false;
    // The owned 3-D blob's channel stride may exceed its plane, so each plane is copied from its
    // offset in the contiguous raw values (4 bytes per float); an h of 0 becomes height 1.
    if (c_ > 0) {
      data_ = Mat::create3(w_, h_ == 0 ? 1 : h_, c_, Storage::Owned);
      for (int q = 0; q < c_; q++)
        std::memcpy(data_.channel(q), raw.data + data_.plane() * q, data_.plane() * 4);
    } else if (h_ > 0) {
      data_ = Mat::create2(w_, h_, Storage::Owned);
      std::memcpy(data_.data, raw.data, n * 4);
    } else {
      // A 1-D constant keeps the loaded handle as it is.
      data_ = raw;
    }
    return true;
  }
  int forward(std::vector<Mat>&, std::vector<Mat>& tops, const RunContext&) const override {
    // Every run hands out the same stored handle.
    tops[0] = data_;
    return 0;
  }

 private:
  int w_ = 0, h_ = 0, c_ = 0;
  Mat data_;
};

}  // namespace

std::unique_ptr<Layer> create_input() {
  return std::make_unique<Input>();
}
std::unique_ptr<Layer> create_split() {
  return std::make_unique<Split>();
}
std::unique_ptr<Layer> create_noop() {
  return std::make_unique<Noop>();
}
std::unique_ptr<Layer> create_flatten() {
  return std::make_unique<Flatten>();
}
std::unique_ptr<Layer> create_memory_data() {
  return std::make_unique<MemoryData>();
}

}  // namespace ncnn
