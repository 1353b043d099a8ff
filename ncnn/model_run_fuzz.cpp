// Fuzzes whole models: loads a param text and weights, then runs every output on a small input.
// The input is three bytes (width and height of the input blob, then one byte of channels - 1 in
// bits 0-2, dimensions in bits 5-6 (1 or 2; others 3) and a NaN in the blob in bit 7), the param
// text, a NUL byte, then the weights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ncnn/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int w = data[0] % 32 + 1, h = data[1] % 32 + 1, c = (data[2] & 7) + 1, dims = (data[2] >> 5) & 3;
  const bool nan = data[2] & 0x80;
  data += 3;
  size -= 3;
  const void* nul = std::memchr(data, 0, size);
  size_t text_len = nul ? static_cast<const uint8_t*>(nul) - data : size;
  std::string text(reinterpret_cast<const char*>(data), text_len);
  // A hostile model may ask for blobs of any size: past this the run fails, as out of memory.
  ncnn::blocks::set_live_limit(size_t{256} << 20);
  ncnn::Net net;
  net.opt.num_threads = 2;
  if (net.load_param_text(text) != 0) return 0;
  const uint8_t* bin = nul ? data + text_len + 1 : data + size;
  if (net.load_model_memory(bin, static_cast<size_t>(data + size - bin)) != 0 && !net.ready()) return 0;
  if (!net.ready()) return 0;
  for (int out : net.outputs) {
    ncnn::Extractor ex(net);
    for (int in : net.inputs) {
      ncnn::Mat m = dims == 1   ? ncnn::Mat::create1(w)
                    : dims == 2 ? ncnn::Mat::create2(w, h)
                                : ncnn::Mat::create3(w, h, c);
      for (size_t i = 0; i < m.total(); i++) m.data[i] = static_cast<float>(i % 17) * 0.25f - 2.0f;
      if (nan) m.data[0] = std::nanf("");
      ex.input(net.blobs[in].name, m);
    }
    ncnn::Mat got;
    ex.extract(net.blobs[out].name, got);
  }
  return 0;
}
