// Runs fake_desktop.py on the test's session bus: a tray watcher that reads and clicks the
// registered item's menu, a file manager that notes what it was asked to show, and a first
// instance that quits as a second start hands over. Stopped with the object. One test thread
// uses it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qs::app::testing {

class FakeDesktop {
 public:
  struct Services {
    bool watcher = false;
    bool fileManager = false;
    bool slowFileManager = false;  // answers after 20 s, saying "answered" then
    bool leavingFirst = false;     // a first instance that quits as a second start asks it
  };
  explicit FakeDesktop(Services s) {
    const char* src = std::getenv("QS_SOURCE_DIR");
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(src ? src : ".") + "/app/testing/fake_desktop.py"};
    if (s.watcher) args.push_back("--watcher");
    if (s.fileManager || s.slowFileManager) args.push_back("--file-manager");
    if (s.slowFileManager) args.push_back("--slow");
    if (s.leavingFirst) args.push_back("--leaving-first");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
    ready_ = waitFor("ready", std::chrono::seconds(10)).has_value();
  }
  ~FakeDesktop() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  bool ready() const { return ready_; }

  // Waits for an event line starting with the prefix that no earlier wait took; the line. The
  // wait is generous: it only gives up when the line never comes.
  std::optional<std::string> waitFor(std::string_view prefix,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    std::optional<std::string> hit;
    cv_.wait_for(lock, std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(20)), [&] {
      for (size_t i = 0; i < lines_.size(); i++) {
        if (lines_[i].starts_with(prefix)) {
          hit = lines_[i];
          lines_.erase(lines_.begin() + static_cast<long>(i));
          return true;
        }
      }
      return eof_;
    });
    return hit;
  }

  // Sends a command and waits for its answer (the text after "reply "); empty after 20 s.
  std::string ask(std::string_view command) {
    std::string line = std::string(command) + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    auto reply = waitFor("reply ");
    return reply ? reply->substr(6) : std::string();
  }

  // Every event line not yet taken.
  std::vector<std::string> pending() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void readLoop(int fd) {
    std::string partial;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      partial.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mu_);
    eof_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int to_ = -1;
  bool ready_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool eof_ = false;
  std::thread reader_;
};

}  // namespace qs::app::testing
