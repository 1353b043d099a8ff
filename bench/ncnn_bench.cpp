// Our runtime (<build>/ncnn/libncnn.so, bound as the engine binds it) against onnxruntime (its C
// API from libonnxruntime.so.1, see tools/fetch_onnxruntime.sh) on the same converted models and
// the same inputs, at 1 and 2 threads. Prints the median of each and our time / onnxruntime's.
//   ncnn_bench [runs]   (QS_ONNXRUNTIME=<path to libonnxruntime.so.1> overrides the library)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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

template <typename F>
double MedianMs(int runs, F&& once) {
  for (int i = 0; i < 3; ++i) once();  // warm-up: first runs allocate and page in weights
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!once()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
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
  auto lib = qs::ppocr::OpenLibrary((build / "ncnn").string());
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
    for (int threads : {1, 2}) {
      auto net = qs::ppocr::Net::Load(*api, (models / (std::string(row.Model) + ".param")).string(),
                                      (models / (std::string(row.Model) + ".bin")).string(), threads);
      if (!net) {
        std::fprintf(stderr, "our runtime: %s\n", net.error().Message().c_str());
        return 1;
      }
      double ours = MedianMs(runs, [&] { return static_cast<bool>(net->Run(mat)); });
      double theirs = -1;
      if (ortError.empty()) {
        std::string err;
        auto s = qs::tools::OrtSession::Open(
            ortPath, (onnxDir / (det ? "ch_PP-OCRv4_det_infer.onnx" : "ch_PP-OCRv4_rec_infer.onnx")).string(),
            threads, &err);
        if (!s) {
          std::printf("onnxruntime skipped: %s\n", err.c_str());
          ortError = err;
        } else {
          std::vector<float> out;
          std::vector<int64_t> shape;
          theirs = MedianMs(runs, [&] { return s->Run(in.Data, {1, 3, row.H, row.W}, &out, &shape, &err); });
        }
      }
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
