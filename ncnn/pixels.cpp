/*
 * Converts interleaved byte pixels into a planar float Mat. The type picks the source and target
 * kinds, and each target plane reads one source byte or a fixed-point gray mix. The image is
 * resized bilinearly with half-pixel coordinates, or copied when the size is unchanged. The second
 * function applies a per-channel mean and scale in place.
 */
#include "ncnn/pixels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ncnn/bilinear.h"

namespace ncnn {
namespace {

enum { kRGB = 1, kBGR = 2, kGRAY = 3, kRGBA = 4, kBGRA = 5 };

int channels_of(int kind) {
  switch (kind) {
    case kRGB:
    case kBGR:
      return 3;
    case kGRAY:
      return 1;
    case kRGBA:
    case kBGRA:
      return 4;
  }
  // An unknown kind gives 0 channels, which makes from_pixels_resize return an empty Mat.
  return 0;
}

// Source byte offsets of R, G, B within a pixel.
void rgb_offsets(int kind, int& r, int& g, int& b) {
  if (kind == kBGR || kind == kBGRA) {
    b = 0, g = 1, r = 2;
  } else {
    r = 0, g = 1, b = 2;
  }
}

// Half-pixel source coordinates with ncnn's clamping at the borders.
void coords(int n, int on, std::vector<int>& idx, std::vector<float>& fr) {
  idx.resize(on);
  fr.resize(on);
  // For n = 4 and on = 2 the scale is 2, and the two centres fall at 0.5 and 2.5 source pixels.
  double scale = static_cast<double>(n) / on;
  for (int i = 0; i < on; i++) bilinear_tap(static_cast<float>((i + 0.5) * scale - 0.5), n, idx[i], fr[i]);
}

}  // namespace

Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int tw, int th) {
  int src = type & 0xffff;
  // For example, (2 << 16) | 4 reads RGBA and writes BGR; with no target, alpha is dropped and the
  // source kind is kept.
  int dst = type >> 16;
  int sc = channels_of(src);
  if (dst == 0) dst = src == kRGBA ? kRGB : src == kBGRA ? kBGR : src;
  if (!pixels || sc == 0 || (dst != kRGB && dst != kBGR && dst != kGRAY)) return Mat();
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0 || stride < w * sc) return Mat();
  if (static_cast<long long>(tw) * th > (1LL << 28)) return Mat();
  int dc = dst == kGRAY ? 1 : 3;
  // Which source bytes make each target plane (gray sources and targets average as ncnn does).
  int r = 0, g = 0, b = 0;
  rgb_offsets(src, r, g, b);
  int order[3];
  if (dst == kBGR) {
    order[0] = b, order[1] = g, order[2] = r;
  } else {
    order[0] = r, order[1] = g, order[2] = b;
  }
  auto sample = [&](const unsigned char* px, int plane) -> float {
    if (sc == 1) return px[0];
    // The weights sum to 256, so white stays (255 * 256 + 128) >> 8 = 255.
    if (dc == 1) return (px[r] * 77 + px[g] * 150 + px[b] * 29 + 128) >> 8;
    return px[order[plane]];
  };
  Mat m = Mat::create3(tw, th, dc);
  std::vector<int> xi, yi;
  std::vector<float> xf, yf;
  coords(w, tw, xi, xf);
  coords(h, th, yi, yf);
  const bool same = tw == w && th == h;
  for (int p = 0; p < dc; p++) {
    float* out = m.channel(p);
    for (int y = 0; y < th; y++) {
      if (same) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < tw; x++) out[x] = sample(row + x * sc, p);
      } else {
        const unsigned char* r0 = pixels + static_cast<size_t>(yi[y]) * stride;
        // The next row and column are clamped to the last ones at the bottom and right borders.
        const unsigned char* r1 = pixels + static_cast<size_t>(std::min(yi[y] + 1, h - 1)) * stride;
        float fy = yf[y];
        for (int x = 0; x < tw; x++) {
          int x0 = xi[x], x1 = std::min(x0 + 1, w - 1);
          float fx = xf[x];
          float a = sample(r0 + x0 * sc, p) * (1 - fx) + sample(r0 + x1 * sc, p) * fx;
          float c = sample(r1 + x0 * sc, p) * (1 - fx) + sample(r1 + x1 * sc, p) * fx;
          // Resized pixels stay bytes, as ncnn resizes before converting.
          out[x] = std::floor(a * (1 - fy) + c * fy + 0.5f);
        }
      }
      // Plane rows lie back to back, tw floats apart.
      out += tw;
    }
  }
  return m;
}

void substract_mean_normalize(Mat& m, const float* mean, const float* norm) {
  if (m.empty()) return;
  for (int q = 0; q < m.c; q++) {
    float* p = m.dims == 3 ? m.channel(q) : m.data;
    size_t n = m.dims == 3 ? m.plane() : m.total();
    float mv = mean ? mean[q] : 0.0f;
    float nv = norm ? norm[q] : 1.0f;
    // With mean 127.5 and norm 1/127.5, a value of 255 becomes 1 and 0 becomes -1.
    for (size_t i = 0; i < n; i++) p[i] = (p[i] - mv) * nv;
  }
}

}  // namespace ncnn
