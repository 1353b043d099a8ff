// Reading one box: the recogniser's input size, greedy CTC decoding and character extents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ppocr/types.h"

namespace qs::ppocr {

inline constexpr int kRecHeight = 48;
// A thin rule can ask for an input many times the image width; such widths are capped.
inline constexpr int kRecMaxScale = 4;
inline constexpr int kRecMaxWidth = 6400;

// Input width for a bw x bh box: bw * 48 / bh rounded up, at least 16, capped.
int RecInputWidth(int bw, int bh);

// One decoded character: its class and the first and last step it covers.
struct Emit {
  int Class = 0;
  int First = 0, Last = 0;
  bool operator==(const Emit&) const = default;
};

// Greedy CTC over T steps of n scores each (row order); classes at or past classCount emit nothing.
// With allowed (one flag per class), only the allowed classes and the blank are chosen from.
std::vector<Emit> DecodeCTC(const float* scores, int n, int T, int classCount,
                            const std::vector<uint8_t>* allowed = nullptr);

// The recogniser often lets a word space between two Latin characters lose to the blank while
// still giving it a fair share of the steps between them (bold italic and wide proportional
// faces, where word gaps are barely wider than letter gaps). Where that share reaches
// kGapSpaceScore at some step, SpacesFromGaps puts the space back at that step: between Latin
// letters and digits, or after a comma, colon or closing mark before one. Gaps beside a Chinese
// character keep what was read: spacing there is the writer's choice. A space read inside a
// URL's "://" goes.
inline constexpr float kGapSpaceScore = 0.2f;
void SpacesFromGaps(std::vector<Emit>* emits, const float* scores, int n, int space,
                    const std::vector<std::string>& classes);

// A comma read straight after a Chinese character is the full-width one: small text's full-width
// comma, whose blank half the recogniser at times takes for a space of its own, reads as an
// ASCII comma and a space. FullWidthCommas puts the full-width comma back and drops the space.
void FullWidthCommas(std::vector<Emit>* emits, int space, const std::vector<std::string>& classes);

// Classes that stand for Latin text's characters where a Chinese-trained model reads a
// look-alike: a full-width bracket for "(", a Greek theta for "0", the stroke 丨 for "|".
// LatinClasses flags, per class, what a line of Latin script may hold (nothing from U+2E80 on,
// no Greek or Cyrillic); LatinLine says whether the decoded line is one, bar such look-alikes:
// at least three ASCII letters or digits, no Chinese character but 丨, 一 and 口, and at most two
// Greek or Cyrillic letters.
std::vector<uint8_t> LatinClasses(const std::vector<std::string>& classes);
bool LatinLine(const std::vector<Emit>& emits, const std::vector<std::string>& classes);

// The line for a box from decoded characters: extents in image pixels, one Char per rune of each
// class string, leading and trailing spaces dropped.
Line BuildLine(const std::vector<Emit>& emits, const std::vector<std::string>& classes, const Box& box,
               int T);

}  // namespace qs::ppocr
