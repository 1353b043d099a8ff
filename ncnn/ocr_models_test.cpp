// The converted PP-OCRv4 networks (<build>/ocr, made by tools/setup.d) against outputs stored
// from onnxruntime on the same fixed inputs: detection within 1e-3, recognition with the same
// best class at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ncnn/c_api.h"
#include "ncnn/testdata/ocr_inputs.h"

namespace fs = std::filesystem;

namespace qs::ocrref {
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Model << ' ' << c.H << 'x' << c.W;
}
}  // namespace qs::ocrref

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::vector<float> ReadFloats(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

class OCRModels : public ::testing::TestWithParam<qs::ocrref::Case> {
 protected:
  void SetUp() override {
    const auto& c = GetParam();
    fs::path models = fs::path(EnvOr("QS_BUILD_DIR", ".")) / "ocr";
    param_ = (models / (std::string(c.Model) + ".param")).string();
    bin_ = (models / (std::string(c.Model) + ".bin")).string();
    if (!fs::exists(param_) || !fs::exists(bin_)) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "no converted models in " << models;
      GTEST_SKIP() << "no converted models in " << models << " (run tools/prepare_data.sh)";
    }
    ref_ =
        ReadFloats(fs::path(EnvOr("QS_SOURCE_DIR", ".")) / "ncnn/testdata/ocr_ref" /
                   (std::string(c.Model) + "_" + std::to_string(c.H) + "x" + std::to_string(c.W) + ".f32"));
    ASSERT_FALSE(ref_.empty());
  }

  // Runs the network on the case's input with `threads` workers, its weights kept as halves
  // when `half`; returns the output matrix.
  ncnn_mat_t Run(int threads, bool half = false) {
    const auto& c = GetParam();
    net_ = ncnn_net_create();
    ncnn_option_t opt = ncnn_option_create();
    ncnn_option_set_num_threads(opt, threads);
    ncnn_option_set_use_fp16_storage(opt, half ? 1 : 0);
    ncnn_net_set_option(net_, opt);
    ncnn_option_destroy(opt);
    if (ncnn_net_load_param(net_, param_.c_str()) != 0 || ncnn_net_load_model(net_, bin_.c_str()) != 0) {
      ADD_FAILURE() << "cannot load " << param_;
      return nullptr;
    }
    auto in = qs::ocrref::MakeInput(c);
    ncnn_mat_t mat = ncnn_mat_create_3d(c.W, c.H, 3, nullptr);
    size_t plane = static_cast<size_t>(c.W) * c.H;
    for (int ch = 0; ch < 3; ++ch) {
      std::memcpy(ncnn_mat_get_channel_data(mat, ch), in.Data.data() + ch * plane, plane * sizeof(float));
    }
    ncnn_extractor_t ex = ncnn_extractor_create(net_);
    ncnn_mat_t out = nullptr;
    EXPECT_EQ(ncnn_extractor_input(ex, "in0", mat), 0);
    EXPECT_EQ(ncnn_extractor_extract(ex, "out0", &out), 0);
    ncnn_extractor_destroy(ex);
    ncnn_mat_destroy(mat);
    return out;
  }

  void TearDown() override {
    if (net_) ncnn_net_destroy(net_);
  }

  // The output against the stored one: detection within det_tol, recognition with the same
  // best class at every step, its probability within rec_tol.
  void Check(ncnn_mat_t out, float det_tol, float rec_tol) {
    const auto& c = GetParam();
    ASSERT_NE(out, nullptr);
    if (c.Model[0] == 'd') {
      ASSERT_EQ(ncnn_mat_get_c(out), 1);
      ASSERT_EQ(ncnn_mat_get_h(out), c.H);
      ASSERT_EQ(ncnn_mat_get_w(out), c.W);
      const float* p = static_cast<const float*>(ncnn_mat_get_channel_data(out, 0));
      ASSERT_EQ(ref_.size(), static_cast<size_t>(c.W) * c.H);
      float worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < ref_.size(); ++i) {
        float d = std::fabs(p[i] - ref_[i]);
        if (!(d <= worst)) worst = d, at = i;
      }
      EXPECT_LE(worst, det_tol) << "at y " << at / c.W << " x " << at % c.W;
    } else {
      ASSERT_EQ(ncnn_mat_get_dims(out), 2);
      int steps = ncnn_mat_get_h(out), classes = ncnn_mat_get_w(out);
      ASSERT_EQ(static_cast<size_t>(steps) * 2, ref_.size());
      ASSERT_EQ(classes, 6625);
      const float* p = static_cast<const float*>(ncnn_mat_get_data(out));
      for (int t = 0; t < steps; ++t) {
        const float* row = p + static_cast<size_t>(t) * classes;
        int best = static_cast<int>(std::max_element(row, row + classes) - row);
        EXPECT_EQ(best, static_cast<int>(ref_[2 * t])) << "step " << t;
        EXPECT_NEAR(row[best], ref_[2 * t + 1], rec_tol) << "step " << t;
      }
    }
  }

  std::string param_, bin_;
  std::vector<float> ref_;
  ncnn_net_t net_ = nullptr;
};

TEST_P(OCRModels, MatchesOnnxRuntime) {
  const auto& c = GetParam();
  // Both thread counts the engine uses on small machines; the split must not change results.
  int threads = (c.Seed % 2) + 1;
  ncnn_mat_t out = Run(threads);
  Check(out, 1e-3f, 1e-3f);
  ncnn_mat_destroy(out);
}

// Weights kept as halves, as the engine loads them: each weight moves by at most 2^-11 of
// itself, which moves the outputs by more than float32 rounding but keeps every best class.
TEST_P(OCRModels, HalfWeightsMatchOnnxRuntime) {
  const auto& c = GetParam();
  ncnn_mat_t out = Run((c.Seed % 2) + 1, true);
  Check(out, 3e-2f, 1e-2f);
  ncnn_mat_destroy(out);
}

INSTANTIATE_TEST_SUITE_P(Stored, OCRModels, ::testing::ValuesIn(qs::ocrref::kCases), [](const auto& info) {
  return std::string(info.param.Model) + "_" + std::to_string(info.param.H) + "x" +
         std::to_string(info.param.W);
});

}  // namespace
