// A small HTTP/1.1 server for tests and benchmarks, listening on 127.0.0.1 with a port of the
// system's choosing. Every connection runs on its own thread and hands each request to the
// handler, which writes the answer itself: whole, chunked, slowly, or as raw bytes, so that
// tests can send exactly the wire format they are about. Connections stay open between
// requests unless the handler closes them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/net/http_client.h"

namespace qs::core::testing {

// One request as the server parsed it; headers keep their arrival order and duplicates, and path
// and query are the target split at its first '?'.
struct ServedRequest {
  std::string method, target, path, query, body;
  HTTPHeaders headers;

  std::string Header(std::string_view name) const {
    const auto* h = Find(name);
    return h ? h->second : std::string();
  }
  bool HasHeader(std::string_view name) const { return Find(name) != nullptr; }

 private:
  // Names match without regard to case, and the first header of that name wins, so Header gives
  // the first of duplicates and gives "" both for a missing header and an empty one (HasHeader
  // tells them apart).
  const std::pair<std::string, std::string>* Find(std::string_view name) const {
    for (const auto& h : headers) {
      if (h.first.size() == name.size() &&
          std::equal(h.first.begin(), h.first.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return &h;
    }
    return nullptr;
  }
};

class TestHTTPServer;

// The handler's side of one connection.
class ServerConn {
 public:
  ServerConn(int fd, TestHTTPServer* server) : fd_(fd), server_(server) {}

  // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL makes a peer that has gone
  // away a false return instead of a SIGPIPE that would end the process.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Content-Length comes from the body, so a Content-Length in headers would be sent twice; failed
  // writes are ignored here.
  void Reply(int status, std::string_view body, const HTTPHeaders& headers = {}) {
    Write(Head(status, headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    Write(body);
  }
  void StartChunked(int status, const HTTPHeaders& headers = {}) {
    Write(Head(status, headers) + "Transfer-Encoding: chunked\r\n\r\n");
  }
  // The size line is lowercase hex, e.g. 26 bytes give "1a\r\n", then the data and "\r\n"; empty
  // data writes "0\r\n\r\n", which is the end-of-body marker.
  bool Chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return Write(std::string(size) + std::string(data) + "\r\n");
  }
  void EndChunked() { Write("0\r\n\r\n"); }
  // The connection closes once the handler returns (needed after a body without a length).
  void Close() { close_ = true; }
  bool Closing() const { return close_; }
  // Waits, cut short when the server stops; false then.
  inline bool Sleep(std::chrono::milliseconds d);

  // Gives the status line and headers without the blank line, so each caller adds its framing
  // header and then "\r\n\r\n".
  static std::string Head(int status, const HTTPHeaders& headers) {
    std::string s = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [k, v] : headers) s += k + ": " + v + "\r\n";
    return s;
  }
  // Any status not listed gets the phrase "Status".
  static const char* Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 206:
        return "Partial Content";
      case 302:
        return "Found";
      case 401:
        return "Unauthorized";
      case 404:
        return "Not Found";
      case 416:
        return "Range Not Satisfiable";
      case 500:
        return "Internal Server Error";
      case 502:
        return "Bad Gateway";
      default:
        return "Status";
    }
  }

 private:
  int fd_;
  TestHTTPServer* server_;
  bool close_ = false;
};

class TestHTTPServer {
 public:
  using Handler = std::function<void(const ServedRequest&, ServerConn&)>;

  // Port 0 takes any free port; a fixed port must be free.
  explicit TestHTTPServer(Handler handler, uint16_t port = 0) : handler_(std::move(handler)) {
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it closed; a
    // failed bind or listen aborts the test program.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0)
      std::abort();
    // Reads back the port the system chose when port was 0.
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // Sets stopping_ and shuts down every open connection under the lock, which makes blocked recv
  // calls fail so workers leave Serve, and the notify ends any handler's Sleep; the acceptor is
  // joined first so workers_ no longer changes while it is joined.
  ~TestHTTPServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    acceptor_.join();
    for (auto& w : workers_) w.thread.join();
    ::close(listen_);
  }

  int Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ServedRequest> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Counts every connection ever accepted, closed ones included.
  int Connections() {
    std::lock_guard lock(mu_);
    return accepted_;
  }

  // True when the whole time passed, false when the server began stopping.
  bool SleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, d, [&] { return stopping_; });
  }

 private:
  void AcceptLoop() {
    for (;;) {
      // The 20 ms timeout makes the loop look at stopping_ at least that often even with no
      // client.
      pollfd p{listen_, POLLIN, 0};
      ::poll(&p, 1, 20);
      std::lock_guard lock(mu_);
      if (stopping_) return;
      // Timeout with nothing to accept.
      if (!(p.revents & POLLIN)) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++accepted_;
      open_.push_back(fd);
      // Finished connections are joined here, so that a long run (a fuzzer's) keeps no threads.
      workers_.remove_if([](Worker& w) {
        if (!w.done) return false;
        w.thread.join();
        return true;
      });
      // A list keeps each Worker at a fixed address, which the thread's reference to done relies
      // on.
      Worker& w = workers_.emplace_back();
      w.thread = std::thread([this, fd, &done = w.done] {
        Serve(fd);
        // Set only after Serve has closed the socket, so joining a done worker does not block.
        done = true;
      });
    }
  }

  // in outlives each request so bytes of a following request read along with the current one are
  // kept; a request is recorded before the handler runs.
  void Serve(int fd) {
    std::string in;
    for (;;) {
      ServedRequest req;
      if (!ReadRequest(fd, in, req)) break;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      ServerConn conn(fd, this);
      handler_(req, conn);
      // The Connection value must be exactly "close".
      if (conn.Closing() || req.Header("Connection") == "close") break;
    }
    // Closing and erasing under the lock keeps the destructor from shutting down a descriptor
    // number that was closed and reused meanwhile.
    std::lock_guard lock(mu_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::erase(open_, fd);
  }

  static bool Fill(int fd, std::string& in) {
    char buf[16384];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    return true;
  }

  // E.g. "GET /a?b=1 HTTP/1.1" splits at its first and last space into method "GET", target
  // "/a?b=1", path "/a", query "b=1". Header lines without a colon are dropped, and only leading
  // spaces are cut from values.
  static bool ReadRequest(int fd, std::string& in, ServedRequest& req) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      // False when the peer closes or fails before the head is complete, which is also how a
      // client ending a kept-open connection ends Serve.
      if (!Fill(fd, in)) return false;
    }
    std::string head = in.substr(0, end);
    in.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      req.headers.emplace_back(line.substr(0, colon), v);
    }
    // The body is read only by Content-Length; a missing or non-numeric value gives 0, so a
    // chunked request body is left unread in in.
    size_t length = static_cast<size_t>(std::atoll(req.Header("Content-Length").c_str()));
    while (in.size() < length) {
      if (!Fill(fd, in)) return false;
    }
    req.body = in.substr(0, length);
    in.erase(0, length);
    return true;
  }

  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int accepted_ = 0;
  std::vector<int> open_;
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Worker> workers_;
  std::vector<ServedRequest> requests_;
};

// Defined here because it needs the complete TestHTTPServer.
inline bool ServerConn::Sleep(std::chrono::milliseconds d) {
  return server_->SleepFor(d);
}

// A loopback port that nothing listens on (a server's, after it stopped).
inline int ClosedPort() {
  // The server is destroyed on return, so its port has no listener until something else binds it.
  TestHTTPServer gone([](const ServedRequest&, ServerConn&) {});
  return gone.Port();
}

}  // namespace qs::core::testing
