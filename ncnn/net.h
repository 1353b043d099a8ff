// A loaded network and its extractors. A Net is built from a .param text and a .bin weight file;
// every malformed or mismatched input fails the load with a non-zero code and leaves the net
// empty. A Net and its extractors are used by one thread at a time; layers run on the net's own
// worker threads (Option::num_threads, at most the processors the process may run on).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ncnn/layer.h"
#include "ncnn/mat.h"
#include "ncnn/option.h"
#include "ncnn/thread_pool.h"

namespace ncnn {

class Net {
 public:
  Net() = default;
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
  ~Net();

  int load_param_text(std::string_view text);
  int load_param_file(const char* path);
  int load_model_memory(const unsigned char* data, size_t size);
  int load_model_file(const char* path);
  void clear();

  int find_blob(std::string_view name) const;
  bool ready();
  ThreadPool* pool(int threads);

  struct Node {
    std::unique_ptr<Layer> layer;
    std::vector<int> bottoms;
    std::vector<int> tops;
    int binary_op = -1;  // a BinaryOp's op_type when it takes two blobs
  };
  struct Blob {
    std::string name;
    int producer = -1;
  };

  Option opt;
  std::vector<Node> nodes;
  std::vector<Blob> blobs;
  std::vector<int> inputs;   // blobs made by Input layers
  std::vector<int> outputs;  // blobs nothing consumes

 private:
  bool model_loaded_ = false;
  std::unique_ptr<ThreadPool> pool_;
  int pool_threads_ = 0;
};

// One inference on a net: feed inputs, extract outputs. Blobs computed on the way are freed as
// soon as nothing more needs them, and so are inputs whose callers kept no handle of their own
// (an output that needs such an input after it went cannot be extracted).
class Extractor {
 public:
  explicit Extractor(Net& net);
  int input(std::string_view name, const Mat& m);
  int extract(std::string_view name, Mat& out);
  Option opt;

 private:
  int run_to(int blob);
  int forward_node(size_t li, std::vector<int>& uses, int target, const RunContext& ctx);
  bool waits_for_sum(size_t li, const std::vector<int>& uses, const std::vector<bool>& need,
                     int target) const;
  bool sum_in_place(size_t li, std::vector<int>& uses, std::vector<int>& deferred, int target,
                    const RunContext& ctx);
  bool add_scaled_in_place(size_t li, std::vector<int>& uses, std::vector<bool>& need, int target,
                           const RunContext& ctx);

  Net& net_;
  std::vector<Mat> mats_;
  std::vector<bool> fed_;
};

}  // namespace ncnn
