/*
 * Helpers for tests that run the real program and read what it shows. TempHome gives each test a
 * throwaway directory tree and the environment that points into it. Program starts an executable
 * with that environment and gathers its stdout and stderr on a reader thread; its waits share one
 * mutex and condition variable with that thread. The free functions ask the X server for windows,
 * their hints, user times, pixels and startup messages, and the timed waits stretch their limits
 * through Slack.
 */
#include "app/testing/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qs::app::testing {

namespace fs = std::filesystem;

// Creates a unique directory under the system temporary directory and aborts when it cannot; the
// four subdirectories exist before any program is pointed at them.
TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "qs-home-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  root_ = tmpl;
  for (const char* sub : {"home", "data", "config", "cache"}) fs::create_directories(root_ + "/" + sub);
}

TempHome::~TempHome() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// HOME and the XDG data, config and cache directories all point inside the root, so the
// destructor's single recursive removal, errors ignored, clears everything a program wrote there.
std::map<std::string, std::string> TempHome::env() const {
  return {{"HOME", root_ + "/home"},
          {"XDG_DATA_HOME", dataHome()},
          {"XDG_CONFIG_HOME", root_ + "/config"},
          {"XDG_CACHE_HOME", root_ + "/cache"}};
}

// Copies <id>.qsd from the build's dicts folder (QS_BUILD_DIR, else build) into the home. Returns
// false when the source is missing or the copy fails, and the copy also fails when the target
// already exists, since no overwrite option is given.
bool InstallBuiltDict(const TempHome& home, std::string_view id) {
  const char* b = std::getenv("QS_BUILD_DIR");
  const std::string file = std::string(id) + ".qsd";
  const fs::path from = fs::path(b ? b : "build") / "dicts" / file;
  std::error_code ec;
  fs::create_directories(home.dataDir() + "/dicts", ec);
  return fs::exists(from) && fs::copy_file(from, home.dataDir() + "/dicts/" + file, ec);
}

std::string ProgramPath(std::string_view name) {
  const char* b = std::getenv("QS_BUILD_DIR");
  // Example: name "tool" with QS_BUILD_DIR unset gives build/app/tool.
  return std::string(b ? b : "build") + "/app/" + std::string(name);
}

// Builds the child's environment in layers, each overriding the last: the test's own environment
// minus the variables listed below, then the home's directories, then the dictionary URL, then the
// caller's map. In that map an empty value removes a variable instead of setting it.
Program::Program(const TempHome& home, std::map<std::string, std::string> env, std::string exe, int cpus) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string_view::npos) all[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  // The program's own settings and keys come from the test alone.
  for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "QUILLSNAP_SELFTEST", "QUILLSNAP_SHOTS",
                           "QUILLSNAP_DICT_URL", "QUILLSNAP_UPDATE_URL"})
    all.erase(name);
  for (auto& [k, v] : home.env()) all[k] = v;
  // No dictionary server unless the test serves one: neither the network nor the catalogue the
  // build puts beside the program (an empty value lets the program find that one).
  all["QUILLSNAP_DICT_URL"] = home.root() + "/no-dict-server/";
  for (auto& [k, v] : env) {
    if (v.empty())
      all.erase(k);
    else
      all[k] = v;
  }
  // envp points into strings, so both must stay alive until execve runs in the child; as locals of
  // this constructor they do.
  std::vector<std::string> strings;
  for (auto& [k, v] : all) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps the read end out of the child. dup2 onto 1 and 2 makes copies without that
  // flag, so only stdout and stderr reach the pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ == 0) {
    // With cpus above zero the child is pinned to the first cpus CPUs it is allowed; for example,
    // cpus 2 with allowed CPUs {1,3,5} keeps {1,3}.
    if (cpus > 0) {
      cpu_set_t have, keep;
      CPU_ZERO(&keep);
      if (::sched_getaffinity(0, sizeof have, &have) == 0) {
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < cpus; ++c)
          if (CPU_ISSET(c, &have)) {
            CPU_SET(c, &keep);
            ++n;
          }
        ::sched_setaffinity(0, sizeof keep, &keep);
      }
    }
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    // The program gets no arguments beyond its own path; status 127 marks a failed exec.
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end was closed first, so the reader sees end of file once the child and any
  // process that inherited its output have exited.
  reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

// A child still running is killed and waited for, then the reader thread is joined; the join only
// returns once the pipe reaches end of file.
Program::~Program() {
  if (!waitExit(0ms)) {
    signal(SIGKILL);
    waitExit(5s);
  }
  if (reader_.joinable()) reader_.join();
}

void Program::readLoop(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Interrupted reads are retried; any other error or end of file sets eof_ and wakes the
    // waiters.
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mu_);
    if (n <= 0) {
      eof_ = true;
      cv_.notify_all();
      break;
    }
    log_.append(buf, size_t(n));
    cv_.notify_all();
  }
  ::close(fd);
}

bool Program::waitForLog(std::string_view text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The wait stops on the text or on end of file, and the second find tells those apart, so a
  // program that exits without printing the text gives false.
  return cv_.wait_for(lock, Slack(limit), [&] { return log_.find(text) != std::string::npos || eof_; }) &&
         log_.find(text) != std::string::npos;
}

std::string Program::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void Program::signal(int sig) {
  // Once status_ is set the child has been reaped, so its pid is no longer signalled.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// The status is cached, so later calls return it at once. Otherwise waitpid is polled every 5 ms
// until the slackened limit. A death by signal is reported as 128 plus the signal number, e.g.
// SIGKILL gives 137.
std::optional<int> Program::waitExit(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + Slack(limit);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// An empty name runs the built fixture in place; any other name copies it into the home under that
// name, overwriting an earlier copy.
std::string CaptureFixture::exe(const TempHome& home, std::string_view name) {
  const std::string built = ProgramPath("../platform/qs_gtk_capture_fixture");
  if (name.empty()) return built;
  const std::string copy = home.root() + "/" + std::string(name);
  std::error_code ec;
  fs::copy_file(built, copy, fs::copy_options::overwrite_existing, ec);
  return copy;
}

// After ready, keeps every log line of the form word <text> <x> <y> <w> <h>; lines that do not
// parse are skipped and a later line for a word replaces an earlier one. If ready never comes,
// words stays empty.
CaptureFixture::CaptureFixture(const TempHome& home, std::string_view name)
    : program(home, {}, exe(home, name)) {
  if (!program.waitForLog("ready", 10s)) return;
  std::istringstream in(program.log());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag, word;
    Word b;
    if (l >> tag >> word >> b.x >> b.y >> b.w >> b.h && tag == "word") words[word] = b;
  }
  // "中文" starts the third line, right before the reported "测试".
  if (auto t = words.find("测试"); t != words.end())
    words["中文"] = {t->second.x - t->second.w, t->second.y, t->second.w, t->second.h};
}

// Gives input focus to the mapped window named capture fixture; false when it does not appear in
// time or no display opens.
bool CaptureFixture::focus() {
  auto w = WaitForWindow("capture fixture");
  ::Display* d = w ? XOpenDisplay(nullptr) : nullptr;
  if (!d) return false;
  XSetInputFocus(d, w->id, RevertToParent, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

namespace {

// A window that went away between two calls is not a failure of the test.
::Display* OpenDisplay() {
  // The handler is process-wide and stays installed, so it silences X errors on every connection
  // in the process, not only this one.
  XSetErrorHandler(+[](::Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(nullptr);
}

// Prefers the UTF-8 _NET_WM_NAME, reading up to 1024 32-bit units, and falls back to WM_NAME;
// empty when neither is set.
std::string NameOf(::Display* d, ::Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    if (!out.empty()) return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// A named window is recorded with its root-relative position and not searched further. An unnamed
// one is searched down to depth more levels, which finds a named client window inside an unnamed
// parent.
void Collect(::Display* d, ::Window w, int depth, std::vector<WindowInfo>& out) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return;
  std::string name = NameOf(d, w);
  if (!name.empty()) {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    // mapped is true only for IsViewable, which also needs every ancestor to be mapped.
    out.push_back({w, name, x, y, a.width, a.height, a.map_state == IsViewable});
    return;
  }
  if (depth == 0) return;
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
  for (unsigned i = 0; i < n; ++i) Collect(d, kids[i], depth - 1, out);
  if (kids) XFree(kids);
}

}  // namespace

std::string WindowName(_XDisplay* d, unsigned long w) {
  return NameOf(d, w);
}

std::vector<WindowInfo> TopWindows() {
  std::vector<WindowInfo> out;
  ::Display* d = OpenDisplay();
  if (!d) return out;
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
    // Depth 1 looks at each top-level window and, when it has no name, at its direct children.
    for (unsigned i = 0; i < n; ++i) Collect(d, kids[i], 1, out);
    if (kids) XFree(kids);
  }
  XCloseDisplay(d);
  return out;
}

std::optional<WindowInfo> MappedWindow(std::string_view name) {
  for (auto& w : TopWindows())
    if (w.name == name && w.mapped) return w;
  return std::nullopt;
}

// found holds the last lookup; it is nullopt when the window never appeared within the limit.
std::optional<WindowInfo> WaitForWindow(std::string_view name, std::chrono::milliseconds limit) {
  std::optional<WindowInfo> found;
  WaitUntil([&] { return (found = MappedWindow(name)).has_value(); }, limit);
  return found;
}

// Makes a window manager appear present: a 1×1 window placed off screen and named test-wm is
// advertised from the root through _NET_SUPPORTING_WM_CHECK. The root's _NET_SUPPORTED then lists
// user time, user time window and active window, which clients read to decide which of these hints
// to use.
WindowManagerHints::WindowManagerHints() {
  ::Display* d = OpenDisplay();
  dpy_ = d;
  if (!d) return;
  ::Window root = DefaultRootWindow(d);
  check_ = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  Atom wmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  ::Window w = check_;
  XChangeProperty(d, check_, wmCheck, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&w),
                  1);
  XChangeProperty(d, check_, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>("test-wm"), 7);
  Atom supported[] = {XInternAtom(d, "_NET_WM_USER_TIME", False),
                      XInternAtom(d, "_NET_WM_USER_TIME_WINDOW", False),
                      XInternAtom(d, "_NET_ACTIVE_WINDOW", False)};
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 3);
  XChangeProperty(d, root, wmCheck, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
  XSync(d, False);
}

WindowManagerHints::~WindowManagerHints() {
  // Removes the two root properties and the check window set up by the constructor, then closes
  // the connection.
  auto* d = static_cast<::Display*>(dpy_);
  if (!d) return;
  ::Window root = DefaultRootWindow(d);
  XDeleteProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
  XDeleteProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False));
  XDestroyWindow(d, check_);
  XCloseDisplay(d);
}

// Reads the input hint and the atom names in _NET_WM_STATE and _NET_WM_WINDOW_TYPE, at most 64 of
// each; absent properties leave the defaults and empty lists.
WindowHints HintsOf(unsigned long id) {
  WindowHints h;
  ::Display* d = OpenDisplay();
  if (!d) return h;
  if (XWMHints* wm = XGetWMHints(d, id)) {
    if (wm->flags & InputHint) h.input = wm->input;
    XFree(wm);
  }
  auto atoms = [&](const char* name, std::vector<std::string>& out) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, id, XInternAtom(d, name, False), 0, 64, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
      auto* list = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < n; ++i)
        if (char* a = XGetAtomName(d, list[i])) {
          out.emplace_back(a);
          XFree(a);
        }
    }
    if (data) XFree(data);
  };
  atoms("_NET_WM_STATE", h.state);
  atoms("_NET_WM_WINDOW_TYPE", h.type);
  XCloseDisplay(d);
  return h;
}

unsigned long UserTime(unsigned long id) {
  ::Display* d = OpenDisplay();
  if (!d) return 0;
  auto cardinal = [&](::Window w, const char* name) -> unsigned long {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    unsigned long v = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
      v = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return v;
  };
  ::Window w = id;
  // A window that hands its user time to a separate window has the time read there; 0 means none
  // was set or no display opened.
  if (unsigned long tw = cardinal(w, "_NET_WM_USER_TIME_WINDOW")) w = tw;
  unsigned long t = cardinal(w, "_NET_WM_USER_TIME");
  XCloseDisplay(d);
  return t;
}

namespace {

// The window's pixels (the whole screen for id 0) as 0x00RRGGBB words, row by row.
bool Grab(unsigned long id, std::vector<uint32_t>& px, int& w, int& h) {
  ::Display* d = OpenDisplay();
  if (!d) return false;
  ::Window win = id ? id : DefaultRootWindow(d);
  XWindowAttributes a;
  bool ok = false;
  if (XGetWindowAttributes(d, win, &a)) {
    // Each pixel is read with XGetPixel and its top byte cleared, so the words hold only colour
    // bits.
    if (XImage* img = XGetImage(d, win, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      w = a.width;
      h = a.height;
      px.resize(size_t(w) * size_t(h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          px[size_t(y) * size_t(w) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xffffff;
      XDestroyImage(img);
      ok = true;
    }
  }
  XCloseDisplay(d);
  return ok;
}

}  // namespace

bool Screenshot(unsigned long id, const std::string& path) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!Grab(id, px, w, h)) return false;
  // RGB24 stores each pixel as a 32-bit word with the top byte unused, the grabbed layout, so rows
  // copy directly; they are copied one by one because the surface's stride can exceed w * 4. The
  // flush before writing and mark_dirty after are what cairo asks around direct writes to the
  // data.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  cairo_surface_flush(s);
  for (int y = 0; y < h; ++y)
    std::memcpy(data + y * stride, px.data() + size_t(y) * size_t(w), size_t(w) * 4);
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Starts Xvfb with -displayfd 3, so the server writes its display number on fd 3 once it accepts
// connections, and the constructor blocks reading that line. Example: screen "1280x800" becomes
// "1280x800x24" and a reply of "5" gives name_ ":5". When spawning fails or nothing is read, name_
// stays empty.
FreshDisplay::FreshDisplay(const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fds[1], 3);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const std::string size = screen + "x24";
  const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen",  "0",
                        size.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
  // -noreset keeps the server's state when its last client disconnects; output goes to /dev/null.
  if (posix_spawnp(&pid_, "Xvfb", &files, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&files);
  ::close(fds[1]);
  // Xvfb says its number once it takes connections.
  std::string number;
  char c = 0;
  while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

// The server is stopped with SIGTERM and waited for, so no display outlives the object.
FreshDisplay::~FreshDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// Opens the OCR engine from directories beside the program; without it lines returns nothing.
ScreenReader::ScreenReader() {
  const std::string dir = std::filesystem::path(ProgramPath()).parent_path().string();
  auto e = ppocr::Engine::Open(dir + "/linux-amd64", dir + "/ocr");
  if (e) engine_ = std::move(*e);
}

ScreenReader::~ScreenReader() = default;

// Returns each recognised line's text and bounding box in window pixels; empty when the engine is
// missing, the grab fails or recognition returns an error.
std::vector<ScreenReader::Line> ScreenReader::lines(unsigned long id) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!engine_ || !Grab(id, px, w, h)) return {};
  // Grabbed words are B, G, R, unused in memory: BGRA with an alpha the engine ignores.
  ppocr::Image img{
      reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, w, h, w * 4, ppocr::Format::BGRA};
  auto read = engine_->Recognize(img);
  if (!read) return {};
  std::vector<Line> out;
  for (const auto& l : *read) {
    const auto& b = l.Bounds;
    out.push_back({l.Text, b.MinX, b.MinY, b.Dx(), b.Dy()});
  }
  return out;
}

std::string ScreenReader::text(unsigned long id) {
  std::string out;
  for (const auto& l : lines(id)) out += l.text + "\n";
  return out;
}

StartupMessages::StartupMessages() {
  ::Display* d = OpenDisplay();
  dpy_ = d;
  if (d) {
    // Startup notification messages are sent to the root with PropertyChangeMask, so selecting
    // that mask here is what lets this connection receive them; messages sent before construction
    // are missed.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    XSync(d, False);
  }
}

StartupMessages::~StartupMessages() {
  if (dpy_) XCloseDisplay(static_cast<::Display*>(dpy_));
}

// Messages gathered in seen_ persist across calls, so a text already received satisfies a later
// wait at once.
bool StartupMessages::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  auto* d = static_cast<::Display*>(dpy_);
  if (!d) return false;
  const Atom begin = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(d, "_NET_STARTUP_INFO", False);
  auto has = [&] {
    for (auto& m : seen_) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  };
  return WaitUntil(
      [&] {
        while (XPending(d)) {
          XEvent e;
          XNextEvent(d, &e);
          if (e.type != ClientMessage || (e.xclient.message_type != begin && e.xclient.message_type != more))
            continue;
          // A BEGIN piece starts a new message and drops any unfinished one.
          if (e.xclient.message_type == begin) partial_.clear();
          // A message comes in pieces of 20 bytes; the last one ends with a zero byte.
          const char* b = e.xclient.data.b;
          size_t n = strnlen(b, 20);
          partial_.append(b, n);
          // A piece shorter than 20 bytes ends the message.
          if (n < 20) {
            seen_.push_back(partial_);
            partial_.clear();
          }
        }
        return has();
      },
      limit);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qs::app::testing

namespace qs::app::testing {

// Averages the positions of every pixel whose red, green and blue each lie within tol of rgb, and
// returns that centroid in root coordinates; nullopt when nothing matches. Example: matches at
// (10,4) and (12,6) in a window at (100,50) give (111,55). The centroid of scattered matches need
// not itself match.
std::optional<std::pair<int, int>> FindColor(unsigned long id, unsigned rgb, int tol) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<std::pair<int, int>> found;
  XWindowAttributes a;
  Window child;
  int rx = 0, ry = 0;
  if (XGetWindowAttributes(d, id, &a) &&
      XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &rx, &ry, &child)) {
    if (XImage* img = XGetImage(d, id, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      long sx = 0, sy = 0, n = 0;
      auto near = [&](unsigned long v, int shift) {
        return std::abs(int((v >> shift) & 0xff) - int((rgb >> shift) & 0xff)) <= tol;
      };
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          unsigned long px = XGetPixel(img, x, y);
          if (near(px, 16) && near(px, 8) && near(px, 0)) {
            sx += x;
            sy += y;
            ++n;
          }
        }
      if (n > 0) found = std::pair<int, int>{rx + int(sx / n), ry + int(sy / n)};
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return found;
}

}  // namespace qs::app::testing
