// Resident memory of one program holding what Quillsnap holds, with its heap policy, step by step,
// from /proc/self/status: three real dictionaries after 18,000 varied lookups, the recognition engine,
// a 720x96 strip recognised, a book of 10,000 words, the two result caches (7,500 and 4,500
// lines), then one 1920x1080 recognition (a full-display region) and one more strip. Nothing
// here trims the heap: the figures are what the program itself leaves.
//
//   mem_bench [ncnn folder or ""] [--default-heap]
// (folder default <build>/ncnn; another build's folder measures its runtime; --default-heap
// leaves the allocator's own thresholds, to show what the heap policy saves)
//
// The images and files are made by a child process first, so that the font machinery and the
// writers' memory never count.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/dict_keys.h"
#include "core/base/clock.h"
#include "core/base/heap.h"
#include "core/dict/dict_file.h"
#include "core/store/cache.h"
#include "core/store/vocab.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
namespace t = qs::ppocr::testing;

struct Status {
  double rss = 0, peak = 0, anon = 0, file = 0;  // MB
};

Status ReadStatus() {
  std::ifstream in("/proc/self/status");
  Status s;
  std::string key;
  double kb = 0;
  while (in >> key) {
    if (key == "VmRSS:" || key == "VmHWM:" || key == "RssAnon:" || key == "RssFile:") {
      in >> kb;
      double mb = kb / 1024;
      (key == "VmRSS:" ? s.rss : key == "VmHWM:" ? s.peak : key == "RssAnon:" ? s.anon : s.file) = mb;
    }
    in.ignore(1 << 20, '\n');
  }
  return s;
}

void Row(const char* step) {
  Status s = ReadStatus();
  // In use and held free by the heap, so that a freed-but-kept megabyte shows as such.
  struct mallinfo2 m = mallinfo2();
  const double mb = 1024.0 * 1024.0;
  std::printf("%-56s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", step, s.rss, s.anon, s.file, s.peak,
              static_cast<double>(m.uordblks + m.hblkhd) / mb, static_cast<double>(m.fordblks) / mb);
  std::fflush(stdout);
}

std::string DictPath(const std::string& id) {
  return (fs::path(QS_BUILD_DIR) / "dicts" / (id + ".qsd")).string();
}

std::vector<std::string> PageLines(int count) {
  const char* en[] = {"Reading books broadens the mind and sharpens the wit of every single reader.",
                      "Please keep your receipt for future reference and bring it back with you.",
                      "Open the settings window to change the hotkey or the target language now."};
  const char* zh[] = {"这本书讲述了一个动人的故事，值得每个人认真阅读。",
                      "学习外语需要耐心和坚持，也需要好的方法和习惯。"};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(i % 3 == 2 ? zh[i % 2] : en[i % 3]);
  return out;
}

struct Files {
  fs::path dir;
  fs::path strip() const { return dir / "strip.bgra"; }
  fs::path page() const { return dir / "page.bgra"; }
  fs::path book() const { return dir / "vocab.json"; }
  fs::path cache(int lines) const { return dir / ("cache-" + std::to_string(lines) + ".jsonl"); }
  fs::path words(const std::string& id) const { return dir / (id + ".words"); }
};

const char* const kDicts[] = {"edict-ja-en", "freedict-de-en", "cedict-zh-en"};

void WriteImage(const t::Rendered& r, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(r.Pix.data()), static_cast<std::streamsize>(r.Pix.size()));
}

qs::core::FakeClock& Clock() {
  static qs::core::FakeClock clock(sys_days{2026y / 1 / 1} + hours(12));
  return clock;
}

void MakeFiles(const Files& f) {
  for (const char* id : kDicts) {
    std::ofstream out(f.words(id), std::ios::binary);
    for (const auto& w : qs::bench::SampleDictKeys(DictPath(id), 3000)) out << w << '\n';
  }
  WriteImage(
      t::RenderLines({"The quick brown fox jumps over the lazy dog.", "今天天气很好，我们去公园散步。"},
                     {"Noto Sans CJK SC", 18, false}, 720, 96, 12, 10, 12),
      f.strip());
  WriteImage(t::RenderLines(PageLines(40), {"DejaVu Sans", 16, false}, 1920, 1080, 24, 16, 10), f.page());
  {
    auto v = qs::core::OpenVocab(f.book().string(), Clock());
    for (int i = 0; i < 10000; ++i) {
      const std::string w = "entry" + std::to_string(i);
      for (int k = 0; k < 3; ++k) {
        qs::core::Lookup l;
        l.Surface = w;
        l.Sentence = "A sentence that holds " + w + " as it was met, number " + std::to_string(k) + ".";
        l.App = "firefox";
        v->Record("en", w, "/ˈentri/", "条目，词条", l);
        Clock().Advance(minutes(11));
      }
      if (i % 2 == 0) v->Review("en", w, qs::core::GradeGood);
    }
    v->Flush();
  }
  for (int lines : {7500, 4500}) {
    std::ofstream out(f.cache(lines), std::ios::binary);
    for (int i = 0; i < lines; ++i) {
      std::string text = "【释义】" + std::to_string(i) + " ";
      while (text.size() < 900) text += "这个词在句子里表示一种持续的状态。";
      out << "{\"k\":\""
          << qs::core::cacheKey({"en", "zh-Hans", "entry" + std::to_string(i), "The sentence.", "", "line"})
          << "\",\"t\":\"" << text << "\",\"p\":\"claude-sonnet\"}\n";
    }
  }
}

// One buffer of the image's size, as a capture arrives: a buffer grown while reading would leave
// the heap fragments that no program of ours makes.
std::vector<uint8_t> ReadImage(const fs::path& path) {
  std::vector<uint8_t> pix(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(pix.data()), static_cast<std::streamsize>(pix.size()));
  return pix;
}

bool Recognize(qs::ppocr::Engine& e, const fs::path& path, int w, int h, size_t* lines) {
  std::vector<uint8_t> pix = ReadImage(path);
  auto r = e.Recognize({pix.data(), pix.size(), w, h, w * 4, qs::ppocr::Format::BGRA});
  if (!r) std::fprintf(stderr, "recognition: %s\n", r.error().Message().c_str());
  if (r) *lines = r->size();
  return static_cast<bool>(r);
}

}  // namespace

int main(int argc, char** argv) {
  const bool defaultHeap = argc > 2 && std::string(argv[2]) == "--default-heap";
  if (!defaultHeap) qs::core::SetHeapPolicy();
  const std::string ncnn = argc > 1 && argv[1][0] != 0 ? argv[1] : (fs::path(QS_BUILD_DIR) / "ncnn").string();
  Files f{fs::temp_directory_path() / ("qs-mem-bench-" + std::to_string(::getpid()))};
  fs::create_directories(f.dir);
  pid_t child = ::fork();
  if (child == 0) {
    MakeFiles(f);
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "making the files failed\n");
    return 1;
  }

  std::printf("runtime: %s, %s heap thresholds\n%-56s %8s %8s %8s %8s %8s %8s\n", ncnn.c_str(),
              defaultHeap ? "the allocator's own" : "the program's", "step (MB)", "resident", "anon", "file",
              "peak", "in use", "free");
  Row("start");
  std::vector<qs::core::Dict> dicts;
  size_t found = 0;
  for (const char* id : kDicts) {
    std::vector<std::string> words;
    std::ifstream in(f.words(id), std::ios::binary);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    auto d = qs::core::OpenDict(DictPath(id));
    if (!d) {
      std::fprintf(stderr, "%s: %s (run tools/prepare_data.sh)\n", id, d.error().Message().c_str());
      return 1;
    }
    // Half hits, half misses.
    for (int i = 0; i < 6000; ++i) {
      auto r = d->Lookup(words[(i / 2) % words.size()] + (i % 2 ? "x" : ""));
      found += r && r->Found();
    }
    dicts.push_back(std::move(*d));
  }
  Row("three dictionaries open, 18,000 lookups");
  auto engine = qs::ppocr::Engine::Open(ncnn, (fs::path(QS_BUILD_DIR) / "ocr").string());
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", engine.error().Message().c_str());
    return 1;
  }
  Row("+ recognition engine opened");
  size_t stripLines = 0, pageLines = 0;
  if (!Recognize(**engine, f.strip(), 720, 96, &stripLines)) return 1;
  Row("+ one 720x96 strip recognised");
  auto book = qs::core::OpenVocab(f.book().string(), Clock());
  Row("+ book of 10,000 words opened");
  auto big = qs::core::OpenCache(f.cache(7500).string(), 5000);
  auto small = qs::core::OpenCache(f.cache(4500).string(), 3000);
  Row("+ caches of 7,500 and 4,500 lines opened (steady state)");
  if (!Recognize(**engine, f.page(), 1920, 1080, &pageLines)) return 1;
  Row("+ one 1920x1080 recognition");
  if (!Recognize(**engine, f.strip(), 720, 96, &stripLines)) return 1;
  Row("+ one more 720x96 strip");
  std::printf("(%zu lookups found, %zu book words, %zu + %zu cache entries, %zu and %zu lines read)\n", found,
              book->Len(), big->Len(), small->Len(), stripLines, pageLines);
  fs::remove_all(f.dir);
  return 0;
}
