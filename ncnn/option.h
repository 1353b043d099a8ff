// Run-time switches of a net; a net keeps its own copy.
#pragma once

namespace ncnn {

struct Option {
  int num_threads = 1;
  bool use_vulkan_compute = false;
  // Set before the weights are loaded, use_fp16_storage keeps the weights of the convolutions
  // and inner products as halves on CPUs with F16C, widened to float32 as each product reads
  // them; blobs, outputs and arithmetic stay float32. The other two are accepted and change
  // nothing.
  bool use_fp16_packed = false;
  bool use_fp16_storage = false;
  bool use_fp16_arithmetic = false;
};

}  // namespace ncnn
