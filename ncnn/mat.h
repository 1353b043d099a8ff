// A float32 tensor of 1 to 3 dimensions in ncnn's layout: w is the fastest axis, each of the c
// channel planes of w * h values starts cstep floats after the previous one. Copies share data.
#pragma once

#include <cstddef>
#include <memory>

namespace ncnn {

class Mat {
 public:
  Mat() = default;
  static Mat create1(int w);
  static Mat create2(int w, int h);
  static Mat create3(int w, int h, int c);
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

  int dims = 0;
  int w = 0;
  int h = 0;
  int c = 0;
  size_t cstep = 0;
  float* data = nullptr;

 private:
  std::shared_ptr<float> mem_;
};

// Elements a channel plane is padded to, as ncnn does (16 bytes).
inline size_t align_cstep(size_t n) {
  return (n + 3) & ~size_t{3};
}

}  // namespace ncnn
