/*
 * Frames bytes over a stream socket, and turns captures and points into frame bodies and back.
 * WriteFrame sends a type byte, a 32-bit length in host byte order and the body. ReadFrame reads
 * the 5-byte head, refuses lengths above kMaxFrame, then reads the body, with both reads sharing
 * one deadline. Bodies are built from PutInt (8 raw bytes) and PutString (a 32-bit length, then
 * the bytes). Reader reads them back, fails on the first short read and stays failed. The decoders
 * accept a body only when every byte is used.
 */
#include "platform/capture/atspi_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qs::platform {

namespace {

// Far above any capture: a paragraph window is a few thousand runes.
constexpr uint32_t kMaxFrame = 4u << 20;

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a closed peer give an error here instead of SIGPIPE; a partial send loops
    // to send the rest.
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// until is ignored when forever is set. Otherwise the poll wait is worked out again on each pass
// from the time left, so partial reads share one deadline: 4990 ms into a 5000 ms limit, poll
// waits 10 ms.
bool RecvAll(int fd, char* p, size_t n, std::chrono::steady_clock::time_point until, bool forever) {
  while (n > 0) {
    int wait = -1;
    if (!forever) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // The cast truncates, so less than 1 ms left counts as the deadline passed.
      if (left.count() <= 0) return false;
      wait = int(left.count());
    }
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    // Zero from poll is the timeout.
    if (r <= 0) return false;
    ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    // A recv of 0 means the peer closed the socket.
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

void PutString(std::string& out, std::string_view s) {
  const uint32_t n = uint32_t(s.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(s);
}

void PutInt(std::string& out, int64_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool String(std::string& out) {
    uint32_t n = 0;
    // Raw has already checked that at_ is within s_, so the subtraction cannot wrap. Setting ok_
    // false makes every later read fail too.
    if (!Raw(&n, sizeof n) || n > s_.size() - at_) return ok_ = false;
    out.assign(s_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool Int(int64_t& v) { return Raw(&v, sizeof v); }
  // Trailing bytes left after a successful read also make Done false.
  bool Done() const { return ok_ && at_ == s_.size(); }

 private:
  bool Raw(void* p, size_t n) {
    if (!ok_ || s_.size() - at_ < n) return ok_ = false;
    std::memcpy(p, s_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::string_view s_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

bool WriteFrame(int fd, char type, std::string_view body) {
  // The whole frame is built in one string so that a single SendAll sends it.
  std::string f(1, type);
  const uint32_t n = uint32_t(body.size());
  f.append(reinterpret_cast<const char*>(&n), sizeof n);
  f.append(body);
  return SendAll(fd, f.data(), f.size());
}

bool ReadFrame(int fd, Frame& f, int timeoutMs) {
  // One deadline covers both head and body; a negative timeoutMs waits with no limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const bool forever = timeoutMs < 0;
  char head[5];
  if (!RecvAll(fd, head, sizeof head, until, forever)) return false;
  uint32_t n = 0;
  std::memcpy(&n, head + 1, sizeof n);
  // The length is checked before the body buffer is allocated, so a bad head cannot force a huge
  // allocation.
  if (n > kMaxFrame) return false;
  f.Type = head[0];
  f.Body.assign(n, '\0');
  return RecvAll(fd, f.Body.data(), n, until, forever);
}

std::string EncodeCapture(const ReaderCapture& c) {
  std::string out;
  // Layout: a success flag. On failure, only the message follows. On success: nine strings, the
  // clipped flag, a box flag and, if there is a box, four ints.
  PutInt(out, c.Capture ? 1 : 0);
  if (!c.Capture) {
    PutString(out, c.Capture.error().Message());
    return out;
  }
  const core::Capture& k = *c.Capture;
  // This order must match the loop in DecodeCapture field for field.
  for (const std::string* s : {&k.Token, &k.Line, &k.PrevLine, &k.NextLine, &k.Sentence, &k.Paragraph,
                               &k.Method, &k.AppName, &k.Lang})
    PutString(out, *s);
  PutInt(out, k.Clipped ? 1 : 0);
  PutInt(out, c.WordPx ? 1 : 0);
  if (c.WordPx) {
    PutInt(out, c.WordPx->Left);
    PutInt(out, c.WordPx->Top);
    PutInt(out, c.WordPx->Right);
    PutInt(out, c.WordPx->Bottom);
  }
  return out;
}

std::optional<ReaderCapture> DecodeCapture(std::string_view body) {
  Reader r(body);
  int64_t ok = 0;
  if (!r.Int(ok)) return std::nullopt;
  if (!ok) {
    std::string why;
    if (!r.String(why) || !r.Done()) return std::nullopt;
    // A failure body must be exactly the flag and the message.
    return ReaderCapture{core::Fail(std::move(why)), std::nullopt};
  }
  core::Capture k;
  for (std::string* s : {&k.Token, &k.Line, &k.PrevLine, &k.NextLine, &k.Sentence, &k.Paragraph, &k.Method,
                         &k.AppName, &k.Lang})
    if (!r.String(*s)) return std::nullopt;
  int64_t clipped = 0, hasBox = 0;
  if (!r.Int(clipped) || !r.Int(hasBox)) return std::nullopt;
  k.Clipped = clipped != 0;
  std::optional<PxRect> box;
  if (hasBox) {
    int64_t v[4];
    for (int64_t& x : v)
      if (!r.Int(x)) return std::nullopt;
    // The 64-bit values are narrowed back to the box's 32-bit fields.
    box = PxRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
  }
  // Extra bytes after the box are refused.
  if (!r.Done()) return std::nullopt;
  return ReaderCapture{std::move(k), box};
}

std::string EncodePoint(PxPoint p) {
  std::string out;
  PutInt(out, p.X);
  PutInt(out, p.Y);
  return out;
}

std::optional<PxPoint> DecodePoint(std::string_view body) {
  Reader r(body);
  int64_t x = 0, y = 0;
  if (!r.Int(x) || !r.Int(y) || !r.Done()) return std::nullopt;
  return PxPoint{int32_t(x), int32_t(y)};
}

}  // namespace qs::platform
