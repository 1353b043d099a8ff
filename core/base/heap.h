// The heap policy of the whole program, set once by main before anything is allocated (and by the
// memory benchmark, which measures the program as it runs).
#pragma once

namespace qs::core {

// Blocks from 1 MiB up are mapped one by one and go back to the system when freed. Left to
// itself the allocator raises that threshold to the largest block freed so far (opening the
// book frees tens of megabytes of parse memory) and from then on keeps every large temporary,
// such as a full-display capture, in a heap that it never shrinks. Threads share two heaps.
void SetHeapPolicy();

// Hands the free pages between live blocks back to the system, in both heaps: what a large reading
// freed there would otherwise stay resident until the heap happens to reuse it.
void GiveHeapBack();

}  // namespace qs::core
