// Starts fake_secret_service.py on the test's session bus and stops it again: a Secret Service
// holding the given keys, one that never answers a search, or one that refuses to store until
// told to accept.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qs::platform::testing {

class FakeSecretService {
 public:
  explicit FakeSecretService(std::initializer_list<std::pair<std::string, std::string>> items,
                             bool hang = false, bool failStore = false) {
    const char* src = std::getenv("QS_SOURCE_DIR");
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(src ? src : ".") + "/platform/secrets/fake_secret_service.py"};
    for (const auto& [k, v] : items) {
      args.push_back("--item");
      args.push_back(k + "=" + v);
    }
    if (hang) args.push_back("--hang");
    if (failStore) args.push_back("--fail-store");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The first line says the bus name is owned.
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ready_ = line == "ready";
  }
  ~FakeSecretService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  bool ready() const { return ready_; }
  // A service started with failStore stores from now on.
  void acceptStores() {
    if (pid_ > 0) ::kill(pid_, SIGUSR1);
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace qs::platform::testing
