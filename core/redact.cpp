#include "core/redact.h"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace qs::core {

namespace {

// RE2 runs in linear time, so a long run of key-like characters cannot blow up a match.
struct Rules {
  RE2 longRun{R"([A-Za-z0-9_.+/\-]{24,}={0,2})"};
  std::array<std::unique_ptr<RE2>, 9> fixed;
  RE2 setting{R"((?i)(password|passwd|pwd|secret|token|api[_\-]?key)(\s*[=:]\s*)\S+)"};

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

// A run is a token when it mixes at least three digits and three letters; the path of a URL
// (the run right after "scheme:") stays.
bool LooksLikeToken(std::string_view text, size_t start, std::string_view run) {
  if (run.starts_with("//") && start > 0 && text[start - 1] == ':') return false;
  if (run.find("://") != std::string_view::npos) return false;
  int digits = 0, letters = 0;
  for (char c : run) {
    digits += IsAsciiDigit(c);
    letters += IsAsciiLetter(c);
  }
  return digits >= 3 && letters >= 3;
}

std::string MaskLongRuns(std::string_view text) {
  const RE2& re = TheRules().longRun;
  std::string out;
  size_t pos = 0, copied = 0;
  re2::StringPiece m;
  while (pos <= text.size() &&
         re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - text.data());
    std::string_view run(m.data(), m.size());
    if (LooksLikeToken(text, start, run)) {
      out.append(text.substr(copied, start - copied));
      out.append(kRedactedMark);
      copied = start + run.size();
    }
    pos = start + run.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string Redact(std::string_view text) {
  const Rules& rules = TheRules();
  std::string s = MaskLongRuns(text);
  const std::string mark(kRedactedMark);
  for (const auto& re : rules.fixed) RE2::GlobalReplace(&s, *re, mark);
  RE2::GlobalReplace(&s, rules.setting, "\\1\\2" + mark);
  return s;
}

bool LooksSecret(std::string_view text) {
  return Redact(text) != text;
}

}  // namespace qs::core
