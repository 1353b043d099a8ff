// Accuracy on lines as a desktop shows them (ppocr/testdata/desktop_set.h), one line to an image,
// per category: our engine's reading beside Tesseract's (in-process, "eng+chi_sim", one line per
// image as its single-line mode reads it) on the same images, and the accuracy set's figures.
//   ppocr_desktop_bench [--failures] [--no-tesseract] [--only CATEGORY] [--png FILE]
// --failures prints every line either engine read wrong; --png prints the lines our engine reads
// in a screenshot and does nothing else.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/accuracy_set.h"
#include "ppocr/testdata/desktop_set.h"
#define QS_SCREENS_DIR QS_SOURCE_DIR "/ppocr/testdata/screens"
#include "ppocr/testdata/screens.h"
#ifdef QS_HAVE_TESSERACT
#include <tesseract/baseapi.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace t = qs::ppocr::testing;
using qs::ppocr::Line;

// A whole-image reading as one line, for the scoring of the rendered line it covers.
Line AsLine(const std::string& text, const t::Rendered& r) {
  Line l;
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  l.Text = s;
  l.Bounds = {0, 0, r.Width, r.Height};
  const auto runes = qs::core::ToRunes(s);
  for (size_t i = 0; i < runes.size(); ++i) l.Chars.push_back({runes[i], double(i), double(i + 1)});
  return l;
}

void Print(const char* who, const t::DesktopTallies& d) {
  std::printf("%s\n%-18s %8s %14s %8s %14s\n", who, "category", "words", "English words", "chars",
              "Chinese chars");
  auto row = [](const std::string& name, const t::Tally& x) {
    std::printf("%-18s %8zu %13.1f%% %8zu %13.1f%%\n", name.c_str(), x.Words, 100 * x.WordRate(), x.Han,
                100 * x.HanRate());
  };
  for (const auto& [name, x] : d.ByCategory) row(name, x);
  row("all", d.All);
}

}  // namespace

int main(int argc, char** argv) {
  bool accuracyOnly = false;
  // Tesseract's OpenMP runtime reads its thread limit when it is loaded: one thread, as ours.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  bool failures = false, tess = true;
  std::string only, png, text;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--failures"))
      failures = true;
    else if (!std::strcmp(argv[i], "--accuracy-set"))
      accuracyOnly = true;
    else if (!std::strcmp(argv[i], "--no-tesseract"))
      tess = false;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--text") && i + 1 < argc)
      text = argv[++i];
    else if (!std::strcmp(argv[i], "--png") && i + 1 < argc)
      png = argv[++i];
  }
  const fs::path build = QS_BUILD_DIR;
  auto engine = qs::ppocr::Engine::Open((build / "ncnn").string(), (build / "ocr").string());
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().Message().c_str());
    return 1;
  }
  if (!png.empty()) {
    const t::Screen s = t::LoadScreenFile(png);
    auto lines = (*engine)->Recognize(s.Img());
    if (!lines) return std::fprintf(stderr, "%s\n", lines.error().Message().c_str()), 1;
    for (const auto& l : *lines) std::printf("%d..%d %s\n", l.Bounds.MinY, l.Bounds.MaxY, l.Text.c_str());
    return 0;
  }
#ifdef QS_HAVE_TESSERACT
  tesseract::TessBaseAPI api;
  if (tess && api.Init(nullptr, "eng+chi_sim") != 0) {
    std::fprintf(stderr, "tesseract init failed\n");
    tess = false;
  }
  if (tess) api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
#else
  tess = false;
#endif
  t::DesktopTallies ours, theirs;
  for (const auto& d : accuracyOnly ? std::vector<t::DesktopLine>{} : t::DesktopSet()) {
    if (!only.empty() && std::find(d.Categories.begin(), d.Categories.end(), only) == d.Categories.end())
      continue;
    if (!text.empty() && d.Text != text) continue;
    const t::Rendered r = t::RenderFit({d.Text}, d.St, 0);
    auto lines = (*engine)->Recognize(r.View());
    const std::vector<Line> read = lines ? *lines : std::vector<Line>{};
    const size_t before = ours.All.Failures.size();
    t::ScoreDesktopLine(d, r, read, &ours);
    if (failures && ours.All.Failures.size() > before)
      std::printf("ours  %s\n", ours.All.Failures.back().c_str());
#ifdef QS_HAVE_TESSERACT
    if (tess) {
      // Tesseract takes its pixels as RGB.
      std::vector<uint8_t> rgb(static_cast<size_t>(r.Width) * r.Height * 3);
      for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
          const uint8_t* p = &r.Pix[static_cast<size_t>(y) * r.Stride + 4 * static_cast<size_t>(x)];
          uint8_t* q = &rgb[(static_cast<size_t>(y) * r.Width + x) * 3];
          q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
      api.SetImage(rgb.data(), r.Width, r.Height, 3, r.Width * 3);
      char* text = api.GetUTF8Text();
      const size_t was = theirs.All.Failures.size();
      t::ScoreDesktopLine(d, r, {AsLine(text ? text : "", r)}, &theirs);
      delete[] text;
      if (failures && theirs.All.Failures.size() > was)
        std::printf("tess  %s\n", theirs.All.Failures.back().c_str());
    }
#endif
  }
  if (failures)
    for (const auto& k : ours.All.ErrorKeys) std::printf("ours error  %s\n", k.c_str());
  Print("ours", ours);
  if (tess) Print("Tesseract", theirs);
  if (only.empty()) {
    const t::Tally a = t::RunSet(**engine, t::AccuracyBlocks());
    if (failures)
      for (const auto& f : a.Failures) std::printf("accuracy set %s\n", f.c_str());
    std::printf(
        "accuracy set: English words %.2f%% (%zu of %zu wrong), Chinese characters %.2f%% (%zu of %zu)\n",
        100 * a.WordRate(), a.WordErrors, a.Words, 100 * a.HanRate(), a.HanErrors, a.Han);
  }
#ifdef QS_HAVE_TESSERACT
  if (tess) api.End();
#endif
  return 0;
}
