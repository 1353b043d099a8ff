#include "ncnn/layer/winograd.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

namespace {

constexpr int kTiles4 = 32;  // tiles (4x4 outputs) one product takes at most

// The vertical half of the input transform, B^T d, over n columns of 6 rows.
NCNN_KERNEL void rows_transform6(const float* __restrict d0, const float* __restrict d1,
                                 const float* __restrict d2, const float* __restrict d3,
                                 const float* __restrict d4, const float* __restrict d5, int n,
                                 float* __restrict c0, float* __restrict c1, float* __restrict c2,
                                 float* __restrict c3, float* __restrict c4, float* __restrict c5) {
  for (int x = 0; x < n; x++) {
    const float a0 = d0[x], a1 = d1[x], a2 = d2[x], a3 = d3[x], a4 = d4[x], a5 = d5[x];
    c0[x] = 4 * a0 - 5 * a2 + a4;
    c1[x] = a3 + a4 - 4 * (a1 + a2);
    c2[x] = 4 * (a1 - a2) + a4 - a3;
    c3[x] = 2 * (a3 - a1) + a4 - a2;
    c4[x] = 2 * (a1 - a3) + a4 - a2;
    c5[x] = 4 * a1 - 5 * a3 + a5;
  }
}

// The horizontal half, B^T along one transformed row: v[k][t] (k steps of vstep) for the nt
// tiles, tile t at column 4t.
void cols_transform6_plain(const float* __restrict c, int nt, float* __restrict v, size_t vstep) {
  for (int t = 0; t < nt; t++) {
    const float a0 = c[4 * t], a1 = c[4 * t + 1], a2 = c[4 * t + 2], a3 = c[4 * t + 3], a4 = c[4 * t + 4],
                a5 = c[4 * t + 5];
    v[t] = 4 * a0 - 5 * a2 + a4;
    v[vstep + t] = a3 + a4 - 4 * (a1 + a2);
    v[2 * vstep + t] = 4 * (a1 - a2) + a4 - a3;
    v[3 * vstep + t] = 2 * (a3 - a1) + a4 - a2;
    v[4 * vstep + t] = 2 * (a1 - a3) + a4 - a2;
    v[5 * vstep + t] = 4 * a1 - 5 * a3 + a5;
  }
}

// The four phases (columns 4t + p) of 16 tiles, taken from 64 columns by permutes.
__attribute__((target("avx512f"))) inline __m512 phase(__m512 x0, __m512 x1, __m512 x2, __m512 x3,
                                                       __m512i idx) {
  const __m512 a = _mm512_permutex2var_ps(x0, idx, x1), b = _mm512_permutex2var_ps(x2, idx, x3);
  const __m512i halves = _mm512_set_epi32(23, 22, 21, 20, 19, 18, 17, 16, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm512_permutex2var_ps(a, halves, b);
}

__attribute__((target("avx512f"))) inline __m512 shift4(__m512 hi, __m512 lo) {
  const __m512i on = _mm512_set_epi32(19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4);
  return _mm512_permutex2var_ps(lo, on, hi);
}

// Sixteen tiles at a time. The row is read up to 16 columns past 4 * nt + 2 (the caller leaves
// room); the stores stop at nt.
__attribute__((target("avx512f"))) void cols_transform6_avx512(const float* __restrict c, int nt,
                                                               float* __restrict v, size_t vstep) {
  const __m512i i0 = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 28, 24, 20, 16, 12, 8, 4, 0);
  const __m512i i1 = _mm512_add_epi32(i0, _mm512_set1_epi32(1));
  const __m512i i2 = _mm512_add_epi32(i0, _mm512_set1_epi32(2));
  const __m512i i3 = _mm512_add_epi32(i0, _mm512_set1_epi32(3));
  const __m512 two = _mm512_set1_ps(2), four = _mm512_set1_ps(4), five = _mm512_set1_ps(5);
  for (int t = 0; t < nt; t += 16) {
    const float* p = c + 4 * t;
    const __m512 x0 = _mm512_loadu_ps(p), x1 = _mm512_loadu_ps(p + 16), x2 = _mm512_loadu_ps(p + 32),
                 x3 = _mm512_loadu_ps(p + 48), x4 = _mm512_loadu_ps(p + 64);
    const __m512 a0 = phase(x0, x1, x2, x3, i0), a1 = phase(x0, x1, x2, x3, i1),
                 a2 = phase(x0, x1, x2, x3, i2), a3 = phase(x0, x1, x2, x3, i3);
    // Columns 4t + 4 and 4t + 5: the first two phases one tile on.
    const __m512 y0 = shift4(x1, x0), y1 = shift4(x2, x1), y2 = shift4(x3, x2), y3 = shift4(x4, x3);
    const __m512 a4 = phase(y0, y1, y2, y3, i0), a5 = phase(y0, y1, y2, y3, i1);
    const __m512 s12 = _mm512_add_ps(a1, a2), d12 = _mm512_sub_ps(a1, a2), d31 = _mm512_sub_ps(a3, a1);
    const __m512 e4 = _mm512_sub_ps(a4, a2);
    const __m512 v0 = _mm512_add_ps(_mm512_fnmadd_ps(five, a2, _mm512_mul_ps(four, a0)), a4);
    const __m512 v1 = _mm512_fnmadd_ps(four, s12, _mm512_add_ps(a3, a4));
    const __m512 v2 = _mm512_fmadd_ps(four, d12, _mm512_sub_ps(a4, a3));
    const __m512 v3 = _mm512_fmadd_ps(two, d31, e4);
    const __m512 v4 = _mm512_fnmadd_ps(two, d31, e4);
    const __m512 v5 = _mm512_add_ps(_mm512_fnmadd_ps(five, a3, _mm512_mul_ps(four, a1)), a5);
    const int left = nt - t;
    const __mmask16 k =
        left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
    _mm512_mask_storeu_ps(v + t, k, v0);
    _mm512_mask_storeu_ps(v + vstep + t, k, v1);
    _mm512_mask_storeu_ps(v + 2 * vstep + t, k, v2);
    _mm512_mask_storeu_ps(v + 3 * vstep + t, k, v3);
    _mm512_mask_storeu_ps(v + 4 * vstep + t, k, v4);
    _mm512_mask_storeu_ps(v + 5 * vstep + t, k, v5);
  }
}

void cols_transform6(const float* c, int nt, float* v, size_t vstep) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) {
    cols_transform6_avx512(c, nt, v, vstep);
  } else {
    cols_transform6_plain(c, nt, v, vstep);
  }
}

// The output transform, A^T m A, of nt tiles: m[36] (each nt values, step apart) to four output
// rows of 4 * nt values, ystep apart.
NCNN_KERNEL void output_transform6(const float* __restrict m, size_t step, int nt, float* __restrict y,
                                   size_t ystep) {
  for (int t = 0; t < nt; t++) {
    float s[4][6];
    for (int j = 0; j < 6; j++) {
      const float m0 = m[step * j + t], m1 = m[step * (6 + j) + t], m2 = m[step * (12 + j) + t],
                  m3 = m[step * (18 + j) + t], m4 = m[step * (24 + j) + t], m5 = m[step * (30 + j) + t];
      const float p12 = m1 + m2, d12 = m1 - m2, p34 = m3 + m4, d34 = m3 - m4;
      s[0][j] = m0 + p12 + p34;
      s[1][j] = d12 + 2 * d34;
      s[2][j] = p12 + 4 * p34;
      s[3][j] = d12 + 8 * d34 + m5;
    }
    for (int a = 0; a < 4; a++) {
      const float p12 = s[a][1] + s[a][2], d12 = s[a][1] - s[a][2], p34 = s[a][3] + s[a][4],
                  d34 = s[a][3] - s[a][4];
      float* r = y + ystep * a + 4 * t;
      r[0] = s[a][0] + p12 + p34;
      r[1] = d12 + 2 * d34;
      r[2] = p12 + 4 * p34;
      r[3] = d12 + 8 * d34 + s[a][5];
    }
  }
}

}  // namespace

Winograd43::Winograd43(const float* w, int out, int in) : out_(out), in_(in) {
  // U = G g G^T with G = [1/4 0 0; -1/6 -1/6 -1/6; -1/6 1/6 -1/6; 1/24 1/12 1/6; 1/24 -1/12 1/6;
  // 0 0 1], in double before the one rounding to float.
  static constexpr double G[6][3] = {{1.0 / 4, 0, 0},
                                     {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                                     {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                                     {1.0 / 24, 1.0 / 12, 1.0 / 6},
                                     {1.0 / 24, -1.0 / 12, 1.0 / 6},
                                     {0, 0, 1}};
  // One kernel at a time, so that loading holds one plane beside the packed ones.
  std::vector<float> u(static_cast<size_t>(out) * in);
  u_.reserve(36);
  for (int r = 0; r < 6; r++)
    for (int k = 0; k < 6; k++) {
      for (int o = 0; o < out; o++)
        for (int i = 0; i < in; i++) {
          const float* g = w + (static_cast<size_t>(o) * in + i) * 9;
          double t[3];
          for (int j = 0; j < 3; j++) t[j] = G[r][0] * g[j] + G[r][1] * g[3 + j] + G[r][2] * g[6 + j];
          u[static_cast<size_t>(o) * in + i] =
              static_cast<float>(t[0] * G[k][0] + t[1] * G[k][1] + t[2] * G[k][2]);
        }
      u_.emplace_back(u.data(), in, out, in);
    }
}

void Winograd43::forward(const RunContext& ctx, const Mat& bottom, int pl, int pt, const float* bias,
                         const Activation& act, Mat& top) const {
  const int ow = top.w, oh = top.h;
  const int tw = (ow + 3) / 4, th = (oh + 3) / 4;
  const int tiles = tw * th;
  // A job is a run of at most kTiles4 tiles in row order: a part of a tile row (in parts of about
  // equal size, so no product is left with a few tiles), or, for a narrow plane, whole tile
  // rows, as many as fit while every thread still gets one. Where that leaves the products'
  // column blocks much emptier than runs across tile rows would, the runs are of equal size
  // whatever the rows (each row a run spans costs transform calls of its own).
  const int segs = (tw + kTiles4 - 1) / kTiles4;
  const int per_job = segs > 1 ? 1 : std::max(1, std::min(kTiles4 / tw, th / ctx.threads()));
  const int row_jobs = segs > 1 ? th * segs : (th + per_job - 1) / per_job;
  const int flat_jobs = std::min(tiles, std::max((tiles + kTiles4 - 1) / kTiles4, ctx.threads()));
  const bool flat = 4 * flat_jobs <= 3 * row_jobs;
  const int jobs = flat ? flat_jobs : row_jobs;
  auto run_of = [&](int j, int& f0, int& f1) {
    if (flat) {
      f0 = static_cast<int>(static_cast<int64_t>(tiles) * j / jobs);
      f1 = static_cast<int>(static_cast<int64_t>(tiles) * (j + 1) / jobs);
    } else if (segs > 1) {
      const int ty = j / segs, seg = j % segs;
      f0 = ty * tw + tw * seg / segs, f1 = ty * tw + tw * (seg + 1) / segs;
    } else {
      f0 = j * per_job * tw, f1 = std::min(th, (j + 1) * per_job) * tw;
    }
  };
  // A patch row of the widest part, and room for the transform's reads past it.
  const int bw = 4 * kTiles4 + 32;
  // Calls fn(ty, t0, nt, at) for each tile row's part of tiles [f0, f1): tiles [t0, t0 + nt) of
  // tile row ty, the product's columns from `at`.
  auto parts = [tw](int f0, int f1, const auto& fn) {
    for (int f = f0; f < f1;) {
      const int ty = f / tw, t0 = f % tw, nt = std::min(tw - t0, f1 - f);
      fn(ty, t0, nt, f - f0);
      f += nt;
    }
  };
  parallel_for(ctx, jobs, [&](int jb, int je) {
    Mat scratch = Mat::create1(static_cast<int>(static_cast<size_t>(36) * kTiles4 * (in_ + out_) +
                                                7 * static_cast<size_t>(bw) + 16 * kTiles4),
                               Storage::Scratch);
    float* v = scratch.data;                                  // [36][in][kTiles4]
    float* m = v + static_cast<size_t>(36) * kTiles4 * in_;   // [36][out][kTiles4]
    float* c = m + static_cast<size_t>(36) * kTiles4 * out_;  // 6 rows of bw
    float* zero = c + 6 * static_cast<size_t>(bw);            // a row of zeros
    float* y = zero + bw;                                     // 4 rows of 4 * kTiles4
    std::fill_n(zero, bw, 0.0f);
    const size_t vstep = static_cast<size_t>(kTiles4) * in_, mstep = static_cast<size_t>(kTiles4) * out_;
    for (int j = jb; j < je; j++) {
      int f0, f1;
      run_of(j, f0, f1);
      for (int i = 0; i < in_; i++) {
        const float* src = bottom.channel(i);
        parts(f0, f1, [&](int ty, int t0, int nt, int at) {
          const int nx = 4 * nt + 2;
          // Columns sx + [lo, hi) of a patch row lie inside the input; the rest read as zeros.
          const int sx = 4 * t0 - pl;
          const int lo = std::clamp(-sx, 0, nx), hi = std::clamp(bottom.w - sx, lo, nx);
          const float* rows[6];
          for (int r = 0; r < 6; r++) {
            const int sy = 4 * ty + r - pt;
            rows[r] = sy >= 0 && sy < bottom.h ? src + static_cast<size_t>(sy) * bottom.w + sx + lo : zero;
            float* cr = c + static_cast<size_t>(r) * bw;
            std::fill(cr, cr + lo, 0.0f);
            std::fill(cr + hi, cr + nx, 0.0f);
          }
          float* ck = c + lo;
          rows_transform6(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], hi - lo, ck, ck + bw,
                          ck + 2 * bw, ck + 3 * bw, ck + 4 * bw, ck + 5 * bw);
          float* vt = v + static_cast<size_t>(i) * kTiles4 + at;
          for (int r = 0; r < 6; r++)
            cols_transform6(c + static_cast<size_t>(r) * bw, nt, vt + vstep * (6 * r), vstep);
        });
      }
      for (int k = 0; k < 36; k++)
        u_[k].multiply(0, out_, f1 - f0, v + vstep * k, kTiles4, m + mstep * k, kTiles4);
      for (int o = 0; o < out_; o++) {
        parts(f0, f1, [&](int ty, int t0, int nt, int at) {
          output_transform6(m + static_cast<size_t>(o) * kTiles4 + at, mstep, nt, y, 4 * kTiles4);
          const int oy = 4 * ty, rows = std::min(4, oh - oy);
          const int ox = 4 * t0, cols = std::min(4 * nt, ow - ox);
          float* dst = top.channel(o) + static_cast<size_t>(oy) * ow + ox;
          for (int r = 0; r < rows; r++) {
            act.apply(y + 4 * kTiles4 * r, cols, bias ? bias[o] : 0.0f);
            std::copy_n(y + 4 * kTiles4 * r, cols, dst + static_cast<size_t>(r) * ow);
          }
        });
      }
    }
  });
}

}  // namespace ncnn
