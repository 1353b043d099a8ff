#include "ppocr/engine.h"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>

#include "ppocr/code_glyphs.h"
#include "ppocr/detection.h"
#include "ppocr/frames.h"
#include "ppocr/recognition.h"
#include "ppocr/resample.h"
#include "ppocr/row_merge.h"

namespace qs::ppocr {

using core::Error;
using core::Fail;
using core::Result;

namespace {

constexpr float kDetMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kDetNorm[3] = {0.017124753f, 0.017507004f, 0.017429193f};
constexpr float kRecMean[3] = {127.5f, 127.5f, 127.5f};
constexpr float kRecNorm[3] = {0.007843138f, 0.007843138f, 0.007843138f};
constexpr int kDetProbeSide = 32;
constexpr double kBitmapRetryBelow = 0.9;

int PixelType(Format f) {
  return f == Format::RGBA ? kPixelRGBA2BGR : kPixelBGRA2BGR;
}

struct MatGuard {
  const NcnnAPI& api;
  NcnnAPI::Handle mat;
  ~MatGuard() {
    if (mat != nullptr) api.matDestroy(mat);
  }
};

Result<std::vector<std::string>> ReadClasses(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::stringstream buf;
  buf << in.rdbuf();
  std::vector<std::string> keys;
  try {
    auto j = nlohmann::json::parse(buf.str());
    if (!j.is_array()) throw nlohmann::json::type_error::create(302, "not an array of strings", nullptr);
    for (const auto& v : j) keys.push_back(v.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    return Fail(Error::Wrap("解析 dict.json：", Error(e.what())));
  }
  std::vector<std::string> classes;
  classes.reserve(keys.size() + 2);
  classes.emplace_back();
  for (auto& k : keys) classes.push_back(std::move(k));
  classes.emplace_back(" ");
  return classes;
}

}  // namespace

int Engine::ThreadCount() {
  // The processors this process may use, not the machine's: under taskset the rest are idle.
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = sched_getaffinity(0, sizeof set, &set) == 0
                 ? CPU_COUNT(&set)
                 : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cpus / 2, 1, 4);
}

Result<std::unique_ptr<Engine>> Engine::Open(const std::string& libDir, const std::string& modelDir,
                                             int threads) {
  auto lib = OpenLibrary(libDir);
  if (!lib) return Fail(Error::Wrap("加载 ncnn：", lib.error()));
  auto api = LoadAPI(*lib);
  if (!api) return Fail(api.error());
  auto classes = ReadClasses((std::filesystem::path(modelDir) / "dict.json").string());
  if (!classes) return Fail(classes.error());

  std::unique_ptr<Engine> e(new Engine());
  e->api_ = std::make_unique<NcnnAPI>(*api);
  e->classes_ = std::move(*classes);
  e->latin_ = LatinClasses(e->classes_);
  if (threads <= 0) threads = ThreadCount();
  auto file = [&](const char* name) { return (std::filesystem::path(modelDir) / name).string(); };
  auto det = Net::Load(*e->api_, file("det.param"), file("det.bin"), threads);
  if (!det) return Fail(det.error());
  e->det_ = std::move(*det);
  auto rec = Net::Load(*e->api_, file("rec.param"), file("rec.bin"), threads);
  if (!rec) return Fail(rec.error());  // the detection net closes with the engine
  e->rec_ = std::move(*rec);
  e->second_ = std::make_unique<SecondRead>(*e->api_, modelDir, threads);

  // A dictionary that does not match the model shifts every class, turning spaces into nothing:
  // check the model's class count once on a blank input.
  std::vector<uint8_t> blank(kDetProbeSide * kRecHeight * 4, 255);
  auto probe = [&](const Net& net, int w, int h, const float* mean, const float* norm) -> Result<NetOutput> {
    NcnnAPI::Handle in =
        e->api_->matFromPixelsResize(blank.data(), kPixelBGRA2BGR, w, h, w * 4, w, h, nullptr);
    if (in == nullptr) return Fail("创建输入失败");
    MatGuard guard{*e->api_, in};
    e->api_->matSubstractMeanNormalize(in, mean, norm);
    return net.Run(in);
  };
  auto out = probe(e->rec_, 16, kRecHeight, kRecMean, kRecNorm);
  if (!out) return Fail(out.error());
  if (out->W != static_cast<int>(e->classes_.size())) {
    return Fail(
        fmt::format("识别模型输出 {} 类，dict.json 有 {} 类（含空白和空格）", out->W, e->classes_.size()));
  }
  // Any other net in det's place opens too, and then every recognition fails: the detector
  // gives one probability per input pixel.
  auto map = probe(e->det_, kDetProbeSide, kDetProbeSide, kDetMean, kDetNorm);
  if (!map) return Fail(map.error());
  if (map->W != kDetProbeSide || map->H != kDetProbeSide) {
    return Fail(
        fmt::format("检测模型输出 {}x{}，输入为 {}x{}", map->W, map->H, kDetProbeSide, kDetProbeSide));
  }
  return e;
}

Result<std::vector<Box>> Engine::Detect(const Image& img) {
  const DetAxis cols = DetColumns(img.Width, img.Height), rows = DetRows(img.Width, img.Height);
  // One part: its own map is the whole one.
  std::vector<float> map;
  if (cols.Spans.size() * rows.Spans.size() > 1) map.resize(static_cast<size_t>(cols.Cells) * rows.Cells);
  for (const DetSpan& r : rows.Spans) {
    for (const DetSpan& c : cols.Spans) {
      const uint8_t* at =
          img.Pix + static_cast<size_t>(r.From) * img.Stride + 4 * static_cast<size_t>(c.From);
      NcnnAPI::Handle in = api_->matFromPixelsResize(at, PixelType(img.Fmt), c.Length, r.Length, img.Stride,
                                                     c.Input, r.Input, nullptr);
      if (in == nullptr) return Fail("创建输入失败");
      api_->matSubstractMeanNormalize(in, kDetMean, kDetNorm);
      // The input goes as soon as the first layers have read it.
      auto out = det_.RunTaking(in);
      if (!out) return Fail(out.error());
      if (out->W == 0 || out->H == 0) return std::vector<Box>{};
      if (map.empty()) {
        const double sx = static_cast<double>(img.Width) / out->W,
                     sy = static_cast<double>(img.Height) / out->H;
        return CutBoxes(out->Data, out->W, out->H, sx, sy, img.Width, img.Height);
      }
      if (out->W != c.Input || out->H != r.Input) return Fail("检测模型输出大小不符");
      // A part's cells sit at its pixels' place (a whole axis is one part from 0).
      const int x0 = c.From, y0 = r.From;
      for (int y = r.OwnFrom; y < r.OwnTo; ++y) {
        const float* src = out->Data + static_cast<size_t>(y - y0) * out->W + (c.OwnFrom - x0);
        std::copy(src, src + (c.OwnTo - c.OwnFrom),
                  map.begin() + static_cast<ptrdiff_t>(y) * cols.Cells + c.OwnFrom);
      }
    }
  }
  const double sx = static_cast<double>(img.Width) / cols.Cells,
               sy = static_cast<double>(img.Height) / rows.Cells;
  return CutBoxes(map.data(), cols.Cells, rows.Cells, sx, sy, img.Width, img.Height);
}

Result<Line> Engine::ReadBy(const Image& img, const Box& box, const CropRule& rule, double* sure,
                            bool faint) {
  CutCrop(img, box, rule, &crop_);
  // A small line's cut is stretched here by the cubic kernel; the runtime then only converts it.
  // Others are resized in the runtime.
  const uint8_t* pix = crop_.Pix.data();
  int w = crop_.Width, h = crop_.Height;
  if (const double a = StretchSharpness(h, faint); a != 0) {
    ResampleCubic(pix, w, h, w * 4, crop_.InputWidth, kRecHeight, a, &stretched_);
    pix = stretched_.data(), w = crop_.InputWidth, h = kRecHeight;
  }
  NcnnAPI::Handle in =
      api_->matFromPixelsResize(pix, PixelType(img.Fmt), w, h, w * 4, crop_.InputWidth, kRecHeight, nullptr);
  if (in == nullptr) return Fail("创建输入失败");
  MatGuard guard{*api_, in};
  api_->matSubstractMeanNormalize(in, kRecMean, kRecNorm);
  auto out = rec_.Run(in);
  if (!out) return Fail(out.error());
  Line line;
  *sure = 0;
  if (out->W > 0 && out->H > 0) {
    for (int t = 0; t < out->H; ++t) {
      const float* row = out->Data + static_cast<size_t>(t) * out->W;
      *sure += *std::max_element(row, row + out->W);
    }
    *sure /= out->H;
    auto emits = DecodeCTC(out->Data, out->W, out->H, static_cast<int>(classes_.size()));
    // A line of Latin script reads no Chinese look-alike of its brackets, bars and digits.
    if (LatinLine(emits, classes_))
      emits = DecodeCTC(out->Data, out->W, out->H, static_cast<int>(classes_.size()), &latin_);
    // The space is the last class.
    SpacesFromGaps(&emits, out->Data, out->W, static_cast<int>(classes_.size()) - 1, classes_);
    FullWidthCommas(&emits, static_cast<int>(classes_.size()) - 1, classes_);
    line = BuildLine(emits, classes_, crop_.Source, out->H);
    if (rule.InkEnds) FitWordEnds(line, crop_.InkCol, crop_.Source.MinX, rule.OwnRows ? 1 : 0);
    // The cut may reach past the image in its padding.
    for (auto& c : line.Chars) {
      c.X0 = std::clamp<double>(c.X0, 0, img.Width), c.X1 = std::clamp<double>(c.X1, 0, img.Width);
    }
  }
  line.Bounds = box;
  return line;
}

Result<Line> Engine::ReadBox(const Image& img, const Box& box, bool retry, bool asked) {
  // A bitmap font is read from the plain box first: the fitted cut nearly always misreads it, so
  // reading it that way first only doubled the work. The plain reading of such a font is less
  // sure of itself even when right, so it is tried again only when it is clearly unsure.
  // The line's ink is measured once for both the font's check and the stops' mending.
  const auto ink = cropRule_.RetryBelow > 0 ? MeasureInk(img, box) : std::nullopt;
  const bool bitmap = ink && BitmapText(img, *ink);
  // A terminal packs its lines a blank row or two apart, and the box of one takes in the others'
  // ink: only the line's own rows are read.
  CropRule plain{cropRule_.ImageMargin, false, 0, 0, false, cropRule_.InkEnds, false, 1, false, 0};
  plain.OwnRows = bitmap;
  const CropRule& first = bitmap ? plain : cropRule_;
  double sure = 0;
  auto line = ReadBy(img, box, first, &sure, !ink);
  if (line && retry && sure < (bitmap ? kBitmapRetryBelow : cropRule_.RetryBelow)) {
    double againSure = 0;
    auto again = ReadBy(img, box, bitmap ? cropRule_ : plain, &againSure, !ink);
    // Only a clearly surer reading replaces the first.
    if (again && againSure > sure) line = std::move(again), sure = againSure;
  }
  if (line && second_) second_->Review(img, box, first, &*line, &sure, asked);
  // Such a font's full stop is its comma without the tail, and the recogniser takes one for the
  // other; anti-aliased text is read right and its commas' tails are too faint to tell by.
  if (line && bitmap) MendStops(*line, img, *ink);
  if (line && ink) {
    MendFrames(*line, img, *ink);
    MendBars(*line, img, *ink);
    MendCellSpaces(*line, img, *ink);
    MendCodeGlyphs(*line, img, *ink);
  } else if (line) {
    MendBars(*line, img, box);
  }
  return line;
}

void Engine::SetCropRule(const CropRule& rule) {
  std::lock_guard lock(mu_);
  cropRule_ = rule;
}

namespace {
bool Usable(const Image& img) {
  return img.Width >= 8 && img.Height >= 8 && img.Pix != nullptr && img.Stride >= 4 * img.Width &&
         img.Size >= static_cast<size_t>(img.Height) * static_cast<size_t>(img.Stride);
}
}  // namespace

Result<std::vector<Box>> Engine::DetectBoxes(const Image& img) {
  if (!Usable(img)) return Fail("图片太小");
  std::lock_guard lock(mu_);
  return Detect(img);
}

Result<Line> Engine::ReadLine(const Image& img, const Box& box, bool asked) {
  if (!Usable(img)) return Fail("图片太小");
  const Box inside{std::max(box.MinX, 0), std::max(box.MinY, 0), std::min(box.MaxX, img.Width),
                   std::min(box.MaxY, img.Height)};
  if (inside.Dx() < 1 || inside.Dy() < 1) return Fail("图片太小");
  std::lock_guard lock(mu_);
  return ReadBox(img, inside, true, asked);
}

Result<Line> Engine::ReadLineAt(const Image& img, const Box& box, int x) {
  if (!Usable(img)) return Fail("图片太小");
  const Box inside{std::max(box.MinX, 0), std::max(box.MinY, 0), std::min(box.MaxX, img.Width),
                   std::min(box.MaxY, img.Height)};
  if (inside.Dx() < 1 || inside.Dy() < 1) return Fail("图片太小");
  std::lock_guard lock(mu_);
  const auto ink = MeasureInk(img, inside);
  const Box window = ink ? WordWindow(img, *ink, x, kWindowHeights * inside.Dy()) : inside;
  if (window.MinX == inside.MinX && window.MaxX == inside.MaxX) return ReadBox(img, inside);
  // The part is read as an image of its own, so that no ink past its edges joins the cut. A
  // reading less sure of itself is kept: the retry's second reading would cost more than the
  // part saved.
  const size_t skip = 4 * static_cast<size_t>(window.MinX);
  const Image part{img.Pix + skip, img.Size - skip, window.Dx(), img.Height, img.Stride, img.Fmt};
  auto line = ReadBox(part, Box{0, window.MinY, window.Dx(), window.MaxY}, false);
  if (!line) return line;
  for (auto& c : line->Chars) c.X0 += window.MinX, c.X1 += window.MinX;
  line->Bounds = window;
  // With less of the line to go by, the recogniser sometimes drops the word space after a comma
  // (read as a full-width one): a word at x with a stop inside it that spans a word gap of the
  // ink was misread, and the line is read whole instead.
  const auto& ch = line->Chars;
  size_t i = 0;
  while (i < ch.size() && !(x >= ch[i].X0 && x < ch[i].X1)) ++i;
  if (i < ch.size() && ch[i].Rune != U' ') {
    size_t b = i, e = i + 1;
    while (b > 0 && ch[b - 1].Rune != U' ') --b;
    while (e < ch.size() && ch[e].Rune != U' ') ++e;
    const std::u32string_view stops = U",.;:\uFF0C\u3002\uFF1B\uFF1A\u3001";
    bool inner = false;
    for (size_t k = b; k + 1 < e; ++k) inner = inner || stops.find(ch[k].Rune) != std::u32string_view::npos;
    if (inner && SpansWordGap(img, *ink, ch[b].X0, ch[e - 1].X1)) return ReadBox(img, inside);
  }
  return line;
}

void Engine::Release() {
  std::lock_guard lock(mu_);
  if (second_) second_->Unneeded();
  if (api_->releaseBlocks != nullptr) api_->releaseBlocks();
}

void Engine::DropSecondModel() {
  std::lock_guard lock(mu_);
  if (second_) second_->Drop();
}

bool Engine::SecondModelLoaded() const {
  std::lock_guard lock(mu_);
  return second_ && second_->Loaded();
}

Result<std::vector<Line>> Engine::Recognize(const Image& img) {
  if (!Usable(img)) return Fail("图片太小");
  std::lock_guard lock(mu_);
  auto boxes = Detect(img);
  if (!boxes) return Fail(boxes.error());
  std::vector<Line> lines;
  for (const Box& b : *boxes) {
    auto line = ReadBox(img, b);
    if (!line) return Fail(line.error());
    if (!line->Chars.empty()) lines.push_back(std::move(*line));
  }
  // A whole image is read outside any capture (a region, the warm-up): a model none of it needed
  // does not wait for a capture's end to go.
  if (second_) second_->Settle();
  // Between recognitions the blocks kept for reuse go back: the next capture may be of another
  // size, and an idle program should hold none of them.
  if (api_->releaseBlocks != nullptr) api_->releaseBlocks();
  return MergeRows(std::move(lines));
}

}  // namespace qs::ppocr
