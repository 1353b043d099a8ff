// Building blocks of the convolution layers: padding, im2col, depthwise and col2im kernels.
#pragma once

#include <cstddef>

#include "ncnn/activation.h"
#include "ncnn/layer.h"

namespace ncnn {

struct ConvGeometry {
  int kw = 1, kh = 1, dw = 1, dh = 1, sw = 1, sh = 1;
  int pl = 0, pr = 0, pt = 0, pb = 0;
  float pad_value = 0;
};

// The geometry keys both convolutions read: 1/11 kernel w/h, 2/12 dilation w/h, 3/13 stride
// w/h, 4/15/14/16 padding left/right/top/bottom, each h or side defaulting to the one before.
ConvGeometry load_geometry(const ParamDict& pd);

// Whether kernel, dilation and stride are all positive (checked before any size is computed).
bool positive(const ConvGeometry& g);

// Input channels (per group) that wsize weights give for out outputs of the geometry's
// kernel, which the caller has bounded; 0 when out, wsize or the geometry is not positive or
// the weights do not divide evenly.
int weight_inputs(const ConvGeometry& g, int out, int wsize);

// The bottom with a border of pad_value (the bottom itself when there is no border).
Mat pad_border(const RunContext& ctx, const Mat& in, int pl, int pr, int pt, int pb, float v);
// The same of a bottom nothing else holds, which it uses up: its pages go back to the system as
// its channels are copied, so the two are not resident in full at once (a full display's head
// held 48 MB of each). in is empty afterwards.
Mat pad_border_taking(const RunContext& ctx, Mat& in, int pl, int pr, int pt, int pb, float v);

// The planes of `in` split by stride phase: channel (py * sw + px) * in.c + i holds
// in[i][y * sh + py][x * sw + px], ceil(w / sw) by ceil(h / sh), zero past the edge. A strided
// kernel tap then reads one phase shifted, as a stride-1 tap reads the input.
Mat split_phases(const RunContext& ctx, const Mat& in, int sw, int sh);

// col[k][t] for k = (i, ky, kx) over `channels` planes from `src` (planes cstep apart, wp wide,
// already padded) and the output pixels p0 .. p0 + n - 1 of an ow-wide output.
void im2col(const float* src, size_t cstep, int wp, int channels, const ConvGeometry& g, int ow, int p0,
            int n, float* col);

// One depthwise plane: dst[oh][ow] = bias + sum over the kernel of k * src (padded, wp wide).
void depthwise_plane(const float* src, int wp, const float* k, const ConvGeometry& g, float bias, float* dst,
                     int ow, int oh);

// Adds tmp[maxk][h*w] of one output channel into dst (wf wide) at stride and dilation.
void col2im_add(const float* tmp, int w, int h, const ConvGeometry& g, float* dst, int wf);

}  // namespace ncnn

namespace ncnn {

// A 3x3 stride-2 undilated convolution of at most 4 input channels straight from the padded
// input: top = act(bias + w * padded), w as [c][ky][kx][out], out a multiple of 8, act null for
// none. False (top untouched) when the CPU or act does not fit.
bool conv3x3s2_fast(const RunContext& ctx, const Mat& padded, const float* w, int out, const float* bias,
                    const Activation* act, Mat& top);

// Register-blocked depthwise kernels for 3x3 and 5x5 taps, horizontal stride 1 or 2, no
// dilation: dst = act(bias + kernel * src), act null for none. src is a padded plane (wp wide)
// readable for 64 floats past its end. False (dst untouched) when no such kernel fits g or the
// CPU. allow_avx512 false picks the AVX2 kernels (for tests).
bool depthwise_plane_fast(const float* src, int wp, const float* k, const ConvGeometry& g, float bias,
                          float* dst, int ow, int oh, const Activation* act = nullptr,
                          bool allow_avx512 = true);

}  // namespace ncnn
