// A stand-in inference library for the binding's tests: every network gives the output that the
// test set through fake_ncnn_set_output. Built once whole and once without ncnn_mat_get_cstep.
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct Mat {
  int w = 0, h = 0, c = 1;
  std::vector<float> data;
};
int g_extract_rc = 0;
bool g_extract_null = false;
Mat g_out;
int g_live = 0;  // objects created and not yet destroyed
int g_threads = 0;
int g_releases = 0;  // calls of ncnn_release_blocks
// A net loaded from det.param given a real input answers with a map of the input's size, as the
// detector does, unless a test set another shape.
struct Net {
  bool det = false;
};
struct Extractor {
  const Net* net = nullptr;
  // The fed input's size: like the real runtime, the extractor holds what it was fed, so the
  // caller may let its own handle go before the run.
  bool fed = false;
  int inW = 0, inH = 0;
};
int g_det_w = 0, g_det_h = 0, g_det_c = 0;
}  // namespace

#define API extern "C" __attribute__((visibility("default")))

API void fake_ncnn_set_output(int w, int h, int c, const float* data, int rc, int null_mat) {
  g_out.w = w, g_out.h = h, g_out.c = c;
  g_out.data.assign(data, data + static_cast<size_t>(w) * h * c);
  g_extract_rc = rc;
  g_extract_null = null_mat != 0;
}
API void fake_ncnn_set_det_output(int w, int h, int c) {
  g_det_w = w, g_det_h = h, g_det_c = c;
}
API int fake_ncnn_live() {
  return g_live;
}
API int fake_ncnn_threads() {
  return g_threads;
}
API int fake_ncnn_releases() {
  return g_releases;
}

API const char* ncnn_version() {
  return "fake";
}
API void* ncnn_option_create() {
  ++g_live;
  return new int(0);
}
API void ncnn_option_destroy(void* o) {
  --g_live;
  delete static_cast<int*>(o);
}
API void ncnn_option_set_num_threads(void*, int n) {
  g_threads = n;
}
API void ncnn_option_set_use_fp16_packed(void*, int) {}
API void ncnn_option_set_use_fp16_storage(void*, int) {}
API void ncnn_option_set_use_fp16_arithmetic(void*, int) {}
API void* ncnn_net_create() {
  ++g_live;
  return new Net;
}
API void ncnn_net_destroy(void* n) {
  --g_live;
  delete static_cast<Net*>(n);
}
API void ncnn_net_set_option(void*, void*) {}
static int LoadFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  std::fclose(f);
  return 0;
}
API int ncnn_net_load_param(void* net, const char* path) {
  const char* base = std::strrchr(path, '/');
  static_cast<Net*>(net)->det = std::strncmp(base ? base + 1 : path, "det", 3) == 0;
  return LoadFile(path);
}
API int ncnn_net_load_model(void*, const char* path) {
  return LoadFile(path) == 0 ? 0 : -3;
}
API void* ncnn_extractor_create(void* net) {
  ++g_live;
  return new Extractor{static_cast<const Net*>(net)};
}
API void ncnn_extractor_destroy(void* e) {
  --g_live;
  delete static_cast<Extractor*>(e);
}
API int ncnn_extractor_input(void* e, const char* name, void* mat) {
  if (std::strcmp(name, "in0") != 0) return -1;
  auto* ex = static_cast<Extractor*>(e);
  const auto* in = static_cast<const Mat*>(mat);
  if (in != nullptr) ex->fed = true, ex->inW = in->w, ex->inH = in->h;
  return 0;
}
API int ncnn_extractor_extract(void* e, const char* name, void** out) {
  if (std::strcmp(name, "out0") != 0) return -1;
  if (g_extract_rc != 0 || g_extract_null) {
    *out = nullptr;
    return g_extract_rc;
  }
  ++g_live;
  const auto* ex = static_cast<Extractor*>(e);
  if (ex->net->det && ex->fed) {
    auto* m = new Mat;
    m->w = g_det_w ? g_det_w : ex->inW;
    m->h = g_det_h ? g_det_h : ex->inH;
    m->c = g_det_c ? g_det_c : 1;
    m->data.assign(static_cast<size_t>(m->w) * m->h * m->c, 0.0f);
    *out = m;
    return 0;
  }
  *out = new Mat(g_out);
  return 0;
}
API void* ncnn_mat_from_pixels_resize(const unsigned char*, int, int, int, int, int tw, int th, void*) {
  ++g_live;
  auto* m = new Mat;
  m->w = tw, m->h = th, m->c = 3;
  return m;
}
API void ncnn_mat_substract_mean_normalize(void*, const float*, const float*) {}
API void ncnn_mat_destroy(void* m) {
  --g_live;
  delete static_cast<Mat*>(m);
}
API int ncnn_mat_get_w(void* m) {
  return static_cast<Mat*>(m)->w;
}
API int ncnn_mat_get_h(void* m) {
  return static_cast<Mat*>(m)->h;
}
API int ncnn_mat_get_c(void* m) {
  return static_cast<Mat*>(m)->c;
}
#ifndef FAKE_NCNN_NO_CSTEP
API void ncnn_release_blocks() {
  ++g_releases;
}
API size_t ncnn_mat_get_cstep(void* m) {
  return static_cast<size_t>(static_cast<Mat*>(m)->w) * static_cast<Mat*>(m)->h;
}
#endif
API void* ncnn_mat_get_data(void* m) {
  return static_cast<Mat*>(m)->data.data();
}
