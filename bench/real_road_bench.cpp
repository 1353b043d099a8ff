// The lookup road on real programs: the real program on 2 processors (the first two this process
// may use: run it as `taskset -c 2-7 tools/with_display.sh build/bench/real_road_bench`), under
// openbox, with known English text in xterm (its default fixed font and DejaVu Sans Mono 12),
// FeatherPad, mousepad, GNOME's text editor (GTK 4), Chromium (--force-renderer-accessibility)
// mousepad with no accessibility (NO_AT_BRIDGE) and mousepad stopped (SIGSTOP) once its words are
// placed, a program whose accessibility never answers while its window still shows its text. For each
// program: the first tap over it (the first of the warm-up, timed to the popup's MapNotify: what the program
// has not learnt yet), single taps of right Ctrl over its words, timed from the release to the popup's
// MapNotify, to its header drawn, to a recognised word's sentence read and to the word's sentence at the
// local free translator; then double and triple taps, from the last release to the capture logged and to the
// sentence or paragraph at the translator. Every tap is checked: the word in the popup's header (read from
// its pixels), the sentence and the paragraph as the translator got them. The other programs and this harness
// run on the processors past the program's. Beside each program, the anchor: the same screenshot read in this
// process at the same points by the capture layer at 1 thread (what 2 processors give). Prints one table;
// every mistake is listed below it. Options: --only NAME[,NAME...] (xterm, xterm-dejavu, featherpad, zenity,
// mousepad, gnome-text-editor, chromium, mousepad-noa11y, mousepad-stopped), --words N,
// --out DIR (screenshots, default /tmp/qs-real-road),
// --program-cpus A,B (the program's two processors instead of the first two), --program PATH (the
// executable timed, default this build's), --base PATH (a second executable, say the last
// release's build, timed right after the first on each program so that both meet the same load;
// its rows are marked "base").
#include <cairo.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/harness.h"
#include "bench/png_shots.h"
#include "core/base/utf8.h"
#include "core/testing/test_http_server.h"
#include "platform/capture/ocr_capture.h"
#include "platform/testing/xtest_driver.h"
#include "ppocr/engine.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "bench/popup_pixels.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace testing = qs::app::testing;
using namespace qs;
using qs::bench::PngShots;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The text every program shows: two paragraphs, lines as a terminal shows them.
const std::vector<std::string> kLines = {
    "The old sailor repaired his boat near the quiet harbour. Fresh paint",
    "covered the wooden deck, and the ropes were coiled beside the mast.",
    "",
    "Every morning the fishermen gather at the market to sell their catch.",
    "Children watch the boats return while their parents count the money.",
};
const std::vector<std::string> kParagraphs = {
    "The old sailor repaired his boat near the quiet harbour. Fresh paint covered the wooden deck, and the "
    "ropes were coiled beside the mast.",
    "Every morning the fishermen gather at the market to sell their catch. Children watch the boats return "
    "while their parents count the money.",
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A word of the text: its line, its first column, and the sentence and paragraph it stands in.
struct Word {
  std::string text;
  int line = 0, col = 0;
  std::string sentence, paragraph;
  int x = 0, y = 0;  // where it is tapped, root pixels
};

std::vector<Word> TextWords() {
  std::vector<Word> out;
  std::map<std::string, int> seen;
  for (int l = 0; l < static_cast<int>(kLines.size()); ++l) {
    const std::string& s = kLines[l];
    for (size_t i = 0; i < s.size();) {
      while (i < s.size() && !std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i) {
        Word w;
        w.text = s.substr(i, j - i), w.line = l, w.col = static_cast<int>(i);
        ++seen[Lower(w.text)];
        out.push_back(w);
      }
      i = j;
    }
  }
  // Words that stand once in the text, longer than two letters, so a wrong one shows.
  std::vector<Word> keep;
  for (auto& w : out) {
    if (w.text.size() < 3 || seen[Lower(w.text)] > 1) continue;
    w.paragraph = kParagraphs[w.line < 2 ? 0 : 1];
    const std::string& p = w.paragraph;
    size_t at = p.find(w.text);
    size_t from = 0;
    for (size_t k = 0; k < at; ++k)
      if (p[k] == '.' && k + 1 < p.size() && p[k + 1] == ' ') from = k + 2;
    size_t to = p.find(". ", at);
    to = to == std::string::npos ? p.size() : to + 1;
    w.sentence = p.substr(from, to - from);
    keep.push_back(w);
  }
  return keep;
}

// A program started for the benchmark, in its own process group, ended with it.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const std::string& cpus) {
    argv.insert(argv.begin(), {"taskset", "-c", cpus});
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1), ::dup2(null, 2);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execvp(a[0], a.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGCONT);
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Stopped, its window keeps showing what it drew; nothing of it answers.
  void Stop() {
    if (pid_ > 0) ::kill(-pid_, SIGSTOP);
  }
  // Resumed for a moment, it draws again what the last popup covered, and stops.
  void Repaint() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGCONT);
    std::this_thread::sleep_for(300ms);
    ::kill(-pid_, SIGSTOP);
  }

 private:
  pid_t pid_ = -1;
};

// A viewable window whose title holds the text, anywhere in the tree; its root rectangle.
struct Found {
  Window id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Found> FindWindow(Display* d, Window top, const std::string& part) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, top, &root, &parent, &kids, &n)) return std::nullopt;
  std::optional<Found> out;
  for (unsigned int i = 0; i < n && !out; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (testing::WindowName(d, kids[i]).find(part) != std::string::npos) {
      Window child;
      int rx, ry;
      XTranslateCoordinates(d, kids[i], root, 0, 0, &rx, &ry, &child);
      out = Found{kids[i], rx, ry, a.width, a.height};
    } else {
      out = FindWindow(d, kids[i], part);
    }
  }
  if (kids) XFree(kids);
  return out;
}

constexpr int kHeaderBottom = 70;

std::string FormDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+')
      out += ' ';
    else if (s[i] == '%' && i + 2 < s.size())
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)), i += 2;
    else
      out += s[i];
  }
  return out;
}

// The free translator: answers at once and keeps what it was sent and when.
struct Translator {
  struct Got {
    Clock::time_point at;
    std::string text;
  };
  std::mutex mu;
  std::vector<Got> got;
  core::testing::TestHTTPServer server{
      [this](const core::testing::ServedRequest& r, core::testing::ServerConn& c) {
        std::string body = r.body;
        size_t q = body.find("q=");
        std::string text =
            FormDecode(q == std::string::npos ? body : body.substr(q + 2, body.find('&', q) - q - 2));
        {
          std::lock_guard lock(mu);
          got.push_back({Clock::now(), text});
        }
        c.Reply(200, R"([[["译文","x",null]],null,"en"])");
      }};
  // The first text sent at or after t0, waiting up to the limit.
  std::optional<Got> after(Clock::time_point t0, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    do {
      {
        std::lock_guard lock(mu);
        for (const auto& g : got)
          if (g.at >= t0) return g;
      }
      std::this_thread::sleep_for(1ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }
};

struct Stats {
  std::vector<double> v;
  void add(double x) {
    if (x >= 0) v.push_back(x);
  }
  double at(double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * q))];
  }
  std::string row() {
    if (v.empty()) return "-";
    char b[80];
    std::snprintf(b, sizeof b, "%.0f / %.0f / %.0f", at(0.5), at(0.95), at(0.99));
    return b;
  }
};

struct AppRun {
  std::string name;
  Stats mapped, drawn, sentence, sentenceRead, multiCapture[2], multiMapped[2], multiSent[2], anchorFirst,
      anchorRefine, anchorWide;
  int taps = 0, wordsRight = 0, sentencesSent = 0, sentencesRight = 0, multiTaps[2] = {0, 0},
      multiRight[2] = {0, 0};
  int anchorRight = 0, anchorSentRight = 0;
  double first = -1;  // the first tap's popup mapped, over the program just started
  std::string methods;
  std::vector<std::string> mistakes;
};

struct Bench {
  testing::TempHome home;
  Translator tr;
  std::unique_ptr<testing::Program> app;
  platform::testing::XTestDriver x;
  Display* d = nullptr;
  Window popup = 0;
  Clock::time_point lastPress{};
  std::string out;
  std::shared_ptr<platform::OCRCapture> reader;  // the harness's own eyes (popup header, word places)
  uint8_t ctrl = 0;
  std::function<void()> beforeTap;  // a stopped program's repaint

  // programCpus: the program's two processors, or none for the first two this process may use.
  Bench(std::string outDir, const std::vector<int>& programCpus, const std::string& exe)
      : out(std::move(outDir)) {
    fs::create_directories(out);
    testing::InstallBuiltDict(home, "cedict-zh-en");
    std::ofstream(home.dataDir() + "/settings.json")
        << R"({"target_lang": "zh-Hans", "dict_prompted": true, "context_translate": true, "ai_enabled": false})";
    cpu_set_t have, keep, chosen;
    CPU_ZERO(&keep);
    CPU_ZERO(&chosen);
    const bool known = sched_getaffinity(0, sizeof have, &have) == 0;
    for (int c : programCpus)
      if (known && c >= 0 && c < CPU_SETSIZE && CPU_ISSET(c, &have)) CPU_SET(c, &chosen);
    // The program takes the first two processors of this process's set at its start.
    if (CPU_COUNT(&chosen) > 0) sched_setaffinity(0, sizeof chosen, &chosen);
    app = std::make_unique<testing::Program>(
        home, std::map<std::string, std::string>{{"QUILLSNAP_TRANSLATE_URL", tr.server.URL()}}, exe, 2);
    // This harness and the other programs stay off the program's two processors.
    if (known) {
      for (int c = 0, n = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &have)) continue;
        const bool program = CPU_COUNT(&chosen) > 0 ? CPU_ISSET(c, &chosen) : n++ < 2;
        if (!program) CPU_SET(c, &keep);
      }
      if (CPU_COUNT(&keep) > 0) sched_setaffinity(0, sizeof keep, &keep);
    }
    app->waitForLog("OCR 预热完成", 30s);
    d = XOpenDisplay(nullptr);
    ctrl = x.Keycode(XK_Control_R);
    const std::string build = QS_BUILD_DIR;
    reader = std::make_shared<platform::OCRCapture>(
        platform::EngineFromDirs(build + "/app/linux-amd64", build + "/app/ocr"), nullptr);
  }
  ~Bench() {
    if (d) XCloseDisplay(d);
  }
  std::string others() const {
    cpu_set_t have;
    std::string s;
    if (sched_getaffinity(0, sizeof have, &have) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &have)) s += (s.empty() ? "" : ",") + std::to_string(c);
    return s;
  }

  bool popupMapped() {
    XWindowAttributes a;
    return popup && XGetWindowAttributes(d, popup, &a) && a.map_state == IsViewable;
  }
  void findPopup() {
    if (popup) return;
    for (const auto& w : testing::TopWindows())
      if (w.name == "Quillsnap 查词") popup = w.id;
    if (popup) XSelectInput(d, popup, StructureNotifyMask);
  }
  // A press on the bare desktop, not Escape: Escape also reaches the program below, and a
  // dialog closes on it.
  void closePopup() {
    if (!popupMapped()) return;
    x.MoveTo(1910, 1070);
    x.Sleep(20ms);
    x.ButtonDown(1);
    x.ButtonUp(1);
    for (int i = 0; i < 200 && popupMapped(); ++i) std::this_thread::sleep_for(5ms);
  }
  bool waitMap(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (!popup) {
        findPopup();
        if (popupMapped()) return true;
      }
      while (popup && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) return true;
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }
  bool waitDrawn(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (qs::bench::TextPixels(d, popup, 0, kHeaderBottom) >= 100) return true;
      std::this_thread::sleep_for(500us);
    }
    return false;
  }
  // Taps right Ctrl `count` times over the point, 60 ms apart; the time of the last release.
  Clock::time_point tap(int px, int py, int count = 1) {
    closePopup();
    if (beforeTap) beforeTap();
    while (popup && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    x.MoveTo(px, py);
    x.Sleep(30ms);
    // A tap within the multi-tap window of the last one would count with it.
    std::this_thread::sleep_until(lastPress + 700ms);
    for (int i = 0; i < count; ++i) {
      if (i) x.Sleep(60ms);
      x.KeyDown(ctrl);
      x.Sleep(20ms);
      x.KeyUp(ctrl);
      XFlush(x.display());
      lastPress = Clock::now();
    }
    return lastPress;
  }
  // The log line holding `what` written after offset `from`, waiting up to the limit.
  std::optional<std::pair<Clock::time_point, std::string>> logLine(size_t from, const std::string& what,
                                                                   std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    do {
      std::string log = app->log();
      size_t at = log.find(what, from);
      if (at != std::string::npos) {
        auto now = Clock::now();
        size_t s = log.rfind('\n', at);
        s = s == std::string::npos ? 0 : s + 1;
        return std::pair{now, log.substr(s, log.find('\n', at) - s)};
      }
      std::this_thread::sleep_for(1ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }
  // The popup's header line as the harness reads its pixels.
  std::string header() {
    XWindowAttributes a;
    if (!popup || !XGetWindowAttributes(d, popup, &a)) return "";
    XImage* img = XGetImage(d, popup, 0, 0, a.width, std::min(a.height, kHeaderBottom), AllPlanes, ZPixmap);
    if (!img) return "";
    std::vector<uint32_t> px(static_cast<size_t>(img->width) * img->height);
    for (int y = 0; y < img->height; ++y)
      for (int xx = 0; xx < img->width; ++xx)
        px[static_cast<size_t>(y) * img->width + xx] =
            static_cast<uint32_t>(XGetPixel(img, xx, y)) | 0xff000000u;
    ppocr::Image im{reinterpret_cast<const uint8_t*>(px.data()),
                    px.size() * 4,
                    img->width,
                    img->height,
                    img->width * 4,
                    ppocr::Format::BGRA};
    auto lines = reader->RecognizeImage(im);
    XDestroyImage(img);
    std::string s;
    if (lines)
      for (const auto& l : *lines) s += l.Text + "\n";
    return s;
  }
};

struct Program {
  std::string name, title;
  std::vector<std::string> argv;
  bool cells = false;  // a terminal: words placed by its character cells
  int cols = 0, rows = 0;
  bool stopped = false;  // stopped once its words are placed
};

// A text without its spaces, for comparing texts whose spacing a reader may change.
std::string Squashed(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != ' ') o += c;
  return o;
}

bool SameText(const std::string& a, const std::string& b) {
  return Squashed(a) == Squashed(b);
}

// Where each word stands: by a terminal's cells, else by the harness's own recognition of the
// window (a word it cannot place is left out).
void Place(Bench& b, const Program& p, const Found& w, const std::string& png, std::vector<Word>& words) {
  if (p.cells) {
    const double cw = (w.w - 4) / double(p.cols), ch = (w.h - 4) / double(p.rows);
    for (auto& wd : words) {
      wd.x = w.x + 2 + static_cast<int>((wd.col + wd.text.size() / 2.0) * cw);
      wd.y = w.y + 2 + static_cast<int>((wd.line + 0.5) * ch);
    }
    return;
  }
  PngShots shots(png);
  auto all = b.reader->RecognizeImage(shots.whole());
  // Only lines of the text: the same word in a program's own bar (a browser's notice) is not one.
  if (all) {
    std::erase_if(*all, [](const platform::OCRLine& line) {
      const std::string start = Squashed(line.Text).substr(0, 12);
      return start.size() < 12 || std::none_of(kLines.begin(), kLines.end(), [&](const std::string& l) {
               return Squashed(l).find(start) != std::string::npos;
             });
    });
  }
  std::vector<Word> kept;
  for (auto wd : words) {
    bool found = false;
    if (all)
      for (const auto& l : *all)
        for (const auto& ow : l.Words) {
          std::string t = ow.Text;
          while (!t.empty() && !std::isalpha(static_cast<unsigned char>(t.back()))) t.pop_back();
          if (found || t != wd.text || ow.R.X < w.x || ow.R.Y < w.y || ow.R.X > w.x + w.w ||
              ow.R.Y > w.y + w.h)
            continue;
          wd.x = static_cast<int>(ow.R.X + ow.R.W / 2), wd.y = static_cast<int>(ow.R.Y + ow.R.H / 2);
          found = true;
        }
    if (found) kept.push_back(wd);
  }
  words = kept;
}

void Run(Bench& b, const Program& p, int maxWords, AppRun& r) {
  r.name = p.name;
  const std::string file = b.home.root() + "/harbour.txt";
  Child prog(p.argv, b.others());
  std::optional<Found> w;
  for (int i = 0; i < 300 && !(w = FindWindow(b.d, DefaultRootWindow(b.d), p.title)); ++i)
    std::this_thread::sleep_for(100ms);
  if (!w) {
    r.mistakes.push_back("the window did not show");
    return;
  }
  std::this_thread::sleep_for(2500ms);
  w = FindWindow(b.d, DefaultRootWindow(b.d), p.title);
  const std::string png = b.out + "/" + p.name + ".png";
  testing::Screenshot(0, png);
  std::vector<Word> words = TextWords();
  Place(b, p, *w, png, words);
  if (static_cast<int>(words.size()) > maxWords) words.resize(maxWords);
  if (words.empty()) {
    r.mistakes.push_back("no word placed");
    return;
  }
  if (p.stopped) {
    prog.Stop();
    b.beforeTap = [&prog] { prog.Repaint(); };
  }
  // Warm-up: until the program reads this one the same way twice (the accessibility registry
  // learns of a new program a little later).
  std::string last;
  for (int i = 0; i < 8; ++i) {
    size_t from = b.app->log().size();
    const auto t0 = b.tap(words[0].x, words[0].y);
    if (b.waitMap(3s) && i == 0) r.first = Ms(Clock::now() - t0);
    auto l = b.logLine(from, "个字符", 3s);
    std::string m =
        l ? l->second.substr(l->second.find('['), l->second.find(']') - l->second.find('[') + 1) : "";
    b.tr.after(Clock::now(), 1s);
    if (!m.empty() && m == last) break;
    last = m;
  }
  std::map<std::string, int> methods;
  for (const auto& wd : words) {
    size_t from = b.app->log().size();
    auto t0 = b.tap(wd.x, wd.y);
    ++r.taps;
    if (!b.waitMap(3s)) {
      r.mistakes.push_back(wd.text + ": no popup");
      continue;
    }
    r.mapped.add(Ms(Clock::now() - t0));
    if (b.waitDrawn(2s)) r.drawn.add(Ms(Clock::now() - t0));
    auto l = b.logLine(from, "个字符", 2s);
    // A recognised word's sentence is read after the popup shows; the explanation waits for it.
    if (l && l->second.find("[OCR]") != std::string::npos)
      if (auto read = b.logLine(from, "补全上下文", 2s)) r.sentenceRead.add(Ms(read->first - t0));
    if (l && l->second.find('[') != std::string::npos)
      ++methods[l->second.substr(l->second.find('['), l->second.find(']') - l->second.find('[') + 1)];
    else if (auto e = b.logLine(from, "没有取到", 100ms))
      r.mistakes.push_back(wd.text + ": " + e->second);
    // The word's sentence goes to the translator when the program sends it for context (a
    // sentence already translated comes from the cache).
    auto sent = b.tr.after(t0, 3s);
    if (sent) {
      ++r.sentencesSent;
      r.sentence.add(Ms(sent->at - t0));
      if (SameText(sent->text, wd.sentence))
        ++r.sentencesRight;
      else
        r.mistakes.push_back(wd.text + ": sentence \"" + sent->text + "\"");
    }
    std::string h = b.header();
    if (Lower(h).find(Lower(wd.text)) != std::string::npos)
      ++r.wordsRight;
    else
      r.mistakes.push_back(wd.text + ": header \"" + h.substr(0, h.find('\n')) + "\"");
  }
  for (const auto& [m, n] : methods) r.methods += m + " " + std::to_string(n) + " ";
  // Double and triple taps over every third word.
  for (int count : {2, 3}) {
    const std::string label = count == 2 ? "句子" : "段落";
    for (size_t i = 0; i < words.size(); i += 3) {
      const Word& wd = words[i];
      size_t from = b.app->log().size();
      auto t0 = b.tap(wd.x, wd.y, count);
      ++r.multiTaps[count - 2];
      auto l = b.logLine(from, label, 10s);
      if (!l) {
        auto e = b.logLine(from, "没有取到", 10ms);
        r.mistakes.push_back(wd.text + " x" + std::to_string(count) + ": " +
                             (e ? e->second : "nothing logged"));
        continue;
      }
      r.multiCapture[count - 2].add(Ms(l->first - t0));
      // The translation popup maps after the capture is logged; the first tap's popup, if any,
      // was hidden before the capture began.
      for (auto end = Clock::now() + 3s; Clock::now() < end; std::this_thread::sleep_for(200us)) {
        b.findPopup();
        if (b.popupMapped()) {
          r.multiMapped[count - 2].add(Ms(Clock::now() - t0));
          break;
        }
      }
      // Right when the text logged has the expected length and, the first time it is
      // translated (later ones come from the cache), the translator got it whole.
      const std::string& want = count == 2 ? wd.sentence : wd.paragraph;
      const std::string n = std::to_string(core::ToRunes(want).size()) + " 个字符";
      bool right = l->second.find(label + " " + n) != std::string::npos;
      if (!right) r.mistakes.push_back(wd.text + " x" + std::to_string(count) + ": " + l->second);
      if (auto sent = b.tr.after(t0, 2s)) {
        r.multiSent[count - 2].add(Ms(sent->at - t0));
        if (!SameText(sent->text, want)) {
          right = false;
          r.mistakes.push_back(wd.text + " x" + std::to_string(count) + ": \"" + sent->text + "\"");
        }
      }
      if (right) ++r.multiRight[count - 2];
    }
  }
  b.closePopup();
  b.beforeTap = nullptr;
  // The anchor: the same screenshot read in this process at the same points, 1 thread.
  const std::string build = QS_BUILD_DIR;
  auto engine = ppocr::Engine::Open(build + "/app/linux-amd64", build + "/app/ocr", 1);
  if (!engine) return;
  auto own = platform::RecognizerOf(std::move(*engine));
  auto shots = std::make_shared<PngShots>(png);
  for (const auto& wd : words) {
    platform::OCRCapture ocr(
        [own]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return own; }, shots);
    (void)ocr.WarmUpOCR();
    auto t0 = Clock::now();
    auto c = ocr.RecognizeAt(core::Context::Background(), false, wd.x, wd.y);
    r.anchorFirst.add(Ms(Clock::now() - t0));
    if (c && c->C.Token == wd.text) ++r.anchorRight;
    if (c && c->Refinement) {
      t0 = Clock::now();
      auto rf = c->Refinement();
      r.anchorRefine.add(Ms(Clock::now() - t0));
      if (SameText(rf.C.Sentence, wd.sentence)) ++r.anchorSentRight;
    }
    platform::OCRCapture wide(
        [own]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return own; }, shots);
    t0 = Clock::now();
    auto wc = wide.RecognizeAt(core::Context::Background(), true, wd.x, wd.y);
    r.anchorWide.add(Ms(Clock::now() - t0));
  }
}

// The programs, over the text files written into the bench's home.
std::vector<Program> Programs(Bench& b) {
  {
    std::ofstream f(b.home.root() + "/harbour.txt");
    for (const auto& l : kLines) f << l << "\n";
    std::ofstream h(b.home.root() + "/harbour.html");
    h << "<!doctype html><html><head><meta charset=utf-8><title>qsroad</title><style>body{font:16px "
         "'DejaVu Sans';margin:40px}p{margin:0 0 1em}</style></head><body>";
    for (int l = 0; l < static_cast<int>(kLines.size()); ++l) {
      if (kLines[l].empty()) continue;
      h << (l == 0 || kLines[l - 1].empty() ? "<p>" : "<br>") << kLines[l];
    }
    h << "</body></html>";
  }
  const std::string txt = b.home.root() + "/harbour.txt";
  const std::string cat = "cat " + txt + "; exec sleep 100000";
  return {
      {"xterm",
       "qs-xterm",
       {"xterm", "-T", "qs-xterm", "-geometry", "80x8+40+40", "-e", "sh", "-c", cat},
       true,
       80,
       8},
      {"xterm-dejavu",
       "qs-xterm",
       {"xterm", "-T", "qs-xterm", "-fa", "DejaVu Sans Mono", "-fs", "12", "-geometry", "80x8+40+40", "-e",
        "sh", "-c", cat},
       true,
       80,
       8},
      // FeatherPad names its window by the file's path.
      {"featherpad", "harbour.txt", {"featherpad", txt}, false},
      // A GTK 3 dialog's label: the first paragraph, wrapped by the label itself.
      {"zenity", "Information", {"zenity", "--info", "--text", kParagraphs[0]}, false},
      {"mousepad", "Mousepad", {"mousepad", txt}, false},
      // GTK 4 reads GTK_A11Y, and an empty value (the test display's) keeps it off the
      // accessibility bus; its drafts and session stay in the bench's home.
      {"gnome-text-editor",
       "harbour.txt",
       {"env", "-u", "GTK_A11Y", "XDG_DATA_HOME=" + b.home.root() + "/gte-data",
        "XDG_CONFIG_HOME=" + b.home.root() + "/gte-config", "XDG_STATE_HOME=" + b.home.root() + "/gte-state",
        "gnome-text-editor", "--standalone", txt},
       false},
      {"chromium",
       "qsroad",
       {"chromium", "--no-sandbox", "--force-renderer-accessibility", "--no-first-run",
        "--no-default-browser-check", "--disable-gpu", "--user-data-dir=" + b.home.root() + "/chromium",
        "--window-position=40,40", "--window-size=1100,500", "file://" + b.home.root() + "/harbour.html"},
       false},
      // The same window with no accessibility at all: what a silent program's lookup is held to.
      {"mousepad-noa11y", "Mousepad", {"env", "NO_AT_BRIDGE=1", "mousepad", txt}, false},
      {"mousepad-stopped", "Mousepad", {"mousepad", txt}, false, 0, 0, true},
  };
}

}  // namespace

int main(int argc, char** argv) {
  std::string only, out = "/tmp/qs-real-road", program, base;
  int maxWords = 30;
  std::vector<int> programCpus;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string a = argv[i];
    if (a == "--only")
      only = argv[++i];
    else if (a == "--words")
      maxWords = std::atoi(argv[++i]);
    else if (a == "--out")
      out = argv[++i];
    else if (a == "--program")
      program = argv[++i];
    else if (a == "--base")
      base = argv[++i];
    else if (a == "--program-cpus") {
      std::stringstream list(argv[++i]);
      for (std::string c; std::getline(list, c, ',');) programCpus.push_back(std::atoi(c.c_str()));
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X display: run under tools/with_display.sh\n");
    return 1;
  }
  // Windows come and go while the tree is walked (a browser's above all): a failed request
  // about one of them is no reason to stop.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // Each executable starts from the affinity this process had, so both get the same processors.
  cpu_set_t start;
  const bool pinned = sched_getaffinity(0, sizeof start, &start) == 0;
  std::vector<std::pair<std::string, std::string>> exes = {
      {"", program.empty() ? testing::ProgramPath() : program}};
  if (!base.empty()) exes.push_back({" (base)", base});
  std::unique_ptr<Child> wm;
  std::vector<AppRun> runs;
  std::string log;
  std::vector<std::string> chosen;
  std::stringstream list(only);
  for (std::string n; std::getline(list, n, ',');) chosen.push_back(n);
  for (const std::string name : {"xterm", "xterm-dejavu", "featherpad", "zenity", "mousepad",
                                 "gnome-text-editor", "chromium", "mousepad-noa11y", "mousepad-stopped"}) {
    if (!chosen.empty() && std::ranges::find(chosen, name) == chosen.end()) continue;
    for (const auto& [label, exe] : exes) {
      if (pinned) sched_setaffinity(0, sizeof start, &start);
      Bench b(out, programCpus, exe);
      if (!wm) {
        wm = std::make_unique<Child>(std::vector<std::string>{"openbox"}, b.others());
        std::this_thread::sleep_for(1s);
      }
      for (const auto& p : Programs(b))
        if (p.name == name) {
          std::fprintf(stderr, "== %s%s\n", p.name.c_str(), label.c_str());
          runs.emplace_back();
          Run(b, p, maxWords, runs.back());
          runs.back().name += label;
        }
      if (std::getenv("QS_ROAD_LOG")) log += "\nThe program's log (" + name + label + "):\n" + b.app->log();
    }
  }
  std::printf(
      "Times in ms as median / p95 / p99, from the key's release.\n\n"
      "| program | road | first tap mapped | taps | word right | sentences sent, right | popup mapped | "
      "header "
      "drawn | sentence read (single tap) | sentence "
      "sent (single tap) | anchor lookup | anchor refine | anchor wide | anchor word right "
      "|\n|---|---|---|---|---|---|"
      "---|---|---|---|---|---|---|---|\n");
  for (auto& r : runs)
    std::printf("| %s | %s| %.0f | %d | %d | %d, %d | %s | %s | %s | %s | %s | %s | %s | %d | %d |\n",
                r.name.c_str(), r.methods.c_str(), r.first, r.taps, r.wordsRight, r.sentencesSent,
                r.sentencesRight, r.mapped.row().c_str(), r.drawn.row().c_str(), r.sentenceRead.row().c_str(),
                r.sentence.row().c_str(), r.anchorFirst.row().c_str(), r.anchorRefine.row().c_str(),
                r.anchorWide.row().c_str(), r.anchorRight, r.anchorSentRight);
  std::printf(
      "\n| program | double taps | right | capture logged | popup mapped | sentence sent | triple taps | "
      "right | "
      "capture logged | popup mapped | paragraph sent |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (auto& r : runs)
    std::printf("| %s | %d | %d | %s | %s | %s | %d | %d | %s | %s | %s |\n", r.name.c_str(), r.multiTaps[0],
                r.multiRight[0], r.multiCapture[0].row().c_str(), r.multiMapped[0].row().c_str(),
                r.multiSent[0].row().c_str(), r.multiTaps[1], r.multiRight[1],
                r.multiCapture[1].row().c_str(), r.multiMapped[1].row().c_str(),
                r.multiSent[1].row().c_str());
  for (auto& r : runs)
    for (const auto& m : r.mistakes) std::printf("%s: %s\n", r.name.c_str(), m.c_str());
  std::printf("%s", log.c_str());
  return 0;
}
