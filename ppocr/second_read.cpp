#include "ppocr/second_read.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/utf8.h"
#include "ppocr/recognition.h"

namespace qs::ppocr {

namespace {

constexpr float kMean[3] = {127.5f, 127.5f, 127.5f};
constexpr float kNorm[3] = {0.007843138f, 0.007843138f, 0.007843138f};
// A line read with Chinese characters is read again when its box is this many times wider than
// its reading's characters take (a Chinese character as wide as the box is high, anything else
// half that): dropped kana leave the rest.
constexpr double kGapFactor = 1.6;
// How much less sure a second reading that fills the first one's gaps may be.
constexpr double kFillSlack = 0.02;

bool IsHan(char32_t r) {
  return (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x3400 && r <= 0x4DBF) || (r >= 0xF900 && r <= 0xFAFF);
}

bool HasKana(const std::string& text) {
  for (char32_t r : core::ToRunes(text)) {
    if (IsKana(r)) return true;
  }
  return false;
}

// Whether every character of part (spaces aside) appears in whole in order, and whole has more:
// the second reading kept what the first read and filled its gaps.
bool FillsGaps(const std::string& part, const std::string& whole) {
  const std::u32string p = core::ToRunes(part), w = core::ToRunes(whole);
  size_t i = 0, kept = 0;
  for (char32_t r : w) {
    while (i < p.size() && p[i] == U' ') ++i;
    if (i < p.size() && p[i] == r) ++i, ++kept;
  }
  while (i < p.size() && p[i] == U' ') ++i;
  return i == p.size() && w.size() > kept;
}

bool ReadKeys(const std::string& path, std::vector<std::string>* classes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buf;
  buf << in.rdbuf();
  classes->assign(1, std::string());
  try {
    auto j = nlohmann::json::parse(buf.str());
    if (!j.is_array()) return false;
    for (const auto& v : j) classes->push_back(v.get<std::string>());
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  classes->emplace_back(" ");
  return true;
}

struct MatGuard {
  const NcnnAPI& api;
  NcnnAPI::Handle mat;
  ~MatGuard() {
    if (mat != nullptr) api.matDestroy(mat);
  }
};

int PixelType(Format f) {
  return f == Format::RGBA ? kPixelRGBA2BGR : kPixelBGRA2BGR;
}

}  // namespace

bool IsKana(char32_t r) {
  return (r >= 0x3041 && r <= 0x309F) || (r >= 0x30A0 && r <= 0x30FF) || (r >= 0x31F0 && r <= 0x31FF) ||
         (r >= 0xFF66 && r <= 0xFF9F);
}

SecondRead::SecondRead(const NcnnAPI& api, std::string modelDir, int threads)
    : api_(api), dir_(std::move(modelDir)), threads_(threads) {}

bool SecondRead::Wanted(const Line& first, const Box& box) {
  if (box.Dy() <= 0) return false;
  const double cells = static_cast<double>(box.Dx()) / box.Dy();
  const std::u32string runes = core::ToRunes(first.Text);
  // Nothing read: a rule, an icon or a frame far more often than a line of kana alone.
  if (runes.empty()) return false;
  double units = 0;
  bool han = false;
  for (char32_t r : runes) {
    if (IsKana(r)) return true;
    const bool wide = IsHan(r) || (r >= 0x3000 && r <= 0x303F) || (r >= 0xFF00 && r <= 0xFF60);
    han = han || IsHan(r);
    units += wide ? 1.0 : 0.5;
  }
  return han && cells > kGapFactor * units;
}

bool SecondRead::Load() {
  tried_ = true;
  namespace fs = std::filesystem;
  const fs::path dir(dir_);
  const std::string param = (dir / "rec_ja.param").string(), bin = (dir / "rec_ja.bin").string();
  std::error_code ec;
  if (!fs::exists(param, ec) || !fs::exists(bin, ec)) return false;
  std::vector<std::string> classes;
  if (!ReadKeys((dir / "dict_ja.json").string(), &classes)) return false;
  auto net = Net::Load(api_, param, bin, threads_);
  if (!net) return false;
  net_ = std::move(*net);
  classes_ = std::move(classes);
  // A key set that does not match the model would shift every class: the first load checks the
  // model's output width on a blank input, later ones the key count against it.
  if (checkedWidth_ == 0) {
    std::vector<uint8_t> blank(16 * kRecHeight * 4, 255);
    NcnnAPI::Handle in = api_.matFromPixelsResize(blank.data(), kPixelBGRA2BGR, 16, kRecHeight, 16 * 4, 16,
                                                  kRecHeight, nullptr);
    if (in == nullptr) {
      Unload();
      return false;
    }
    MatGuard guard{api_, in};
    api_.matSubstractMeanNormalize(in, kMean, kNorm);
    auto out = net_.Run(in);
    if (out) checkedWidth_ = out->W;
  }
  if (checkedWidth_ != static_cast<int>(classes_.size())) {
    checkedWidth_ = 0;
    Unload();
    return false;
  }
  loaded_ = true;
  return true;
}

void SecondRead::Unload() {
  net_.Close();
  classes_.clear();
  classes_.shrink_to_fit();
  loaded_ = false;
}

bool SecondRead::Read(const Image& img, const Box& box, const CropRule& rule, Line* line, double* sure) {
  CutCrop(img, box, rule, &crop_);
  NcnnAPI::Handle in =
      api_.matFromPixelsResize(crop_.Pix.data(), PixelType(img.Fmt), crop_.Width, crop_.Height,
                               crop_.Width * 4, crop_.InputWidth, kRecHeight, nullptr);
  if (in == nullptr) return false;
  MatGuard guard{api_, in};
  api_.matSubstractMeanNormalize(in, kMean, kNorm);
  auto out = net_.Run(in);
  if (!out || out->W <= 0 || out->H <= 0) return false;
  *sure = 0;
  for (int t = 0; t < out->H; ++t) {
    const float* row = out->Data + static_cast<size_t>(t) * out->W;
    *sure += *std::max_element(row, row + out->W);
  }
  *sure /= out->H;
  auto emits = DecodeCTC(out->Data, out->W, out->H, static_cast<int>(classes_.size()));
  *line = BuildLine(emits, classes_, crop_.Source, out->H);
  if (rule.InkEnds) FitWordEnds(*line, crop_.InkCol, crop_.Source.MinX, rule.OwnRows ? 1 : 0);
  for (auto& c : line->Chars) {
    c.X0 = std::clamp<double>(c.X0, 0, img.Width), c.X1 = std::clamp<double>(c.X1, 0, img.Width);
  }
  line->Bounds = box;
  return true;
}

bool SecondRead::SecondWins(const std::string& first, double sure, const std::string& second,
                            double secondSure) {
  if (!HasKana(second)) return false;
  // The two models' scores are of one kind but not of one scale: a reading that only adds to
  // what the first read is taken even when a little less sure of itself.
  return secondSure > sure || (secondSure > sure - kFillSlack && FillsGaps(first, second));
}

void SecondRead::Unneeded() {
  if (askedWins_ > 0) {
    askedWins_ = settledWins_ = 0;
    return;
  }
  Drop();
}

void SecondRead::Drop() {
  askedWins_ = settledWins_ = 0;
  if (!loaded_) return;
  Unload();
  tried_ = false;
}

void SecondRead::Settle() {
  if (askedWins_ == settledWins_) {
    askedWins_ = 0;
    Unneeded();
  }
  settledWins_ = askedWins_;
}

void SecondRead::Review(const Image& img, const Box& box, const CropRule& rule, Line* line, double* sure,
                        bool asked) {
  if (tried_ && !loaded_) return;
  if (!Wanted(*line, box)) return;
  if (!loaded_ && !Load()) return;
  ++reads_;
  Line again;
  double againSure = 0;
  if (!Read(img, box, rule, &again, &againSure)) return;
  if (SecondWins(line->Text, *sure, again.Text, againSure)) {
    *line = std::move(again);
    *sure = againSure;
    if (asked) ++askedWins_;
  }
}

}  // namespace qs::ppocr
