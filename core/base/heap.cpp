#include "core/base/heap.h"

#include <malloc.h>

namespace qs::core {

namespace {
constexpr int kMapThreshold = 1 << 20;
constexpr int kArenas = 2;
}  // namespace

void SetHeapPolicy() {
  // A fixed threshold also stops the allocator from raising the heap's trim threshold with it.
  ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  // Each thread would otherwise get a heap of its own (up to eight per processor), each keeping
  // its freed blocks.
  ::mallopt(M_ARENA_MAX, kArenas);
}

void GiveHeapBack() {
  ::malloc_trim(0);
}

}  // namespace qs::core
