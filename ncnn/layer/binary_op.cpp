// BinaryOp (0 op_type, 1 with_scalar, 2 b). Ops: 0 add, 1 sub, 2 mul, 3 div, 4 max, 5 min,
// 6 pow, 7 rsub, 8 rdiv, 9 rpow, 10 atan2, 11 ratan2.
// Broadcasting as ncnn does it: a one-value blob is a scalar; a 1-D blob against a 3-D one runs
// along channels (w == c), against a 2-D one along rows (w == h), else along w; otherwise the
// shapes are aligned at w and every axis must match or be 1 (numpy style).
#include <cmath>

#include "ncnn/layer/registry.h"
#include "ncnn/simd.h"

namespace ncnn {
namespace {

// Expands to a kernel over one row of n values, where sa and sb say whether each operand steps
// along the row (non-zero) or repeats its first value (zero). The branches hoist a repeated value
// out of the loop; when neither steps, the result is computed once and stored n times.
#define NCNN_BINARY_KERNEL(name, expr)                                                        \
  NCNN_KERNEL void name(const float* a, int sa, const float* b, int sb, float* d, size_t n) { \
    if (sa && sb) {                                                                           \
      for (size_t i = 0; i < n; i++) {                                                        \
        float x = a[i], y = b[i];                                                             \
        d[i] = (expr);                                                                        \
      }                                                                                       \
    } else if (sa) {                                                                          \
      const float y = b[0];                                                                   \
      for (size_t i = 0; i < n; i++) {                                                        \
        float x = a[i];                                                                       \
        d[i] = (expr);                                                                        \
      }                                                                                       \
    } else if (sb) {                                                                          \
      const float x = a[0];                                                                   \
      for (size_t i = 0; i < n; i++) {                                                        \
        float y = b[i];                                                                       \
        d[i] = (expr);                                                                        \
      }                                                                                       \
    } else {                                                                                  \
      float x = a[0], y = b[0];                                                               \
      float v = (expr);                                                                       \
      for (size_t i = 0; i < n; i++) d[i] = v;                                                \
    }                                                                                         \
  }

NCNN_BINARY_KERNEL(k_add, x + y)
NCNN_BINARY_KERNEL(k_sub, x - y)
NCNN_BINARY_KERNEL(k_mul, x* y)
NCNN_BINARY_KERNEL(k_div, x / y)
NCNN_BINARY_KERNEL(k_max, std::max(x, y))
NCNN_BINARY_KERNEL(k_min, std::min(x, y))

void k_pow(const float* a, int sa, const float* b, int sb, float* d, size_t n) {
  // pow and atan2 index by sa*i and sb*i instead, so a zero flag reads element 0 every time; e.g.
  // sb = 0 raises each a[i] to b[0].
  for (size_t i = 0; i < n; i++) d[i] = std::pow(a[sa * i], b[sb * i]);
}
void k_atan2(const float* a, int sa, const float* b, int sb, float* d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = std::atan2(a[sa * i], b[sb * i]);
}

using Kernel = void (*)(const float*, int, const float*, int, float*, size_t);

// An operand seen as three axes (c, h, w); a stride of 0 on an axis of length 1 makes every output
// index on that axis read the same values.
struct Operand {
  const float* data = nullptr;
  int shape[3] = {1, 1, 1};  // c, h, w
  size_t stride[3] = {0, 0, 0};
};

struct Shape3 {
  int dims;
  int s[3];
};

// Lower ranks get leading 1s: a 1-D blob of w 7 becomes (1, 1, 7), a 2-D one (1, h, w).
Shape3 shape_of(const Mat& m) {
  if (m.dims == 1) return {1, {1, 1, m.w}};
  if (m.dims == 2) return {2, {1, m.h, m.w}};
  return {3, {m.c, m.h, m.w}};
}

// The operand's axes as laid out against the other blob, with its own strides.
Operand operand(const Mat& m, const Mat& other) {
  Operand op;
  op.data = m.data;
  Shape3 s = shape_of(m);
  // Default strides are the channel step (cstep for 3-D, the plane otherwise), the row step w, and
  // an element step of 1.
  size_t st[3] = {m.dims == 3 ? m.cstep : m.plane(), static_cast<size_t>(m.w), 1};
  // Only a 1-D blob of more than one value against a higher rank is moved off w. For example, w 4
  // against a 3-D blob with c 4 becomes (4, 1, 1) with channel stride 1, so each channel reads one
  // value. A length matching neither c nor the rows stays on w.
  if (m.dims == 1 && m.w > 1 && other.dims > 1) {
    if (other.dims == 3 && m.w == other.c) {
      s.s[0] = m.w;
      s.s[2] = 1;
      st[0] = 1;
    } else if (other.dims == 2 && m.w == other.h) {
      s.s[1] = m.w;
      s.s[2] = 1;
      st[1] = 1;
    }
  }
  // Zeroing the stride of every length-1 axis is what broadcasts it.
  for (int k = 0; k < 3; k++) {
    op.shape[k] = s.s[k];
    op.stride[k] = s.s[k] == 1 ? 0 : st[k];
  }
  return op;
}

class BinaryOp final : public Layer {
 public:
  bool load_param(const ParamDict& pd) override {
    op_ = pd.get(0, 0);
    with_scalar_ = pd.get(1, 0);
    b_ = pd.get(2, 0.0f);
    // Op types outside 0..11 fail the load, so the switch in run always finds a kernel.
    return op_ >= 0 && op_ <= 11;
  }
  int bottom_count() const override { return with_scalar_ ? 1 : 2; }

  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const override {
    if (with_scalar_) {
      // b_ is wrapped as a one-value blob, so the scalar form goes through the same broadcasting
      // as two bottoms.
      Mat scalar = Mat::external(1, 1, 1, 1, const_cast<float*>(&b_));
      return run(bottoms[0], scalar, tops[0], ctx);
    }
    return run(bottoms[0], bottoms[1], tops[0], ctx);
  }

 private:
  int run(const Mat& a, const Mat& b, Mat& top, const RunContext& ctx) const {
    if (a.empty() || b.empty()) return -1;
    Operand oa = operand(a, b);
    Operand ob = operand(b, a);
    int out[3];
    for (int k = 0; k < 3; k++) {
      // Each axis must agree or be 1 in one operand; e.g. w 5 against w 4 returns -1.
      if (oa.shape[k] != ob.shape[k] && oa.shape[k] != 1 && ob.shape[k] != 1) return -1;
      out[k] = std::max(oa.shape[k], ob.shape[k]);
    }
    // The rank is raised to 3 when out has more than one channel, or for a 1-D result more than
    // one channel times row, so the top made below can hold every axis.
    int dims = std::max(a.dims, b.dims);
    if (dims == 1 && out[0] * out[1] > 1) dims = 3;
    if (dims == 2 && out[0] > 1) dims = 3;
    // A bottom becomes the top only when nothing else holds it and it already has the output's
    // rank and shape; otherwise a new blob is made.
    auto fits = [&](const Mat& m) {
      return m.writable() && m.dims == dims && m.c == out[0] && m.h == out[1] && m.w == out[2];
    };
    if (fits(a)) {
      top = a;
    } else if (fits(b)) {
      top = b;
    } else {
      top = dims == 1   ? Mat::create1(out[2])
            : dims == 2 ? Mat::create2(out[2], out[1])
                        : Mat::create3(out[2], out[1], out[0]);
    }
    Kernel k = nullptr;
    bool swap = false;
    // Reverse ops (7, 8, 9, 11) reuse the forward kernel with the operands swapped; e.g. rsub with
    // a = 5 and b = 2 computes k_sub(2, 5) = -3.
    switch (op_) {
      case 0:
        k = k_add;
        break;
      case 1:
        k = k_sub;
        break;
      case 2:
        k = k_mul;
        break;
      case 3:
        k = k_div;
        break;
      case 4:
        k = k_max;
        break;
      case 5:
        k = k_min;
        break;
      case 6:
        k = k_pow;
        break;
      case 7:
        k = k_sub;
        swap = true;
        break;
      case 8:
        k = k_div;
        swap = true;
        break;
      case 9:
        k = k_pow;
        swap = true;
        break;
      case 10:
        k = k_atan2;
        break;
      case 11:
        k = k_atan2;
        swap = true;
        break;
    }
    const Operand& x = swap ? ob : oa;
    const Operand& y = swap ? oa : ob;
    const Mat& t = top;
    size_t tc = t.dims == 3 ? t.cstep : t.plane();
    // Inside a row only whether each operand steps along w matters, since its w stride is always 0
    // or 1.
    int sx = x.stride[2] ? 1 : 0;
    int sy = y.stride[2] ? 1 : 0;
    // Work is split by output row: row r is channel r / h and row r % h, so with h 5 row 12 is
    // channel 2, row 2, and each row holds out[2] values.
    int rows = out[0] * out[1];
    parallel_for(
        ctx, rows,
        [&](int r0, int r1) {
          for (int r = r0; r < r1; r++) {
            int q = r / out[1];
            int yy = r % out[1];
            const float* px = x.data + q * x.stride[0] + yy * x.stride[1];
            const float* py = y.data + q * y.stride[0] + yy * y.stride[1];
            // The top's rows are contiguous within a channel, and its channels lie tc apart.
            float* pd = t.data + q * tc + static_cast<size_t>(yy) * out[2];
            k(px, sx, py, sy, pd, static_cast<size_t>(out[2]));
          }
        },
        static_cast<size_t>(rows) * out[2]);
    return 0;
  }

  int op_ = 0;
  int with_scalar_ = 0;
  float b_ = 0;
};

}  // namespace

std::unique_ptr<Layer> create_binary_op() {
  return std::make_unique<BinaryOp>();
}

}  // namespace ncnn
