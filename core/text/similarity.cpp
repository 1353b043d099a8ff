#include "core/text/similarity.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/unicode.h"

namespace qs::core {
namespace {

// Myers' bit-vector algorithm in Hyyrö's blocked form: one 64-row block of the dynamic
// programming matrix per machine word, so paragraphs of thousands of runes take well under a
// millisecond. The pattern p must not be empty.
size_t BitParallelDistance(std::u32string_view p, std::u32string_view t) {
  const size_t m = p.size();
  const size_t blocks = (m + 63) / 64;
  // Match masks of every rune of p, blocks words each.
  std::unordered_map<char32_t, size_t> slot;
  std::vector<uint64_t> peq;
  for (size_t i = 0; i < m; ++i) {
    auto [it, added] = slot.try_emplace(p[i], slot.size());
    if (added) peq.resize(peq.size() + blocks, 0);
    peq[it->second * blocks + i / 64] |= uint64_t{1} << (i % 64);
  }
  std::vector<uint64_t> pv(blocks, ~uint64_t{0}), mv(blocks, 0);
  const unsigned lastBit = static_cast<unsigned>((m - 1) % 64);
  long long score = static_cast<long long>(m);
  for (char32_t c : t) {
    auto it = slot.find(c);
    const uint64_t* eqs = it == slot.end() ? nullptr : &peq[it->second * blocks];
    int hin = 1;  // the top row grows by one per column
    for (size_t b = 0; b < blocks; ++b) {
      uint64_t eq = eqs ? eqs[b] : 0;
      const uint64_t pvb = pv[b], mvb = mv[b];
      const uint64_t hinNeg = hin < 0 ? 1 : 0;
      const uint64_t xv = eq | mvb;
      eq |= hinNeg;
      const uint64_t xh = (((eq & pvb) + pvb) ^ pvb) | eq;
      uint64_t ph = mvb | ~(xh | pvb);
      uint64_t mh = pvb & xh;
      // The last block reads the row of p's last rune; rows above it are padding.
      const unsigned bit = b + 1 == blocks ? lastBit : 63;
      const int hout = static_cast<int>((ph >> bit) & 1) - static_cast<int>((mh >> bit) & 1);
      ph = (ph << 1) | (hin > 0 ? 1 : 0);
      mh = (mh << 1) | hinNeg;
      pv[b] = mh | ~(xv | ph);
      mv[b] = ph & xv;
      hin = hout;
    }
    score += hin;
  }
  return static_cast<size_t>(score);
}

}  // namespace

size_t EditDistance(std::u32string_view a, std::u32string_view b) {
  // A shared head and tail cost nothing; successive recognitions often differ in a few runes.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return BitParallelDistance(a, b);
}

double Similarity(std::u32string_view a, std::u32string_view b) {
  auto strip = [](std::u32string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (char32_t r : s) {
      if (!IsSpace(r)) out.push_back(r);
    }
    return out;
  };
  std::u32string x = strip(a), y = strip(b);
  if (x.empty() && y.empty()) return 1.0;
  size_t longer = std::max(x.size(), y.size());
  return 1.0 - static_cast<double>(EditDistance(x, y)) / static_cast<double>(longer);
}

}  // namespace qs::core
