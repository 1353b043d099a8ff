/*
 * Opens the inference library by file name, binds its C functions by symbol into a table, and
 * wraps networks and run outputs as move-only owners of the library's handles. OpenLibrary comes
 * first and its handle goes to LoadAPI; the table it returns must outlive every Net and NetOutput,
 * which keep a pointer to it and call its destroy functions. Each run makes its own extractor,
 * feeds "in0", extracts "out0" and hands the output matrix back itself, so its values are read in
 * place and freed when the NetOutput goes.
 */
#include "ppocr/ncnn_binding.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <filesystem>
#include <utility>

namespace qs::ppocr {

using core::Fail;

Result<void*> OpenLibrary(const std::string& libDir) {
  std::string path = (std::filesystem::path(libDir) / kNcnnLibraryFile).string();
  // Clearing dlerror first makes the message read after a failure this dlopen's own; RTLD_NOW
  // makes a library with unresolved symbols fail here rather than at a first call.
  dlerror();
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    // When the loader gives no message, the error is the path tried.
    return Fail(why ? why : path);
  }
  return lib;
}

namespace {

template <class F>
bool Bind(void* lib, const char* symbol, F& slot, std::string& err) {
  // A null address alone cannot tell a failed lookup from a symbol whose value is null; dlerror,
  // cleared just before, tells them apart.
  dlerror();
  void* p = dlsym(lib, symbol);
  if (p == nullptr) {
    const char* why = dlerror();
    err = why ? why : fmt::format("{}: undefined symbol", symbol);
    return false;
  }
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

Result<NcnnAPI> LoadAPI(void* lib) {
  NcnnAPI api{};
  std::string err;
  // The && chain stops at the first missing symbol, so err names that one alone.
  bool ok =
      Bind(lib, "ncnn_version", api.version, err) && Bind(lib, "ncnn_option_create", api.optionCreate, err) &&
      Bind(lib, "ncnn_option_destroy", api.optionDestroy, err) &&
      Bind(lib, "ncnn_option_set_num_threads", api.optionSetNumThreads, err) &&
      Bind(lib, "ncnn_option_set_use_fp16_packed", api.optionSetUseFP16Packed, err) &&
      Bind(lib, "ncnn_option_set_use_fp16_storage", api.optionSetUseFP16Storage, err) &&
      Bind(lib, "ncnn_option_set_use_fp16_arithmetic", api.optionSetUseFP16Arith, err) &&
      Bind(lib, "ncnn_net_create", api.netCreate, err) &&
      Bind(lib, "ncnn_net_destroy", api.netDestroy, err) &&
      Bind(lib, "ncnn_net_set_option", api.netSetOption, err) &&
      Bind(lib, "ncnn_net_load_param", api.netLoadParam, err) &&
      Bind(lib, "ncnn_net_load_model", api.netLoadModel, err) &&
      Bind(lib, "ncnn_extractor_create", api.extractorCreate, err) &&
      Bind(lib, "ncnn_extractor_destroy", api.extractorDestroy, err) &&
      Bind(lib, "ncnn_extractor_input", api.extractorInput, err) &&
      Bind(lib, "ncnn_extractor_extract", api.extractorExtract, err) &&
      Bind(lib, "ncnn_mat_from_pixels_resize", api.matFromPixelsResize, err) &&
      Bind(lib, "ncnn_mat_substract_mean_normalize", api.matSubstractMeanNormalize, err) &&
      Bind(lib, "ncnn_mat_destroy", api.matDestroy, err) && Bind(lib, "ncnn_mat_get_w", api.matGetW, err) &&
      Bind(lib, "ncnn_mat_get_h", api.matGetH, err) && Bind(lib, "ncnn_mat_get_c", api.matGetC, err) &&
      Bind(lib, "ncnn_mat_get_cstep", api.matGetCstep, err) &&
      Bind(lib, "ncnn_mat_get_data", api.matGetData, err);
  if (!ok) return Fail("ncnn 缺少接口：" + err);
  // Looked up without failing: a library lacking it leaves the slot null, and callers must test it
  // before calling.
  api.releaseBlocks = reinterpret_cast<decltype(api.releaseBlocks)>(dlsym(lib, "ncnn_release_blocks"));
  return api;
}

NetOutput& NetOutput::operator=(NetOutput&& o) noexcept {
  if (this != &o) {
    // The target's own matrix goes before it takes o's, and o is left empty so its destructor
    // frees nothing.
    if (mat_ != nullptr) api_->matDestroy(mat_);
    W = std::exchange(o.W, 0), H = std::exchange(o.H, 0), Data = std::exchange(o.Data, nullptr);
    api_ = o.api_, mat_ = std::exchange(o.mat_, nullptr);
  }
  return *this;
}

NetOutput::~NetOutput() {
  if (mat_ != nullptr) api_->matDestroy(mat_);
}

Net& Net::operator=(Net&& o) noexcept {
  if (this != &o) {
    // This net's handles are freed before it takes o's; o's are nulled so its destructor's Close
    // frees nothing twice.
    Close();
    api_ = o.api_, net_ = o.net_, opt_ = o.opt_;
    o.net_ = o.opt_ = nullptr;
  }
  return *this;
}

Result<Net> Net::Load(const NcnnAPI& api, const std::string& paramPath, const std::string& modelPath,
                      int threads) {
  Net n;
  n.api_ = &api;
  n.opt_ = api.optionCreate();
  api.optionSetNumThreads(n.opt_, threads);
  api.optionSetUseFP16Packed(n.opt_, 1);
  api.optionSetUseFP16Storage(n.opt_, 1);
  api.optionSetUseFP16Arith(n.opt_, 1);
  n.net_ = api.netCreate();
  api.netSetOption(n.net_, n.opt_);
  // On a failed load n is dropped with the error, and its destructor frees the option and network
  // made so far.
  if (int rc = api.netLoadParam(n.net_, paramPath.c_str()); rc != 0) {
    return Fail(fmt::format("加载 {} 失败（{}）", paramPath, rc));
  }
  if (int rc = api.netLoadModel(n.net_, modelPath.c_str()); rc != 0) {
    return Fail(fmt::format("加载 {} 失败（{}）", modelPath, rc));
  }
  return n;
}

void Net::Close() {
  // A default Net has no table and nothing to free.
  if (api_ == nullptr) return;
  if (net_ != nullptr) api_->netDestroy(net_);
  if (opt_ != nullptr) api_->optionDestroy(opt_);
  net_ = opt_ = nullptr;
}

Result<NetOutput> Net::Run(NcnnAPI::Handle input) const {
  return Run(input, false);
}

Result<NetOutput> Net::RunTaking(NcnnAPI::Handle input) const {
  return Run(input, true);
}

Result<NetOutput> Net::Run(NcnnAPI::Handle input, bool take) const {
  NcnnAPI::Handle ex = api_->extractorCreate(net_);
  struct ExGuard {
    const NcnnAPI* api;
    NcnnAPI::Handle ex;
    ~ExGuard() { api->extractorDestroy(ex); }
  } guard{api_, ex};
  const int fed = api_->extractorInput(ex, "in0", input);
  // With take, the input is destroyed once fed, whether or not feeding succeeded, so the caller
  // must not touch it again.
  if (take) api_->matDestroy(input);
  if (fed != 0) return Fail(fmt::format("输入失败（{}）", fed));
  NcnnAPI::Handle out = nullptr;
  int rc = api_->extractorExtract(ex, "out0", &out);
  if (rc != 0 || out == nullptr) return Fail(fmt::format("推理失败（{}）", rc));
  NetOutput o;
  // From here o owns the matrix, so the channel check's early return still frees it through o's
  // destructor.
  o.api_ = api_, o.mat_ = out;
  o.W = api_->matGetW(out);
  o.H = api_->matGetH(out);
  int c = api_->matGetC(out);
  // Only channel 0 would be read: a many-channel output means the wrong model.
  if (c > 1) return Fail(fmt::format("推理输出有 {} 个通道，应为 1 个", c));
  o.Data = static_cast<float*>(api_->matGetData(out));
  // An empty or dataless output becomes 0 x 0 with null Data, the form holders test for; the
  // matrix itself stays owned by o.
  if (o.W <= 0 || o.H <= 0 || o.Data == nullptr) o.W = o.H = 0, o.Data = nullptr;
  return o;
}

}  // namespace qs::ppocr
