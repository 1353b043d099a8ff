// Keys of a dictionary file for benchmarks' lookups, read straight from its key blob (the layout
// in core/dict/dict_file.h), so that the words spread over the whole file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qs::bench {

// About count keys, every (keys / count)-th, starting half a step in.
inline std::vector<std::string> SampleDictKeys(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<size_t>(v);
  };
  std::vector<std::string> out;
  if (bytes.size() < 14) return out;
  const size_t h = u32(6), n = u32(10 + h), index = 14 + h, blob = index + 8 * n + 4;
  const size_t step = std::max<size_t>(1, n / count);
  for (size_t i = step / 2; i < n; i += step) {
    const size_t start = u32(index + 8 * i), end = i + 1 < n ? u32(index + 8 * (i + 1)) : u32(index + 8 * n);
    out.push_back(bytes.substr(blob + start, end - start));
  }
  return out;
}

}  // namespace qs::bench
