// Reads layer weights in order from the bytes of a .bin file. Tagged blobs start with a 4-byte
// little-endian tag: 0 for float32, 0x01306B47 for fp16 padded to 4 bytes; any other tag, or a
// blob running past the end of the file, fails the load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ncnn/mat.h"

namespace ncnn {

class ModelBin {
 public:
  ModelBin(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  // n values of a tagged weight blob; false on a bad tag or too few bytes left.
  bool load_tagged(size_t n, Mat& out);
  // n raw float32 values (biases, norm parameters, constants).
  bool load_raw(size_t n, Mat& out);
  // A tagged weight blob for a layer that only repacks it: float32 values are read in place
  // (`data` valid while the bytes given to this ModelBin are), others land in `converted`.
  bool view_tagged(size_t n, const float*& data, Mat& converted);

  bool at_end() const { return pos_ == size_; }

  // Whether layers that repack their weights for products may keep them as halves (the net's
  // use_fp16_storage on a CPU with F16C).
  bool half_weights() const { return half_weights_; }
  void set_half_weights(bool on) { half_weights_ = on; }

 private:
  bool take(size_t bytes, const unsigned char*& p);

  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool half_weights_ = false;
};

inline constexpr uint32_t kTagFp16 = 0x01306B47;

// IEEE half to float.
float half_to_float(uint16_t h);

}  // namespace ncnn
