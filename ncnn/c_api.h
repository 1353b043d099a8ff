// The C interface of our ncnn-compatible runtime (libncnn.so), with ncnn's own names and
// behaviour: callers bind these functions by name at run time. Functions returning int give 0 on
// success. A net, an option or an extractor is used by one thread at a time; the runtime runs a
// net on the option's number of worker threads itself.
#ifndef NCNN_C_API_H
#define NCNN_C_API_H

#include <stddef.h>

#if defined(NCNN_BUILDING_LIBRARY)
#define NCNN_EXPORT __attribute__((visibility("default")))
#else
#define NCNN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __ncnn_allocator_t* ncnn_allocator_t;  // always null: the default allocator
typedef struct __ncnn_option_t* ncnn_option_t;
typedef struct __ncnn_mat_t* ncnn_mat_t;
typedef struct __ncnn_net_t* ncnn_net_t;
typedef struct __ncnn_extractor_t* ncnn_extractor_t;

NCNN_EXPORT const char* ncnn_version(void);

// Options: a net keeps its own copy, so an option may be destroyed after ncnn_net_set_option.
// use_fp16_storage, set before the model is loaded, keeps the products' weights as halves where
// the CPU has F16C; blobs and outputs stay float32. The other half-precision switches change nothing.
NCNN_EXPORT ncnn_option_t ncnn_option_create(void);
NCNN_EXPORT void ncnn_option_destroy(ncnn_option_t opt);
NCNN_EXPORT int ncnn_option_get_num_threads(const ncnn_option_t opt);
NCNN_EXPORT void ncnn_option_set_num_threads(ncnn_option_t opt, int num_threads);
NCNN_EXPORT int ncnn_option_get_use_vulkan_compute(const ncnn_option_t opt);
NCNN_EXPORT void ncnn_option_set_use_vulkan_compute(ncnn_option_t opt, int use_vulkan_compute);
NCNN_EXPORT void ncnn_option_set_use_fp16_packed(ncnn_option_t opt, int use_fp16_packed);
NCNN_EXPORT void ncnn_option_set_use_fp16_storage(ncnn_option_t opt, int use_fp16_storage);
NCNN_EXPORT void ncnn_option_set_use_fp16_arithmetic(ncnn_option_t opt, int use_fp16_arithmetic);

// Matrices: float32, w x h x c with each channel's plane cstep floats apart (cstep = w * h
// rounded up to 16 bytes). Every created matrix is destroyed by the caller with ncnn_mat_destroy.
NCNN_EXPORT ncnn_mat_t ncnn_mat_create(void);
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_1d(int w, ncnn_allocator_t allocator);
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_2d(int w, int h, ncnn_allocator_t allocator);
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_3d(int w, int h, int c, ncnn_allocator_t allocator);
// External matrices wrap the caller's float32 data (planes w * h apart as the caller laid them
// out must match cstep; use ncnn_mat_get_cstep) without copying or owning it.
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_external_1d(int w, void* data, ncnn_allocator_t allocator);
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_external_2d(int w, int h, void* data, ncnn_allocator_t allocator);
NCNN_EXPORT ncnn_mat_t ncnn_mat_create_external_3d(int w, int h, int c, void* data,
                                                   ncnn_allocator_t allocator);
NCNN_EXPORT void ncnn_mat_destroy(ncnn_mat_t mat);
NCNN_EXPORT void ncnn_mat_fill_float(ncnn_mat_t mat, float v);
NCNN_EXPORT int ncnn_mat_get_dims(const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_mat_get_w(const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_mat_get_h(const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_mat_get_d(const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_mat_get_c(const ncnn_mat_t mat);
NCNN_EXPORT size_t ncnn_mat_get_elemsize(const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_mat_get_elempack(const ncnn_mat_t mat);
NCNN_EXPORT size_t ncnn_mat_get_cstep(const ncnn_mat_t mat);
NCNN_EXPORT void* ncnn_mat_get_data(const ncnn_mat_t mat);

// Not in ncnn: gives every block kept for the next run back to the system, for a caller that
// goes idle. The next run maps its blocks afresh once and reuses them within the run.
NCNN_EXPORT void ncnn_release_blocks(void);
NCNN_EXPORT void* ncnn_mat_get_channel_data(const ncnn_mat_t mat, int c);

// Pixel types: NCNN_MAT_PIXEL_X2Y(RGBA, BGR) = 0x20004 reads RGBA pixels into B, G, R planes.
#define NCNN_MAT_PIXEL_RGB 1
#define NCNN_MAT_PIXEL_BGR 2
#define NCNN_MAT_PIXEL_GRAY 3
#define NCNN_MAT_PIXEL_RGBA 4
#define NCNN_MAT_PIXEL_BGRA 5
#define NCNN_MAT_PIXEL_X2Y(X, Y) (X | (Y << 16))
// Bilinear resize of w x h pixels (stride bytes per row) to target_width x target_height,
// giving a float32 matrix with c = 3 (or 1 for GRAY) and values 0..255; null on bad arguments.
NCNN_EXPORT ncnn_mat_t ncnn_mat_from_pixels(const unsigned char* pixels, int type, int w, int h, int stride,
                                            ncnn_allocator_t allocator);
NCNN_EXPORT ncnn_mat_t ncnn_mat_from_pixels_resize(const unsigned char* pixels, int type, int w, int h,
                                                   int stride, int target_width, int target_height,
                                                   ncnn_allocator_t allocator);
// Per channel: x = (x - mean[c]) * norm[c]; either array may be null to skip that step.
NCNN_EXPORT void ncnn_mat_substract_mean_normalize(ncnn_mat_t mat, const float* mean_vals,
                                                   const float* norm_vals);

// Nets: load_param reads the .param text, load_model the .bin weights that follow it; each
// returns non-zero (and leaves the net unusable) on any malformed or mismatched file.
NCNN_EXPORT ncnn_net_t ncnn_net_create(void);
NCNN_EXPORT void ncnn_net_destroy(ncnn_net_t net);
NCNN_EXPORT ncnn_option_t ncnn_net_get_option(ncnn_net_t net);
NCNN_EXPORT void ncnn_net_set_option(ncnn_net_t net, ncnn_option_t opt);
NCNN_EXPORT int ncnn_net_load_param(ncnn_net_t net, const char* path);
NCNN_EXPORT int ncnn_net_load_param_memory(ncnn_net_t net, const char* mem);
NCNN_EXPORT int ncnn_net_load_model(ncnn_net_t net, const char* path);
NCNN_EXPORT int ncnn_net_load_model_memory(ncnn_net_t net, const unsigned char* mem, size_t size);
NCNN_EXPORT int ncnn_net_get_input_count(const ncnn_net_t net);
NCNN_EXPORT int ncnn_net_get_output_count(const ncnn_net_t net);
NCNN_EXPORT const char* ncnn_net_get_input_name(const ncnn_net_t net, int i);
NCNN_EXPORT const char* ncnn_net_get_output_name(const ncnn_net_t net, int i);

// Extractors: one inference. input keeps its own reference to the matrix's data (the handle may
// be destroyed after it; external data must outlive the extractor); extract runs what the blob needs and
// hands back a new matrix the caller destroys. Both fail with a non-zero code for a blob name the net does
// not have.
NCNN_EXPORT ncnn_extractor_t ncnn_extractor_create(ncnn_net_t net);
NCNN_EXPORT void ncnn_extractor_destroy(ncnn_extractor_t ex);
NCNN_EXPORT void ncnn_extractor_set_option(ncnn_extractor_t ex, const ncnn_option_t opt);
NCNN_EXPORT int ncnn_extractor_input(ncnn_extractor_t ex, const char* name, const ncnn_mat_t mat);
NCNN_EXPORT int ncnn_extractor_extract(ncnn_extractor_t ex, const char* name, ncnn_mat_t* mat);

#ifdef __cplusplus
}
#endif

#endif  // NCNN_C_API_H
