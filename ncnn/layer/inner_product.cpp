// InnerProduct (0 num_output, 1 bias_term, 2 weight_data_size, 9/10 fused activation).
// Weights [O][I] (tagged), bias raw. A 2-D blob whose rows are I wide maps each row to O values
// (an [h][O] blob); any other blob is flattened to I values and gives a 1-D blob of O.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ncnn/activation.h"
#include "ncnn/gemm.h"
#include "ncnn/half.h"
#include "ncnn/layer/registry.h"
#include "ncnn/packed_gemm.h"

namespace ncnn {
namespace {

class InnerProduct final : public SimpleLayer {
 public:
  bool load_param(const ParamDict& pd) override {
    out_ = pd.get(0, 0);
    bias_term_ = pd.get(1, 0);
    wsize_ = pd.get(2, 0);
    if (pd.get(8, 0) != 0) return false;
    if (!act_.load(pd)) return false;
    if (out_ <= 0 || wsize_ <= 0 || wsize_ % out_) return false;
    in_ = wsize_ / out_;
    return true;
  }
  bool load_model(ModelBin& mb) override {
    const float* w = nullptr;
    Mat converted;
    if (!mb.view_tagged(static_cast<size_t>(wsize_), w, converted)) return false;
    if (bias_term_ && !mb.load_raw(static_cast<size_t>(out_), bias_)) return false;
    // Kept as [I][O]: the rows of the product are then the blob's rows, packed per call.
    weight_t_ = Mat::create1(wsize_, Storage::Owned);
    for (int o = 0; o < out_; o++)
      for (int i = 0; i < in_; i++)
        weight_t_.data[static_cast<size_t>(i) * out_ + o] = w[static_cast<size_t>(o) * in_ + i];
    if (mb.half_weights()) {
      // As halves, slice after slice of kSliceCols columns, each [I][its columns]: a slice is
      // then one run to widen, not I short runs an output row apart (which the hardware
      // prefetchers do not follow).
      halves_.resize(weight_t_.total());
      for (int c0 = 0; c0 < out_; c0 += kSliceCols) {
        const int w = std::min(kSliceCols, out_ - c0);
        for (int i = 0; i < in_; i++)
          floats_to_halves(weight_t_.data + static_cast<size_t>(i) * out_ + c0, static_cast<size_t>(w),
                           halves_.data() + static_cast<size_t>(c0) * in_ + static_cast<size_t>(i) * w);
      }
      weight_t_ = Mat();
    }
    return true;
  }

  static constexpr int kSliceCols = 128;

  // f(c0, c1, w, ldw): the product over output columns [c0, c1) with weights w of row stride
  // ldw; halves are widened a slice at a time, so the buffer stays small. n0 is a multiple of
  // kSliceCols.
  template <class F>
  void over_columns(int n0, int n1, const F& f) const {
    if (halves_.empty()) {
      f(n0, n1, weight_t_.data + n0, out_);
      return;
    }
    Mat buf = Mat::create1(in_ * std::min(kSliceCols, n1 - n0), Storage::Scratch);
    for (int c0 = n0; c0 < n1; c0 += kSliceCols) {
      const int c1 = std::min(n1, c0 + kSliceCols), w = c1 - c0;
      halves_to_floats(halves_.data() + static_cast<size_t>(c0) * in_, static_cast<size_t>(w) * in_,
                       buf.data);
      f(c0, c1, buf.data, w);
    }
  }

  // Runs fn(n0, n1) over the threads, on shares of the outputs that start on a slice.
  template <class F>
  void over_slices(const RunContext& ctx, const F& fn) const {
    const int slices = (out_ + kSliceCols - 1) / kSliceCols;
    parallel_for(ctx, slices, [&](int b, int e) { fn(b * kSliceCols, std::min(out_, e * kSliceCols)); });
  }

  int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const override {
    if (bottom.dims == 2 && bottom.w == in_) {
      const int rows = bottom.h;
      top = Mat::create2(out_, rows);
      const PackedMatrix x(bottom.data, in_, rows, in_);
      // Split the outputs across threads: each thread runs all rows on its share of O.
      over_slices(ctx, [&](int n0, int n1) {
        over_columns(n0, n1, [&](int c0, int c1, const float* w, int ldw) {
          x.multiply(0, rows, c1 - c0, w, ldw, top.data + c0, out_);
        });
        for (int r = 0; r < rows; r++) {
          float* row = top.row(r) + n0;
          if (bias_term_)
            for (int o = n0; o < n1; o++) row[o - n0] += bias_.data[o];
          act_.apply(row, static_cast<size_t>(n1 - n0));
        }
      });
      return 0;
    }
    Mat flat = bottom.flattened();
    if (flat.w != in_) return -1;
    top = Mat::create1(out_);
    over_slices(ctx, [&](int n0, int n1) {
      over_columns(n0, n1, [&](int c0, int c1, const float* w, int ldw) {
        sgemm(1, c1 - c0, in_, flat.data, in_, w, ldw, top.data + c0, out_);
      });
      for (int o = n0; o < n1; o++) act_.apply(top.data + o, 1, bias_term_ ? bias_.data[o] : 0.0f);
    });
    return 0;
  }

 private:
  int out_ = 0, in_ = 0, bias_term_ = 0, wsize_ = 0;
  Activation act_;
  Mat weight_t_, bias_;
  std::vector<uint16_t> halves_;  // weight_t_ as halves, when the net keeps its weights so
};

}  // namespace

std::unique_ptr<Layer> create_inner_product() {
  return std::make_unique<InnerProduct>();
}

}  // namespace ncnn
