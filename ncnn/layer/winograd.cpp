#include "ncnn/layer/winograd.h"

#include <algorithm>
#include <cstddef>

#include "ncnn/simd.h"

namespace ncnn {
namespace {

constexpr int kTiles = 64;  // tiles (2x2 outputs) one product takes at most

// The vertical half of the input transform over a band of 4 rows: c[r][x] for x < n.
NCNN_KERNEL void rows_transform(const float* __restrict d0, const float* __restrict d1,
                                const float* __restrict d2, const float* __restrict d3, int n,
                                float* __restrict c0, float* __restrict c1, float* __restrict c2,
                                float* __restrict c3) {
  for (int x = 0; x < n; x++) {
    c0[x] = d0[x] - d2[x];
    c1[x] = d1[x] + d2[x];
    c2[x] = d2[x] - d1[x];
    c3[x] = d1[x] - d3[x];
  }
}

// The horizontal half of one transformed row: v[k][t] for the nt tiles, tile t at column 2t.
NCNN_KERNEL void cols_transform(const float* __restrict c, int nt, float* __restrict v0, float* __restrict v1,
                                float* __restrict v2, float* __restrict v3) {
  for (int t = 0; t < nt; t++) {
    const float a = c[2 * t], b = c[2 * t + 1], e = c[2 * t + 2], f = c[2 * t + 3];
    v0[t] = a - e;
    v1[t] = b + e;
    v2[t] = e - b;
    v3[t] = b - f;
  }
}

// The output transform of nt tiles: m[16] (each nt values, kTiles apart) to two output rows of
// 2 * nt values.
NCNN_KERNEL void output_transform(const float* __restrict m, size_t step, int nt, float* __restrict y0,
                                  float* __restrict y1) {
  for (int t = 0; t < nt; t++) {
    float s[2][4];
    for (int j = 0; j < 4; j++) {
      const float a = m[step * j + t], b = m[step * (4 + j) + t], c = m[step * (8 + j) + t],
                  d = m[step * (12 + j) + t];
      s[0][j] = a + b + c;
      s[1][j] = b - c - d;
    }
    y0[2 * t] = s[0][0] + s[0][1] + s[0][2];
    y0[2 * t + 1] = s[0][1] - s[0][2] - s[0][3];
    y1[2 * t] = s[1][0] + s[1][1] + s[1][2];
    y1[2 * t + 1] = s[1][1] - s[1][2] - s[1][3];
  }
}

}  // namespace

Winograd23::Winograd23(const float* w, int out, int in) : out_(out), in_(in) {
  // U = G g G^T with G = [1 0 0; 1/2 1/2 1/2; 1/2 -1/2 1/2; 0 0 1].
  std::vector<float> u(static_cast<size_t>(16) * out * in);
  const size_t plane = static_cast<size_t>(out) * in;
  for (int o = 0; o < out; o++)
    for (int i = 0; i < in; i++) {
      const float* g = w + (static_cast<size_t>(o) * in + i) * 9;
      float t[4][3];
      for (int j = 0; j < 3; j++) {
        t[0][j] = g[j];
        t[1][j] = 0.5f * (g[j] + g[3 + j] + g[6 + j]);
        t[2][j] = 0.5f * (g[j] - g[3 + j] + g[6 + j]);
        t[3][j] = g[6 + j];
      }
      for (int r = 0; r < 4; r++) {
        const float v[4] = {t[r][0], 0.5f * (t[r][0] + t[r][1] + t[r][2]),
                            0.5f * (t[r][0] - t[r][1] + t[r][2]), t[r][2]};
        for (int k = 0; k < 4; k++) u[plane * (r * 4 + k) + static_cast<size_t>(o) * in + i] = v[k];
      }
    }
  u_.reserve(16);
  for (int k = 0; k < 16; k++) u_.emplace_back(u.data() + plane * k, in, out, in);
}

void Winograd23::forward(const RunContext& ctx, const Mat& bottom, int pl, int pt, const float* bias,
                         const Activation& act, Mat& top) const {
  const int ow = top.w, oh = top.h;
  const int tw = (ow + 1) / 2, th = (oh + 1) / 2;
  const int segs = (tw + kTiles - 1) / kTiles;
  // Rows that a tile's 4x4 patch reads past the input (the border, and a row and a column more
  // for an odd output size) are read as zeros from a band copied for the tile row.
  const int bw = 2 * tw + 2;
  parallel_for(ctx, th * segs, [&](int jb, int je) {
    Mat scratch = Mat::create1(static_cast<int>(static_cast<size_t>(16) * kTiles * (in_ + out_) +
                                                8 * static_cast<size_t>(bw) + 4 * kTiles),
                               Storage::Scratch);
    float* v = scratch.data;                                    // [16][in][kTiles]
    float* m = v + static_cast<size_t>(16) * kTiles * in_;      // [16][out][kTiles]
    float* band = m + static_cast<size_t>(16) * kTiles * out_;  // 4 rows of bw
    float* c = band + 4 * static_cast<size_t>(bw);              // 4 rows of bw
    float* y = c + 4 * static_cast<size_t>(bw);                 // 2 rows of 2 * kTiles
    const size_t vstep = static_cast<size_t>(kTiles) * in_, mstep = static_cast<size_t>(kTiles) * out_;
    for (int j = jb; j < je; j++) {
      const int ty = j / segs, t0 = j % segs * kTiles, nt = std::min(kTiles, tw - t0);
      const int x0 = 2 * t0, nx = 2 * nt + 2;
      // Columns x0 - pl + [lo, hi) of the patch row lie inside the input.
      const int sx = x0 - pl;
      const int lo = std::clamp(-sx, 0, nx), hi = std::clamp(bottom.w - sx, lo, nx);
      for (int i = 0; i < in_; i++) {
        const float* src = bottom.channel(i);
        const float* rows[4];
        for (int r = 0; r < 4; r++) {
          const int sy = 2 * ty + r - pt;
          float* b = band + static_cast<size_t>(r) * bw;
          const bool inside = sy >= 0 && sy < bottom.h;
          if (inside && lo == 0 && hi == nx) {
            rows[r] = src + static_cast<size_t>(sy) * bottom.w + sx;
            continue;
          }
          std::fill(b, b + nx, 0.0f);
          if (inside)
            std::copy(src + static_cast<size_t>(sy) * bottom.w + sx + lo,
                      src + static_cast<size_t>(sy) * bottom.w + sx + hi, b + lo);
          rows[r] = b;
        }
        rows_transform(rows[0], rows[1], rows[2], rows[3], nx, c, c + bw, c + 2 * bw, c + 3 * bw);
        for (int r = 0; r < 4; r++) {
          float* d = v + static_cast<size_t>(i) * kTiles + vstep * (4 * r);
          cols_transform(c + static_cast<size_t>(r) * bw, nt, d, d + vstep, d + 2 * vstep, d + 3 * vstep);
        }
      }
      for (int k = 0; k < 16; k++) u_[k].multiply(0, out_, nt, v + vstep * k, kTiles, m + mstep * k, kTiles);
      const int oy = 2 * ty, rows = std::min(2, oh - oy);
      const int ox = 2 * t0, cols = std::min(2 * nt, ow - ox);
      for (int o = 0; o < out_; o++) {
        output_transform(m + static_cast<size_t>(o) * kTiles, mstep, nt, y, y + 2 * kTiles);
        act.apply(y, 2 * static_cast<size_t>(nt), bias ? bias[o] : 0.0f);
        act.apply(y + 2 * kTiles, 2 * static_cast<size_t>(nt), bias ? bias[o] : 0.0f);
        float* dst = top.channel(o) + static_cast<size_t>(oy) * ow + ox;
        for (int r = 0; r < rows; r++)
          std::copy_n(y + 2 * kTiles * r, cols, dst + static_cast<size_t>(r) * ow);
      }
    }
  });
}

}  // namespace ncnn
