// Helpers for layer tests: build a layer from its param text and weights, random blobs, and a
// blob comparison against a plain reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ncnn/half.h"
#include "ncnn/layer.h"
#include "ncnn/thread_pool.h"

namespace ncnn::testing {

// Fills every value up to total(), channel padding included; a fixed seed makes each blob the same
// on every run.
inline Mat random_mat(int dims, int w, int h, int c, unsigned seed, float lo = -1, float hi = 1) {
  Mat m = dims == 1 ? Mat::create1(w) : dims == 2 ? Mat::create2(w, h) : Mat::create3(w, h, c);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  for (size_t i = 0; i < m.total(); i++) m.data[i] = d(rng);
  return m;
}

// Values are uniform in [-scale, scale].
inline std::vector<float> random_vec(size_t n, unsigned seed, float scale = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// The values as halves would keep them (requires has_f16c()).
inline std::vector<float> rounded_to_half(std::vector<float> v) {
  // A round trip through halves leaves each value as half storage would.
  std::vector<uint16_t> h(v.size());
  floats_to_halves(v.data(), v.size(), h.data());
  halves_to_floats(h.data(), h.size(), v.data());
  return v;
}

// Weight file bytes: a tagged float32 blob, or raw values.
inline void put_tagged(std::vector<unsigned char>& out, const std::vector<float>& v) {
  // A four-byte tag of zeros comes before the values; the floats are then copied byte for byte as
  // laid out in memory.
  out.insert(out.end(), 4, 0);
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  out.insert(out.end(), p, p + v.size() * 4);
}
inline void put_raw(std::vector<unsigned char>& out, const std::vector<float>& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  out.insert(out.end(), p, p + v.size() * 4);
}

// `half`: the layer may keep its weights as halves, as in a net with use_fp16_storage.
inline std::unique_ptr<Layer> make_layer(const std::string& type, const std::string& params,
                                         const std::vector<unsigned char>& weights = {}, bool half = false) {
  // Returns null on any failure: an unknown type, a token ParamDict cannot parse, params the layer
  // rejects, a failed weight load, or unread weight bytes.
  auto layer = create_layer(type);
  if (!layer) return nullptr;
  ParamDict pd;
  std::istringstream in(params);
  std::string tok;
  while (in >> tok) {
    if (!pd.parse(tok)) return nullptr;
  }
  if (!layer->load_param(pd)) return nullptr;
  ModelBin mb(weights.data(), weights.size());
  mb.set_half_weights(half);
  // Leftover bytes count as failure, so a weight file of the wrong size fails the test at load
  // time.
  if (!layer->load_model(mb) || !mb.at_end()) return nullptr;
  return layer;
}

inline int run_layer(const Layer& layer, std::vector<Mat> bottoms, std::vector<Mat>& tops, int threads = 1,
                     size_t top_count = 1) {
  Option opt;
  opt.num_threads = threads;
  // Each call uses a fresh pool of the requested size.
  ThreadPool pool(threads);
  RunContext ctx{&opt, &pool};
  // Tops start as top_count empty Mats for the layer to fill.
  tops.assign(top_count, Mat());
  return layer.forward(bottoms, tops, ctx);
}

inline Mat run1(const Layer& layer, const Mat& bottom, int threads = 1) {
  std::vector<Mat> tops;
  // A non-zero return is recorded as a failure but does not stop the test; an empty Mat is then
  // returned.
  EXPECT_EQ(run_layer(layer, {bottom}, tops, threads), 0);
  return tops.empty() ? Mat() : tops[0];
}

// Value at (q, y, x) of any blob.
inline float at(const Mat& m, int q, int y, int x) {
  // For q = 0 the cstep term vanishes, so 1-D and 2-D blobs index by y and x alone.
  return m.data[m.cstep * q + static_cast<size_t>(y) * m.w + x];
}

inline ::testing::AssertionResult blobs_near(const Mat& got, const Mat& want, float tol) {
  if (got.dims != want.dims || got.w != want.w || got.h != want.h || got.c != want.c)
    return ::testing::AssertionFailure()
           << "shape " << got.dims << ":" << got.w << "x" << got.h << "x" << got.c << " want " << want.dims
           << ":" << want.w << "x" << want.h << "x" << want.c;
  for (int q = 0; q < want.c; q++)
    for (int y = 0; y < want.h; y++)
      for (int x = 0; x < want.w; x++) {
        float a = at(got, q, y, x), b = at(want, q, y, x);
        // The tolerance grows with the reference value, e.g. tol 1e-4 with b=100 allows 0.0101.
        // The negated comparison also fails on NaN.
        if (!(std::fabs(a - b) <= tol * (1 + std::fabs(b))))
          return ::testing::AssertionFailure()
                 << "at c" << q << " y" << y << " x" << x << ": " << a << " want " << b;
      }
  return ::testing::AssertionSuccess();
}

}  // namespace ncnn::testing
