/*
 * Two helpers for layers that map each value on its own. inplace_or_new reuses a writable bottom
 * as the top, and for_each_run hands fn contiguous runs across the threads: one channel per call
 * for multi-channel 3-D blobs, otherwise fixed-size pieces of one flat run.
 */
#include "ncnn/layer/elementwise.h"

#include <algorithm>

namespace ncnn {

Mat inplace_or_new(const Mat& bottom) {
  return bottom.writable() ? bottom : Mat::create_like(bottom);
}

void for_each_run(const RunContext& ctx, const Mat& src, const Mat& dst,
                  const std::function<void(const float*, float*, size_t)>& fn) {
  // Each call gets one channel's plane, so src and dst are addressed through channel().
  if (src.dims == 3 && src.c > 1) {
    size_t plane = src.plane();
    parallel_for(
        ctx, src.c,
        [&](int b, int e) {
          for (int q = b; q < e; q++) fn(src.channel(q), dst.channel(q), plane);
        },
        plane * src.c);
    return;
  }
  // Otherwise there is one contiguous run cut into 16384-float pieces, e.g. n=40000 gives three
  // pieces, the last of them 7232 values.
  size_t n = src.plane();
  constexpr size_t kPiece = 16384;
  int pieces = static_cast<int>((n + kPiece - 1) / kPiece);
  parallel_for(
      ctx, pieces,
      [&](int b, int e) {
        size_t from = static_cast<size_t>(b) * kPiece;
        size_t to = std::min(n, static_cast<size_t>(e) * kPiece);
        fn(src.data + from, dst.data + from, to - from);
      },
      n);
}

}  // namespace ncnn
