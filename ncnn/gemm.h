// Single-threaded float32 GEMM on row-major matrices, the runtime's own: AVX-512 or AVX2 (with FMA)
// blocks where the CPU has them, plain loops elsewhere. The runtime splits work over its threads
// itself; keeping the products here spares the program a BLAS library resident for these small
// products.
#pragma once

namespace ncnn {

// C[M][N] = A[M][K] * B[K][N] (+ C when accumulate); lda, ldb, ldc are row strides.
void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
           bool accumulate = false);
// C[M][N] = A[M][K] * B[N][K]^T (+ C when accumulate).
void sgemm_bt(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
              bool accumulate = false);

// The same products through the plain loops whatever the CPU, to check the vector blocks against.
void sgemm_plain(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                 bool accumulate = false);
void sgemm_bt_plain(int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                    bool accumulate = false);

}  // namespace ncnn
