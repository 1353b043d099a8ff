// The table of layer types by ncnn name, and the factories each layer file defines.
#pragma once

#include <memory>
#include <span>

#include "ncnn/layer.h"

namespace ncnn {

// One row of the table: an ncnn type name and a factory that returns a newly made layer object.
struct LayerEntry {
  const char* type;
  // A plain function pointer, so a table row holds no state.
  std::unique_ptr<Layer> (*create)();
};

// The span points into the table's static storage, so it stays valid for the life of the program.
std::span<const LayerEntry> layer_registry();

// Each factory is defined in its layer's file and listed in the registry table; create_noop serves
// both Noop and Dropout.
std::unique_ptr<Layer> create_input();
std::unique_ptr<Layer> create_split();
std::unique_ptr<Layer> create_noop();
std::unique_ptr<Layer> create_flatten();
std::unique_ptr<Layer> create_memory_data();
std::unique_ptr<Layer> create_relu();
std::unique_ptr<Layer> create_clip();
std::unique_ptr<Layer> create_sigmoid();
std::unique_ptr<Layer> create_swish();
std::unique_ptr<Layer> create_hard_sigmoid();
std::unique_ptr<Layer> create_hard_swish();
std::unique_ptr<Layer> create_binary_op();
std::unique_ptr<Layer> create_concat();
std::unique_ptr<Layer> create_reshape();
std::unique_ptr<Layer> create_permute();
std::unique_ptr<Layer> create_softmax();
std::unique_ptr<Layer> create_layer_norm();
std::unique_ptr<Layer> create_pooling();
std::unique_ptr<Layer> create_interp();
std::unique_ptr<Layer> create_convolution();
std::unique_ptr<Layer> create_convolution_depthwise();
std::unique_ptr<Layer> create_deconvolution();
std::unique_ptr<Layer> create_inner_product();
std::unique_ptr<Layer> create_multi_head_attention();

}  // namespace ncnn
