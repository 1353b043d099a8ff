// Unicode classes over ICU: scripts, general categories and simple per-code-point case
// mapping and folding (never changes the length of a rune string).
#pragma once

#include <string>
#include <string_view>

namespace qs::core {

enum class Script { Other, Latin, Han, Hiragana, Katakana, Hangul, Cyrillic, Greek, Arabic, Thai, Common };

Script ScriptOf(char32_t r);
bool IsLetter(char32_t r);  // general category L*
bool IsDigit(char32_t r);   // Nd
bool IsNumber(char32_t r);  // N*
bool IsMark(char32_t r);    // M*
// White space: tab, line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0,
// the space separators (Zs) and the line and paragraph separators U+2028 and U+2029.
bool IsSpace(char32_t r);
bool IsPunct(char32_t r);   // P*
bool IsSymbol(char32_t r);  // S*
bool IsUpper(char32_t r);
bool IsLower(char32_t r);
bool IsHan(char32_t r);
bool IsKana(char32_t r);  // Hiragana or Katakana (incl. the prolonged sound mark)
bool IsHangul(char32_t r);

char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);
char32_t SimpleFold(char32_t r);  // simple case folding

std::u32string ToLower(std::u32string_view s);
std::u32string ToUpper(std::u32string_view s);
std::string ToLowerUtf8(std::string_view s);
// Full Unicode lower case (root locale); may change the length, as İ gives i and a dot above.
std::u32string ToLowerFull(std::u32string_view s);

}  // namespace qs::core
