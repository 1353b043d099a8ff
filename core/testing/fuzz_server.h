// What the loopback fuzz targets share: one server for the whole run whose next answer each
// input sets, and the libFuzzer flag that keeps such a run fast.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/test_http_server.h"

namespace qs::core::testing {

template <class Answer>
class FuzzServer {
 public:
  using Writer = std::function<void(const Answer&, ServerConn&)>;

  explicit FuzzServer(Writer write)
      : server_([this, write = std::move(write)](const ServedRequest&, ServerConn& c) {
          std::lock_guard lock(mu_);
          write(answer_, c);
        }) {}

  void Set(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::string URL() const { return server_.URL(); }

 private:
  std::mutex mu_;
  Answer answer_;
  TestHTTPServer server_;
};

}  // namespace qs::core::testing

// The server's threads and the pooled connections keep buffers from one input to the next; a
// leak check after every input takes them for leaks and spends the run scanning. A fuzz program
// includes this header from its one source file, which gives it this start-up hook.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static std::string flag = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}
