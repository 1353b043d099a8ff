// Fixed inputs for the whole-model checks of the converted PP-OCRv4 networks: a light page with
// lines of dark blocky glyphs, normalised as the engine normalises camera pixels. The
// same inputs are made by the tool that stored the onnxruntime reference outputs, by the model
// tests and by the benchmark, so they are computed with integer arithmetic and plain float ops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qs::ocrref {

// Planar float32 [3][H][W].
struct Input {
  int H = 0, W = 0;
  std::vector<float> Data;
};

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed * 2654435761u + 1u) {}
  uint32_t Next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_ >> 8;
  }
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

 private:
  uint32_t s_;
};

// 5 x 7 glyphs (digits and a few capitals), one row of five bits per byte, top row first.
inline constexpr uint8_t kGlyphs[][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},
    {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},
    {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14},
    {14, 17, 17, 15, 1, 2, 12},   {14, 17, 17, 31, 17, 17, 17}, {31, 16, 16, 30, 16, 16, 31},
    {17, 17, 17, 31, 17, 17, 17}, {16, 16, 16, 16, 16, 16, 31}, {31, 4, 4, 4, 4, 4, 4},
};

// Grey pixels [H][W]: lines of dark glyphs on a light, slightly noisy page; each glyph cell is
// `scale` pixels square.
inline std::vector<uint8_t> TextPage(int h, int w, int scale, uint32_t seed) {
  Lcg rng(seed);
  std::vector<uint8_t> px(static_cast<size_t>(h) * w);
  for (auto& p : px) p = static_cast<uint8_t>(rng.Range(225, 250));
  const int glyphW = 6 * scale, lineH = 7 * scale, pitch = 11 * scale;
  const int glyphCount = static_cast<int>(sizeof(kGlyphs) / sizeof(kGlyphs[0]));
  for (int top = (h - lineH) % pitch / 2 + 2 * scale / 3; top + lineH <= h; top += pitch) {
    int x = rng.Range(scale, 4 * scale);
    int end = w - rng.Range(scale, w / 5 + scale);
    for (; x + glyphW <= end; x += glyphW) {
      if (rng.Range(0, 6) == 0) continue;  // a space
      int ink = rng.Range(10, 60);
      const uint8_t* g = kGlyphs[rng.Range(0, glyphCount - 1)];
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col) {
          if (!(g[r] >> (4 - col) & 1)) continue;
          for (int y = top + r * scale; y < top + (r + 1) * scale; ++y)
            for (int xx = x + col * scale; xx < x + (col + 1) * scale; ++xx)
              px[static_cast<size_t>(y) * w + xx] = static_cast<uint8_t>(ink);
        }
    }
  }
  return px;
}

// Detection input: (v / 255 - mean) / std per channel.
inline Input DetInput(int h, int w, uint32_t seed) {
  static const float kMean[3] = {0.485f, 0.456f, 0.406f}, kStd[3] = {0.229f, 0.224f, 0.225f};
  auto px = TextPage(h, w, 3, seed);
  Input in{h, w, std::vector<float>(px.size() * 3)};
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < px.size(); ++i) in.Data[c * px.size() + i] = (px[i] / 255.0f - kMean[c]) / kStd[c];
  return in;
}

// Recognition input: one line (48 pixels high), (v / 255 - 0.5) / 0.5.
inline Input RecInput(int h, int w, uint32_t seed) {
  auto px = TextPage(h, w, 4, seed);
  Input in{h, w, std::vector<float>(px.size() * 3)};
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < px.size(); ++i) in.Data[c * px.size() + i] = (px[i] / 255.0f - 0.5f) / 0.5f;
  return in;
}

// The shapes that have stored reference outputs.
struct Case {
  const char* Model;  // "det" or "rec"
  int H, W;
  uint32_t Seed;
};
inline constexpr Case kCases[] = {
    {"det", 96, 736, 1}, {"det", 160, 320, 2}, {"rec", 48, 320, 3}, {"rec", 48, 800, 4}, {"rec", 48, 99, 5},
};

inline Input MakeInput(const Case& c) {
  return c.Model[0] == 'd' ? DetInput(c.H, c.W, c.Seed) : RecInput(c.H, c.W, c.Seed);
}

}  // namespace qs::ocrref
