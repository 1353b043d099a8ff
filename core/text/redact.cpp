#include "core/text/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace qs::core {

namespace {

// RE2 runs in linear time, so a long run of key-like characters cannot blow up a match.
struct Rules {
  // The user-info of a URL and the credentials of an Authorization header carry no key-like run
  // of their own, so they are masked by where they stand.
  RE2 userInfo{R"(://[A-Za-z0-9\-._~%!$&'()*+,;=:]+@)"};
  RE2 authorization{
      R"((?i)(authorization["']?\s*[:=]\s*["']?)(?:basic|bearer|digest|negotiate|ntlm|token|hoba|mutual|)"
      R"(aws4-hmac-sha256)[ \t]+[^\s"'`](?:[^\r\n"'`]*[^\s"'`])?)"};
  // An address from its "://" on; a mask inside it does not end it, so a second pass sees the
  // same address.
  RE2 urlTail{R"(://(?:[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]|已打码)*)"};
  RE2 longRun{R"([A-Za-z0-9_.+/\-]{24,}={0,2})"};
  std::array<std::unique_ptr<RE2>, 9> fixed;
  RE2 setting{R"((?i)(password|passwd|pwd|secret|token|api[_\-]?key)(\s*[=:：]\s*)\S+)"};
  // Secrets that carry no key-like run of their own, masked by what stands before them: a
  // password said in words, a bare token or bearer credential, a password given to a
  // database client, Chinese setting names, cookies and the secret parameters of an address.
  // Each has two groups: what stays, and the value.
  RE2 saidPassword{R"((?i)(\b(?:password|passwd|passcode|pwd)\s+(?:is|was)\s+)(\S+))"};
  RE2 bareToken{R"((?i)(\b(?:token|bearer)\s+)([A-Za-z0-9._~+/=\-]{8,}))"};
  RE2 databaseClient{R"((\bmysql(?:dump|admin|sh)?\b[^\r\n]*?\s-p)([^\s'"`]+))"};
  RE2 chineseSetting{R"(((?:密码|口令|密钥)\s*[=:：]\s*)([^\s，。；！？、）」』]+))"};
  RE2 pass{R"((?i)(\bpass\s*[=:：]\s*)(\S+))"};
  RE2 cookie{R"((?i)(\b(?:set-)?cookie["']?\s*:\s*)([A-Za-z0-9_.\-]+=[^\r\n"'`]*))"};
  RE2 query{R"((?i)([?&](?:key|sig|signature|token|access_token|refresh_token|id_token|api_key|apikey|auth|)"
            R"(password|passwd|secret|client_secret|session|sessionid|sid|x-amz-signature|x-amz-credential|)"
            R"(x-amz-security-token)=)([^&#\s"'`]+))"};

  Rules() {
    const char* patterns[9] = {
        R"(\bsk-[A-Za-z0-9_\-]{16,})",                                       // model vendor secret key
        R"(AKIA[0-9A-Z]{16})",                                               // cloud access key ID
        R"(AIza[0-9A-Za-z_\-]{35})",                                         // web-service API key
        R"(gh[pousr]_[A-Za-z0-9]{20,})",                                     // code-hosting token
        R"(xox[baprs]-[A-Za-z0-9\-]{10,})",                                  // chat-workspace token
        R"(eyJ[A-Za-z0-9_\-]{5,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})",  // JSON Web Token
        R"(-----BEGIN[A-Z ]*PRIVATE KEY-----)",                              // PEM private key marker
        R"(\b[0-9a-fA-F]{32,}\b)",                                           // long hexadecimal
        R"(\b[A-Za-z0-9+/]{40,}={0,2})",                                     // long Base64
    };
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = std::make_unique<RE2>(patterns[i]);
  }
};

const Rules& TheRules() {
  static const Rules rules;
  return rules;
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A run is a token when it mixes at least three digits and three letters.
bool LooksLikeToken(std::string_view run) {
  int digits = 0, letters = 0;
  for (char c : run) {
    digits += IsAsciiDigit(c);
    letters += IsAsciiLetter(c);
  }
  return digits >= 3 && letters >= 3;
}

// A value said after "password is" is masked when it is no ordinary word: it holds a digit or
// a sign, trailing punctuation aside.
bool SaidValueIsSecret(std::string_view v) {
  while (!v.empty() && std::string_view(".,;:!?)]}\"'").find(v.back()) != std::string_view::npos)
    v.remove_suffix(1);
  if (v.size() < 4) return false;
  for (char c : v)
    if (!IsAsciiLetter(c)) return true;
  return false;
}

// A bare token mixes letters and digits.
bool BareValueIsSecret(std::string_view v) {
  bool digit = false, letter = false;
  for (char c : v) {
    digit |= IsAsciiDigit(c);
    letter |= IsAsciiLetter(c);
  }
  return digit && letter;
}

bool Always(std::string_view) {
  return true;
}

// Every match of a two-group rule whose value passes the test keeps its first group and has
// the value replaced by the mark.
std::string MaskValues(std::string_view text, const RE2& re, bool (*secret)(std::string_view)) {
  std::string out;
  size_t pos = 0, copied = 0;
  re2::StringPiece all(text.data(), text.size()), m[3];
  while (pos < text.size() && re.Match(all, pos, text.size(), RE2::UNANCHORED, m, 3)) {
    const size_t valueAt = static_cast<size_t>(m[2].data() - text.data());
    const size_t end = valueAt + m[2].size();
    if (secret(std::string_view(m[2].data(), m[2].size()))) {
      out.append(text.substr(copied, valueAt - copied));
      out.append(kRedactedMark);
      copied = end;
    }
    pos = std::max(end, static_cast<size_t>(m[0].data() - text.data()) + 1);
  }
  out.append(text.substr(copied));
  return out;
}

// A run written as a path ("/usr/lib/…", "./build/…") is judged word by word (between "/",
// ".", "-", "_" and "+"): only a word that is itself a long mixed token makes it a secret, not
// the digits spread over the names of its folders and files.
bool PathHoldsToken(std::string_view run) {
  if (!(run.starts_with('/') || run.starts_with("./") || run.starts_with("../"))) return LooksLikeToken(run);
  while (!run.empty()) {
    size_t cut = run.find_first_of("/.-_+");
    std::string_view part = run.substr(0, cut);
    if (part.size() >= 24 && LooksLikeToken(part)) return true;
    run = cut == std::string_view::npos ? std::string_view() : run.substr(cut + 1);
  }
  return false;
}

// Where the addresses of the text lie, as [begin, end) byte ranges in order.
std::vector<std::pair<size_t, size_t>> URLTails(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  const RE2& re = TheRules().urlTail;
  re2::StringPiece all(text.data(), text.size()), m;
  size_t pos = 0;
  while (pos < text.size() && re.Match(all, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - text.data());
    out.emplace_back(start, start + m.size());
    pos = start + m.size();
  }
  return out;
}

// Long runs become the mark unless they are part of an address: its host, port and path stay.
std::string MaskLongRuns(std::string_view text) {
  const RE2& re = TheRules().longRun;
  const auto tails = URLTails(text);
  size_t tail = 0;
  std::string out;
  size_t pos = 0, copied = 0;
  re2::StringPiece all(text.data(), text.size()), m;
  while (pos <= text.size() && re.Match(all, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - text.data());
    std::string_view run(m.data(), m.size());
    while (tail < tails.size() && tails[tail].second <= start) ++tail;
    bool inURL = tail < tails.size() && tails[tail].first <= start;
    if (!inURL && PathHoldsToken(run)) {
      out.append(text.substr(copied, start - copied));
      out.append(kRedactedMark);
      copied = start + run.size();
    }
    pos = start + run.size();
  }
  out.append(text.substr(copied));
  return out;
}

std::string MaskOnce(std::string_view text) {
  const Rules& rules = TheRules();
  const std::string mark(kRedactedMark);
  std::string s(text);
  RE2::GlobalReplace(&s, rules.userInfo, "://" + mark + "@");
  RE2::GlobalReplace(&s, rules.authorization, "\\1" + mark);
  s = MaskLongRuns(s);
  for (const auto& re : rules.fixed) RE2::GlobalReplace(&s, *re, mark);
  RE2::GlobalReplace(&s, rules.setting, "\\1\\2" + mark);
  s = MaskValues(s, rules.saidPassword, SaidValueIsSecret);
  s = MaskValues(s, rules.bareToken, BareValueIsSecret);
  for (const RE2* re :
       {&rules.databaseClient, &rules.chineseSetting, &rules.pass, &rules.cookie, &rules.query})
    s = MaskValues(s, *re, Always);
  return s;
}

}  // namespace

std::string Redact(std::string_view text) {
  // A mask can give a later rule the word boundary an earlier one lacked ("AKIA...sk-..."), so
  // the rules run again until nothing changes: masked text never matches them. Every pass that
  // changes anything masks text that was no mark, so this ends after very few passes.
  std::string s = MaskOnce(text);
  if (s == text) return s;
  for (int pass = 0; pass < 8; ++pass) {
    std::string next = MaskOnce(s);
    if (next == s) break;
    s = std::move(next);
  }
  return s;
}

bool LooksSecret(std::string_view text) {
  return Redact(text) != text;
}

}  // namespace qs::core
