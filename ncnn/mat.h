// A float32 tensor of 1 to 3 dimensions in ncnn's layout: w is the fastest axis, each of the c
// channel planes of w * h values starts cstep floats after the previous one. Copies share data.
#pragma once

#include <cstddef>
#include <memory>

namespace ncnn {

// Where a blob's storage comes from: blobs of a run reuse the blocks that earlier runs freed;
// work buffers of the runtime's threads do too, but are never refused by the live limit (they
// are no larger than the blobs they serve, and their threads cannot fail a run); weights and
// other storage that lives as long as its net is its own.
enum class Storage { Reused, Scratch, Owned };

class Mat {
 public:
  Mat() = default;
  static Mat create1(int w, Storage s = Storage::Reused);
  static Mat create2(int w, int h, Storage s = Storage::Reused);
  static Mat create3(int w, int h, int c, Storage s = Storage::Reused);
  // Wraps memory owned by the caller; never written in place (see writable()).
  static Mat external(int dims, int w, int h, int c, float* data);
  // Same shape as like, new storage.
  static Mat create_like(const Mat& like);

  bool empty() const { return data == nullptr || total() == 0; }
  size_t total() const { return cstep * static_cast<size_t>(c); }
  size_t plane() const { return static_cast<size_t>(w) * h; }
  float* channel(int q) const { return data + cstep * q; }
  float* row(int y) const { return data + static_cast<size_t>(w) * y; }
  // True when no other handle shares the data, so a layer may overwrite it.
  bool writable() const { return mem_ && mem_.use_count() == 1; }
  bool same_shape(const Mat& o) const { return dims == o.dims && w == o.w && h == o.h && c == o.c; }
  // The values without channel padding, as one contiguous run (copies only when padded).
  Mat flattened() const;
  // A deep copy with the same shape.
  Mat clone() const;
  // Gives the whole pages of values [from, to) back to the system, for a blob nothing else
  // holds that is being used up; they read as zeros afterwards. Nothing for any other blob.
  void discard(size_t from, size_t to);

  int dims = 0;
  int w = 0;
  int h = 0;
  int c = 0;
  size_t cstep = 0;
  float* data = nullptr;

 private:
  std::shared_ptr<float> mem_;
};

// The blocks freed blobs leave for reuse. A run is bracketed by begin_run and end_run(owner):
// the cache then keeps, for each owner (a net), the blocks its last run held at once, so the
// next run of the same shape faults in no fresh pages, and releases the rest to the system.
// A run that needed more than kMaxReserveBytes keeps that much of them, the sizes it reused most
// first. Owners call forget_runs when they go away.
namespace blocks {
inline constexpr size_t kMaxReserveBytes = size_t{48} << 20;
// Within a run, freed blocks beyond the reserves are kept for the run's later blobs up to this
// much; a block of a size none of them has is mapped only after the rest go. None: a full
// display's detection held 20 MB of them at its peak; a lookup's captures fault in more pages
// (about 1.6 times), their blocks staying within the reserves.
inline constexpr size_t kMaxSpareBytes = 0;
void begin_run();
void end_run(const void* owner);
void forget_runs(const void* owner);
// Releases every free block, for a caller going idle. What each owner's last run held is still
// known, so the next run maps its blocks afresh once and reuses them within the run.
void release_free();
// Blocks mapped from the system so far (each of its pages costs a fault on first write).
size_t maps();
// Bytes held for reuse, and bytes of run blobs in use.
size_t cached_bytes();
size_t live_bytes();
// Fails allocations (std::bad_alloc) that would take the blocks in use past `bytes`; 0 for no
// limit. For fuzzing, where a hostile model may ask for any size.
void set_live_limit(size_t bytes);
}  // namespace blocks

// Elements a channel plane is padded to, as ncnn does (16 bytes).
inline size_t align_cstep(size_t n) {
  return (n + 3) & ~size_t{3};
}

}  // namespace ncnn
