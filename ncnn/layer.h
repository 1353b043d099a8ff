// One operator of a net. load_param and load_model validate what they read and return false
// rather than trusting the files; forward returns 0 or a non-zero code for inputs it cannot
// take (wrong shapes). A layer may write into a bottom blob only when it is writable().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ncnn/mat.h"
#include "ncnn/model_bin.h"
#include "ncnn/option.h"
#include "ncnn/param_dict.h"

namespace ncnn {

class ThreadPool;

// What a forward call may use besides its blobs.
struct RunContext {
  const Option* opt = nullptr;
  ThreadPool* pool = nullptr;
  // Threads parallel_for may use (1 without a pool).
  int threads() const;
};

class Layer {
 public:
  virtual ~Layer() = default;
  virtual bool load_param(const ParamDict&) { return true; }
  virtual bool load_model(ModelBin&) { return true; }
  // Counts of bottom and top blobs this layer accepts; -1 for "any number >= 1".
  virtual int bottom_count() const { return 1; }
  virtual int top_count() const { return 1; }
  virtual int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const = 0;
  // Adds the one top forward would make onto acc, a 3-D blob of that top's shape that nothing
  // else holds, with the rounding of forward and then a sum: the net uses it so that no top is
  // made beside a sum's other operand. False, acc untouched, where the layer cannot.
  virtual bool forward_add(const std::vector<Mat>&, Mat&, const RunContext&) const { return false; }

  std::string type;
  std::string name;
  // Whether forward_add may succeed: the net then runs the layer only at the sum that reads it.
  bool adds_onto = false;
};

// A layer of one bottom and one top blob.
class SimpleLayer : public Layer {
 public:
  int forward(std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunContext& ctx) const final {
    if (bottoms.size() != 1 || tops.size() != 1) return -1;
    return forward1(bottoms[0], tops[0], ctx);
  }
  virtual int forward1(Mat& bottom, Mat& top, const RunContext& ctx) const = 0;
};

// The layer of that ncnn type name, or null for a type this runtime does not have.
std::unique_ptr<Layer> create_layer(std::string_view type);

// Runs fn over [0, n) on the context's threads; inline without a pool, or when the whole job
// touches fewer than about 32K values (`work`), where waking threads costs more than it saves.
void parallel_for(const RunContext& ctx, int n, const std::function<void(int, int)>& fn,
                  size_t work = static_cast<size_t>(-1));

}  // namespace ncnn
