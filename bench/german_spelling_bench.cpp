// German words from real screenshots as they reach the dictionary: a German paragraph in xterm
// (DejaVu Sans Mono 14) and in FeatherPad, read through the program's own engine (this build's
// library and models, one thread), each recognised line spelt back against the German-English
// dictionary this build made (build/dicts) as the program does it, alone and with the machine's
// Hunspell German word forms beside it. Prints what reading the word forms costs (time, VmRSS),
// and per screenshot the share of the paragraph's words that come out spelt right, as read,
// spelt back and spelt back with the word forms, every word that is wrong each way, and what
// spelling back all the lines costs (the median of 21 runs, and the dictionary lookups it asks);
// --lines prints the recognised lines too.
//   german_spelling_bench [--lines]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/dict/dict_file.h"
#include "core/dict/dict_key.h"
#include "core/dict/german_spelling.h"
#include "platform/capture/ocr_capture.h"
#include "platform/text/german_word_forms.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/screens.h"

namespace {

using namespace qs;

const std::string kScreens = std::string(QS_SOURCE_DIR) + "/ppocr/testdata/screens/";

// The words of a text: runs of letters.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::u32string cur;
  for (char32_t r : core::ToRunes(text)) {
    if (core::IsLetter(r)) {
      cur.push_back(r);
    } else if (!cur.empty()) {
      out.push_back(core::FromRunes(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(core::FromRunes(cur));
  return out;
}

// A word with the letters the models cannot tell apart folded together, for aligning.
std::string Folded(const std::string& w) {
  std::string out;
  for (char32_t r : core::ToLower(core::ToRunes(w))) {
    switch (r) {
      case U'ä':
        r = U'a';
        break;
      case U'ö':
        r = U'o';
        break;
      case U'ü':
        r = U'u';
        break;
      case U'ß':
        out += "ss";
        continue;
      default:
        break;
    }
    core::AppendUtf8(out, r);
  }
  return out;
}

// How many of the wanted words the got words hold at their place, by a word-level alignment
// (words alike when folded match), a word right when the dictionary keys it as the wanted one
// (case aside, as a lookup goes); the wrong ones are added to misses as "got≠want".
int RightWords(const std::vector<std::string>& want, const std::vector<std::string>& got,
               std::vector<std::string>& misses) {
  const size_t n = want.size(), m = got.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (Folded(want[i - 1]) == Folded(got[j - 1]) ? 0 : 1)});
  int right = 0;
  for (size_t i = n, j = m; i > 0;) {
    if (j > 0 && d[i][j] == d[i - 1][j - 1] + (Folded(want[i - 1]) == Folded(got[j - 1]) ? 0 : 1)) {
      if (core::dictKey(want[i - 1]) == core::dictKey(got[j - 1]))
        ++right;
      else
        misses.push_back(got[j - 1] + "≠" + want[i - 1]);
      --i, --j;
    } else if (j > 0 && d[i][j] == d[i][j - 1] + 1) {
      --j;
    } else {
      misses.push_back("(none)≠" + want[i - 1]);
      --i;
    }
  }
  std::reverse(misses.begin(), misses.end());
  return right;
}

long RssKB() {
  std::ifstream f("/proc/self/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
  return 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool lines = argc > 1 && std::strcmp(argv[1], "--lines") == 0;
  const std::string build = QS_BUILD_DIR;
  auto engine = ppocr::Engine::Open(build + "/app/linux-amd64", build + "/app/ocr", 1);
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", engine.error().Message().c_str());
    return 1;
  }
  auto own = platform::RecognizerOf(std::move(*engine));
  auto dict = core::OpenDict(build + "/dicts/freedict-de-en.qsd");
  if (!dict) {
    std::fprintf(stderr, "dictionary: %s (run tools/prepare_data.sh)\n", dict.error().Message().c_str());
    return 1;
  }
  int asked = 0;
  const core::HeadwordCheck isHeadword = [&](std::string_view w) {
    ++asked;
    auto r = dict->Lookup(w);
    return r && r->Main && core::SpeltAsHeadword(r->Main->Word, w);
  };
  // The word forms are read on the first question, as in the program.
  const core::HeadwordCheck forms = platform::GermanWordForms();
  const long rss0 = RssKB();
  const auto l0 = std::chrono::steady_clock::now();
  const bool haveForms = forms("wurde");
  const double loadMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - l0).count();
  std::printf("word forms: %s, read in %.1f ms, VmRSS +%ld kB\n", haveForms ? "read" : "none", loadMs,
              RssKB() - rss0);
  const core::HeadwordCheck withForms = [&](std::string_view w) { return isHeadword(w) || forms(w); };
  // What spelling back all the lines costs, and the dictionary lookups it asks.
  const auto cost = [&](const std::vector<platform::OCRLine>& read, const core::HeadwordCheck& known) {
    std::vector<double> ms;
    for (int run = 0; run < 21; ++run) {
      asked = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (const auto& l : read) (void)core::RestoreGermanText(l.Text, known);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return std::pair{ms[ms.size() / 2], asked};
  };
  const std::vector<std::string> want = Words(ReadFile(kScreens + "german_paragraph.txt"));
  std::printf("%-28s %6s %14s %14s %14s %15s %12s\n", "screenshot", "words", "as read", "spelt back",
              "with forms", "cost ms", "lookups");
  for (const char* name : {"xterm_german_paragraph", "featherpad_german_paragraph"}) {
    const auto screen = ppocr::testing::LoadScreen(name);
    platform::OCRCapture ocr(
        [own]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return own; }, nullptr);
    auto read = ocr.RecognizeImage(screen.Img());
    if (!read) {
      std::fprintf(stderr, "%s: %s\n", name, read.error().Message().c_str());
      return 1;
    }
    std::vector<std::string> before, after, afterForms;
    for (const auto& l : *read) {
      const std::string back = core::RestoreGermanText(l.Text, isHeadword);
      const std::string backForms = core::RestoreGermanText(l.Text, withForms);
      if (lines) std::printf("  %s\n  %s\n  %s\n", l.Text.c_str(), back.c_str(), backForms.c_str());
      for (auto& w : Words(l.Text)) before.push_back(std::move(w));
      for (auto& w : Words(back)) after.push_back(std::move(w));
      for (auto& w : Words(backForms)) afterForms.push_back(std::move(w));
    }
    const auto [ms, n1] = cost(*read, isHeadword);
    const auto [msForms, n2] = cost(*read, withForms);
    std::vector<std::string> missBefore, missAfter, missForms;
    const int rb = RightWords(want, before, missBefore), ra = RightWords(want, after, missAfter),
              rf = RightWords(want, afterForms, missForms);
    const double n = static_cast<double>(want.size());
    std::printf("%-28s %6zu %6d (%4.1f%%) %6d (%4.1f%%) %6d (%4.1f%%) %7.2f / %5.2f %5d / %4d\n", name,
                want.size(), rb, 100 * rb / n, ra, 100 * ra / n, rf, 100 * rf / n, ms, msForms, n1, n2);
    for (const auto& [label, list] : {std::pair{"wrong as read", &missBefore},
                                      {"wrong spelt back", &missAfter},
                                      {"wrong with forms", &missForms}}) {
      std::printf("  %s:", label);
      for (const auto& s : *list) std::printf(" %s", s.c_str());
      std::printf("\n");
    }
  }
  return 0;
}
