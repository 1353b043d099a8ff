/*
 * Builds speech markup from text. The text is always XML-escaped, and it is wrapped in a speak
 * element with xml:lang only when the tag exactly matches a listed locale. Example: ("a<b",
 * "en-US") gives <speak xml:lang="en-US">a&lt;b</speak>, while ("a<b", "en") gives a&lt;b.
 */
#include "platform/speech/speech_markup.h"

#include <fmt/format.h>

namespace qs::platform {

namespace {

constexpr std::string_view kSpeechLocales[] = {"en-US", "ja-JP", "ko-KR", "fr-FR", "de-DE", "es-ES",
                                               "ru-RU", "it-IT", "pt-BR", "zh-CN", "zh-TW"};

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsSpeechLocale(std::string_view tag) {
  for (std::string_view t : kSpeechLocales)
    if (t == tag) return true;
  return false;
}

std::string SpeechMarkup(std::string_view text, std::string_view tag) {
  std::string escaped = XmlEscape(text);
  if (!IsSpeechLocale(tag)) return escaped;
  // The tag goes into the attribute unescaped, which holds because IsSpeechLocale has just matched
  // it against the fixed list.
  return fmt::format("<speak xml:lang=\"{}\">{}</speak>", tag, escaped);
}

}  // namespace qs::platform
