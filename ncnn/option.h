// Run-time switches of a net; a net keeps its own copy.
#pragma once

namespace ncnn {

struct Option {
  int num_threads = 1;
  bool use_vulkan_compute = false;
  // Accepted for compatibility; the runtime computes and stores float32 throughout.
  bool use_fp16_packed = false;
  bool use_fp16_storage = false;
  bool use_fp16_arithmetic = false;
};

}  // namespace ncnn
