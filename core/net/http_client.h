// The one HTTP layer of the lookup core, over libcurl. A client object owns a pool of
// connections (kept alive and reused between requests) and is safe to use from several
// threads at once; each request, and the response it gives, belongs to the calling thread.
//
// Proxies come from the environment (http_proxy, https_proxy, all_proxy, no_proxy), except
// that a loopback address is always reached directly. Redirects are never followed (an API
// key must not travel to another host) and only http and https are spoken.
//
// Errors: a cancelled context gives ErrorKind::Canceled, a passed deadline DeadlineExceeded,
// the response-header or body-idle limit Timeout, anything on the wire Transport. Cancellation ends a
// running request at once (the poll loop is woken), not at the next progress tick.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/context.h"
#include "core/base/error.h"

namespace qs::core {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  HTTPHeaders headers;
  std::string body;
};

struct HTTPClientOptions {
  // Longest wait from sending the request to the end of the response headers; 0: none.
  std::chrono::milliseconds headerTimeout{0};
  // Longest wait for the next bytes of a body once the headers are in; 0: none.
  std::chrono::milliseconds bodyIdleTimeout{0};
};

class HTTPClient;

// An open response: the status and headers are in; the body is read as it arrives.
// Destroying it closes the transfer (a half-read body drops its connection).
class HTTPResponse {
 public:
  ~HTTPResponse();
  HTTPResponse(const HTTPResponse&) = delete;
  HTTPResponse& operator=(const HTTPResponse&) = delete;

  int Status() const;
  // The Content-Length of the body, or -1 when the server did not say.
  int64_t ContentLength() const;
  // The first header of that name (any letter case), or empty.
  std::string Header(std::string_view name) const;

  // Up to `max` bytes of body, as soon as any are there; an empty string at the end.
  Result<std::string> Read(size_t max);
  // The body up to `limit` bytes; whatever is past the limit is not read.
  Result<std::string> ReadAll(size_t limit);
  // Reads and drops what is left of the body when it ends within `wait`, so that a caller that
  // has seen its end marker still leaves the connection reusable. Never blocks longer.
  void Discard(std::chrono::milliseconds wait);

  struct Transfer;

 private:
  friend class HTTPClient;
  explicit HTTPResponse(std::unique_ptr<Transfer> t);
  std::unique_ptr<Transfer> t_;
};

class HTTPClient {
 public:
  explicit HTTPClient(HTTPClientOptions options = {});
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends the request and waits for the response headers (a 3xx is returned, not followed).
  // The context stays bound to the response: cancelling it also ends a body being read.
  Result<std::unique_ptr<HTTPResponse>> Send(const ContextPtr& ctx, const HTTPRequest& req);

  // How many connections this client has opened so far (reuse shows as a count that stays).
  int64_t ConnectionsOpened() const;

 private:
  friend class HTTPResponse;
  struct Pool;
  HTTPClientOptions options_;
  std::shared_ptr<Pool> pool_;
};

// The host of a URL as written, with its port when one is given ("127.0.0.1:8080",
// "[::1]:11434"); empty when the text does not parse as a URL.
std::string URLHostPort(std::string_view url);
// The host of a URL without port or IPv6 brackets; nothing when it does not parse.
std::optional<std::string> URLHost(std::string_view url);
// The path of a URL ("/" when it has none); nothing when it does not parse.
std::optional<std::string> URLPath(std::string_view url);
// True for "localhost", a name under ".localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);
// Percent-encodes everything but unreserved characters, as a query value or form field.
std::string QueryEscape(std::string_view s);

}  // namespace qs::core
