// Supported languages, translation targets, language detection by script and stop words, and
// Simplified-to-Traditional character conversion. All tables are read-only after start-up;
// every function may be called from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::core {

enum class LangScript { Latin = 0, Cyrillic = 1, Han = 2, Japanese = 3, Hangul = 4 };

struct Language {
  std::string_view Code;
  std::string_view Name;    // Chinese display name
  std::string_view Native;  // English name
  bool SpaceDelimited;
  std::string_view OCR;         // language tag with region (the speech locale)
  std::string_view OCRWindows;  // carried along; nothing reads it
  LangScript script;

  bool matchesRune(char32_t r) const;
  bool Matches(std::string_view text) const;
};

inline constexpr std::array<Language, 11> Languages = {{
    {"en", "英语", "English", true, "en-US", "en-US", LangScript::Latin},
    {"ja", "日语", "Japanese", false, "ja-JP", "ja", LangScript::Japanese},
    {"ko", "韩语", "Korean", false, "ko-KR", "ko", LangScript::Hangul},
    {"fr", "法语", "French", true, "fr-FR", "fr-FR", LangScript::Latin},
    {"de", "德语", "German", true, "de-DE", "de-DE", LangScript::Latin},
    {"es", "西班牙语", "Spanish", true, "es-ES", "es-ES", LangScript::Latin},
    {"ru", "俄语", "Russian", true, "ru-RU", "ru-RU", LangScript::Cyrillic},
    {"it", "意大利语", "Italian", true, "it-IT", "it-IT", LangScript::Latin},
    {"pt", "葡萄牙语", "Portuguese", true, "pt-BR", "pt-BR", LangScript::Latin},
    {"zh-Hans", "简体中文", "Simplified Chinese", false, "zh-Hans", "zh-Hans-CN", LangScript::Han},
    {"zh-Hant", "繁体中文", "Traditional Chinese", false, "zh-Hant", "zh-Hant-TW", LangScript::Han},
}};

// The codes a translation or explanation may target, in menu order.
inline constexpr std::array<std::string_view, 8> TargetLanguages = {"zh-Hans", "zh-Hant", "en", "ja",
                                                                    "ko",      "fr",      "de", "es"};

bool IsTargetLanguage(std::string_view code);

// The row with exactly this code, else English.
const Language& LookupLang(std::string_view code);
std::vector<std::string> LangNames(const std::vector<std::string>& codes);
// The code of the first row with this display name, if any.
std::optional<std::string> LangByName(std::string_view name);
std::string SpeechLocale(std::string_view code);
// "zh" for every Chinese code, so Simplified and Traditional share dictionaries.
std::string DictLangKey(std::string_view code);

// The language of the letter nearest the rune index (probing index, -1, +1, -2, +2).
const Language& ScriptLang(std::string_view text, int index);
std::string DetectLang(std::string_view word, std::string_view context);
std::string DetectTextLang(std::string_view text);
// (source, destination) for translating text towards the target.
std::pair<std::string, std::string> TranslateLangs(std::string_view text, std::string_view target);

struct FallbackWord {
  int Start = 0, End = 0;  // runes, end excluded
  std::string Word;
  bool Found = false;
};
// The word under a rune index for scripts without spaces when no word breaker helped.
FallbackWord FallbackWordAt(std::string_view text, int index, const Language& lang);

std::string ToTraditional(std::string_view text);
// True when more runes of the text count as Traditional than as Simplified.
bool LooksTraditional(std::u32string_view text);

// Table loading, exposed for tests: maps single-rune keys to the first single-rune alternative.
std::vector<std::pair<char32_t, char32_t>> ParseCharTable(std::string_view data);

}  // namespace qs::core
