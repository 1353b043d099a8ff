/*
 * Keeps one growable buffer per slot per thread; growing replaces it, which invalidates earlier
 * pointers.
 */
#include "ncnn/scratch.h"

#include <memory>

namespace ncnn {

float* scratch(ScratchSlot slot, size_t n) {
  struct Buffer {
    std::unique_ptr<float[]> data;
    size_t size = 0;
  };
  thread_local Buffer buffers[static_cast<int>(ScratchSlot::kCount)];
  Buffer& b = buffers[static_cast<int>(slot)];
  if (b.size < n) {
    // Freed before allocating, so the old and new buffers never coexist.
    b.data.reset();
    b.data = std::make_unique_for_overwrite<float[]>(n);
    b.size = n;
  }
  return b.data.get();
}

}  // namespace ncnn
