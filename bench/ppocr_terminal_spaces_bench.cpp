// Sweeps a tap's pointer over the lines of terminal screenshots in a bitmap font and reports where
// the line under the pointer is not read as the screen shows it: word spaces lost, marks misread,
// letters lost or added. For each point the 720x96 area around it is detected as a tap does, the
// box under the pointer is read whole (ReadLine) and in part around the pointer (ReadLineAt), and
// a reading that is not a stretch of one of the screen's lines is printed with the box's height,
// the rows of the box that hold ink and the line's own ink band (the run of inked rows around the
// pointer's row). A summary per file counts the points and the faulty readings.
//   ppocr_terminal_spaces_bench [--step-x N] [--step-y N] [--x0 X] [--all] [name ...]
// --x0 is the first pointer column; --all prints every reading, not only the faulty ones.
// Names are files of ppocr/testdata/screens without ".png"; by default the fixed-font ones.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define QS_SCREENS_DIR QS_SOURCE_DIR "/ppocr/testdata/screens"
#include "ppocr/crop.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/screens.h"

namespace {

using namespace qs::ppocr;
using qs::ppocr::testing::AreaAround;
using qs::ppocr::testing::LoadScreen;
using qs::ppocr::testing::Screen;

// Every line the terminal screenshots show.
const std::vector<std::string> kLines = [] {
  auto all = qs::ppocr::testing::kTerminalText;
  all.insert(all.end(), qs::ppocr::testing::kHarbourText.begin(), qs::ppocr::testing::kHarbourText.end());
  return all;
}();

std::string Letters(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out;
}

// How a reading differs from the screen: "" when it is a stretch of a line, else what went wrong.
// An area cut off the screenshot's left (leftCut) or right (rightCut) may end its line inside a
// word, which is then read in part or misread: that word is left out on that side.
std::string Fault(std::string got, bool leftCut, bool rightCut) {
  if (got.empty() || got == "$") return "";
  if (leftCut && got.find(' ') != std::string::npos) got = got.substr(got.find(' ') + 1);
  if (rightCut && got.rfind(' ') != std::string::npos) got = got.substr(0, got.rfind(' '));
  for (const auto& l : kLines)
    if (l.find(got) != std::string::npos) return "";
  const std::string lg = Letters(got);
  for (const auto& l : kLines) {
    if (Letters(l).find(lg) == std::string::npos) continue;
    std::string gs;
    for (char c : got)
      if (c != ' ') gs += c;
    std::string ls;
    for (char c : l)
      if (c != ' ') ls += c;
    if (ls.find(gs) != std::string::npos) return "spaces";
    return "marks";
  }
  return "letters";
}

// Rows of box holding ink (far from the box's outline colour), as "y0-y1" runs.
std::string InkRows(const Image& img, const Box& box, int* bandTop, int* bandBottom, int py) {
  auto ink = MeasureInk(img, box);
  if (!ink) return "?";
  const Box& r = ink->Clip;
  const int threshold = std::max(16, ink->Contrast / 10);
  std::vector<int> on(static_cast<size_t>(r.Dy()), 0);
  for (int y = r.MinY; y < r.MaxY; ++y) {
    const uint8_t* row = img.Pix + static_cast<size_t>(y) * img.Stride;
    for (int x = r.MinX; x < r.MaxX; ++x) {
      const uint8_t* p = row + 4 * x;
      const int d =
          std::max({std::abs(p[0] - ink->Bg[0]), std::abs(p[1] - ink->Bg[1]), std::abs(p[2] - ink->Bg[2])});
      if (d > threshold) on[y - r.MinY] += 1;
    }
  }
  std::string out;
  *bandTop = *bandBottom = -1;
  for (int y = 0; y < r.Dy();) {
    if (!on[y]) {
      ++y;
      continue;
    }
    int e = y;
    while (e + 1 < r.Dy() && on[e + 1]) ++e;
    out += std::to_string(r.MinY + y) + "-" + std::to_string(r.MinY + e) + " ";
    if (py >= r.MinY + y - 1 && py <= r.MinY + e + 1) *bandTop = r.MinY + y, *bandBottom = r.MinY + e;
    y = e + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int stepX = 12, stepY = 1, x0 = 4;
  bool all = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--step-x" && i + 1 < argc)
      stepX = std::max(1, std::atoi(argv[++i]));
    else if (a == "--x0" && i + 1 < argc)
      x0 = std::max(0, std::atoi(argv[++i]));
    else if (a == "--all")
      all = true;
    else if (a == "--step-y" && i + 1 < argc)
      stepY = std::max(1, std::atoi(argv[++i]));
    else
      names.push_back(a);
  }
  if (names.empty())
    names = {"xterm_fixed",           "xterm_road",         "xterm_titlebar_fixed", "xterm_cursor_next_line",
             "xterm_cursor_line_end", "xterm_cursor_prompt"};
  const std::string build = QS_BUILD_DIR;
  auto engine = Engine::Open(build + "/app/linux-amd64", build + "/app/ocr", 1);
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", engine.error().Message().c_str());
    return 1;
  }
  Engine& e = **engine;
  constexpr int kW = 720, kH = 96;
  for (const auto& name : names) {
    const Screen s = LoadScreen(name);
    if (s.W == 0) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      return 1;
    }
    // The screen's text rows: rows with dark ink on the white terminal background.
    int points = 0, wholeBad = 0, partBad = 0;
    std::printf("== %s (%dx%d)\n", name.c_str(), s.W, s.H);
    for (int py = 0; py < s.H; py += stepY) {
      for (int px = x0; px < s.W; px += stepX) {
        const std::vector<uint8_t> area = AreaAround(s, px, py, kW, kH);
        const Image img{area.data(), area.size(), kW, kH, kW * 4, Format::BGRA};
        auto boxes = e.DetectBoxes(img);
        if (!boxes) return 1;
        for (const auto& b : *boxes) {
          if (kH / 2 < b.MinY - 4 || kH / 2 > b.MaxY + 4 || kW / 2 < b.MinX || kW / 2 >= b.MaxX) continue;
          if (b.Dx() < 4 * b.Dy()) continue;
          auto whole = e.ReadLine(img, b);
          auto part = e.ReadLineAt(img, b, kW / 2);
          if (!whole || !part) return 1;
          ++points;
          const bool leftCut = px - kW / 2 > 0, rightCut = px + kW / 2 < s.W;
          const std::string fw = Fault(whole->Text, leftCut, rightCut);
          const std::string fp = Fault(part->Text, leftCut, rightCut);
          wholeBad += !fw.empty(), partBad += !fp.empty();
          if (fw.empty() && fp.empty() && !all) continue;
          int top = -1, bottom = -1;
          const std::string rows = InkRows(img, b, &top, &bottom, kH / 2);
          std::printf("  pointer %d,%d box y %d..%d (%d high) ink rows %sband %d..%d (%d)\n", px, py, b.MinY,
                      b.MaxY, b.Dy(), rows.c_str(), top, bottom, bottom - top + 1);
          if (!fw.empty() || all) std::printf("    whole [%s] \"%s\"\n", fw.c_str(), whole->Text.c_str());
          if (!fp.empty() || all) std::printf("    part  [%s] \"%s\"\n", fp.c_str(), part->Text.c_str());
        }
        e.Release();
      }
    }
    std::printf("%s: %d points, whole readings off %d, part readings off %d\n", name.c_str(), points,
                wholeBad, partBad);
  }
  return 0;
}
