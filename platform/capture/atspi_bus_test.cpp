/*
 * Checks Listening against a real listening Unix socket in a per-process temporary folder. Plain
 * and %-escaped paths to it connect, and a missing path does not. Every malformed escape makes the
 * whole address no bus, even beside a good entry. A tcp address is taken as listening.
 */
#include "platform/capture/atspi_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace qs::platform {
namespace {

// A socket that accepts connections at a path in a folder of its own.
struct ListeningSocket {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qs-a11y-" + std::to_string(::getpid()));
  std::string path = (dir / "bus-1").string();
  int fd = -1;
  ListeningSocket() {
    std::filesystem::create_directories(dir);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    // sa is zero-filled, so binding sizeof sa leaves the path zero-terminated.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  ~ListeningSocket() {
    ::close(fd);
    std::filesystem::remove_all(dir);
  }
};

// An address any X client may have written: a malformed escape is no bus, never a crash.
TEST(A11yBus, ListeningReadsEscapesAndTakesMalformedOnesForNoBus) {
  ListeningSocket sock;
  // "%2d" decodes to '-', so this names the same bus-1 socket; the case after it uses upper-case
  // hex.
  const std::string escaped = sock.dir.string() + "/bus%2d1";
  struct Case {
    std::string address;
    bool listening;
  };
  const Case cases[] = {
      {"unix:path=" + sock.path, true},
      {"unix:path=" + escaped + ",guid=0123", true},
      {"unix:path=" + sock.dir.string() + "/bus%2D1", true},
      {"unix:path=" + sock.dir.string() + "/nothing", false},
      {"unix:path=/run/user/1000/a%zzb", false},
      {"unix:path=" + escaped + "%zz", false},
      {"unix:path=/run/user/1000/a%1zb", false},
      {"unix:path=/run/user/1000/a%2", false},
      {"unix:path=/run/user/1000/a%", false},
      {"unix:path=/run/user/1000/a%zz;unix:path=" + sock.path, false},
      {"tcp:host=localhost,port=1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Listening(c.address), c.listening) << c.address;
}

}  // namespace
}  // namespace qs::platform
