/*
 * Maps each ncnn layer type name to its factory in a function-local static array, returned as a
 * span over it. Dropout and Noop share one factory, so both names make the same pass-through
 * layer.
 */
#include "ncnn/layer/registry.h"

namespace ncnn {

std::span<const LayerEntry> layer_registry() {
  // Static storage keeps the returned span valid after the call; each name appears once.
  static const LayerEntry entries[] = {
      {"Input", create_input},
      {"Split", create_split},
      {"Noop", create_noop},
      {"Dropout", create_noop},
      {"Flatten", create_flatten},
      {"MemoryData", create_memory_data},
      {"ReLU", create_relu},
      {"Clip", create_clip},
      {"Sigmoid", create_sigmoid},
      {"Swish", create_swish},
      {"HardSigmoid", create_hard_sigmoid},
      {"HardSwish", create_hard_swish},
      {"BinaryOp", create_binary_op},
      {"Concat", create_concat},
      {"Reshape", create_reshape},
      {"Permute", create_permute},
      {"Softmax", create_softmax},
      {"LayerNorm", create_layer_norm},
      {"Pooling", create_pooling},
      {"Interp", create_interp},
      {"Convolution", create_convolution},
      {"ConvolutionDepthWise", create_convolution_depthwise},
      {"Deconvolution", create_deconvolution},
      {"InnerProduct", create_inner_product},
      {"MultiHeadAttention", create_multi_head_attention},
  };
  return entries;
}

}  // namespace ncnn
