// Helpers for layers that map each value of one blob on its own.
#pragma once

#include <cstddef>
#include <functional>

#include "ncnn/layer.h"

namespace ncnn {

// The top for an elementwise layer: the bottom itself when it may be overwritten.
Mat inplace_or_new(const Mat& bottom);

// fn(src, dst, n) over the whole blob in pieces spread over the threads; src and dst have the
// same shape (and may be the same blob).
void for_each_run(const RunContext& ctx, const Mat& src, const Mat& dst,
                  const std::function<void(const float*, float*, size_t)>& fn);

}  // namespace ncnn
