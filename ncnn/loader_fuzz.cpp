// Fuzzes the .param and .bin loaders: the input is a param text, a NUL byte, then weights.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ncnn/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  size_t text_len = nul ? static_cast<const uint8_t*>(nul) - data : size;
  std::string text(reinterpret_cast<const char*>(data), text_len);
  ncnn::Net net;
  if (net.load_param_text(text) != 0) return 0;
  const uint8_t* bin = nul ? data + text_len + 1 : data + size;
  net.load_model_memory(bin, static_cast<size_t>(data + size - bin));
  return 0;
}
