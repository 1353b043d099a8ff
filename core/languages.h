// Supported languages, translation targets, and language detection.
#pragma once

#include <array>
#include <string_view>

namespace qs::core {

// The codes a translation or explanation may target, in menu order.
inline constexpr std::array<std::string_view, 8> TargetLanguages = {"zh-Hans", "zh-Hant", "en", "ja",
                                                                    "ko",      "fr",      "de", "es"};

bool IsTargetLanguage(std::string_view code);

}  // namespace qs::core
