// Deciding which word the user pointed at, in recognised lines or in plain text, and building the
// capture around it: token, line and neighbours, sentence, paragraph, and whether the paragraph
// was cut off by the edge of the area read. Pure; runs on the calling task.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/rect.h"
#include "core/text/capture.h"
#include "core/text/tokens.h"
#include "platform/text/ocr_lines.h"
#include "platform/text/whole_words.h"

namespace qs::platform {

inline constexpr const char* kErrNoWordText = "光标处没有识别到可以查的词";
core::Error ErrNoWord();

struct Picked {
  int Line = -1;  // index of the picked line in the reordered list
  core::Capture C;
};

// The word at the DIP point among recognised lines; orders the lines by top edge in place. A line
// cut by an edge of the area read (DIP; empty: none) is not joined with its neighbours.
core::Result<Picked> pickWordAt(std::vector<OCRLine>& lines, double x, double y, const WordCheck& isWord = {},
                                const Rect& area = {});

// The box under or nearest to x (within 12 DIP) among count boxes; -1 when none.
int nearestBox(int count, const std::function<Rect(int)>& box, double x);

// The word at a rune of a text: for Japanese a stem with its inflection, for Chinese the longest
// dictionary word isWord knows around the rune.
std::optional<core::Span> wordAt(std::u32string_view text, int index, const WordCheck& isWord = {});

struct TextPick {
  int Start = 0, End = 0;  // the token's runes in the given text
  core::Capture C;
};
// The capture around a position in plain text (accessibility text).
std::optional<TextPick> fromText(std::u32string_view text, int offset, const std::string& method,
                                 const WordCheck& isWord = {});

struct Clipped {
  std::u32string Text;
  int Offset = 0;
};
// At most max runes around the offset, not starting or ending inside a word.
Clipped clipAround(std::u32string_view text, int offset, int max);
Clipped trimEdges(std::u32string_view runes, bool cutStart, bool cutEnd, int offset);

// True when the paragraph touches an edge of the area read (DIP); without sides, its top or
// bottom only.
bool paragraphClipped(const std::vector<OCRLine>& lines, int picked, const std::string& paragraph,
                      const Rect& area, bool sides = true);

struct SentenceParagraph {
  std::string Sentence, Paragraph;
};
SentenceParagraph sentenceAndParagraph(std::u32string_view text, int offset, bool laidOut);

}  // namespace qs::platform
