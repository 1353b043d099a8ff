// Drives the built libncnn.so the way the engine does: loaded at run time, bound by name.
#include "ncnn/c_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// These are the symbols the engine binds by name, 24 of them. The first test checks that each one
// resolves in the built library.
const char* const kBound[] = {"ncnn_version",
                              "ncnn_option_create",
                              "ncnn_option_destroy",
                              "ncnn_option_set_num_threads",
                              "ncnn_option_set_use_fp16_packed",
                              "ncnn_option_set_use_fp16_storage",
                              "ncnn_option_set_use_fp16_arithmetic",
                              "ncnn_net_create",
                              "ncnn_net_destroy",
                              "ncnn_net_set_option",
                              "ncnn_net_load_param",
                              "ncnn_net_load_model",
                              "ncnn_extractor_create",
                              "ncnn_extractor_destroy",
                              "ncnn_extractor_input",
                              "ncnn_extractor_extract",
                              "ncnn_mat_from_pixels_resize",
                              "ncnn_mat_substract_mean_normalize",
                              "ncnn_mat_destroy",
                              "ncnn_mat_get_w",
                              "ncnn_mat_get_h",
                              "ncnn_mat_get_c",
                              "ncnn_mat_get_cstep",
                              "ncnn_mat_get_data"};

// Each test opens its own handle to the library and makes a scratch directory named after the
// process id, so runs in other processes get separate files. TearDown removes both.
class CApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here and not
    // at the first call. RTLD_LOCAL keeps the library's symbols out of later global lookups.
    lib_ = dlopen(QS_LIBNCNN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib_) << dlerror();
    dir_ = std::filesystem::temp_directory_path() / ("ncnn_capi_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    if (lib_) dlclose(lib_);
  }
  // Binds a function by name and casts it to the type declared in c_api.h. A missing symbol yields
  // null.
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(dlsym(lib_, name));
  }
  // The temporary ofstream is flushed and closed at the end of the statement, before the returned
  // path is used.
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  void* lib_ = nullptr;
  std::filesystem::path dir_;
};

TEST_F(CApiTest, ExportsTheBoundFunctionsAndNothingElse) {
  for (const char* name : kBound) EXPECT_TRUE(dlsym(lib_, name)) << name;
  // Lists the library's defined dynamic symbols; the symbol name is the last field on each line.
  std::string cmd = std::string("nm -D --defined-only ") + QS_LIBNCNN_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char line[512];
  int count = 0;
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    std::string sym = s.substr(s.rfind(' ') + 1);
    sym.erase(sym.find_last_not_of("\n") + 1);
    // Versioned entries (those containing @) and absolute symbols (type A) are skipped. Every
    // other exported name must start with ncnn_.
    if (sym.find('@') != std::string::npos || s.find(" A ") != std::string::npos) continue;
    EXPECT_EQ(sym.rfind("ncnn_", 0), 0u) << sym;
    count++;
  }
  pclose(p);
  // This is a lower bound at the 24 bound names, since the library may export ncnn_ functions that
  // the engine does not bind.
  EXPECT_GE(count, 24);
}

TEST_F(CApiTest, LoadsRunsAndHandsBackFloatOutput) {
  // out0 = sigmoid(in0) over a 3-channel input; fp16 switches on, as the engine sets them.
  std::string param = write("net.param", "7767517\n2 2\nInput in0 0 1 in0\nSigmoid s 1 1 in0 out0\n");
  // An empty .bin file: a net made only of Input and Sigmoid has no weights, so loading zero bytes
  // must succeed.
  std::string model = write("net.bin", "");
  auto opt = fn<decltype(ncnn_option_create)>("ncnn_option_create")();
  fn<decltype(ncnn_option_set_num_threads)>("ncnn_option_set_num_threads")(opt, 2);
  fn<decltype(ncnn_option_set_use_fp16_packed)>("ncnn_option_set_use_fp16_packed")(opt, 1);
  fn<decltype(ncnn_option_set_use_fp16_storage)>("ncnn_option_set_use_fp16_storage")(opt, 1);
  fn<decltype(ncnn_option_set_use_fp16_arithmetic)>("ncnn_option_set_use_fp16_arithmetic")(opt, 1);
  auto net = fn<decltype(ncnn_net_create)>("ncnn_net_create")();
  fn<decltype(ncnn_net_set_option)>("ncnn_net_set_option")(net, opt);
  fn<decltype(ncnn_option_destroy)>("ncnn_option_destroy")(opt);  // the net kept a copy
  auto load_param = fn<decltype(ncnn_net_load_param)>("ncnn_net_load_param");
  auto load_model = fn<decltype(ncnn_net_load_model)>("ncnn_net_load_model");
  // Missing files must fail, and the good files are then loaded on the same net handle.
  EXPECT_NE(load_param(net, (dir_ / "missing.param").c_str()), 0);
  ASSERT_EQ(load_param(net, param.c_str()), 0);
  EXPECT_NE(load_model(net, (dir_ / "missing.bin").c_str()), 0);
  ASSERT_EQ(load_model(net, model.c_str()), 0);

  // Four identical RGBA pixels (R 10, G 20, B 30). Bilinear blending of equal values returns those
  // values, so resizing 2x2 to 3x2 keeps every sample the same.
  const unsigned char rgba[2 * 2 * 4] = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255};
  auto from_pixels = fn<decltype(ncnn_mat_from_pixels_resize)>("ncnn_mat_from_pixels_resize");
  auto in =
      from_pixels(rgba, NCNN_MAT_PIXEL_X2Y(NCNN_MAT_PIXEL_RGBA, NCNN_MAT_PIXEL_BGR), 2, 2, 8, 3, 2, nullptr);
  ASSERT_TRUE(in);
  EXPECT_EQ(fn<decltype(ncnn_mat_get_c)>("ncnn_mat_get_c")(in), 3);
  EXPECT_EQ(fn<decltype(ncnn_mat_get_w)>("ncnn_mat_get_w")(in), 3);
  // These are ordered B, G, R to match the planes: 30 - 30, 20 - 20 and 10 - 10 are all zero
  // whatever the norm.
  const float mean[3] = {30, 20, 10};
  const float norm[3] = {0.5f, 0.25f, 2};
  fn<decltype(ncnn_mat_substract_mean_normalize)>("ncnn_mat_substract_mean_normalize")(in, mean, norm);
  auto ex = fn<decltype(ncnn_extractor_create)>("ncnn_extractor_create")(net);
  auto input = fn<decltype(ncnn_extractor_input)>("ncnn_extractor_input");
  auto extract = fn<decltype(ncnn_extractor_extract)>("ncnn_extractor_extract");
  // An unknown blob name is refused on input as well as on extract.
  EXPECT_NE(input(ex, "nope", in), 0);
  ASSERT_EQ(input(ex, "in0", in), 0);
  ncnn_mat_t out = nullptr;
  EXPECT_NE(extract(ex, "nope", &out), 0);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(extract(ex, "out0", &out), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(fn<decltype(ncnn_mat_get_h)>("ncnn_mat_get_h")(out), 2);
  // w * h = 3 x 2 = 6 floats per plane. cstep may be padded beyond that, so only a lower bound is
  // checked.
  EXPECT_GE(fn<decltype(ncnn_mat_get_cstep)>("ncnn_mat_get_cstep")(out), 6u);
  // Mean and norm were applied per channel to B, G, R (all zero), so every output is 0.5.
  auto* data = static_cast<const float*>(fn<decltype(ncnn_mat_get_data)>("ncnn_mat_get_data")(out));
  // Only the first plane's six values are read; each one is sigmoid(0).
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(data[i], 0.5f);
  // The output, the extractor, the input and the net are each destroyed by the caller.
  fn<decltype(ncnn_mat_destroy)>("ncnn_mat_destroy")(out);
  fn<decltype(ncnn_extractor_destroy)>("ncnn_extractor_destroy")(ex);
  fn<decltype(ncnn_mat_destroy)>("ncnn_mat_destroy")(in);
  fn<decltype(ncnn_net_destroy)>("ncnn_net_destroy")(net);
}

TEST_F(CApiTest, PixelConversionOrderAndBadArguments) {
  const unsigned char bgra[4] = {1, 2, 3, 4};
  auto from_pixels = fn<decltype(ncnn_mat_from_pixels_resize)>("ncnn_mat_from_pixels_resize");
  auto get_data = fn<decltype(ncnn_mat_get_data)>("ncnn_mat_get_data");
  auto get_cstep = fn<decltype(ncnn_mat_get_cstep)>("ncnn_mat_get_cstep");
  // 0x20005 is X2Y(BGRA, BGR). Bytes 1, 2 and 3 are already B, G and R, so plane c holds byte c +
  // 1, found at offset c * cstep.
  auto m = from_pixels(bgra, 0x20005, 1, 1, 4, 1, 1, nullptr);
  ASSERT_TRUE(m);
  auto* d = static_cast<const float*>(get_data(m));
  size_t cs = get_cstep(m);
  EXPECT_EQ(d[0], 1);  // B
  EXPECT_EQ(d[cs], 2);
  EXPECT_EQ(d[2 * cs], 3);  // R
  fn<decltype(ncnn_mat_destroy)>("ncnn_mat_destroy")(m);
  // 0x20004 reads the same bytes as RGBA, so 1 becomes R and 3 becomes B, swapping the outer
  // planes; the alpha byte 4 is dropped.
  m = from_pixels(bgra, 0x20004, 1, 1, 4, 1, 1, nullptr);
  d = static_cast<const float*>(get_data(m));
  EXPECT_EQ(d[0], 3);  // B of an RGBA pixel is its third byte
  EXPECT_EQ(d[2 * get_cstep(m)], 1);
  fn<decltype(ncnn_mat_destroy)>("ncnn_mat_destroy")(m);
  // Each of these gives null: null pixels, a stride of 2 below the 4 bytes of one pixel, a zero
  // target width, and type 0x90009 (X = Y = 9).
  EXPECT_EQ(from_pixels(nullptr, 0x20004, 1, 1, 4, 1, 1, nullptr), nullptr);
  EXPECT_EQ(from_pixels(bgra, 0x20004, 1, 1, 2, 1, 1, nullptr), nullptr);  // stride too small
  EXPECT_EQ(from_pixels(bgra, 0x20004, 1, 1, 4, 0, 1, nullptr), nullptr);
  EXPECT_EQ(from_pixels(bgra, 0x90009, 1, 1, 4, 1, 1, nullptr), nullptr);
}

TEST_F(CApiTest, ResizeIsBilinearOnPixelCentres) {
  // A 2x1 ramp 0, 200 stretched to 4x1: centres at -0.25, 0.25, 0.75, 1.25 of the source.
  const unsigned char px[2 * 4] = {0, 0, 0, 255, 200, 200, 200, 255};
  // A target x of 0..3 maps to source (x + 0.5) / 2 - 0.5. So -0.25 clamps to pixel 0, giving 0;
  // 0.25 gives 0.25 * 200 = 50; 0.75 gives 150; and 1.25 clamps to the last pixel, 200.
  auto m = fn<decltype(ncnn_mat_from_pixels_resize)>("ncnn_mat_from_pixels_resize")(px, 0x20004, 2, 1, 8, 4,
                                                                                    1, nullptr);
  ASSERT_TRUE(m);
  auto* d = static_cast<const float*>(fn<decltype(ncnn_mat_get_data)>("ncnn_mat_get_data")(m));
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 50);
  EXPECT_EQ(d[2], 150);
  EXPECT_EQ(d[3], 200);
  fn<decltype(ncnn_mat_destroy)>("ncnn_mat_destroy")(m);
}

}  // namespace
