#include "ncnn/mat.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace ncnn {
namespace {

// Freed blobs are kept for reuse: a net allocates the same sizes on every run, and fresh pages
// cost a fault each (expensive under virtualisation). Blocks are mapped one by one so that a
// released block goes back to the system at once rather than staying in the heap.
class BlockCache {
 public:
  static constexpr size_t kMinCached = 16384;

  // Size classes a quarter-octave apart so near sizes share blocks.
  static size_t round_up(size_t bytes) {
    size_t p = 4096;
    while (p < bytes) p <<= 1;
    size_t step = p / 8;
    size_t r = p / 2;
    while (r < bytes) r += step;
    return r;
  }

  // A large block is mapped in whole huge pages: each fresh page costs a fault on its first write
  // (under virtualisation, even after MAP_POPULATE), and with 4 KB pages the first run of a size
  // spent ten times as long in its layers as the runs after it, a capture of a screenshot several
  // hundred ms. 2 MB pages take one fault each. From a quarter of a megabyte on: a single tap's
  // detection (736x96) spent 30 of its 45 ms faulting its quarter- to one-megabyte blocks in,
  // 21 ms with them on huge pages, for about 25 MB more held while a capture runs (given back
  // with the blocks). Smaller blocks keep small pages: a huge page each would hold far more
  // memory than their blobs.
  static constexpr size_t kHuge = size_t{2} << 20;
  static constexpr size_t kHugeFrom = size_t{256} << 10;
  static size_t mapped_bytes(size_t bytes) {
    return bytes >= kHugeFrom ? (bytes + kHuge - 1) & ~(kHuge - 1) : bytes;
  }
  static void* map(size_t bytes) {
    const size_t len = mapped_bytes(bytes);
    if (bytes < kHugeFrom) {
      // Populated at once: one call instead of a fault per page.
      void* p =
          ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      return p == MAP_FAILED ? nullptr : p;
    }
    // Aligned to a huge page: the mapping is made that much larger and its ends cut off.
    void* raw = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHuge - 1) & ~(uintptr_t{kHuge} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = start + len + kHuge;
    if (end > aligned + len) ::munmap(reinterpret_cast<void*>(aligned + len), end - aligned - len);
    void* p = reinterpret_cast<void*>(aligned);
    ::madvise(p, len, MADV_HUGEPAGE);
    return p;
  }
  static void unmap(void* p, size_t bytes) { ::munmap(p, mapped_bytes(bytes)); }

  // A block for `bytes` (a size class); bytes becomes the class of the block given, which may be
  // a free one of up to twice the size: a run's blobs come in dozens of near sizes, and a block
  // for each size's most at once came to 82 MB for a 928x416 detection (57 MB so), more than
  // the reserves keep, so that its runs mapped their blobs afresh.
  void* take(size_t& bytes, bool limited) {
    std::vector<std::pair<void*, size_t>> out;
    {
      std::lock_guard lock(mu_);
      auto it = classes_.lower_bound(bytes);
      while (it != classes_.end() && it->first <= 2 * bytes && it->second.free.empty()) ++it;
      const bool reuse = it != classes_.end() && it->first <= 2 * bytes;
      if (limited && limit_ && live_bytes_ + (reuse ? it->first : bytes) > limit_) throw std::bad_alloc();
      if (reuse) {
        bytes = it->first;
        Class& k = it->second;
        hand_out(k, bytes);
        void* p = k.free.back();
        k.free.pop_back();
        cached_bytes_ -= bytes;
        return p;
      }
      hand_out(classes_[bytes], bytes);
      trim_spare(out);
    }
    release(out);
    void* p = map(bytes);
    maps_.fetch_add(1, std::memory_order_relaxed);
    if (p == nullptr) {
      std::lock_guard lock(mu_);
      classes_[bytes].live--;
      live_bytes_ -= bytes;
      throw std::bad_alloc();
    }
    return p;
  }

  void give(void* p, size_t bytes) {
    {
      std::lock_guard lock(mu_);
      Class& k = classes_[bytes];
      k.live--;
      live_bytes_ -= bytes;
      // Within a run every freed block stays for the run's later blobs: a shape the last run
      // did not have (a line of another width) would otherwise map each of its blobs afresh,
      // and a fresh page costs more than the layer that writes it. The run's end trims them,
      // and so does a block mapped meanwhile (trim_spare).
      if (running_ > 0 || static_cast<int>(k.free.size()) + k.live < k.keep) {
        k.free.push_back(p);
        cached_bytes_ += bytes;
        return;
      }
    }
    unmap(p, bytes);
  }

  // Small blobs come from the heap; they count against the limit only.
  void count_small(long long bytes, bool limited) {
    std::lock_guard lock(mu_);
    if (limited && bytes > 0 && limit_ && live_bytes_ + bytes > limit_) throw std::bad_alloc();
    live_bytes_ += bytes;
  }

  void begin_run() {
    std::lock_guard lock(mu_);
    ++running_;
    for (auto& [bytes, k] : classes_) {
      k.peak = k.live;
      k.takes = 0;
    }
  }

  void end_run(const void* owner) {
    std::vector<std::pair<void*, size_t>> out;
    {
      std::lock_guard lock(mu_);
      running_ = std::max(running_ - 1, 0);
      reserves_[owner] = reserve_of_run();
      rebalance(out);
    }
    release(out);
  }

  void forget(const void* owner) {
    std::vector<std::pair<void*, size_t>> out;
    {
      std::lock_guard lock(mu_);
      if (!reserves_.erase(owner)) return;
      rebalance(out);
    }
    release(out);
  }

  // The reserves stay: the next run maps its blocks afresh but reuses them within the run.
  void release_free() {
    std::vector<std::pair<void*, size_t>> out;
    {
      std::lock_guard lock(mu_);
      for (auto& [bytes, k] : classes_) {
        for (void* p : k.free) out.emplace_back(p, bytes);
        cached_bytes_ -= bytes * k.free.size();
        k.free.clear();
      }
    }
    release(out);
  }

  size_t maps() const { return maps_.load(std::memory_order_relaxed); }
  size_t cached_bytes() {
    std::lock_guard lock(mu_);
    return cached_bytes_;
  }
  size_t live_bytes() {
    std::lock_guard lock(mu_);
    return live_bytes_;
  }
  void set_limit(size_t bytes) {
    std::lock_guard lock(mu_);
    limit_ = bytes;
  }

 private:
  struct Class {
    std::vector<void*> free;
    int live = 0;   // blocks handed out and not yet given back
    int peak = 0;   // most live at once since the run began
    int keep = 0;   // blocks (live and free) the reserves ask for
    int takes = 0;  // blocks handed out since the run began
  };
  using Reserve = std::vector<std::pair<size_t, int>>;

  void hand_out(Class& k, size_t bytes) {
    k.live++;
    k.peak = std::max(k.peak, k.live);
    k.takes++;
    live_bytes_ += bytes;
  }

  // The blocks the run that ends held at once, each size's most. A run that held more than
  // blocks::kMaxReserveBytes keeps those of the sizes it took most often per block held, as
  // many as fit: a 928x416 detection held 82 MB, and with none kept every run mapped and
  // faulted in each of its blobs afresh, twice the time of its layers.
  Reserve reserve_of_run() const {
    Reserve r;
    std::vector<std::pair<double, size_t>> order;  // (takes per block held, size)
    size_t total = 0;
    for (const auto& [bytes, k] : classes_) {
      if (k.peak == 0) continue;
      r.emplace_back(bytes, k.peak);
      order.emplace_back(static_cast<double>(k.takes) / k.peak, bytes);
      total += bytes * k.peak;
    }
    if (total <= blocks::kMaxReserveBytes) return r;
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    Reserve kept;
    size_t room = blocks::kMaxReserveBytes;
    for (const auto& [reuse, bytes] : order) {
      const int peak = classes_.at(bytes).peak;
      const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(peak), room / bytes));
      if (n == 0) continue;
      kept.emplace_back(bytes, n);
      room -= bytes * n;
    }
    return kept;
  }

  // Before a run maps a new block, the freed blocks no reserve asks for go down to
  // blocks::kMaxSpareBytes, the largest first: a large image's run has blobs of dozens of sizes,
  // and each size kept the most it ever held at once, three and a half times what the run
  // held at any one moment (540 MB for a 1920x1080 detection that held 151 MB).
  void trim_spare(std::vector<std::pair<void*, size_t>>& out) {
    size_t spare = 0;
    for (const auto& [bytes, k] : classes_) spare += bytes * spare_blocks(k);
    for (auto it = classes_.rbegin(); it != classes_.rend() && spare > blocks::kMaxSpareBytes; ++it) {
      Class& k = it->second;
      for (int n = spare_blocks(k); n > 0 && spare > blocks::kMaxSpareBytes; --n) {
        out.emplace_back(k.free.back(), it->first);
        k.free.pop_back();
        cached_bytes_ -= it->first;
        spare -= it->first;
      }
    }
  }
  static int spare_blocks(const Class& k) {
    return std::clamp(static_cast<int>(k.free.size()) + k.live - k.keep, 0, static_cast<int>(k.free.size()));
  }

  // Each size keeps what the largest reserve asks for; free blocks beyond that go.
  void rebalance(std::vector<std::pair<void*, size_t>>& out) {
    for (auto& [bytes, k] : classes_) k.keep = 0;
    for (const auto& [owner, r] : reserves_) {
      for (const auto& [bytes, n] : r) {
        Class& k = classes_[bytes];
        k.keep = std::max(k.keep, n);
      }
    }
    for (auto it = classes_.begin(); it != classes_.end();) {
      Class& k = it->second;
      while (!k.free.empty() && static_cast<int>(k.free.size()) + k.live > k.keep) {
        out.emplace_back(k.free.back(), it->first);
        k.free.pop_back();
        cached_bytes_ -= it->first;
      }
      if (k.free.empty() && k.live == 0 && k.keep == 0) {
        it = classes_.erase(it);
      } else {
        ++it;
      }
    }
  }

  static void release(const std::vector<std::pair<void*, size_t>>& blocks) {
    for (const auto& [p, bytes] : blocks) unmap(p, bytes);
  }

  std::mutex mu_;
  int running_ = 0;  // runs begun and not yet ended
  std::atomic<size_t> maps_{0};
  std::map<size_t, Class> classes_;
  std::unordered_map<const void*, Reserve> reserves_;
  size_t cached_bytes_ = 0;
  size_t live_bytes_ = 0;
  size_t limit_ = 0;
};

BlockCache& cache() {
  static BlockCache* c = new BlockCache();  // never destroyed: blobs may outlive statics
  return *c;
}

std::shared_ptr<float> allocate(size_t n, Storage storage) {
  size_t bytes = ((n * sizeof(float)) + 63) & ~size_t{63};
  if (bytes == 0) bytes = 64;
  const bool limited = storage == Storage::Reused;
  if (storage == Storage::Owned) {
    void* p = std::aligned_alloc(64, bytes);
    if (!p) throw std::bad_alloc();
    return std::shared_ptr<float>(static_cast<float*>(p), [](float* q) { std::free(q); });
  }
  if (bytes < BlockCache::kMinCached) {
    const auto signed_bytes = static_cast<long long>(bytes);
    cache().count_small(signed_bytes, limited);
    void* p = std::aligned_alloc(64, bytes);
    if (!p) {
      cache().count_small(-signed_bytes, false);
      throw std::bad_alloc();
    }
    return std::shared_ptr<float>(static_cast<float*>(p), [signed_bytes](float* q) {
      std::free(q);
      cache().count_small(-signed_bytes, false);
    });
  }
  bytes = BlockCache::round_up(bytes);
  void* p = cache().take(bytes, limited);  // bytes: the block's own size from here on
  try {
    return std::shared_ptr<float>(static_cast<float*>(p), [bytes](float* q) { cache().give(q, bytes); });
  } catch (...) {
    cache().give(p, bytes);
    throw;
  }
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

Mat Mat::create1(int w, Storage s) {
  Mat m = make(1, w, 1, 1, static_cast<size_t>(w));
  m.mem_ = allocate(m.total(), s);
  m.data = m.mem_.get();
  return m;
}

Mat Mat::create2(int w, int h, Storage s) {
  Mat m = make(2, w, h, 1, static_cast<size_t>(w) * h);
  m.mem_ = allocate(m.total(), s);
  m.data = m.mem_.get();
  return m;
}

Mat Mat::create3(int w, int h, int c, Storage s) {
  Mat m = make(3, w, h, c, align_cstep(static_cast<size_t>(w) * h));
  m.mem_ = allocate(m.total(), s);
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

void Mat::discard(size_t from, size_t to) {
  if (!writable() || to <= from) return;
  constexpr uintptr_t kPage = 4096;
  const auto b = (reinterpret_cast<uintptr_t>(data + from) + kPage - 1) & ~(kPage - 1);
  const auto e = reinterpret_cast<uintptr_t>(data + std::min(to, total())) & ~(kPage - 1);
  if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

namespace blocks {
void begin_run() {
  cache().begin_run();
}
void end_run(const void* owner) {
  cache().end_run(owner);
}
void forget_runs(const void* owner) {
  cache().forget(owner);
}
void release_free() {
  cache().release_free();
}
size_t maps() {
  return cache().maps();
}
size_t cached_bytes() {
  return cache().cached_bytes();
}
size_t live_bytes() {
  return cache().live_bytes();
}
void set_live_limit(size_t bytes) {
  cache().set_limit(bytes);
}
}  // namespace blocks

}  // namespace ncnn
