// Per-thread work buffers that outlive a layer call: the runtime's threads run the same layers
// on every inference, and a fresh buffer would fault in its pages each time.
#pragma once

#include <cstddef>

namespace ncnn {

// Buffers a layer may hold at once in one thread; each slot is independent.
enum class ScratchSlot { kPadded, kAccumulator, kColumns, kCount };

// At least n floats for this thread, contents undefined; valid until the same slot is asked
// for again on this thread.
float* scratch(ScratchSlot slot, size_t n);

}  // namespace ncnn
