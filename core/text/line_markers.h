// What a display line is made of before its words: terminal frame runes around it, list
// markers and shell prompts at its start. The paragraph joiner decides line breaks with these.
#pragma once

#include <string_view>

namespace qs::core {

// White space, "|" and the box-drawing and block runes U+2500 to U+259F.
bool IsFrameRune(char32_t r);

// The line's content: from its first to its last rune that is no frame rune (empty when the
// line holds frame runes only).
struct LineContent {
  size_t Start = 0;
  size_t End = 0;
  bool Empty() const { return Start >= End; }
};
LineContent FrameOf(std::u32string_view line);

// The position after the leading markers of the content ("-", "*", "+", ">", "$", "%" and up to
// six "#" each followed by white space; bullets and arrows alone), frame runes after each
// skipped; the content start when there is none.
size_t MarkerEnd(std::u32string_view line, LineContent content);

// The content begins with a shell prompt: "$ ", "% ", "❯ " or "› ".
bool StartsPrompt(std::u32string_view line, LineContent content);

// The content begins a list item: a prompt, a dash and a space, a marker, or a number of one
// to three digits followed by ")", "." or "、" and a space.
bool StartsItem(std::u32string_view line, LineContent content);

}  // namespace qs::core
