// Float32 GEMM with the left matrix packed once (a layer's weights, at load time): AVX-512
// kernels on CPUs that have it, AVX2 with FMA on the others that have those (both sum each value
// in the same order, so they give the same bits), skipping a BLAS's per-call packing of the
// weights and zeroing of the output. Elsewhere it falls back to sgemm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ncnn/activation.h"
#include "ncnn/mat.h"

namespace ncnn {

// What happens to each value of C once its sum is complete: + bias[row] (bias may be null),
// then the activation.
struct Epilogue {
  const float* bias = nullptr;
  const Activation* act = nullptr;
};

class PackedMatrix {
 public:
  static constexpr int kPanel = 8;  // rows per panel

  PackedMatrix() = default;
  // Packs A[M][K] (row stride lda); `vector_kernels` false keeps the plain layout (for tests).
  // `half` keeps the packed values as halves where the CPU can widen them: each product widens
  // the rows it reads into a work buffer of its thread first.
  PackedMatrix(const float* a, int lda, int rows, int cols, bool vector_kernels = true, bool half = false);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool half() const { return !halves_.empty(); }

  // Rows r0..r1 widened to float32 once, for a thread that runs several products on them (an
  // empty Mat when the values are float32 already); r0 a multiple of kPanel.
  Mat widen(int r0, int r1) const;

  // C[r1 - r0][N] = A[r0..r1)[K] * B[K][N] (+ C when accumulate), then the epilogue, whose
  // bias is indexed from r0; r0 a multiple of kPanel. `wide`: widen(r0, r1), or empty.
  void multiply(int r0, int r1, int n, const float* b, int ldb, float* c, int ldc, bool accumulate = false,
                const Epilogue& epilogue = {}, const Mat& wide = {}) const;
  // The same with K split into `taps` equal runs of B rows, run t read from b + offsets[t].
  void multiply_taps(int r0, int r1, int n, const float* b, int ldb, const std::ptrdiff_t* offsets, int taps,
                     float* c, int ldc, bool accumulate = false, const Epilogue& epilogue = {},
                     const Mat& wide = {}) const;

 private:
  int rows_ = 0, cols_ = 0;
  bool packed_ = false;
  Mat data_;                      // float32 values, or
  std::vector<uint16_t> halves_;  // the same as halves
};

}  // namespace ncnn
