#include "ncnn/mat.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace ncnn {
namespace {

// Freed blobs are kept for reuse: a net allocates the same sizes on every run, and fresh pages
// cost a fault each (expensive under virtualisation).
class BlockCache {
 public:
  static constexpr size_t kMinCached = 16384;
  static constexpr size_t kMaxCachedBytes = size_t{256} << 20;

  // Size classes a quarter-octave apart so near sizes share blocks.
  static size_t round_up(size_t bytes) {
    size_t p = 4096;
    while (p < bytes) p <<= 1;
    size_t step = p / 8;
    size_t r = p / 2;
    while (r < bytes) r += step;
    return r;
  }

  void* take(size_t bytes) {
    std::lock_guard lock(mu_);
    auto it = free_.find(bytes);
    if (it == free_.end() || it->second.empty()) return nullptr;
    void* p = it->second.back();
    it->second.pop_back();
    cached_ -= bytes;
    return p;
  }

  void give(void* p, size_t bytes) {
    {
      std::lock_guard lock(mu_);
      if (cached_ + bytes <= kMaxCachedBytes) {
        free_[bytes].push_back(p);
        cached_ += bytes;
        return;
      }
    }
    std::free(p);
  }

 private:
  std::mutex mu_;
  std::unordered_map<size_t, std::vector<void*>> free_;
  size_t cached_ = 0;
};

BlockCache& cache() {
  static BlockCache* c = new BlockCache();  // never destroyed: blobs may outlive statics
  return *c;
}

std::shared_ptr<float> allocate(size_t n) {
  size_t bytes = ((n * sizeof(float)) + 63) & ~size_t{63};
  if (bytes == 0) bytes = 64;
  if (bytes < BlockCache::kMinCached) {
    void* p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    return std::shared_ptr<float>(static_cast<float*>(p), [](float* q) { std::free(q); });
  }
  bytes = BlockCache::round_up(bytes);
  void* p = cache().take(bytes);
  if (!p) p = std::aligned_alloc(64, bytes);
  if (!p) throw std::bad_alloc();
  return std::shared_ptr<float>(static_cast<float*>(p), [bytes](float* q) { cache().give(q, bytes); });
}

Mat make(int dims, int w, int h, int c, size_t cstep) {
  Mat m;
  m.dims = dims;
  m.w = w;
  m.h = h;
  m.c = c;
  m.cstep = cstep;
  return m;
}

}  // namespace

Mat Mat::create1(int w) {
  Mat m = make(1, w, 1, 1, static_cast<size_t>(w));
  m.mem_ = allocate(m.total());
  m.data = m.mem_.get();
  return m;
}

Mat Mat::create2(int w, int h) {
  Mat m = make(2, w, h, 1, static_cast<size_t>(w) * h);
  m.mem_ = allocate(m.total());
  m.data = m.mem_.get();
  return m;
}

Mat Mat::create3(int w, int h, int c) {
  Mat m = make(3, w, h, c, align_cstep(static_cast<size_t>(w) * h));
  m.mem_ = allocate(m.total());
  m.data = m.mem_.get();
  return m;
}

Mat Mat::external(int dims, int w, int h, int c, float* data) {
  size_t plane = static_cast<size_t>(w) * h;
  Mat m = make(dims, w, h, c, dims == 3 ? align_cstep(plane) : plane);
  m.data = data;
  return m;
}

Mat Mat::create_like(const Mat& like) {
  if (like.dims == 1) return create1(like.w);
  if (like.dims == 2) return create2(like.w, like.h);
  return create3(like.w, like.h, like.c);
}

Mat Mat::flattened() const {
  if (dims != 3 || cstep == plane() || c == 1) {
    Mat m = *this;
    size_t n = plane() * c;
    m.dims = 1;
    m.w = static_cast<int>(n);
    m.h = 1;
    m.c = 1;
    m.cstep = n;
    return m;
  }
  Mat m = create1(static_cast<int>(plane() * c));
  for (int q = 0; q < c; q++) std::memcpy(m.data + plane() * q, channel(q), plane() * sizeof(float));
  return m;
}

Mat Mat::clone() const {
  Mat m = create_like(*this);
  if (dims == 3) {
    for (int q = 0; q < c; q++) std::memcpy(m.channel(q), channel(q), plane() * sizeof(float));
  } else {
    std::memcpy(m.data, data, total() * sizeof(float));
  }
  return m;
}

}  // namespace ncnn
