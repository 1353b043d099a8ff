// Masking of keys, tokens and other secrets before text leaves the machine. The rules are
// compiled once and only read afterwards, so both functions may run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace qs::core {

inline constexpr std::string_view kRedactedMark = "[已打码]";

// The text with every run that looks like a secret replaced by "[已打码]", also the user part of
// a URL and the credentials of an Authorization header. Masking its own result changes nothing.
std::string Redact(std::string_view text);
// True when Redact would change the text.
bool LooksSecret(std::string_view text);

}  // namespace qs::core
