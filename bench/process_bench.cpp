// The resident memory and the idle wake-ups of the real program, measured from outside as a user's
// system sees it: build/app/quillsnap with the four dictionaries in its data folder, on a display
// of its own, first started there fresh (no GTK program ran on that display before it, as a
// login's autostart meets a desktop without other GTK 3 programs) and then started again (a later
// start). After the start come two fixtures at the bottom of the screen (the GTK one, read through
// the accessibility tree, and a copy under a terminal's name, read through recognition) and two
// real programs with English text (mousepad, read through the accessibility tree, and xterm, read
// through recognition), and a local model server for the explanations and the region's
// translation. It prints VmRSS (with its anon and file parts, the peak VmHWM so far and the thread
// count) after the start, after 60 lookups going round the four, after one full-display region
// translation, and after 60 s idle, and the idle wake-ups per second: the growth of voluntary plus
// involuntary context switches of every thread in /proc/PID/task over those 60 s, with the
// threads that woke most. Then the in-process anchor, bench/mem_bench, in the same run.
//
//   process_bench [--cpus N] [--lookups N] [--idle S] [--screen WxH] [--maps] [--smaps DIR]
//                 [--program NAME] [--base PATH] [--log FILE] [--env NAME=VALUE]...
// (--cpus: the processors the program may use, default 2; --lookups: default 60; --idle: the idle span,
// default 60 s, shorter only while developing; --screen: the displays' size, default 1920x1080;
// --maps: the resident memory by kind (file pages of code, of other data, private copies; heap and
// other anonymous memory) and of each mapping group after each step; --smaps: a copy of the
// whole /proc/PID/smaps after each step, one file per step in DIR/<build>-<start>; --program:
// another program of build/app, such as an older build kept there to compare; --env: laid over the
// program's environment, to try a setting without a build; --base: another build's program, run
// the same way first on a display of its own, so that both are measured under one load; --log:
// the program's log is written there at the end, with the build and the start added). Run under
// tools/with_display.sh (for its session bus), pinned to the cores it reports about:
// taskset -c 0,1.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/fake_model_server.h"
#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/testing/fixture_program.h"
#include "platform/testing/xtest_driver.h"
#include "ppocr/engine.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace testing = qs::app::testing;
using qs::platform::testing::FixtureProgram;
using qs::platform::testing::XTestDriver;

const std::string kFixture = std::string(QS_BUILD_DIR) + "/platform/qs_gtk_capture_fixture";

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A "Key:   123 kB" figure of a /proc status-like text.
long field(const std::string& text, const std::string& key) {
  size_t at = text.find("\n" + key + ":");
  if (at == std::string::npos) at = text.rfind(key + ":", 0) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) return -1;
  return std::atol(text.c_str() + text.find(':', at) + 1);
}

struct Thread {
  std::string name;
  long switches = 0;
};

// Every thread's voluntary plus involuntary context switches, by thread id.
std::map<int, Thread> threads(pid_t pid) {
  std::map<int, Thread> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string st = "\n" + slurp(dir + "/" + e->d_name + "/status");
    Thread t;
    size_t n = st.find("\nName:");
    if (n != std::string::npos) {
      size_t from = st.find_first_not_of(" \t", n + 6), to = st.find('\n', n + 1);
      t.name = st.substr(from, to - from);
    }
    t.switches = field(st, "voluntary_ctxt_switches") + field(st, "nonvoluntary_ctxt_switches");
    out[std::atoi(e->d_name)] = t;
  }
  ::closedir(d);
  return out;
}

// Resident kB of each mapping, grouped: a file by its name, the heap, thread stacks and other
// anonymous memory.
std::vector<std::pair<std::string, long>> mappings(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> by;
  std::string line, name;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > 17) {
      std::istringstream l(line);
      std::string range, perms, off, dev, inode;
      l >> range >> perms >> off >> dev >> inode;
      std::getline(l, name);
      name.erase(0, name.find_first_not_of(' '));
      if (name.empty()) name = "[anon]";
      if (name.rfind('/') != std::string::npos && name[0] == '/') name = name.substr(name.rfind('/') + 1);
    } else if (line.rfind("Rss:", 0) == 0) {
      by[name] += std::atol(line.c_str() + 4);
    }
  }
  std::vector<std::pair<std::string, long>> out(by.begin(), by.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

// Resident kB by kind: file pages of code, of read-only data (the files' own, shared with the
// system's file cache and given back under pressure) and private copies of file pages (relocated
// or written); anonymous pages of the heaps and of other anonymous mappings (thread stacks,
// large blocks).
struct Kinds {
  long code = 0, rodata = 0, copies = 0, heap = 0, anon = 0;
};

Kinds kinds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  Kinds k;
  std::string line, perms, name;
  long rss = 0;
  bool file = false;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > 17) {
      std::istringstream l(line);
      std::string range, off, dev, inode;
      l >> range >> perms >> off >> dev >> inode;
      std::getline(l, name);
      name.erase(0, name.find_first_not_of(' '));
      file = inode != "0";
    } else if (line.rfind("Rss:", 0) == 0) {
      rss = std::atol(line.c_str() + 4);
    } else if (line.rfind("Anonymous:", 0) == 0) {
      const long anon = std::atol(line.c_str() + 10);
      if (file) {
        k.copies += anon;
        (perms.find('x') != std::string::npos ? k.code : k.rodata) += rss - anon;
      } else {
        (name == "[heap]" ? k.heap : k.anon) += rss;
      }
    }
  }
  return k;
}

bool gShowMaps = false;
std::string gSmapsDir;  // where each step's whole smaps is copied, when given

void row(pid_t pid, const char* step) {
  const std::string st = slurp("/proc/" + std::to_string(pid) + "/status");
  if (!gSmapsDir.empty()) {
    std::string name = step;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::ofstream(gSmapsDir + "/" + name + ".smaps") << slurp("/proc/" + std::to_string(pid) + "/smaps");
  }
  std::printf("%-44s %9.1f %8.1f %8.1f %8.1f %8ld\n", step, double(field(st, "VmRSS")) / 1024,
              double(field(st, "RssAnon")) / 1024, double(field(st, "RssFile")) / 1024,
              double(field(st, "VmHWM")) / 1024, field(st, "Threads"));
  if (gShowMaps) {
    const Kinds k = kinds(pid);
    std::printf(
        "      file pages: code %.1f, other %.1f, private copies %.1f; anonymous: [heap] %.1f, other %.1f\n",
        double(k.code) / 1024, double(k.rodata) / 1024, double(k.copies) / 1024, double(k.heap) / 1024,
        double(k.anon) / 1024);
    int shown = 0;
    for (const auto& [name, kb] : mappings(pid)) {
      if (++shown > 16 || kb < 256) break;
      std::printf("      %-50s %8.1f\n", name.c_str(), double(kb) / 1024);
    }
  }
  std::fflush(stdout);
}

// A program started for the lookups, ended with its process group.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> a;
    for (const auto& v : argv) a.push_back(const_cast<char*>(v.c_str()));
    a.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], &files, &attr, a.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~Started() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A fixture or a real program, its window and the centres of its words in root pixels.
struct Fixture {
  std::string name;
  std::unique_ptr<FixtureProgram> fx;
  std::unique_ptr<Started> real;
  unsigned long window = 0;
  std::vector<std::pair<int, int>> points;
  Fixture(const std::string& exe, int x, int y) : name(fs::path(exe).filename().string()) {
    fx = std::make_unique<FixtureProgram>(
        exe, std::vector<std::string>{"--at", std::to_string(x), std::to_string(y)});
    window = fx->Window();
    for (const auto& [word, r] : fx->words)
      points.push_back({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  // A real program showing the text: its words placed by this process's own recognition of the
  // window (words of three letters or more).
  Fixture(const std::string& name, const std::vector<std::string>& argv, const std::string& title,
          qs::ppocr::Engine& reader)
      : name(name), real(std::make_unique<Started>(argv)) {
    auto w = testing::WaitForWindow(title, 20s);
    if (!w) return;
    // Its first frame.
    std::this_thread::sleep_for(2s);
    w = testing::MappedWindow(title);
    if (!w) return;
    window = w->id;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XImage* img = XGetImage(d, DefaultRootWindow(d), w->x, w->y, w->w, w->h, AllPlanes, ZPixmap);
    if (img) {
      const qs::ppocr::Image im{reinterpret_cast<const uint8_t*>(img->data),
                                static_cast<size_t>(img->bytes_per_line) * img->height,
                                img->width,
                                img->height,
                                img->bytes_per_line,
                                qs::ppocr::Format::BGRA};
      auto lines = reader.Recognize(im);
      if (lines)
        for (const auto& l : *lines) {
          size_t b = 0;
          for (size_t i = 0; i <= l.Chars.size(); ++i) {
            if (i < l.Chars.size() && std::isalpha(static_cast<unsigned char>(l.Chars[i].Rune)) &&
                l.Chars[i].Rune < 128)
              continue;
            if (i - b >= 3)
              points.push_back({w->x + static_cast<int>((l.Chars[b].X0 + l.Chars[i - 1].X1) / 2),
                                w->y + (l.Bounds.MinY + l.Bounds.MaxY) / 2});
            b = i + 1;
          }
        }
      XDestroyImage(img);
    }
    XCloseDisplay(d);
  }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Bench {
  testing::TempHome home;
  testing::ModelServer srv;
  XTestDriver x;
  std::unique_ptr<testing::Program> app;

  // Right Ctrl tapped over the point of the fixture, given the focus first as a click would (the
  // focused program decides the road); waits for the lookup's log line and the popup.
  bool lookup(const Fixture& f, int px, int py) {
    const size_t before = count(app->log(), " 个字符，");
    x.Tap(x.Keycode(XK_Escape));
    XSetInputFocus(x.display(), f.window, RevertToParent, CurrentTime);
    XSync(x.display(), False);
    x.MoveTo(px, py);
    x.Sleep(40ms);
    // A tap within 500 ms of the last one would count as its second.
    std::this_thread::sleep_for(600ms);
    uint8_t k = x.Keycode(XK_Control_R);
    x.KeyDown(k);
    x.Sleep(20ms);
    x.KeyUp(k);
    bool ok = testing::WaitUntil([&] { return count(app->log(), " 个字符，") > before; }, 5s) &&
              testing::WaitForWindow("Quillsnap 查词", 3s).has_value();
    // The explanation streams in meanwhile.
    std::this_thread::sleep_for(300ms);
    return ok;
  }

  bool region() {
    uint8_t alt = x.Keycode(XK_Alt_L), shift = x.Keycode(XK_Shift_L);
    x.Tap(x.Keycode(XK_Escape));
    std::this_thread::sleep_for(300ms);
    x.KeyDown(alt);
    x.KeyDown(shift);
    x.Tap(x.Keycode(XK_s));
    x.KeyUp(shift);
    x.KeyUp(alt);
    if (!testing::WaitForWindow("Quillsnap 框选", 5s)) return false;
    // The veil's first frame.
    std::this_thread::sleep_for(500ms);
    Display* d = x.display();
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    x.MoveTo(0, 0);
    x.Sleep(40ms);
    x.ButtonDown(1);
    for (int i = 1; i <= 6; ++i) {
      x.MoveTo((w - 1) * i / 6, (h - 1) * i / 6);
      x.Sleep(25ms);
    }
    x.Sleep(40ms);
    x.ButtonUp(1);
    bool ok = testing::WaitUntil([&] { return app->log().find("[框选]") != std::string::npos; }, 30s) &&
              testing::WaitForWindow("Quillsnap 框选翻译", 10s).has_value();
    // The translation streams and is painted, then the overlay is closed.
    std::this_thread::sleep_for(2s);
    x.Tap(x.Keycode(XK_Escape));
    testing::WaitUntil([] { return !testing::MappedWindow("Quillsnap 框选翻译"); }, 5s);
    return ok;
  }
};

}  // namespace

// One program's whole run: start, the lookups, the region, the idle span.
int Run(const std::string& exe, int cpus, int idle, int lookups,
        const std::map<std::string, std::string>& env, const std::string& logPath) {
  Bench b;
  if (!b.x.Ok()) return 1;
  for (const char* id : {"cedict-zh-en", "edict-ja-en", "freedict-de-en", "ecdict-en-zh"})
    if (!testing::InstallBuiltDict(b.home, id)) {
      std::fprintf(stderr, "%s was not prepared: run tools/prepare_data.sh build\n", id);
      return 1;
    }
  b.srv.pieces = {"MEANING: 一个词", "\nEXPLANATION: 说明", "\nSENTENCE: 一句话。"};
  nlohmann::json s = {
      {"target_lang", "en"},        {"dict_prompted", true},           {"ai_enabled", true},
      {"api_format", "openai"},     {"openai_base_url", b.srv.Base()}, {"openai_model", "gpt-x"},
      {"context_translate", false}, {"translate_engine", "auto"}};
  std::ofstream(b.home.dataDir() + "/settings.json") << s.dump(2);

  // The program starts first: on a fresh display no GTK program has run before it.
  b.app = std::make_unique<testing::Program>(b.home, env, exe, cpus);
  const pid_t pid = b.app->pid();
  if (!b.app->waitForLog("OCR 预热完成", 30s) || !b.app->waitForLog("全局键盘监听已启动", 10s)) {
    std::fprintf(stderr, "the program did not start:\n%s\n", b.app->log().c_str());
    return 1;
  }
  // What start-up left running settles (the tray's wait for a host, the accessibility bus).
  std::this_thread::sleep_for(5s);
  for (const auto& [k, v] : env) std::printf("%s=%s ", k.c_str(), v.c_str());
  std::printf("%s on %d processor(s), load %s", exe.c_str(), cpus, slurp("/proc/loadavg").c_str());
  std::printf("%-44s %9s %8s %8s %8s %8s\n", "step (MB)", "VmRSS", "anon", "file", "peak", "threads");
  row(pid, "after start");

  // The fixtures at the bottom, so that the popups open above them over the bare root; the real
  // programs above them: an editor read through the accessibility tree, a terminal through
  // recognition.
  const std::string kitty = b.home.root() + "/kitty";
  fs::copy_file(kFixture, kitty);
  Fixture gtk(kFixture, 0, 760), term(kitty, 960, 760);
  const std::string text = b.home.root() + "/harbour.txt";
  std::ofstream(text) << "The old sailor repaired his boat near the quiet harbour.\n"
                         "Every morning the fishermen gather at the market to sell their catch.\n"
                         "Please keep your receipt for future reference and bring it back.\n";
  auto reader =
      qs::ppocr::Engine::Open(std::string(QS_BUILD_DIR) + "/ncnn", std::string(QS_BUILD_DIR) + "/ocr", 1);
  if (!reader) {
    std::fprintf(stderr, "recognition: %s\n", reader.error().Message().c_str());
    return 1;
  }
  Fixture editor("mousepad", {"mousepad", text}, text + " - Mousepad", **reader);
  Fixture xterm("xterm",
                {"xterm", "-T", "qs-bench-xterm", "-geometry", "80x6+960+200", "-e", "sh", "-c",
                 "cat '" + text + "'; exec sleep 1000000"},
                "qs-bench-xterm", **reader);
  reader->reset();
  for (const Fixture* f : {&gtk, &term, &editor, &xterm}) {
    if (f->points.empty()) {
      std::fprintf(stderr, "no words placed in %s\n", f->name.c_str());
      return 1;
    }
  }
  const Fixture* sources[] = {&gtk, &term, &editor, &xterm};

  // Until the accessibility registry knows the GTK fixture, its lookups go through recognition.
  int warm = 0;
  while (warm < 40 && b.app->log().find("[AT-SPI] ") == std::string::npos) {
    b.lookup(gtk, gtk.points[0].first, gtk.points[0].second);
    ++warm;
  }
  const size_t ax0 = count(b.app->log(), "[AT-SPI] "), ocr0 = count(b.app->log(), "[OCR] ");
  int failed = 0;
  std::map<std::string, int> missed;
  for (int i = 0; i < lookups; ++i) {
    const Fixture& f = *sources[i % 4];
    auto [px, py] = f.points[size_t(i / 4) % f.points.size()];
    if (!b.lookup(f, px, py)) ++failed, ++missed[f.name];
  }
  // The last lookups' explanations and refinements end.
  b.x.Tap(b.x.Keycode(XK_Escape));
  std::this_thread::sleep_for(5s);
  const std::string log = b.app->log();
  std::printf(
      "(%d lookups after %d to wake the accessibility road: %zu through the accessibility tree, %zu through "
      "recognition, %d without a popup)\n",
      lookups, warm, count(log, "[AT-SPI] ") - ax0, count(log, "[OCR] ") - ocr0, failed);
  for (const auto& [name, n] : missed) std::printf("  (%d without a popup in %s)\n", n, name.c_str());
  row(pid, ("after " + std::to_string(lookups) + " lookups").c_str());

  if (!b.region()) std::printf("(the region translation did not show: %s)\n", b.app->log().c_str());
  row(pid, "after a full-display region translation");

  auto t0 = threads(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle));
  auto t1 = threads(pid);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  row(pid, ("after " + std::to_string(idle) + " s idle").c_str());

  long total = 0;
  std::vector<std::pair<long, std::string>> woke;
  for (const auto& [tid, t] : t1) {
    auto was = t0.find(tid);
    long d = t.switches - (was == t0.end() ? 0 : was->second.switches);
    total += d;
    if (d > 0) woke.push_back({d, t.name + " (" + std::to_string(tid) + ")"});
  }
  std::sort(woke.rbegin(), woke.rend());
  std::printf("idle wake-ups: %.2f per second over %.0f s (%zu threads)\n", double(total) / secs, secs,
              t1.size());
  for (const auto& [n, name] : woke) std::printf("      %-40s %8.2f/s\n", name.c_str(), double(n) / secs);
  std::fflush(stdout);
  if (!logPath.empty()) std::ofstream(logPath) << b.app->log();
  b.app.reset();
  return 0;
}

int main(int argc, char** argv) {
  int cpus = 2, idle = 60, lookups = 60;
  std::string program = "quillsnap", base, logPath, screen = "1920x1080";
  std::map<std::string, std::string> env;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cpus" && i + 1 < argc) cpus = std::atoi(argv[++i]);
    if (a == "--idle" && i + 1 < argc) idle = std::atoi(argv[++i]);
    if (a == "--lookups" && i + 1 < argc) lookups = std::atoi(argv[++i]);
    if (a == "--maps") gShowMaps = true;
    if (a == "--smaps" && i + 1 < argc) gSmapsDir = argv[++i];
    if (a == "--program" && i + 1 < argc) program = argv[++i];
    if (a == "--log" && i + 1 < argc) logPath = argv[++i];
    if (a == "--base" && i + 1 < argc) base = argv[++i];
    if (a == "--screen" && i + 1 < argc) screen = argv[++i];
    if (a == "--env" && i + 1 < argc) {
      std::string kv = argv[++i];
      env[kv.substr(0, kv.find('='))] = kv.find('=') == std::string::npos ? "" : kv.substr(kv.find('=') + 1);
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X display: run under tools/with_display.sh\n");
    return 1;
  }
  // Each build on a display of its own: first its start on it fresh, then a later start. The
  // base first, then this build, under the same load.
  std::vector<std::pair<std::string, std::string>> builds;
  if (!base.empty()) builds.push_back({"base", base});
  builds.push_back({"this build", testing::ProgramPath(program)});
  const std::string smaps = gSmapsDir;
  for (const auto& [label, exe] : builds) {
    testing::FreshDisplay display(screen);
    if (display.name().empty()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return 1;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    for (const char* start : {"fresh display", "later start"}) {
      std::printf("\n== %s, %s (%s)\n", label.c_str(), start, display.name().c_str());
      std::string step = label + " " + start;
      std::replace(step.begin(), step.end(), ' ', '-');
      if (!smaps.empty()) fs::create_directories(gSmapsDir = smaps + "/" + step);
      if (int rc = Run(exe, cpus, idle, lookups, env, logPath.empty() ? "" : logPath + "." + step); rc != 0)
        return rc;
    }
  }
  gSmapsDir = smaps;

  // The anchor: what the same data costs inside one process.
  std::printf("\nanchor, bench/mem_bench:\n");
  std::fflush(stdout);
  const std::string anchor = std::string(QS_BUILD_DIR) + "/bench/mem_bench";
  if (fs::exists(anchor)) return std::system(anchor.c_str()) == 0 ? 0 : 1;
  std::printf("(not built)\n");
  return 0;
}
