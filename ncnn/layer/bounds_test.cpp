// Parameters a model file may carry that would make a layer allocate without bound are refused
// at load; the nearest values a real model uses still load.
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::put_tagged;

TEST(LayerBoundsTest, RefusesPaddingAndOutputPaddingBeyondTheKernel) {
  struct Case {
    const char* type;
    const char* params;
    int weights;  // tagged float32 weights the layer reads
    bool loads;
  } cases[] = {
      {"Convolution", "0=1 1=3 4=8000 6=9", 9, false},  // 4 GB of padding around a 3x3 input
      {"Convolution", "0=1 1=3 4=3 6=9", 9, false},     // a whole kernel of padding
      {"Convolution", "0=1 1=3 16=100 6=9", 9, false},
      {"Convolution", "0=1 1=3 2=1000 6=9", 9, false},  // dilation
      {"Convolution", "0=1 1=3 4=2 6=9", 9, true},
      {"Convolution", "0=1 1=3 2=2 4=4 6=9", 9, true},  // dilated kernel spans 5
      {"ConvolutionDepthWise", "0=1 1=3 4=8000 6=9 7=1", 9, false},
      {"ConvolutionDepthWise", "0=1 1=3 4=1 6=9 7=1", 9, true},
      {"Deconvolution", "0=1 1=2 3=2 4=8000 6=4", 4, false},
      {"Deconvolution", "0=1 1=2 3=2 18=2000000000 6=4", 4, false},
      {"Deconvolution", "0=1 1=2 3=2 18=2 6=4", 4, false},  // output padding of a whole stride
      {"Deconvolution", "0=1 1=2 3=2 18=1 6=4", 4, true},
      {"Pooling", "0=0 1=3 2=1 3=8000", 0, false},
      {"Pooling", "0=0 1=3 2=1 3=3", 0, false},
      {"Pooling", "0=0 1=3 2=2 3=1", 0, true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bin;
    if (c.weights) put_tagged(bin, std::vector<float>(c.weights, 0.5f));
    EXPECT_EQ(testing::make_layer(c.type, c.params, bin) != nullptr, c.loads) << c.type << " " << c.params;
  }
}

}  // namespace
}  // namespace ncnn
