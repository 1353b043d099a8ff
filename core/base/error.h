// Errors as values: a Chinese message plus an optional wrapped cause that callers can still
// recognise (a cancellation is told apart from a deadline, a time-out and a transport failure).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qs::core {

enum class ErrorKind {
  Plain,
  Canceled,          // the caller's context was cancelled: show nothing
  DeadlineExceeded,  // the context's deadline passed
  Timeout,           // a transport-level limit (such as response headers) ran out
  Transport,         // connection, TLS, DNS or read failure
  NotFound,
  NoWord,  // nothing at the pointer to look up
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Plain)
      : message_(std::move(message)), kind_(kind) {}

  // An error whose message is prefix followed by the cause's message (say "请求 " + URL + "：" +
  // cause) and whose cause stays reachable, so Is still finds its kind.
  static Error Wrap(std::string prefix, const Error& cause);

  // The full text: this error's message (which already holds the wrapped text).
  const std::string& Message() const { return message_; }
  ErrorKind Kind() const { return kind_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error or any wrapped cause has the kind.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Plain;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Plain) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

}  // namespace qs::core
