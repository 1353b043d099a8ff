// Uses the real program as a careless user would: opens its windows (the popup by taps over
// the capture fixture, the tray menu's entries through the fake tray host, second starts) and
// sends random clicks, drags, wheel turns, key presses and tab switches, from a seed printed at
// the start. It fails when the program dies, a sanitiser or a fault line shows in its log, or a
// window of the program stops answering a ping round trip.
//
//   QS_EXERCISE_SEED     the seed (default: from the clock)
//   QS_EXERCISE_SECONDS  how long to run (default 60)
//   QS_EXERCISE_PING_MS  how long a window may take to answer (default 2000, stretched in the
//                        sanitised build like every wait of the harness)
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/shell/fake_model_server.h"
#include "app/testing/fake_desktop.h"
#include "app/testing/harness.h"
#include "core/base/clock.h"
#include "core/store/vocab.h"
#include "platform/testing/xtest_driver.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qs::app::testing {

long envNumber(const char* name, long fallback);

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

}  // namespace

// Returns fallback when the variable is unset, empty or not wholly a base-10 number: "12" gives
// 12, "12s" gives the fallback. Values out of range come back clamped by strtol to LONG_MIN or
// LONG_MAX.
long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return end && *end == 0 ? n : fallback;
}

namespace {

// Log lines that report a fault of the program rather than of its surroundings: sanitiser
// and runtime reports, GLib criticals and errors, the program's own lines for a task that
// threw, shared element keys and lost writes. Warnings about a missing browser, network or
// hotkey are the surroundings and do not count.
bool faultLine(const std::string& line) {
  // Any of these substrings anywhere in a line marks a fault, whether or not the warning marker is
  // present; the match is plain substring search, so "panic" inside a longer word also counts.
  static const char* const kAnywhere[] = {"AddressSanitizer",
                                          "LeakSanitizer",
                                          "UndefinedBehaviorSanitizer",
                                          "ThreadSanitizer",
                                          "runtime error:",
                                          "-CRITICAL **",
                                          "-ERROR **",
                                          "terminate called",
                                          "Segmentation fault",
                                          "panic",
                                          "异常",
                                          "崩溃"};
  for (const char* s : kAnywhere)
    if (line.find(s) != std::string::npos) return true;
  // Lines without the warning marker stop here. A marked line is a fault only when it also holds
  // one of the phrases below, so other marked warnings pass.
  if (line.find("⚠️") == std::string::npos) return false;
  static const char* const kWarnings[] = {" 出错：",         "共用键",           "保存词汇本失败",
                                          "无法读取",        "写入托盘图标失败", "创建托盘图标文件夹失败",
                                          "保存更新设置失败"};
  for (const char* s : kWarnings)
    if (line.find(s) != std::string::npos) return true;
  return false;
}

// Pings a window the way a window manager does (_NET_WM_PING sent to the client, answered by
// the toolkit's event loop to the root window): the round trip shows the UI thread answers.
class Pinger {
 public:
  // Opens its own display connection; run checks ok() before any other call. Selecting
  // SubstructureNotify on the root lets this connection receive the ping answers, which clients
  // send to the root window.
  Pinger() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    protocols_ = XInternAtom(d_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(d_, "_NET_WM_PING", False);
    pidAtom_ = XInternAtom(d_, "_NET_WM_PID", False);
    XFlush(d_);
  }
  ~Pinger() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // Reads _NET_WM_PID as one 32-bit CARDINAL and returns -1 when it is absent or has another
  // shape. Xlib returns 32-bit items as longs, hence the unsigned long read.
  long pidOf(unsigned long w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  // True when WM_PROTOCOLS lists _NET_WM_PING; pingAll skips windows without it, since they would
  // never answer.
  bool answersPing(unsigned long w) {
    Atom* list = nullptr;
    int n = 0;
    bool has = false;
    if (XGetWMProtocols(d_, w, &list, &n)) {
      for (int i = 0; i < n; i++) has |= list[i] == ping_;
      XFree(list);
    }
    return has;
  }

  // The time the answer took; nothing when none came within the limit.
  std::optional<std::chrono::milliseconds> ping(unsigned long w, std::chrono::milliseconds limit) {
    // Each ping gets a fresh stamp, so a late answer to an earlier ping is not taken for this one.
    const long stamp = ++stamp_;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols_;
    e.xclient.format = 32;
    // l[0] names the protocol, l[1] carries the stamp in the timestamp slot and l[2] the window,
    // the layout the ping protocol uses.
    e.xclient.data.l[0] = static_cast<long>(ping_);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(w);
    const auto start = Clock::now();
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
    const auto end = start + limit;
    // Each pass drains every queued event and discards all but this answer, then polls the
    // connection for up to 10 ms. This keeps the loop from spinning, and the limit is only checked
    // between those waits.
    while (Clock::now() < end) {
      while (XPending(d_)) {
        XEvent got;
        XNextEvent(d_, &got);
        if (got.type == ClientMessage && got.xclient.message_type == protocols_ &&
            static_cast<Atom>(got.xclient.data.l[0]) == ping_ && got.xclient.data.l[1] == stamp)
          return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return std::nullopt;
  }

 private:
  Display* d_ = nullptr;
  Atom protocols_ = 0, ping_ = 0, pidAtom_ = 0;
  long stamp_ = 0;
};

// Owns a whole run: the fake desktop, model server, temporary home, input driver and pinger are
// built as members when the object is constructed, and run then starts the capture fixture and the
// program in that order.
class Exerciser {
 public:
  Exerciser(unsigned seed, std::chrono::seconds length, std::chrono::milliseconds pingLimit)
      : rng_(seed), length_(length), pingLimit_(pingLimit) {}

  // Returns 0 when the run ends cleanly and 1 through fail otherwise. The home is seeded before
  // the fixture and program start, so both see those settings and words.
  int run() {
    if (!desk_.ready()) return fail("the fake tray host did not start");
    if (!x_.Ok() || !pinger_.ok()) return fail("no X display");
    seedHome();
    fixture_ = std::make_unique<CaptureFixture>(home_);
    if (!fixture_->ok()) return fail("the capture fixture did not report its words");
    program_ = std::make_unique<Program>(home_, env());
    if (!program_->waitForLog("Quillsnap 已启动", 30s)) return fail("the program did not start");
    if (!desk_.waitFor("registered", 10s)) return fail("the tray item was not registered");
    const auto end = Clock::now() + length_;
    auto nextPing = Clock::now();
    // Each pass checks for faults, takes one action and pings every window at most once a second.
    // An action that is under way when the time runs out still finishes, so a run can last
    // slightly longer than length_.
    while (Clock::now() < end) {
      if (int rc = check()) return rc;
      act();
      if (Clock::now() >= nextPing) {
        if (int rc = pingAll()) return rc;
        nextPing = Clock::now() + 1s;
      }
    }
    // A last check and ping catch faults caused by the final actions before the program is asked
    // to end.
    if (int rc = check()) return rc;
    if (int rc = pingAll()) return rc;
    std::printf("exerciser: %zu actions, no fault; slowest ping %lld ms\n", actions_,
                static_cast<long long>(slowest_.count()));
    program_->signal(SIGTERM);
    auto st = program_->waitExit(20s);
    if (!st) return fail("the program did not end on SIGTERM");
    // The log is scanned again after exit so lines written during shutdown count, and before the
    // status so a fault line is reported ahead of a bare nonzero status.
    if (int rc = scanLog()) return rc;
    if (*st != 0) return fail("the program ended with status " + std::to_string(*st) + " on SIGTERM");
    return 0;
  }

 private:
  std::map<std::string, std::string> env() { return {{"OPENAI_API_KEY", "sk-local"}}; }

  // Writes settings that point the program at the local model server, installs the built
  // dictionary with its result ignored, and saves six words in the vocabulary so its window has
  // entries to act on.
  void seedHome() {
    fs::create_directories(home_.dataDir());
    nlohmann::json s = {
        {"api_format", "openai"}, {"openai_base_url", model_.Base()}, {"openai_model", "local"}};
    std::ofstream(home_.dataDir() + "/settings.json") << s.dump(2);
    (void)InstallBuiltDict(home_, "cedict-zh-en");
    core::Vocab book(home_.dataDir() + "/vocab.json", core::SystemClock());
    for (const char* w : {"ember", "lattice", "quill", "harbour", "meadow", "idempotent"}) {
      book.Record("en", w, "", "",
                  {.Surface = w, .Sentence = std::string("A ") + w + " here.", .App = "", .Meaning = "词"});
      book.SetSaved("en", w, true);
    }
    (void)book.Flush();
  }

  // Each action takes the same number of draws whatever it turns out to be, so that one run's
  // choices stay in step with another's of the same seed although the windows differ in time.
  void drawAction() {
    // All 16 numbers are drawn up front; pick cycles through them, so a 17th pick within one
    // action would reuse the first draw.
    for (auto& d : draws_) d = rng_();
    next_ = 0;
  }
  // Maps a draw into [0, n) by modulo, so n must be positive. Example: draw 1234 with n 100 gives
  // 34.
  int pick(int n) { return static_cast<int>(draws_[next_++ % draws_.size()] % static_cast<uint32_t>(n)); }

  // The program's mapped windows.
  std::vector<WindowInfo> windows() {
    std::vector<WindowInfo> out;
    for (auto& w : TopWindows())
      if (w.mapped && w.w > 1 && w.h > 1 && pinger_.pidOf(w.id) == program_->pid()) out.push_back(w);
    return out;
  }

  void note(std::string what) {
    ++actions_;
    recent_.push_back(std::move(what));
    // Only the last 40 actions are kept for the failure report, while actions_ counts all of them.
    if (recent_.size() > 40) recent_.pop_front();
  }

  void click(int x, int y, unsigned button = 1) {
    x_.MoveTo(x, y);
    x_.Sleep(20ms);
    x_.ButtonDown(button);
    x_.Sleep(20ms);
    x_.ButtonUp(button);
  }

  void act() {
    drawAction();
    auto wins = windows();
    // Sorting by name makes the drawn index choose the same window in runs of one seed, whatever
    // stacking order TopWindows returns.
    std::sort(wins.begin(), wins.end(),
              [](const WindowInfo& a, const WindowInfo& b) { return a.name < b.name; });
    // kind splits 100 into shares: 0–11 tray entry, 12–16 second start, 17–26 word tap. With a
    // window, 27–39 clicks a tab when the window is the settings one and otherwise falls through
    // to a click, 40–59 click, 60–67 drag, 68–77 wheel, 78–99 key. Example: kind 33 on another
    // window gives a click.
    const int kind = pick(100);
    if (kind < 12) return trayClick();
    if (kind < 17) return secondStart();
    if (kind < 27) return tapWord();
    // With no mapped window the action becomes a tray click, since the tray menu is where windows
    // are opened from.
    if (wins.empty()) return trayClick();
    const WindowInfo& w = wins[static_cast<size_t>(pick(static_cast<int>(wins.size())))];
    if (kind < 40 && w.name == "Quillsnap 设置") {
      // The tab row of the settings window: 600 wide, six tabs 78 apart from 104.
      const int tab = pick(6);
      note("tab " + std::to_string(tab) + " of " + w.name);
      click(w.x + 104 + 78 * tab, w.y + 54);
      x_.Sleep(100ms);
      return;
    }
    // The point is drawn inside the window's rectangle and expressed in root coordinates.
    const int px = w.x + pick(w.w), py = w.y + pick(w.h);
    if (kind < 60) {
      note("click " + w.name + " at " + std::to_string(px - w.x) + "," + std::to_string(py - w.y));
      click(px, py);
    } else if (kind < 68) {
      const int qx = w.x + pick(w.w), qy = w.y + pick(w.h);
      note("drag " + w.name + " " + std::to_string(px - w.x) + "," + std::to_string(py - w.y) + " -> " +
           std::to_string(qx - w.x) + "," + std::to_string(qy - w.y));
      x_.MoveTo(px, py);
      x_.Sleep(20ms);
      x_.ButtonDown(1);
      // The drag moves in five equal steps so the toolkit sees motion between press and release;
      // integer division rounds each step toward zero.
      for (int i = 1; i <= 5; i++) {
        x_.MoveTo(px + (qx - px) * i / 5, py + (qy - py) * i / 5);
        x_.Sleep(15ms);
      }
      x_.ButtonUp(1);
    } else if (kind < 78) {
      const bool down = pick(2) == 0;
      const int turns = 1 + pick(6);
      note(std::string("wheel ") + (down ? "down " : "up ") + std::to_string(turns) + " over " + w.name);
      x_.MoveTo(px, py);
      // X buttons 4 and 5 are the wheel's up and down turns, each sent as a press and release.
      for (int i = 0; i < turns; i++) click(px, py, down ? 5 : 4);
    } else {
      pressKey(w.name);
    }
    // A pause of 30 to 179 ms lets the program react before the next action.
    x_.Sleep(std::chrono::milliseconds(30 + pick(150)));
  }

  void pressKey(const std::string& where) {
    static const std::pair<unsigned long, const char*> kKeys[] = {{XK_Escape, "Escape"},
                                                                  {XK_Tab, "Tab"},
                                                                  {XK_Return, "Return"},
                                                                  {XK_space, "space"},
                                                                  {XK_Left, "Left"},
                                                                  {XK_Right, "Right"},
                                                                  {XK_Up, "Up"},
                                                                  {XK_Down, "Down"},
                                                                  {XK_BackSpace, "BackSpace"},
                                                                  {XK_Delete, "Delete"},
                                                                  {XK_Home, "Home"},
                                                                  {XK_End, "End"},
                                                                  {XK_a, "a"},
                                                                  {XK_q, "q"},
                                                                  {XK_1, "1"},
                                                                  {XK_Page_Down, "Page_Down"}};
    // Three of the five entries carry no modifier, so a plain key is chosen 60% of the time and
    // Shift or Ctrl 20% each.
    static const std::pair<unsigned long, const char*> kMods[] = {
        {0, ""}, {0, ""}, {0, ""}, {XK_Shift_L, "Shift+"}, {XK_Control_L, "Ctrl+"}};
    const auto& key = kKeys[pick(static_cast<int>(std::size(kKeys)))];
    const auto& mod = kMods[pick(static_cast<int>(std::size(kMods)))];
    note(std::string("key ") + mod.second + key.second + " in " + where);
    if (mod.first) x_.KeyDown(x_.Keycode(mod.first));
    x_.Tap(x_.Keycode(key.first));
    if (mod.first) x_.KeyUp(x_.Keycode(mod.first));
  }

  // Picks one of the fixture's words by its position in the map and taps Right Ctrl over the
  // word's centre. It then waits 200 to 799 ms.
  void tapWord() {
    auto it = fixture_->words.begin();
    std::advance(it, pick(static_cast<int>(fixture_->words.size())));
    note("tap Right Ctrl over \"" + it->first + "\"");
    x_.MoveTo(it->second.cx(), it->second.cy());
    x_.Sleep(60ms);
    x_.Tap(x_.Keycode(XK_Control_R));
    x_.Sleep(std::chrono::milliseconds(200 + pick(600)));
  }

  void trayClick() {
    // Entries that would leave the test's world (a browser, the update server, the end) are left out.
    static const char* const kEntries[] = {
        "框选翻译", "框选复制文字", "持续翻译区域",       "生词本",  "暂停取词", "设置…",
        "使用引导", "截图识别调试", "打开反馈材料文件夹", "开源许可"};
    // A label is drawn from the fixed list; only the vocabulary entry needs its live label, looked
    // up below.
    std::string label = kEntries[pick(static_cast<int>(std::size(kEntries)))];
    if (label == "生词本") {
      // Its label counts the words due.
      auto menu = nlohmann::json::parse(desk_.ask("layout"), nullptr, false);
      // An unparsable layout reply is not an array, so the bare label is sent as it stands.
      if (menu.is_array())
        for (const auto& e : menu)
          if (e.value("label", "").starts_with("生词本")) label = e["label"];
    }
    note("tray " + label);
    (void)desk_.ask("click " + label);
    x_.Sleep(std::chrono::milliseconds(200 + pick(400)));
  }

  // Starts a second copy on the same home and expects it to exit with status 0 within the
  // slackened 5 s. A hang or nonzero status is stored in secondStuck_ and reported by the next
  // check, since act returns nothing. A hung copy is killed when second leaves scope, through
  // Program's destructor.
  void secondStart() {
    note("second start");
    Program second(home_, env());
    auto st = second.waitExit(5s);
    if (!st) {
      secondStuck_ = "a second start did not hand over within " + std::to_string(Slack(5s).count()) +
                     " ms:\n" + second.log();
      return;
    }
    if (*st != 0)
      secondStuck_ = "a second start ended with status " + std::to_string(*st) + ":\n" + second.log();
  }

  int check() {
    if (int rc = scanLog()) return rc;
    // waitExit with no time only polls; a status means the program has already ended.
    if (auto st = program_->waitExit(0ms))
      return fail("the program died (status " + std::to_string(*st) + ")");
    if (!secondStuck_.empty()) return fail(secondStuck_);
    return 0;
  }

  // scanned_ holds the offset where the last scan stopped, so each complete line is tested once; a
  // final line without a newline waits for a later scan.
  int scanLog() {
    const std::string log = program_->log();
    size_t nl;
    while ((nl = log.find('\n', scanned_)) != std::string::npos) {
      std::string line = log.substr(scanned_, nl - scanned_);
      scanned_ = nl + 1;
      if (faultLine(line)) {
        // Let a sanitiser finish its report before it is shown.
        program_->waitExit(3s);
        return fail("a fault line in the log: " + line);
      }
    }
    return 0;
  }

  int pingAll() {
    for (const auto& w : windows()) {
      if (!pinger_.answersPing(w.id)) continue;
      auto took = pinger_.ping(w.id, Slack(pingLimit_));
      if (!took) {
        // A missing answer is first checked against the program having died, so a crash is
        // reported as such and not as a hung window.
        if (auto st = program_->waitExit(0ms))
          return fail("the program died (status " + std::to_string(*st) + ")");
        return fail("the window \"" + w.name + "\" did not answer a ping within " +
                    std::to_string(Slack(pingLimit_).count()) + " ms");
      }
      // slowest_ keeps the longest round trip for the closing summary.
      slowest_ = std::max(slowest_, *took);
    }
    return 0;
  }

  // Prints the reason, the recent actions and the program's whole log, then returns 1, which run
  // passes on as the exit code.
  int fail(const std::string& why) {
    std::printf("exerciser: FAILED after %zu actions: %s\nexerciser: the last actions:\n", actions_,
                why.c_str());
    for (const auto& a : recent_) std::printf("  %s\n", a.c_str());
    if (program_) std::printf("exerciser: the program's log:\n%s\n", program_->log().c_str());
    std::fflush(stdout);
    return 1;
  }

  std::mt19937 rng_;
  std::array<uint32_t, 16> draws_{};
  size_t next_ = 0;
  std::chrono::seconds length_;
  std::chrono::milliseconds pingLimit_;
  // Started at construction with the tray watcher and file manager, so run only has to ask whether
  // it became ready.
  FakeDesktop desk_{{.watcher = true, .fileManager = true}};
  ModelServer model_;
  TempHome home_;
  platform::testing::XTestDriver x_;
  Pinger pinger_;
  std::unique_ptr<CaptureFixture> fixture_;
  std::unique_ptr<Program> program_;
  // scanned_ is a byte offset into the program's log; actions_ counts every noted action.
  size_t scanned_ = 0, actions_ = 0;
  std::deque<std::string> recent_;
  // Empty while every second start has ended well; check fails with its text otherwise.
  std::string secondStuck_;
  std::chrono::milliseconds slowest_{0};
};

}  // namespace
}  // namespace qs::app::testing

int main() {
  // Without a seed, the clock's milliseconds modulo 1000000 give a seed below a million; it is
  // printed so the run can be repeated.
  const long fallback = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count() %
                                          1000000);
  // A seed beyond the range of unsigned wraps in the cast.
  const auto seed = static_cast<unsigned>(qs::app::testing::envNumber("QS_EXERCISE_SEED", fallback));
  const long seconds = qs::app::testing::envNumber("QS_EXERCISE_SECONDS", 60);
  const long pingMs = qs::app::testing::envNumber("QS_EXERCISE_PING_MS", 2000);
  std::printf("exerciser: seed %u (QS_EXERCISE_SEED=%u repeats it), %ld s\n", seed, seed, seconds);
  std::fflush(stdout);
  qs::app::testing::Exerciser ex(seed, std::chrono::seconds(seconds), std::chrono::milliseconds(pingMs));
  return ex.run();
}
