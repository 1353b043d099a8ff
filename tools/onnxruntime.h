// onnxruntime through its C API, bound by name at run time from libonnxruntime.so.1 (shipped in
// the npm package onnxruntime-node, fetched by tools/fetch_onnxruntime.sh). Used to make the
// stored reference outputs of the converted models and to benchmark our runtime against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qs::tools {

struct OrtFunctions;

// The path the fetch script installs the library to, relative to the source tree.
inline constexpr const char* kOnnxRuntimeRelPath =
    ".deps/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";

class OrtSession {
 public:
  // Loads the library (`libPath`, or "libonnxruntime.so.1" from the loader's search path when
  // empty) and the model, for runs on `threads` intra-op threads. Null with `error` set on failure.
  static std::unique_ptr<OrtSession> Open(const std::string& libPath, const std::string& modelPath,
                                          int threads, std::string* error);
  ~OrtSession();
  OrtSession(const OrtSession&) = delete;
  OrtSession& operator=(const OrtSession&) = delete;

  // Runs the model's single float input of `shape` and returns its single float output.
  bool Run(const std::vector<float>& input, const std::vector<int64_t>& shape, std::vector<float>* output,
           std::vector<int64_t>* outputShape, std::string* error);

 private:
  OrtSession() = default;
  bool Check(void* status, std::string* error);

  void* lib_ = nullptr;
  const OrtFunctions* api_ = nullptr;
  void* env_ = nullptr;
  void* options_ = nullptr;
  void* session_ = nullptr;
  void* memInfo_ = nullptr;
  std::string inputName_, outputName_;
};

}  // namespace qs::tools
