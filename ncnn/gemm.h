// Single-threaded float32 GEMM on row-major matrices, through OpenBLAS (its own threads are
// switched off: the runtime splits work over its threads itself, and OpenBLAS's threads do not
// help these small products).
#pragma once

namespace ncnn {

// C[M][N] = A[M][K] * B[K][N] (+ C when accumulate); lda, ldb, ldc are row strides.
void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
           bool accumulate = false);
// C[M][N] = A[M][K] * B[N][K]^T (+ C when accumulate).
void sgemm_bt(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
              bool accumulate = false);

}  // namespace ncnn
