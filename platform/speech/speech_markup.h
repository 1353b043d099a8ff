// The speech markup (SSML for espeak-ng): escaped text, wrapped in a language element when the
// locale tag is one the speech layer knows. Pure.
#pragma once

#include <string>
#include <string_view>

namespace qs::platform {

// "&", "<", ">" and the double quote, in one pass.
std::string XmlEscape(std::string_view text);
bool IsSpeechLocale(std::string_view tag);
std::string SpeechMarkup(std::string_view text, std::string_view tag);

}  // namespace qs::platform
