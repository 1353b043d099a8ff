/*
 * Holds the steps shared by the convolution layers: reading the kernel geometry from parameters,
 * checking it, padding bottoms, splitting planes by stride phase, and the im2col, depthwise and
 * col2im inner loops. Padding and phase splitting run channels through parallel_for, each channel
 * written by one worker. The kernels work on raw pointers over planes the caller has already
 * padded and sized, and do no bounds checks of their own.
 */
#include "ncnn/layer/conv_kernels.h"

#include <algorithm>
#include <cstring>

#include "ncnn/simd.h"

namespace ncnn {

ConvGeometry load_geometry(const ParamDict& pd) {
  ConvGeometry g;
  g.kw = pd.get(1, 0);
  // Each h or side value falls back to the one set just before it: with only 4=2 given, all four
  // pads are 2, and pb follows pt rather than pl.
  g.kh = pd.get(11, g.kw);
  g.dw = pd.get(2, 1);
  g.dh = pd.get(12, g.dw);
  g.sw = pd.get(3, 1);
  g.sh = pd.get(13, g.sw);
  g.pl = pd.get(4, 0);
  g.pr = pd.get(15, g.pl);
  g.pt = pd.get(14, g.pl);
  g.pb = pd.get(16, g.pt);
  return g;
}

bool positive(const ConvGeometry& g) {
  return g.kw > 0 && g.kh > 0 && g.dw > 0 && g.dh > 0 && g.sw > 0 && g.sh > 0;
}

int weight_inputs(const ConvGeometry& g, int out, int wsize) {
  if (out <= 0 || wsize <= 0 || !positive(g)) return 0;
  // Computed in long long so out * kw * kh cannot overflow: out 16 with a 3x3 kernel gives 144, so
  // wsize 432 yields 3 inputs and 433 yields 0.
  long long per_in = static_cast<long long>(out) * g.kw * g.kh;
  if (wsize % per_in) return 0;
  return static_cast<int>(wsize / per_in);
}

namespace {

// Channel q of in into out with the border v around it.
void pad_channel(const Mat& in, int q, int pl, int pr, int pt, int pb, float v, Mat& out) {
  const int wp = in.w + pl + pr;
  float* d = out.channel(q);
  const float* s = in.channel(q);
  // Top border rows first, then each input row framed by left and right borders, then the bottom
  // rows from row pt + in.h.
  std::fill_n(d, static_cast<size_t>(pt) * wp, v);
  for (int y = 0; y < in.h; y++) {
    float* row = d + static_cast<size_t>(y + pt) * wp;
    std::fill_n(row, pl, v);
    std::memcpy(row + pl, s + static_cast<size_t>(y) * in.w, in.w * sizeof(float));
    std::fill_n(row + pl + in.w, pr, v);
  }
  std::fill_n(d + static_cast<size_t>(pt + in.h) * wp, static_cast<size_t>(pb) * wp, v);
}

}  // namespace

Mat pad_border(const RunContext& ctx, const Mat& in, int pl, int pr, int pt, int pb, float v) {
  // With no border the same Mat comes back, so out.data equals in.data; pad_border_taking relies
  // on that.
  if (pl == 0 && pr == 0 && pt == 0 && pb == 0) return in;
  const int wp = in.w + pl + pr;
  const int hp = in.h + pt + pb;
  Mat out = Mat::create3(wp, hp, in.c);
  parallel_for(
      ctx, in.c,
      [&](int b, int e) {
        for (int q = b; q < e; q++) {
          pad_channel(in, q, pl, pr, pt, pb, v, out);
        }
      },
      out.plane() * in.c);
  return out;
}

Mat pad_border_taking(const RunContext& ctx, Mat& in, int pl, int pr, int pt, int pb, float v) {
  // A bottom that needs no border, or is not writable, takes the plain path; in is emptied only
  // when a separate copy was made.
  if ((pl == 0 && pr == 0 && pt == 0 && pb == 0) || !in.writable()) {
    Mat out = pad_border(ctx, in, pl, pr, pt, pb, v);
    if (out.data != in.data) in = Mat();
    return out;
  }
  const int wp = in.w + pl + pr;
  const int hp = in.h + pt + pb;
  Mat out = Mat::create3(wp, hp, in.c);
  // Channels in groups of about 4 MB, at least one per thread: each group's pages go once it
  // is copied.
  const size_t plane_bytes = in.cstep * sizeof(float);
  // About 4 MB of channels per group, but never fewer than the threads: 64x64 planes of 16 KB give
  // 256 channels, cut to in.c.
  const int group = std::clamp(static_cast<int>((size_t{4} << 20) / std::max<size_t>(plane_bytes, 1)),
                               std::max(ctx.threads(), 1), std::max(in.c, 1));
  for (int q0 = 0; q0 < in.c; q0 += group) {
    const int q1 = std::min(in.c, q0 + group);
    parallel_for(
        ctx, q1 - q0,
        [&](int b, int e) {
          for (int q = q0 + b; q < q0 + e; q++) {
            pad_channel(in, q, pl, pr, pt, pb, v, out);
          }
        },
        out.plane() * (q1 - q0));
    // The last group's pages go with the whole block just after; dropped, they would only be
    // faulted in afresh by the block's next blob (a small input's only group cost a 48x800
    // recognition 1.5 ms a run).
    if (q1 < in.c) in.discard(0, in.cstep * q1);
  }
  in = Mat();
  return out;
}

namespace {

NCNN_KERNEL void phase_row(const float* s, int sw, int n, int avail, float* d) {
  int x = 0;
  for (; x < avail; x++) d[x] = s[x * sw];
  for (; x < n; x++) d[x] = 0.0f;
}

}  // namespace

Mat split_phases(const RunContext& ctx, const Mat& in, int sw, int sh) {
  // Rounded up so a partial last stride still gets a column: w 7 with sw 2 gives 4.
  const int wq = (in.w + sw - 1) / sw, hq = (in.h + sh - 1) / sh;
  Mat out = Mat::create3(wq, hq, sw * sh * in.c);
  parallel_for(
      ctx, out.c,
      [&](int b, int e) {
        for (int q = b; q < e; q++) {
          // Channels are phase-major: with in.c 3 and sw = sh = 2, channel 7 is phase 2 (py 1, px
          // 0) of input channel 1.
          const int phase = q / in.c, i = q % in.c;
          const int py = phase / sw, px = phase % sw;
          const float* s = in.channel(i);
          float* d = out.channel(q);
          // Source columns px, px + sw, ... that exist: w 7, sw 2, px 1 gives 3 (x 1, 3, 5);
          // phase_row zeroes the fourth.
          const int avail = (in.w - px + sw - 1) / sw;
          for (int y = 0; y < hq; y++) {
            float* row = d + static_cast<size_t>(y) * wq;
            const int sy = y * sh + py;
            if (sy < in.h) {
              phase_row(s + static_cast<size_t>(sy) * in.w + px, sw, wq, avail, row);
            } else {
              std::fill_n(row, wq, 0.0f);
            }
          }
        }
      },
      in.total());
  return out;
}

NCNN_KERNEL void im2col(const float* src, size_t cstep, int wp, int channels, const ConvGeometry& g, int ow,
                        int p0, int n, float* col) {
  const int sw = g.sw, sh = g.sh;
  for (int i = 0; i < channels; i++) {
    const float* plane = src + cstep * i;
    for (int ky = 0; ky < g.kh; ky++) {
      for (int kx = 0; kx < g.kw; kx++) {
        float* out = col;
        col += n;
        // p0 is a flat output-pixel index; the n pixels may span several output rows, so each run
        // stops at the row's end and the next starts at column 0.
        int oy = p0 / ow;
        int ox = p0 % ow;
        int t = 0;
        while (t < n) {
          int run = std::min(ow - ox, n - t);
          const float* s = plane + static_cast<size_t>(oy * sh + ky * g.dh) * wp + ox * sw + kx * g.dw;
          // At stride 1 a run's taps are contiguous in the padded row, so one memcpy copies it.
          if (sw == 1) {
            std::memcpy(out + t, s, run * sizeof(float));
          } else {
            for (int x = 0; x < run; x++) out[t + x] = s[x * sw];
          }
          t += run;
          ox = 0;
          oy++;
        }
      }
    }
  }
}

NCNN_KERNEL void depthwise_plane(const float* src, int wp, const float* k, const ConvGeometry& g, float bias,
                                 float* dst, int ow, int oh) {
  const int sw = g.sw;
  for (int oy = 0; oy < oh; oy++) {
    float* d = dst + static_cast<size_t>(oy) * ow;
    // Starts from the bias so each tap can be accumulated in place.
    for (int x = 0; x < ow; x++) d[x] = bias;
    for (int ky = 0; ky < g.kh; ky++) {
      const float* row = src + static_cast<size_t>(oy * g.sh + ky * g.dh) * wp;
      for (int kx = 0; kx < g.kw; kx++) {
        const float kv = k[ky * g.kw + kx];
        const float* s = row + kx * g.dw;
        if (sw == 1) {
          for (int x = 0; x < ow; x++) d[x] += kv * s[x];
        } else if (sw == 2) {
          for (int x = 0; x < ow; x++) d[x] += kv * s[2 * x];
        } else {
          for (int x = 0; x < ow; x++) d[x] += kv * s[x * sw];
        }
      }
    }
  }
}

NCNN_KERNEL void col2im_add(const float* tmp, int w, int h, const ConvGeometry& g, float* dst, int wf) {
  const size_t plane = static_cast<size_t>(w) * h;
  for (int ky = 0; ky < g.kh; ky++) {
    for (int kx = 0; kx < g.kw; kx++) {
      // tmp holds one h-by-w plane per tap, taps in ky-major order.
      const float* t = tmp + plane * (ky * g.kw + kx);
      for (int y = 0; y < h; y++) {
        // Tap (ky, kx) of input pixel (y, x) lands at row y * sh + ky * dh, column x * sw + kx *
        // dw; taps overlap there, so values are added, not stored.
        float* d = dst + static_cast<size_t>(y * g.sh + ky * g.dh) * wf + kx * g.dw;
        const float* s = t + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++) d[x * g.sw] += s[x];
      }
    }
  }
}

}  // namespace ncnn
