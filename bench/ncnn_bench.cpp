// Our runtime (<build>/ncnn/libncnn.so, bound as the engine binds it) against onnxruntime (its C
// API from libonnxruntime.so.1, see tools/fetch_onnxruntime.sh) on the same converted models and
// the same inputs, at 1, 2 and 4 threads, timed in turn run by run. Prints the median of each and
// our time / onnxruntime's.
//   ncnn_bench [runs]   (QS_ONNXRUNTIME=<path to libonnxruntime.so.1> overrides that library,
//                        QS_NCNN_DIR=<folder of a libncnn.so> ours)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ncnn/testdata/ocr_inputs.h"
#include "ppocr/ncnn_binding.h"
#include "tools/onnxruntime.h"

namespace fs = std::filesystem;
using qs::ppocr::NcnnAPI;

namespace {

struct Row {
  const char* Model;
  int H, W;
};
constexpr Row kRows[] = {{"det", 96, 736}, {"det", 416, 928}, {"rec", 48, 320}, {"rec", 48, 800}};

// Medians of two runtimes timed in turn, run by run, so that both see the same machine load.
// A side given as null is skipped (-1); a failed run gives -1 for its side.
template <typename A, typename B>
std::pair<double, double> InterleavedMedianMs(int runs, A&& ours, B* theirs) {
  for (int i = 0; i < 3; ++i) {  // warm-up: first runs allocate and page in weights
    ours();
    if (theirs) (*theirs)();
  }
  std::vector<double> a, b;
  auto time = [](auto& once, std::vector<double>& into) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = once();
    into.push_back(
        ok ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() : -1e9);
  };
  for (int i = 0; i < runs; ++i) {
    time(ours, a);
    if (theirs) time(*theirs, b);
  }
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return -1.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2] < 0 ? -1.0 : v[v.size() / 2];
  };
  return {median(a), median(b)};
}

std::string OnnxRuntimePath() {
  if (const char* env = std::getenv("QS_ONNXRUNTIME")) return env;
  fs::path deps = fs::path(QS_SOURCE_DIR) / qs::tools::kOnnxRuntimeRelPath;
  return fs::exists(deps) ? deps.string() : "";  // empty: by name from the loader's search path
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  fs::path build = QS_BUILD_DIR;
  fs::path models = build / "ocr";
  const char* runtimeDir = std::getenv("QS_NCNN_DIR");  // another build's runtime
  auto lib = qs::ppocr::OpenLibrary(runtimeDir ? std::string(runtimeDir) : (build / "ncnn").string());
  if (!lib) {
    std::fprintf(stderr, "our runtime: %s\n", lib.error().Message().c_str());
    return 1;
  }
  auto api = qs::ppocr::LoadAPI(*lib);
  auto create3d =
      reinterpret_cast<NcnnAPI::Handle (*)(int, int, int, void*)>(dlsym(*lib, "ncnn_mat_create_3d"));
  auto channel = reinterpret_cast<void* (*)(NcnnAPI::Handle, int)>(dlsym(*lib, "ncnn_mat_get_channel_data"));
  if (!api || !create3d || !channel) {
    std::fprintf(stderr, "our runtime lacks the C functions the benchmark needs\n");
    return 1;
  }
  std::string ortPath = OnnxRuntimePath();
  std::string ortError;
  if (!dlopen(ortPath.empty() ? "libonnxruntime.so.1" : ortPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    ortError = dlerror();
    std::printf("onnxruntime skipped: %s (run tools/fetch_onnxruntime.sh)\n", ortError.c_str());
  }
  fs::path onnxDir = fs::path(QS_SOURCE_DIR) / ".deps/ocr-models/onnx";
  std::printf("%-4s %-8s %7s %10s %14s %7s\n", "net", "input", "threads", "ours ms", "onnxruntime ms",
              "ratio");
  for (const auto& row : kRows) {
    bool det = row.Model[0] == 'd';
    auto in = det ? qs::ocrref::DetInput(row.H, row.W, 7) : qs::ocrref::RecInput(row.H, row.W, 7);
    NcnnAPI::Handle mat = create3d(row.W, row.H, 3, nullptr);
    size_t plane = static_cast<size_t>(row.W) * row.H;
    for (int c = 0; c < 3; ++c)
      std::memcpy(channel(mat, c), in.Data.data() + c * plane, plane * sizeof(float));
    for (int threads : {1, 2, 4}) {
      auto net = qs::ppocr::Net::Load(*api, (models / (std::string(row.Model) + ".param")).string(),
                                      (models / (std::string(row.Model) + ".bin")).string(), threads);
      if (!net) {
        std::fprintf(stderr, "our runtime: %s\n", net.error().Message().c_str());
        return 1;
      }
      auto oursOnce = [&] { return static_cast<bool>(net->Run(mat)); };
      double ours = -1, theirs = -1;
      std::unique_ptr<qs::tools::OrtSession> session;
      if (ortError.empty()) {
        std::string err;
        session = qs::tools::OrtSession::Open(
            ortPath, (onnxDir / (det ? "ch_PP-OCRv4_det_infer.onnx" : "ch_PP-OCRv4_rec_infer.onnx")).string(),
            threads, &err);
        if (!session) {
          std::printf("onnxruntime skipped: %s\n", err.c_str());
          ortError = err;
        }
      }
      std::vector<float> out;
      std::vector<int64_t> shape;
      std::string err;
      std::function<bool()> theirsOnce = [&] {
        return session->Run(in.Data, {1, 3, row.H, row.W}, &out, &shape, &err);
      };
      std::tie(ours, theirs) = InterleavedMedianMs(runs, oursOnce, session ? &theirsOnce : nullptr);
      char input[32];
      std::snprintf(input, sizeof input, "%dx%d", row.H, row.W);
      if (theirs > 0) {
        std::printf("%-4s %-8s %7d %10.2f %14.2f %7.2f\n", row.Model, input, threads, ours, theirs,
                    ours / theirs);
      } else {
        std::printf("%-4s %-8s %7d %10.2f %14s %7s\n", row.Model, input, threads, ours, "-", "-");
      }
      std::fflush(stdout);
    }
    api->matDestroy(mat);
  }
  return 0;
}
