/*
 * Sends HTTP requests through libcurl's multi interface, one easy handle per request, and returns
 * a response whose body is pulled on demand. Send builds a Transfer, takes a multi handle from the
 * client's shared Pool, and registers a cancel listener that wakes the poll through a Waker. It
 * then pumps until the final headers arrive. Read pumps again only when its buffer is empty, and
 * the header and body callbacks fill the Transfer's status, headers and buffer from inside
 * curl_multi_perform on the caller's thread. Destroying the Transfer detaches the waker, adds up
 * opened connections and returns the multi handle to the pool.
 */
#include "core/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

namespace qs::core {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Texts for the header limit and the body-idle limit, both reported as ErrorKind::Timeout; the
// tests compare them verbatim.
constexpr const char* kHeaderTimeoutText = "等待响应头超时";
constexpr const char* kIdleTimeoutText = "等待数据超时";
// A cancellation wakes the poll at once; this only bounds how long a lost wake-up could cost.
constexpr int kMaxPollMs = 1000;

// Runs curl_global_init once per process. A function-local static is initialized exactly once even
// when several threads arrive together, so Send may call this on every request.
void GlobalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Lower-cases byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127,
// such as UTF-8 text.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Header lines reach OnHeader with their CRLF, so trimming CR and LF as well as blanks makes the
// blank separator line come out empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Wakes the poll loop of a running transfer from the cancelling thread. The transfer detaches
// it before its multi handle goes back to the pool, so a late listener wakes nothing.
struct Waker {
  // Guards multi so that a Wake from the cancelling thread never races with Detach.
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    std::lock_guard lock(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  void Detach() {
    std::lock_guard lock(mu);
    multi = nullptr;
  }
};

// Owns one CURLU handle for one parse; if curl_url fails, h stays null and Parse returns false.
struct CurlURL {
  CURLU* h = curl_url();
  ~CurlURL() { curl_url_cleanup(h); }
  bool Parse(std::string_view url) {
    std::string s(url);
    // CURLU_NON_SUPPORT_SCHEME lets URLs of any scheme parse; which schemes may actually be
    // fetched is set separately in Send.
    return h && curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  std::optional<std::string> Get(CURLUPart part) const {
    char* out = nullptr;
    // A part the URL lacks, such as a port, gives a non-OK code and becomes nullopt; the
    // curl-allocated text is copied, then released with curl_free.
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

}  // namespace

// Idle multi handles, shared through shared_ptr by the client and every live Transfer, so a
// response that outlives its client still has a pool to return its handle to. Each kept multi
// handle keeps its connection cache, which is what lets a later request reuse a connection.
struct HTTPClient::Pool {
  std::mutex mu;
  std::vector<CURLM*> idle;
  // Sum of CURLINFO_NUM_CONNECTS over ended transfers; atomic because transfers end on whichever
  // thread owns them.
  std::atomic<int64_t> connections{0};

  ~Pool() {
    for (CURLM* m : idle) curl_multi_cleanup(m);
  }
  // Hands out the most recently returned handle, or a new one; curl_multi_init may return null,
  // which Send checks.
  CURLM* Take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }
  void Give(CURLM* m) {
    std::lock_guard lock(mu);
    idle.push_back(m);
  }
};

// State of one request, owned by Send until the headers arrive and then by its HTTPResponse. The
// curl callbacks hold a raw pointer to it, so it lives on the heap and never moves while the easy
// handle exists.
struct HTTPResponse::Transfer {
  std::shared_ptr<HTTPClient::Pool> pool;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* reqHeaders = nullptr;
  // Owned copy of the body, because CURLOPT_POSTFIELDS keeps only a pointer; the bytes must live
  // as long as the transfer.
  std::string reqBody;
  ContextPtr ctx;
  // Id returned by ctx->OnCancel, 0 until registered; removed in the destructor.
  int listener = 0;
  // The cancel listener holds this only weakly, so a listener firing after destruction finds
  // nothing to wake.
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::optional<SteadyClock::time_point> headerDeadline;
  std::chrono::milliseconds idleLimit{0};
  // Time of the last body bytes, or of the end of the final headers; the idle limit is measured
  // from it.
  SteadyClock::time_point lastData;

  int status = 0;
  HTTPHeaders headers;
  bool headersDone = false;
  std::string buf;
  size_t bufPos = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;
  // First error a read met; once set, every later Read returns it and Discard returns at once.
  std::optional<Error> failure;
  // curl writes its detailed message here; an empty buffer falls back to curl_easy_strerror.
  char errbuf[CURL_ERROR_SIZE] = {};

  // Order matters. The listener is removed and the waker detached before the multi handle goes
  // back to the pool, so a late cancel cannot wake a handle another request now uses. NUM_CONNECTS
  // is read while the easy handle still exists, and the easy handle leaves the multi before its
  // cleanup.
  ~Transfer() {
    if (ctx && listener) ctx->RemoveListener(listener);
    waker->Detach();
    if (easy) {
      long opened = 0;
      // Counts only connections this transfer opened; a request on a reused connection adds 0.
      if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) pool->connections += opened;
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(reqHeaders);
    if (multi) pool->Give(multi);
  }

  // curl calls this once per header line, including the lines of interim responses; returning
  // size*n tells curl the line was taken.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim 1xx answer or the final one.
      t->headers.clear();
      auto sp = line.find(' ');
      // Takes the three digits after the first space: "HTTP/1.1 200 OK" gives 200, and a line with
      // no space gives 0.
      t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (Trim(line).empty()) {
      // A blank line ends a header block, but only a final block (status 200 or above) counts. The
      // end of a 100 Continue block leaves headersDone false, and the idle clock starts at the
      // real headers.
      if (t->status >= 200) {
        t->headersDone = true;
        t->lastData = SteadyClock::now();
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Names keep their case and order, and duplicates are kept; Header returns the first match.
      t->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                              std::string(Trim(line.substr(colon + 1))));
    }
    return size * n;
  }

  // Runs inside curl_multi_perform. When every buffered byte has been read, the buffer is reset
  // first so it does not grow for the whole body; otherwise the unread bytes stay and the new ones
  // go after them.
  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->bufPos == t->buf.size()) {
      t->buf.clear();
      t->bufPos = 0;
    }
    t->buf.append(data, size * n);
    t->lastData = SteadyClock::now();
    return size * n;
  }

  // curl's own timeouts map to Timeout; every other curl failure maps to Transport.
  Error CurlError() const {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
    return Error(std::move(text),
                 result == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Transport);
  }

  // Drives the transfer until the headers are in (or, for the body, until bytes are buffered)
  // or it ends; fails on cancellation, a passed deadline or the header limit.
  qs::core::Status Pump(bool untilHeaders) {
    for (;;) {
      // A cancelled or expired context fails before any more network work is done.
      if (auto e = ctx->Err()) return Fail(*e);
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return Fail(curl_multi_strerror(mc), ErrorKind::Transport);
      int left = 0;
      // Drains every queued message; only the DONE message for this easy handle matters.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          finished = true;
          result = msg->data.result;
        }
      }
      // The goal is checked before the finish, so complete headers, or bytes buffered before an
      // error, are still delivered. The next Read then reports the error.
      if (untilHeaders ? headersDone : bufPos < buf.size()) return {};
      // The transfer ended before the goal was met. A clean end returns success, and the caller
      // finds headersDone false or an empty buffer.
      if (finished) {
        if (result != CURLE_OK) return Fail(CurlError());
        return {};
      }
      // Checked again because perform may have run for a while.
      if (auto e = ctx->Err()) return Fail(*e);
      auto now = SteadyClock::now();
      // The poll waits at most kMaxPollMs, cut to the nearest of the header deadline, the idle
      // deadline and the context deadline. For example, with 300 ms left on the header deadline
      // and the context deadline 120 ms away, wait becomes 120 ms.
      auto wait = std::chrono::milliseconds(kMaxPollMs);
      auto bound = [&](SteadyClock::time_point until) {
        // Rounded up so that a 0.4 ms remainder waits 1 ms instead of spinning at 0; a time
        // already passed clamps to 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
      };
      // The header limit stops applying once headersDone is set, so it never cuts a slow body.
      if (!headersDone && headerDeadline) {
        if (now >= *headerDeadline) return Fail(kHeaderTimeoutText, ErrorKind::Timeout);
        bound(*headerDeadline);
      }
      // The idle limit applies only while a body is being read, never while waiting for headers.
      if (!untilHeaders && idleLimit.count() > 0) {
        if (now - lastData >= idleLimit) return Fail(kIdleTimeoutText, ErrorKind::Timeout);
        bound(lastData + idleLimit);
      }
      // The context deadline only shortens the wait; when it passes, the next ctx->Err() check
      // fails the transfer.
      if (auto d = ctx->Deadline()) bound(*d);
      // Returns on socket activity, on the timeout, or on curl_multi_wakeup from Waker::Wake; its
      // result is ignored because the loop checks everything again.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }
};

HTTPResponse::HTTPResponse(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
HTTPResponse::~HTTPResponse() = default;

int HTTPResponse::Status() const {
  return t_->status;
}

// curl reports -1 until a Content-Length is known, so a chunked body stays at -1.
int64_t HTTPResponse::ContentLength() const {
  curl_off_t len = -1;
  if (curl_easy_getinfo(t_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK) return -1;
  return len;
}

// Linear scan comparing lower-cased names; an empty result is returned both for a missing header
// and for one present with an empty value.
std::string HTTPResponse::Header(std::string_view name) const {
  std::string want = Lower(name);
  for (const auto& [k, v] : t_->headers) {
    if (Lower(k) == want) return v;
  }
  return {};
}

// Serves from the buffer first and pumps only when the buffer is empty, so one call waits for at
// most one batch of network data.
Result<std::string> HTTPResponse::Read(size_t max) {
  Transfer& t = *t_;
  if (t.failure) return Fail(*t.failure);
  // A cancelled read ends now, even with bytes still buffered.
  if (auto e = t.ctx->Err()) {
    t.failure = *e;
    return Fail(*e);
  }
  // Pump(false) returns once any bytes are buffered or the transfer ends, and fails on
  // cancellation or a passed limit.
  if (t.bufPos == t.buf.size() && !t.finished) {
    if (auto st = t.Pump(false); !st) {
      t.failure = st.error();
      return Fail(st.error());
    }
  }
  // Nothing buffered after pumping means the transfer ended. An error is cached and returned;
  // otherwise an empty string marks the end of the body.
  if (t.bufPos == t.buf.size()) {
    if (t.finished && t.result != CURLE_OK) {
      t.failure = t.CurlError();
      return Fail(*t.failure);
    }
    return std::string();
  }
  // For example, with 11 bytes buffered, bufPos at 3 and max at 100, n is 8, so the rest of the
  // buffer is returned.
  size_t n = std::min(max, t.buf.size() - t.bufPos);
  std::string out = t.buf.substr(t.bufPos, n);
  t.bufPos += n;
  return out;
}

// Calls Read with the allowance still left, so it never returns more than limit and leaves the
// rest for later reads. A limit of 8 over "hello chunked world" returns "hello ch". An error drops
// whatever was gathered.
Result<std::string> HTTPResponse::ReadAll(size_t limit) {
  std::string out;
  while (out.size() < limit) {
    auto chunk = Read(limit - out.size());
    if (!chunk) return Fail(chunk.error());
    if (chunk->empty()) break;
    out += *chunk;
  }
  return out;
}

// Keeps the transfer running and throws away each batch of body. It stops at the end, at a perform
// error, on cancellation or when the wait runs out; each poll waits only for the time still left.
void HTTPResponse::Discard(std::chrono::milliseconds wait) {
  Transfer& t = *t_;
  if (t.failure) return;
  auto until = SteadyClock::now() + wait;
  while (!t.finished && !t.ctx->Done()) {
    int running = 0;
    if (curl_multi_perform(t.multi, &running) != CURLM_OK) return;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
        t.finished = true;
        t.result = msg->data.result;
      }
    }
    // Drops unread and new bytes alike, so a later Read sees only the end.
    t.buf.clear();
    t.bufPos = 0;
    auto now = SteadyClock::now();
    if (t.finished || now >= until) return;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    curl_multi_poll(t.multi, nullptr, 0, static_cast<int>(ms.count()), nullptr);
  }
}

HTTPClient::HTTPClient(HTTPClientOptions options) : options_(options), pool_(std::make_shared<Pool>()) {}
HTTPClient::~HTTPClient() = default;

int64_t HTTPClient::ConnectionsOpened() const {
  return pool_->connections.load();
}

// A null context falls back to the background one. Validation and setup failures return before any
// network work. Pump(true) then runs until the final headers, and only then is the Transfer handed
// to an HTTPResponse.
Result<std::unique_ptr<HTTPResponse>> HTTPClient::Send(const ContextPtr& ctx, const HTTPRequest& req) {
  ContextPtr c = ctx ? ctx : Context::Background();
  if (auto e = c->Err()) return Fail(*e);
  auto host = URLHost(req.url);
  if (!host) return Fail("网址无效：" + req.url);

  // The TLS libraries set themselves up (a few megabytes of their code and tables) only once a
  // request is made: a client that never sends costs nothing.
  GlobalInit();
  auto t = std::make_unique<HTTPResponse::Transfer>();
  t->pool = pool_;
  t->ctx = c;
  t->multi = pool_->Take();
  t->easy = curl_easy_init();
  // Every early return from here on destroys t, and its destructor frees what was set up and
  // returns a non-null multi handle to the pool.
  if (!t->multi || !t->easy) return Fail("无法创建网络请求", ErrorKind::Transport);
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  // Any scheme other than http or https fails when the transfer runs.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 3xx is returned to the caller as it is.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Stops curl from using signals for its timeouts, which matters when several threads use curl.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HTTPResponse::Transfer::OnHeader);
  // The callbacks receive t.get(); the pointer stays valid after t moves into the HTTPResponse,
  // because only the unique_ptr moves.
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HTTPResponse::Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  // Text for a local model must never pass through a proxy.
  if (IsLoopbackHost(*host)) curl_easy_setopt(e, CURLOPT_PROXY, "");

  if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // Every method other than GET and HEAD sends req.body as POST data. For any other verb,
    // CUSTOMREQUEST then replaces the method name and keeps the body.
    t->reqBody = req.body;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->reqBody.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->reqBody.size()));
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  // An empty "Expect:" stops curl from adding Expect: 100-continue, which would hold the body back
  // until the server answered first.
  t->reqHeaders = curl_slist_append(t->reqHeaders, "Expect:");
  for (const auto& [k, v] : req.headers) {
    // "Name;" is curl's spelling of a header sent with an empty value.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    t->reqHeaders = curl_slist_append(t->reqHeaders, line.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->reqHeaders);

  // The header deadline counts from here, before the connection is made; 0 means no limit.
  if (options_.headerTimeout.count() > 0) t->headerDeadline = SteadyClock::now() + options_.headerTimeout;
  t->idleLimit = options_.bodyIdleTimeout;
  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return Fail("无法创建网络请求", ErrorKind::Transport);
  // Set before OnCancel registers the listener, so no other thread can read multi yet; the lambda
  // holds the waker only weakly.
  t->waker->multi = t->multi;
  std::weak_ptr<Waker> weak = t->waker;
  t->listener = c->OnCancel([weak] {
    if (auto w = weak.lock()) w->Wake();
  });

  if (auto st = t->Pump(true); !st) return Fail(st.error());
  // Pump also succeeds when the transfer ends cleanly without final headers, so that case is
  // caught here.
  if (!t->headersDone) return Fail("服务器没有回应", ErrorKind::Transport);
  return std::unique_ptr<HTTPResponse>(new HTTPResponse(std::move(t)));
}

std::string URLHostPort(std::string_view url) {
  CurlURL u;
  if (!u.Parse(url)) return {};
  auto host = u.Get(CURLUPART_HOST);
  if (!host) return {};
  char* port = nullptr;
  // Without CURLU_DEFAULT_PORT only a port written in the URL is given.
  if (curl_url_get(u.h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
    *host += ":" + std::string(port);
    curl_free(port);
  }
  return *host;
}

std::optional<std::string> URLHost(std::string_view url) {
  CurlURL u;
  if (!u.Parse(url)) return std::nullopt;
  auto host = u.Get(CURLUPART_HOST);
  if (!host) return std::nullopt;
  // Strips IPv6 brackets, so "[::1]" becomes "::1", the form IsLoopbackHost checks.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
    *host = host->substr(1, host->size() - 2);
  return host;
}

std::optional<std::string> URLPath(std::string_view url) {
  CurlURL u;
  if (!u.Parse(url)) return std::nullopt;
  return u.Get(CURLUPART_PATH);
}

// Matches text only, with no name lookup.
bool IsLoopbackHost(std::string_view host) {
  std::string h = Lower(host);
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1") return true;
  if (!h.starts_with("127.")) return false;
  int dots = 0;
  for (char c : h) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

// Letters, digits and -_.~ stay as they are, a space becomes '+', and every other byte becomes
// %XX. A multi-byte UTF-8 character therefore becomes one escape per byte.
std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low: '&' (0x26) becomes %26.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace qs::core
