// Runs candidate recognition crop rules over the whole accuracy set and prints one row per rule:
// English word accuracy, Chinese character accuracy, word ends more than 2 px from the ink, the
// worst word end, the model's own confusions and the processor time the set took.
//   ppocr_crop_bench [-v] [R ...]   (-v also lists each rule's failing lines; each R, as
//   margin,background,padX,padY,fitInk,inkEnds,isolate,stretchX,capAtBox, is measured beside
//   the default instead of the table's rules)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "ppocr/engine.h"
#include "ppocr/testdata/accuracy_set.h"

namespace {

using qs::ppocr::CropRule;
namespace t = qs::ppocr::testing;

// Pairs the label printed in the table's first column with the crop rule measured under it; Name
// is only a pointer, so the text it points at must live until the last row is printed.
struct Candidate {
  const char* Name;
  CropRule Rule;
};

}  // namespace

int main(int argc, char** argv) {
  // -v counts only as the first argument; given anywhere else it is read as a rule, fails the
  // nine-field parse and ends the run with 2.
  const bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  std::vector<std::string> given;
  for (int i = verbose ? 2 : 1; i < argc; ++i) given.push_back(argv[i]);
  std::filesystem::path build = QS_BUILD_DIR;
  // One thread: the processor time of each rule is then its cost, whatever else the machine runs.
  auto e = qs::ppocr::Engine::Open((build / "ncnn").string(), (build / "ocr").string(), 1);
  // A failed open prints the engine's message and ends with 1 before any rule is tried.
  if (!e) {
    std::fprintf(stderr, "engine: %s\n", e.error().Message().c_str());
    return 1;
  }
  // ImageMargin, Background, PadX, PadY, FitInk, InkEnds, Isolate, StretchX, CapAtBox.
  const std::vector<Candidate> table = {
      {"box + 2 px of the image, ends from the steps (old)", {2, false, 0, 0, false, false, false, 1, false}},
      {"box + 2 px of the image", {2, false, 0, 0, false, true, false, 1, false}},
      {"box + 3 px of the image", {3, false, 0, 0, false, true, false, 1, false}},
      {"box + 4 px of the image", {4, false, 0, 0, false, true, false, 1, false}},
      {"box + 6 px of the image", {6, false, 0, 0, false, true, false, 1, false}},
      {"box + 2 px, background 0.2 h x", {2, true, 0.2, 0, false, true, false, 1, false}},
      {"box + 2 px, background 0.2 h x, 0.1 h y", {2, true, 0.2, 0.1, false, true, false, 1, false}},
      {"isolated box + 2 px, background 0.2 h x, 0.1 h y", {2, true, 0.2, 0.1, false, true, true, 1, false}},
      {"isolated ink, background 0.3 h x, 0.2 h y", {2, true, 0.3, 0.2, true, true, true, 1, false}},
      {"isolated ink, background 0.3 h x, 0.3 h y", {2, true, 0.3, 0.3, true, true, true, 1, false}},
      {"isolated ink, background 0.3 h x, 0.4 h y", {2, true, 0.3, 0.4, true, true, true, 1, false}},
      {"isolated ink, background 0.3 h x, 0.3 h y, stretch 1.15",
       {2, true, 0.3, 0.3, true, true, true, 1.15, false}},
      {"isolated ink, background 0.3 h x, 0.3 h y, stretch 1.3",
       {2, true, 0.3, 0.3, true, true, true, 1.3, false}},
      {"isolated ink, background 0.3 h x, 0.3 h y, stretch 1.3, capped (default)",
       qs::ppocr::DefaultCropRule()},
      {"isolated ink, background 0.3 h x, 0.3 h y, stretch 1.5, capped",
       {2, true, 0.3, 0.3, true, true, true, 1.5, true}},
      {"isolated ink, background 0.2 h x, 0.3 h y, stretch 1.3, capped",
       {2, true, 0.2, 0.3, true, true, true, 1.3, true}},
      {"isolated ink, background 0.3 h x, 0.25 h y, stretch 1.3, capped",
       {2, true, 0.3, 0.25, true, true, true, 1.3, true}},
      {"isolated ink, background 0.3 h x, 0.35 h y, stretch 1.3, capped",
       {2, true, 0.3, 0.35, true, true, true, 1.3, true}},
  };
  // With no rules given, every table row is measured in table order.
  std::vector<Candidate> candidates = table;
  if (!given.empty()) {
    // Given rules replace the table: the default comes first so that each given rule is printed
    // right under it.
    candidates = {{"default", qs::ppocr::DefaultCropRule()}};
    for (const auto& g : given) {
      int m, bg, fit, ends, iso, cap;
      double px, py, st;
      // All nine fields must convert. For example, "2,1,0.3,0.3,1,1,1,1.3,1" gives margin 2,
      // background on, padX 0.3, padY 0.3, fitInk, inkEnds and isolate on, stretch 1.3 and the cap
      // on.
      if (std::sscanf(g.c_str(), "%d,%d,%lf,%lf,%d,%d,%d,%lf,%d", &m, &bg, &px, &py, &fit, &ends, &iso, &st,
                      &cap) != 9) {
        std::fprintf(stderr, "a rule has 9 fields: %s\n", g.c_str());
        return 2;
      }
      // The name points into the string held in given, which is not changed again, so the pointer
      // stays valid for the printing below.
      candidates.push_back({g.c_str(), {m, bg != 0, px, py, fit != 0, ends != 0, iso != 0, st, cap != 0}});
    }
  }
  const auto blocks = t::AccuracyBlocks();
  size_t lines = 0;
  for (const auto& b : blocks) lines += b.Lines.size();
  std::printf("%zu lines in %zu blocks\n\n", lines, blocks.size());
  std::printf("| rule | English words | Chinese chars | ends > 2 px | worst end px | model's | CPU s |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  std::vector<std::pair<const char*, t::Tally>> tallies;
  for (const auto& c : candidates) {
    (*e)->SetCropRule(c.Rule);
    // std::clock counts this process's processor time, not wall time, so waiting on other
    // processes is not charged to a rule.
    const std::clock_t start = std::clock();
    t::Tally tally = t::RunSet(**e, blocks);
    const double secs = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("| %s | %.4f (%zu of %zu wrong) | %.4f (%zu of %zu) | %zu of %zu | %.1f | %zu | %.1f |\n",
                c.Name, tally.WordRate(), tally.WordErrors, tally.Words, tally.HanRate(), tally.HanErrors,
                tally.Han, tally.EndsOff, tally.Ends, tally.WorstEnd, tally.Model.size(), secs);
    // Each row is flushed as soon as it is done, so rows show up one by one while later rules are
    // still running.
    std::fflush(stdout);
    // The tally is moved only after its row is printed; the list of failures is needed again for
    // the intersection and the verbose listing.
    tallies.push_back({c.Name, std::move(tally)});
  }
  // What every rule gets wrong is the model's: the cases for kModelCases.
  std::vector<std::string> common = tallies[0].second.ErrorKeys;
  std::sort(common.begin(), common.end());
  for (size_t i = 1; i < tallies.size(); ++i) {
    std::vector<std::string> keys = tallies[i].second.ErrorKeys, both;
    std::sort(keys.begin(), keys.end());
    // set_intersection keeps a key as often as it appears in both lists, e.g. {a,a,b} and {a,a,c}
    // give {a,a}. Because of this, duplicates can survive to the end.
    std::set_intersection(common.begin(), common.end(), keys.begin(), keys.end(), std::back_inserter(both));
    common = std::move(both);
  }
  // Dropping the repeats works here because common is sorted, so each key that every rule got
  // wrong is printed once.
  common.erase(std::unique(common.begin(), common.end()), common.end());
  std::printf("\nWrong under every rule:\n");
  for (const auto& k : common) std::printf("  %s\n", k.c_str());
  if (verbose) {
    for (const auto& [name, tally] : tallies) {
      std::printf("\n== %s\n", name);
      for (const auto& f : tally.Failures) std::printf("  %s\n", f.c_str());
      for (const auto& f : tally.Model) std::printf("  model's: %s\n", f.c_str());
      // Only the first ten off ends are shown for each rule, so a rule with many of them does not
      // fill the listing.
      for (size_t i = 0; i < std::min<size_t>(tally.OffEnds.size(), 10); ++i) {
        std::printf("  end: %s\n", tally.OffEnds[i].c_str());
      }
    }
  }
  return 0;
}
