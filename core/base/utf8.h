// UTF-8 <-> runes. Positions in text are runes (code points) everywhere, so text that is cut
// or measured is held as std::u32string. An invalid byte decodes to U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qs::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

std::u32string ToRunes(std::string_view utf8);
std::string FromRunes(std::u32string_view runes);
void AppendUtf8(std::string& out, char32_t r);
// Number of runes the text decodes to.
size_t RuneCount(std::string_view utf8);
// True when every byte is ASCII: such text is its own runes, one byte each.
bool IsAsciiText(std::string_view s);
// True when the bytes are well-formed UTF-8.
bool ValidUtf8(std::string_view utf8);

}  // namespace qs::core
