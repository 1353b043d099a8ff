// Makes the stored reference outputs of the text recognition models with onnxruntime, on the
// fixed inputs of ncnn/testdata/ocr_inputs.h:
//   ocr_reference <folder with the ONNX models> <output folder> [libonnxruntime.so.1]
// det_<H>x<W>.f32 holds the H x W probability map; rec_<H>x<W>.f32 holds, per time step, the
// best class (as a float) and its probability.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ncnn/testdata/ocr_inputs.h"
#include "tools/onnxruntime.h"

namespace fs = std::filesystem;

namespace {

// Writes the floats raw, in native byte order and with no header; the result is false if opening
// or writing failed.
bool WriteFloats(const fs::path& path, const std::vector<float>& v) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ocr_reference <onnx model folder> <output folder> [libonnxruntime.so.1]\n");
    return 2;
  }
  fs::path models = argv[1], out = argv[2];
  // Without a third argument, the library is looked up at the fetch script's install path under
  // the source tree.
  std::string lib = argc > 3 ? argv[3] : (fs::path(QS_SOURCE_DIR) / qs::tools::kOnnxRuntimeRelPath).string();
  fs::create_directories(out);
  for (const auto& c : qs::ocrref::kCases) {
    // A case whose model name starts with 'd' runs the detection model and any other runs the
    // recognition model; a fresh session is opened for every case.
    bool det = c.Model[0] == 'd';
    std::string err;
    auto s = qs::tools::OrtSession::Open(
        lib, (models / (det ? "ch_PP-OCRv4_det_infer.onnx" : "ch_PP-OCRv4_rec_infer.onnx")).string(), 1,
        &err);
    if (!s) {
      std::fprintf(stderr, "onnxruntime: %s\n", err.c_str());
      return 1;
    }
    auto in = qs::ocrref::MakeInput(c);
    std::vector<float> y;
    std::vector<int64_t> shape;
    // The input is one NCHW image: batch 1, three channels, H by W.
    if (!s->Run(in.Data, {1, 3, c.H, c.W}, &y, &shape, &err)) {
      std::fprintf(stderr, "onnxruntime run: %s\n", err.c_str());
      return 1;
    }
    std::vector<float> stored;
    std::string note;
    if (det) {
      stored = y;
      note = fmt::format("max {:.4f}, {} above 0.3", *std::max_element(y.begin(), y.end()),
                         std::count_if(y.begin(), y.end(), [](float v) { return v > 0.3f; }));
    } else {
      // The recognition output is read row-major, with the step count in dimension 1 and the class
      // scores in the last dimension.
      int classes = static_cast<int>(shape.back()), steps = static_cast<int>(shape[1]);
      // Starts at 1 so the minimum over all steps finds the smallest gap between the best and
      // second-best score; class 0 is counted as blank.
      float margin = 1;
      int nonBlank = 0;
      for (int t = 0; t < steps; ++t) {
        const float* row = y.data() + static_cast<size_t>(t) * classes;
        int best = static_cast<int>(std::max_element(row, row + classes) - row);
        float second = 0;
        for (int k = 0; k < classes; ++k)
          if (k != best) second = std::max(second, row[k]);
        margin = std::min(margin, row[best] - second);
        nonBlank += best != 0;
        // Two floats per step: the class index, then its score.
        stored.push_back(static_cast<float>(best));
        stored.push_back(row[best]);
      }
      note = fmt::format("{} steps, {} not blank, smallest top-2 margin {:.4f}", steps, nonBlank, margin);
    }
    auto path = out / fmt::format("{}_{}x{}.f32", c.Model, c.H, c.W);
    if (!WriteFloats(path, stored)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %s\n", path.filename().c_str(), note.c_str());
  }
  return 0;
}
