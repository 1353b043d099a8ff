/*
 * Wraps one onnxruntime inference session by calling the C API through its function table. Open
 * loads the shared library with dlopen, fetches the table from OrtGetApiBase and checks its layout
 * with a status probe. It then creates the environment, options, session and CPU memory info in
 * that order and caches the first input and output names. Run wraps the caller's floats as a
 * tensor, runs the model and copies out the output and its shape. Every call goes through Fn with
 * a Slot index and every returned status through Check, and the destructor releases whichever
 * handles were created.
 */
#include "tools/onnxruntime.h"

#include <dlfcn.h>

#include <cstring>

namespace qs::tools {

namespace {

using Status = void*;
// The entries of onnxruntime's OrtApi table we call, by their fixed positions in it.
enum Slot : size_t {
  kCreateStatus = 0,
  kGetErrorCode = 1,
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetGraphOptimizationLevel = 23,
  kSetIntraOpNumThreads = 24,
  kSetInterOpNumThreads = 25,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithData = 49,
  kGetTensorMutableData = 51,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  kAddSessionConfigEntry = 130,
};
constexpr uint32_t kApiVersion = 13;
constexpr int kTensorFloat = 1;
constexpr int kLogWarning = 2;
constexpr int kOptimizeAll = 99;

// Mirrors the two function pointers at the start of the structure OrtGetApiBase returns.
struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Treats the table as an array of function pointers and casts the entry at slot to F. F must match
// that entry's real signature, because nothing checks it.
template <typename F>
F Fn(const void* api, Slot slot) {
  return reinterpret_cast<F>(static_cast<void* const*>(api)[slot]);
}

}  // namespace

// Left empty: it only gives api_ a distinct pointer type, and every use converts it back to const
// void* for Fn.
struct OrtFunctions {};

// A null status means success. Otherwise the message is copied into error before the status that
// owns it is released.
bool OrtSession::Check(void* status, std::string* error) {
  if (status == nullptr) return true;
  const void* api = api_;
  *error = Fn<const char* (*)(Status)>(api, kGetErrorMessage)(status);
  Fn<void (*)(Status)>(api, kReleaseStatus)(status);
  return false;
}

// Each step needs handles from the steps before it. On any failure the early return destroys s,
// and the destructor releases only the handles already set.
std::unique_ptr<OrtSession> OrtSession::Open(const std::string& libPath, const std::string& modelPath,
                                             int threads, std::string* error) {
  std::unique_ptr<OrtSession> s(new OrtSession());
  // RTLD_NOW resolves all symbols at load, so a library with missing symbols fails here rather
  // than at a later call.
  s->lib_ = dlopen(libPath.empty() ? "libonnxruntime.so.1" : libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s->lib_) {
    *error = dlerror();
    return nullptr;
  }
  auto getBase = reinterpret_cast<const ApiBase* (*)()>(dlsym(s->lib_, "OrtGetApiBase"));
  const void* api = getBase ? getBase()->GetApi(kApiVersion) : nullptr;
  if (!api) {
    *error = "libonnxruntime has no usable OrtGetApiBase";
    return nullptr;
  }
  s->api_ = static_cast<const OrtFunctions*>(api);
  // A made status reads back as written only if the table is laid out as we expect.
  Status probe = Fn<Status (*)(int, const char*)>(api, kCreateStatus)(2, "probe");
  bool layoutOk = Fn<int (*)(Status)>(api, kGetErrorCode)(probe) == 2 &&
                  std::strcmp(Fn<const char* (*)(Status)>(api, kGetErrorMessage)(probe), "probe") == 0;
  Fn<void (*)(Status)>(api, kReleaseStatus)(probe);
  if (!layoutOk) {
    *error = "unexpected onnxruntime API table";
    return nullptr;
  }
  // The || chain stops at the first failing call, leaving error as set by Check.
  if (!s->Check(Fn<Status (*)(int, const char*, void**)>(api, kCreateEnv)(kLogWarning, "qs", &s->env_),
                error) ||
      !s->Check(Fn<Status (*)(void**)>(api, kCreateSessionOptions)(&s->options_), error) ||
      !s->Check(Fn<Status (*)(void*, int)>(api, kSetIntraOpNumThreads)(s->options_, threads), error) ||
      !s->Check(Fn<Status (*)(void*, int)>(api, kSetInterOpNumThreads)(s->options_, 1), error) ||
      // Its workers otherwise spin on for about 30 ms after each run returns, on the cores that
      // whatever runs next (our runtime, timed in turn with it) needs.
      !s->Check(Fn<Status (*)(void*, const char*, const char*)>(api, kAddSessionConfigEntry)(
                    s->options_, "session.force_spinning_stop", "1"),
                error) ||
      !s->Check(Fn<Status (*)(void*, int)>(api, kSetGraphOptimizationLevel)(s->options_, kOptimizeAll),
                error) ||
      !s->Check(Fn<Status (*)(void*, const char*, void*, void**)>(api, kCreateSession)(
                    s->env_, modelPath.c_str(), s->options_, &s->session_),
                error) ||
      !s->Check(Fn<Status (*)(int, int, void**)>(api, kCreateCpuMemoryInfo)(0, 0, &s->memInfo_), error)) {
    return nullptr;
  }
  void* alloc = nullptr;
  if (!s->Check(Fn<Status (*)(void**)>(api, kGetAllocatorWithDefaultOptions)(&alloc), error)) return nullptr;
  // Only index 0 is read, so Run serves just the first input and the first output. The names come
  // from the default allocator, are copied into the strings and are then freed through it.
  for (auto [slot, out] :
       {std::pair{kSessionGetInputName, &s->inputName_}, std::pair{kSessionGetOutputName, &s->outputName_}}) {
    char* name = nullptr;
    if (!s->Check(Fn<Status (*)(void*, size_t, void*, char**)>(api, slot)(s->session_, 0, alloc, &name),
                  error)) {
      return nullptr;
    }
    *out = name;
    s->Check(Fn<Status (*)(void*, void*)>(api, kAllocatorFree)(alloc, name), error);
  }
  return s;
}

OrtSession::~OrtSession() {
  if (api_) {
    const void* api = api_;
    // Handles are released in reverse order of creation; api_ is null when no table was found, and
    // then nothing is released.
    if (memInfo_) Fn<void (*)(void*)>(api, kReleaseMemoryInfo)(memInfo_);
    if (session_) Fn<void (*)(void*)>(api, kReleaseSession)(session_);
    if (options_) Fn<void (*)(void*)>(api, kReleaseSessionOptions)(options_);
    if (env_) Fn<void (*)(void*)>(api, kReleaseEnv)(env_);
  }
  // The library stays loaded: its thread pools may still be winding down.
}

// The input tensor is built over the caller's buffer in place, so input must stay unchanged until
// the run returns, and shape must fit that buffer.
bool OrtSession::Run(const std::vector<float>& input, const std::vector<int64_t>& shape,
                     std::vector<float>* output, std::vector<int64_t>* outputShape, std::string* error) {
  const void* api = api_;
  void* in = nullptr;
  void* out = nullptr;
  void* info = nullptr;
  // Runs on every path and releases only the objects that were actually created.
  auto cleanup = [&] {
    if (info) Fn<void (*)(void*)>(api, kReleaseTensorTypeAndShapeInfo)(info);
    if (out) Fn<void (*)(void*)>(api, kReleaseValue)(out);
    if (in) Fn<void (*)(void*)>(api, kReleaseValue)(in);
  };
  const char* inName = inputName_.c_str();
  const char* outName = outputName_.c_str();
  size_t count = 0;
  float* data = nullptr;
  bool ok =
      Check(Fn<Status (*)(void*, void*, size_t, const int64_t*, size_t, int, void**)>(
                api, kCreateTensorWithData)(memInfo_, const_cast<float*>(input.data()),
                                            input.size() * sizeof(float), shape.data(), shape.size(),
                                            kTensorFloat, &in),
            error) &&
      Check(Fn<Status (*)(void*, void*, const char* const*, void* const*, size_t, const char* const*, size_t,
                          void**)>(api, kRun)(session_, nullptr, &inName, &in, 1, &outName, 1, &out),
            error) &&
      Check(Fn<Status (*)(void*, void**)>(api, kGetTensorTypeAndShape)(out, &info), error) &&
      Check(Fn<Status (*)(void*, size_t*)>(api, kGetDimensionsCount)(info, &count), error);
  if (ok) {
    // Sized first so that GetDimensions can write count values into it.
    outputShape->assign(count, 0);
    ok =
        Check(Fn<Status (*)(void*, int64_t*, size_t)>(api, kGetDimensions)(info, outputShape->data(), count),
              error) &&
        Check(Fn<Status (*)(void*, void**)>(api, kGetTensorMutableData)(out, reinterpret_cast<void**>(&data)),
              error);
  }
  if (ok) {
    // The element count is the product of the dimensions; for example, {1, 1, 48, 320} gives
    // 15360. The data is copied before cleanup releases the output value that owns it.
    size_t n = 1;
    for (int64_t d : *outputShape) n *= static_cast<size_t>(d);
    output->assign(data, data + n);
  }
  cleanup();
  return ok;
}

}  // namespace qs::tools
