/*
 * Turns stored weight bytes into float values, reading blobs one after another from a caller's
 * buffer. Every read goes through take, which advances pos_ only when enough bytes remain.
 * load_tagged reads a tag and then either copies float32 values or widens fp16 halves. view_tagged
 * returns a pointer into the buffer for raw, aligned float32 data, and otherwise converts.
 */
#include "ncnn/model_bin.h"

#include <cstring>

namespace ncnn {

// Moves the exponent from bias 15 to bias 127 and the mantissa up by 13 bits; 0x3C00 (exp 15, man
// 0) becomes 127 << 23, which is 1.0f.
float half_to_float(uint16_t h) {
  uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1f;
  uint32_t man = h & 0x3ff;
  uint32_t bits;
  if (exp == 0) {
    if (man == 0) {
      bits = sign;
    } else {
      // Subnormal: normalise.
      int e = -1;
      // Shifts until the implicit bit 0x400 appears; man = 1 takes ten shifts, leaving e = 9, so
      // the exponent is 103 (2^-24).
      do {
        e++;
        man <<= 1;
      } while ((man & 0x400) == 0);
      bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | (man & 0x3ff) << 13;
    }
  } else if (exp == 31) {
    // Infinity or NaN, with the mantissa kept.
    bits = sign | 0x7f800000 | man << 13;
  } else {
    bits = sign | (exp + 127 - 15) << 23 | man << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool ModelBin::take(size_t bytes, const unsigned char*& p) {
  // Subtracting instead of adding cannot overflow, since pos_ never passes size_.
  if (bytes > size_ - pos_) return false;
  p = data_ + pos_;
  pos_ += bytes;
  return true;
}

bool ModelBin::load_raw(size_t n, Mat& out) {
  const unsigned char* p = nullptr;
  // The count is checked before n * 4, so the product cannot overflow and fits an int.
  if (n == 0 || n > 0x7fffffff || n > (size_ - pos_) / 4 || !take(n * 4, p)) return false;
  out = Mat::create1(static_cast<int>(n), Storage::Owned);
  std::memcpy(out.data, p, n * 4);
  return true;
}

bool ModelBin::load_tagged(size_t n, Mat& out) {
  const unsigned char* p = nullptr;
  if (!take(4, p)) return false;
  uint32_t tag = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  if (tag == 0) return load_raw(n, out);
  if (tag != kTagFp16) return false;
  if (n == 0 || n > 0x7fffffff || n > (size_ - pos_) / 2) return false;
  // Halves are padded to 4 bytes: n = 3 needs 6 bytes, so 8 are taken.
  size_t bytes = (n * 2 + 3) & ~size_t{3};
  if (!take(bytes, p)) return false;
  out = Mat::create1(static_cast<int>(n), Storage::Owned);
  for (size_t i = 0; i < n; i++) {
    uint16_t h = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    out.data[i] = half_to_float(h);
  }
  return true;
}

bool ModelBin::view_tagged(size_t n, const float*& data, Mat& converted) {
  const unsigned char* p = nullptr;
  const size_t at = pos_;
  if (!take(4, p)) return false;
  const bool raw = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
  if (!raw || reinterpret_cast<uintptr_t>(data_ + pos_) % alignof(float) != 0) {
    // Rewinds so that load_tagged reads the tag again.
    pos_ = at;
    if (!load_tagged(n, converted)) return false;
    data = converted.data;
    return true;
  }
  if (n == 0 || n > 0x7fffffff || n > (size_ - pos_) / 4 || !take(n * 4, p)) return false;
  data = reinterpret_cast<const float*>(p);
  return true;
}

}  // namespace ncnn
