#include "platform/capture/atspi_capture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "platform/capture/atspi_bus.h"
#include "platform/capture/atspi_wire.h"
#include "platform/capture/atspi_worker.h"
#include "platform/capture/superseded.h"
#include "platform/screen/screen.h"

extern char** environ;

namespace qs::platform {

namespace {

using core::Capture;
using core::Result;

constexpr const char* kNoAnswer = "AT-SPI 无响应";
constexpr const char* kLost = "无障碍总线断开了";
// The reader's calls are each bounded, so a reader silent this long is stuck: it is ended and
// a new one started at the next capture.
constexpr int kReaderStartMs = 3000;
constexpr int kReaderAnswerMs = 3000;

// The reader lies beside the program; a test or bench that is not there names it.
std::string ReaderPath() {
  if (const char* env = std::getenv("QS_ATSPI_READER"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path() / "quillsnap-atspi").string();
}

// The reader process and the program's end of its socket. Worker thread only.
class ReaderProcess {
 public:
  bool Alive() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Empty when the reader started and connected to the bus, else why not.
  std::string Start() {
    Stop();
    const std::string path = ReaderPath();
    if (path.empty()) return "找不到 AT-SPI 读取程序";
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      return fmt::format("无法启动 AT-SPI 读取程序：{}", std::strerror(errno));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, sv[1], 0);
    // The worker's blocked signals and the program's ignored ones are not the reader's.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&reset, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &reset);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "quillsnap-atspi";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    ::close(sv[1]);
    if (rc != 0) {
      ::close(sv[0]);
      return fmt::format("无法启动 AT-SPI 读取程序 {}：{}", path, std::strerror(rc));
    }
    fd_ = sv[0];
    pid_ = pid;
    Frame hello;
    if (!ReadFrame(fd_, hello, kReaderStartMs) || hello.Type != kReaderReady) {
      std::string why =
          hello.Type == kReaderFailed && !hello.Body.empty() ? hello.Body : "AT-SPI 读取程序没有应答";
      Stop();
      return why;
    }
    return {};
  }

  void Stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
};

// The reader and what the log was told about the bus. Worker thread only; never destroyed, so
// that a job still running at exit finds it.
struct Link {
  ReaderProcess Reader;
  bool Asked = false;
  bool Down = false;  // the log said the bus is gone and has not said it is back
  std::string StartFailure;
};

Link& TheLink() {
  static Link* const link = new Link;
  return *link;
}

std::string BusLost(Link& link) {
  link.Reader.Stop();
  link.Down = true;
  core::Warn("无障碍总线断开了，先用截图识别取词，总线恢复后自动重连");
  return kLost;
}

// libatspi stops its process when it cannot reach its bus, so the bus is looked at before each
// capture, and recognition reads the word while it is gone. Each time the bus comes (back) up a
// new reader connects to it: the library cannot be started twice in one process. Empty when a
// reader is ready, else why not.
std::string EnsureReader(Link& link) {
  if (!link.Asked) {
    link.Asked = true;
    SetEnabledFlag();
  }
  const std::string address = A11yBusAddress();
  if (address.empty() || !Listening(address)) {
    if (link.Reader.Alive()) return BusLost(link);
    if (!link.Down) {
      link.Down = true;
      core::Warn("无障碍总线连不上（{}），先用截图识别取词，总线恢复后自动重连",
                 address.empty() ? "找不到它的地址" : address);
    }
    return "无障碍总线连不上";
  }
  if (link.Reader.Alive()) return {};
  if (std::string why = link.Reader.Start(); !why.empty()) {
    if (why != link.StartFailure) core::Warn("AT-SPI 取词不可用：{}；先用截图识别取词", why);
    link.StartFailure = why;
    return why;
  }
  link.StartFailure.clear();
  if (link.Down) {
    link.Down = false;
    core::Log("无障碍总线已恢复，取词重新使用 AT-SPI");
  }
  return {};
}

// The reader stopped answering or went away in the middle of a capture.
std::string ReaderEnded(Link& link) {
  link.Reader.Stop();
  const std::string address = A11yBusAddress();
  if (address.empty() || !Listening(address)) {
    link.Down = true;
    core::Warn("无障碍总线断开了，先用截图识别取词，总线恢复后自动重连");
    return kLost;
  }
  core::Warn("AT-SPI 读取程序没有应答，已结束它；下次取词时重新启动");
  return kNoAnswer;
}

Result<Capture> AXCaptureOnWorker(const MonitorLayout& layout, PxPoint p, const WordCheck& isWord) {
  Link& link = TheLink();
  if (std::string why = EnsureReader(link); !why.empty()) return core::Fail(why);
  const int fd = link.Reader.Fd();
  if (!WriteFrame(fd, kCaptureAt, EncodePoint(p))) return core::Fail(ReaderEnded(link));
  for (;;) {
    Frame f;
    if (!ReadFrame(fd, f, kReaderAnswerMs)) return core::Fail(ReaderEnded(link));
    if (f.Type == kIsWord) {
      const bool yes = isWord && isWord(core::ToRunes(f.Body));
      if (!WriteFrame(fd, yes ? kYes : kNo)) return core::Fail(ReaderEnded(link));
      continue;
    }
    if (f.Type == kBusLost) return core::Fail(BusLost(link));
    if (f.Type != kCaptured) continue;
    std::optional<ReaderCapture> c = DecodeCapture(f.Body);
    if (!c) return core::Fail(ReaderEnded(link));
    if (c->Capture && c->WordPx) c->Capture->WordRect = PxRectToDIP(layout, *c->WordPx);
    return std::move(c->Capture);
  }
}

}  // namespace

void EnableAccessibility(AtspiWorker& worker) {
  worker.Run(kAccessibilityLimit, [] { EnsureReader(TheLink()); });
}

Result<Capture> CaptureAX(const core::ContextPtr& ctx, ScreenSource& screen, AtspiWorker& worker, double x,
                          double y, WordCheck isWord) {
  const MonitorLayout layout = screen.Layout();
  PxPoint p = DIPToPx(layout, x, y);
  auto slot = std::make_shared<std::optional<Result<Capture>>>();
  // A capture a later tap replaced waits no longer for the reader's answer.
  bool done = worker.Run(
      kAccessibilityLimit,
      [slot, p, layout, isWord = std::move(isWord)] { *slot = AXCaptureOnWorker(layout, p, isWord); }, ctx);
  if (ctx->Done()) return core::Fail(ErrSuperseded());
  if (!done || !*slot) return core::Fail(kNoAnswer);
  return std::move(**slot);
}

}  // namespace qs::platform
