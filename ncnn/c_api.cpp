// The exported C functions: thin, null-safe wrappers that turn exceptions (out of memory) into
// error codes or null handles.
#define NCNN_BUILDING_LIBRARY 1
#include "ncnn/c_api.h"

#include <cstring>
#include <new>

#include "ncnn/mat.h"
#include "ncnn/net.h"
#include "ncnn/option.h"
#include "ncnn/pixels.h"

using ncnn::Mat;

namespace {

// Returned by the loaders, input and extract when the callee threw anything. Null arguments give
// -1 instead, and any other code comes straight from the callee.
constexpr int kOutOfMemory = -100;

// The opaque C handles are the C++ objects themselves, cast back without any check. A null handle
// therefore stays null, which is what the null tests below rely on.
ncnn::Option* opt_of(ncnn_option_t o) {
  return reinterpret_cast<ncnn::Option*>(o);
}
Mat* mat_of(ncnn_mat_t m) {
  return reinterpret_cast<Mat*>(m);
}
ncnn::Net* net_of(ncnn_net_t n) {
  return reinterpret_cast<ncnn::Net*>(n);
}
ncnn::Extractor* ex_of(ncnn_extractor_t e) {
  return reinterpret_cast<ncnn::Extractor*>(e);
}

// An empty matrix becomes a null handle, so a caller sees null both for an empty result and for a
// failed nothrow allocation of the Mat that owns m's contents.
ncnn_mat_t wrap(Mat m) {
  if (m.empty()) return nullptr;
  return reinterpret_cast<ncnn_mat_t>(new (std::nothrow) Mat(std::move(m)));
}

// Runs a function that produces a Mat and wraps its result. An exception, such as a failed
// allocation inside the Mat code, becomes a null handle, since none may cross the extern "C"
// boundary.
template <class F>
ncnn_mat_t make_mat(F f) {
  try {
    return wrap(f());
  } catch (...) {
    return nullptr;
  }
}

// Every dimension must be positive and the element count at most 2^30 floats. For example, 65536 x
// 65536 x 1 = 2^32 exceeds that limit and is refused before any allocation.
bool dims_ok(long long w, long long h, long long c) {
  return w > 0 && h > 0 && c > 0 && w * h * c <= (1LL << 30);
}

}  // namespace

extern "C" {

const char* ncnn_version(void) {
  return "1.0.20240410";
}

ncnn_option_t ncnn_option_create(void) {
  return reinterpret_cast<ncnn_option_t>(new (std::nothrow) ncnn::Option());
}
void ncnn_option_destroy(ncnn_option_t opt) {
  delete opt_of(opt);
}
int ncnn_option_get_num_threads(const ncnn_option_t opt) {
  return opt ? opt_of(opt)->num_threads : 0;
}
void ncnn_option_set_num_threads(ncnn_option_t opt, int num_threads) {
  if (opt) opt_of(opt)->num_threads = num_threads;
}
int ncnn_option_get_use_vulkan_compute(const ncnn_option_t opt) {
  return opt ? opt_of(opt)->use_vulkan_compute : 0;
}
void ncnn_option_set_use_vulkan_compute(ncnn_option_t opt, int v) {
  if (opt) opt_of(opt)->use_vulkan_compute = v != 0;
}
void ncnn_option_set_use_fp16_packed(ncnn_option_t opt, int v) {
  if (opt) opt_of(opt)->use_fp16_packed = v != 0;
}
void ncnn_option_set_use_fp16_storage(ncnn_option_t opt, int v) {
  if (opt) opt_of(opt)->use_fp16_storage = v != 0;
}
void ncnn_option_set_use_fp16_arithmetic(ncnn_option_t opt, int v) {
  if (opt) opt_of(opt)->use_fp16_arithmetic = v != 0;
}

ncnn_mat_t ncnn_mat_create(void) {
  return reinterpret_cast<ncnn_mat_t>(new (std::nothrow) Mat());
}
// The allocator argument is there only to keep ncnn's signature and is ignored. Sizes are checked
// before make_mat allocates anything.
ncnn_mat_t ncnn_mat_create_1d(int w, ncnn_allocator_t) {
  return dims_ok(w, 1, 1) ? make_mat([&] { return Mat::create1(w); }) : nullptr;
}
ncnn_mat_t ncnn_mat_create_2d(int w, int h, ncnn_allocator_t) {
  return dims_ok(w, h, 1) ? make_mat([&] { return Mat::create2(w, h); }) : nullptr;
}
ncnn_mat_t ncnn_mat_create_3d(int w, int h, int c, ncnn_allocator_t) {
  return dims_ok(w, h, c) ? make_mat([&] { return Mat::create3(w, h, c); }) : nullptr;
}
// Null data is rejected up front. Mat::external takes the number of dims first, then w, h and c.
ncnn_mat_t ncnn_mat_create_external_1d(int w, void* data, ncnn_allocator_t) {
  if (!data || !dims_ok(w, 1, 1)) return nullptr;
  return make_mat([&] { return Mat::external(1, w, 1, 1, static_cast<float*>(data)); });
}
ncnn_mat_t ncnn_mat_create_external_2d(int w, int h, void* data, ncnn_allocator_t) {
  if (!data || !dims_ok(w, h, 1)) return nullptr;
  return make_mat([&] { return Mat::external(2, w, h, 1, static_cast<float*>(data)); });
}
ncnn_mat_t ncnn_mat_create_external_3d(int w, int h, int c, void* data, ncnn_allocator_t) {
  if (!data || !dims_ok(w, h, c)) return nullptr;
  return make_mat([&] { return Mat::external(3, w, h, c, static_cast<float*>(data)); });
}
void ncnn_release_blocks(void) {
  ncnn::blocks::release_free();
}
void ncnn_mat_destroy(ncnn_mat_t mat) {
  delete mat_of(mat);
}
// An empty matrix or a null handle is left untouched. Otherwise total() floats from data are set
// to v.
void ncnn_mat_fill_float(ncnn_mat_t mat, float v) {
  if (!mat || !mat_of(mat)->data) return;
  Mat& m = *mat_of(mat);
  for (size_t i = 0; i < m.total(); i++) m.data[i] = v;
}
int ncnn_mat_get_dims(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->dims : 0;
}
int ncnn_mat_get_w(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->w : 0;
}
int ncnn_mat_get_h(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->h : 0;
}
// This runtime has no depth axis and its elements are plain floats, so any non-null handle reports
// d = 1, elemsize 4 and elempack 1.
int ncnn_mat_get_d(const ncnn_mat_t mat) {
  return mat ? 1 : 0;
}
int ncnn_mat_get_c(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->c : 0;
}
size_t ncnn_mat_get_elemsize(const ncnn_mat_t mat) {
  return mat ? sizeof(float) : 0;
}
int ncnn_mat_get_elempack(const ncnn_mat_t mat) {
  return mat ? 1 : 0;
}
size_t ncnn_mat_get_cstep(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->cstep : 0;
}
void* ncnn_mat_get_data(const ncnn_mat_t mat) {
  return mat ? mat_of(mat)->data : nullptr;
}
// The channel index is checked against 0..c-1, and a matrix without data gives null instead of a
// pointer computed from nothing.
void* ncnn_mat_get_channel_data(const ncnn_mat_t mat, int c) {
  if (!mat || !mat_of(mat)->data || c < 0 || c >= mat_of(mat)->c) return nullptr;
  return mat_of(mat)->channel(c);
}

// The plain form is the resize form with the target size equal to the source size, so both go
// through the same argument checks in from_pixels_resize.
ncnn_mat_t ncnn_mat_from_pixels(const unsigned char* pixels, int type, int w, int h, int stride,
                                ncnn_allocator_t) {
  return make_mat([&] { return ncnn::from_pixels_resize(pixels, type, w, h, stride, w, h); });
}
ncnn_mat_t ncnn_mat_from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride,
                                       int target_width, int target_height, ncnn_allocator_t) {
  return make_mat(
      [&] { return ncnn::from_pixels_resize(pixels, type, w, h, stride, target_width, target_height); });
}
void ncnn_mat_substract_mean_normalize(ncnn_mat_t mat, const float* mean_vals, const float* norm_vals) {
  if (mat) ncnn::substract_mean_normalize(*mat_of(mat), mean_vals, norm_vals);
}

ncnn_net_t ncnn_net_create(void) {
  return reinterpret_cast<ncnn_net_t>(new (std::nothrow) ncnn::Net());
}
void ncnn_net_destroy(ncnn_net_t net) {
  delete net_of(net);
}
// Returns a pointer into the net itself, not a copy. It is valid only while the net lives, and
// passing it to ncnn_option_destroy would delete a member of the net.
ncnn_option_t ncnn_net_get_option(ncnn_net_t net) {
  return net ? reinterpret_cast<ncnn_option_t>(&net_of(net)->opt) : nullptr;
}
// Copies the option's fields into the net, which is why the caller may destroy its option right
// afterwards.
void ncnn_net_set_option(ncnn_net_t net, ncnn_option_t opt) {
  if (net && opt) net_of(net)->opt = *opt_of(opt);
}
// A throw partway through parsing could leave a half-built net, so the net is cleared before the
// failure code is returned. The model loaders below do not clear.
int ncnn_net_load_param(ncnn_net_t net, const char* path) {
  if (!net || !path) return -1;
  try {
    return net_of(net)->load_param_file(path);
  } catch (...) {
    net_of(net)->clear();
    return kOutOfMemory;
  }
}
int ncnn_net_load_param_memory(ncnn_net_t net, const char* mem) {
  if (!net || !mem) return -1;
  try {
    return net_of(net)->load_param_text(mem);
  } catch (...) {
    net_of(net)->clear();
    return kOutOfMemory;
  }
}
int ncnn_net_load_model(ncnn_net_t net, const char* path) {
  if (!net || !path) return -1;
  try {
    return net_of(net)->load_model_file(path);
  } catch (...) {
    return kOutOfMemory;
  }
}
int ncnn_net_load_model_memory(ncnn_net_t net, const unsigned char* mem, size_t size) {
  // Null memory is accepted only together with size 0, so a net without weights can load an empty
  // model.
  if (!net || (!mem && size)) return -1;
  try {
    return net_of(net)->load_model_memory(mem, size);
  } catch (...) {
    return kOutOfMemory;
  }
}
int ncnn_net_get_input_count(const ncnn_net_t net) {
  return net ? static_cast<int>(net_of(net)->inputs.size()) : 0;
}
int ncnn_net_get_output_count(const ncnn_net_t net) {
  return net ? static_cast<int>(net_of(net)->outputs.size()) : 0;
}
// The name points into the net's blob table, so it stays valid only while the net is neither
// reloaded nor destroyed.
const char* ncnn_net_get_input_name(const ncnn_net_t net, int i) {
  if (!net || i < 0 || i >= static_cast<int>(net_of(net)->inputs.size())) return nullptr;
  return net_of(net)->blobs[net_of(net)->inputs[i]].name.c_str();
}
const char* ncnn_net_get_output_name(const ncnn_net_t net, int i) {
  if (!net || i < 0 || i >= static_cast<int>(net_of(net)->outputs.size())) return nullptr;
  return net_of(net)->blobs[net_of(net)->outputs[i]].name.c_str();
}

// This uses plain new, so the catch turns a failed allocation, or a throwing constructor, into a
// null handle.
ncnn_extractor_t ncnn_extractor_create(ncnn_net_t net) {
  if (!net) return nullptr;
  try {
    return reinterpret_cast<ncnn_extractor_t>(new ncnn::Extractor(*net_of(net)));
  } catch (...) {
    return nullptr;
  }
}
void ncnn_extractor_destroy(ncnn_extractor_t ex) {
  delete ex_of(ex);
}
// Replaces only the extractor's own copy of the option; the net's option is left as it was.
void ncnn_extractor_set_option(ncnn_extractor_t ex, const ncnn_option_t opt) {
  if (ex && opt) ex_of(ex)->opt = *opt_of(opt);
}
int ncnn_extractor_input(ncnn_extractor_t ex, const char* name, const ncnn_mat_t mat) {
  if (!ex || !name || !mat) return -1;
  try {
    return ex_of(ex)->input(name, *mat_of(mat));
  } catch (...) {
    return kOutOfMemory;
  }
}
// *mat is set to null first, so every failure path, the null-argument one included, leaves the
// caller's pointer null.
int ncnn_extractor_extract(ncnn_extractor_t ex, const char* name, ncnn_mat_t* mat) {
  if (mat) *mat = nullptr;
  if (!ex || !name || !mat) return -1;
  try {
    Mat out;
    int r = ex_of(ex)->extract(name, out);
    // A failed extract passes its own code through, and no matrix is wrapped.
    if (r != 0) return r;
    *mat = wrap(out);
    // wrap returns null for an empty output as well as for a failed allocation, and both are
    // reported as out of memory.
    return *mat ? 0 : kOutOfMemory;
  } catch (...) {
    return kOutOfMemory;
  }
}

}  // extern "C"
