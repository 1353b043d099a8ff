/*
 * Picks the word under a pointer, either among OCR lines with rune and word boxes or in plain
 * accessibility text, and fills a Capture with the token, its line, neighbouring lines, sentence
 * and paragraph. pickWordAt sorts the lines top-down, picks a line and then a box with nearestBox,
 * and hands scripts without spaces to wordAt, which segments the text and applies the Japanese and
 * Chinese joiners. Both pickWordAt and fromText pass a text offset to sentenceAndParagraph.
 * clipAround and trimEdges keep long text to whole words, and paragraphClipped tells whether the
 * paragraph reaches the edges of the area read.
 */
#include "platform/text/word_picking.h"

#include <algorithm>
#include <cmath>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/text/columns.h"
#include "core/text/languages.h"
#include "core/text/line_context.h"
#include "core/text/paragraphs.h"
#include "core/text/sentences.h"
#include "platform/text/column_text.h"
#include "platform/text/word_segmenter.h"

namespace qs::platform {

using core::FromRunes;
using core::ToRunes;

core::Error ErrNoWord() {
  return core::Error(kErrNoWordText, core::ErrorKind::NoWord);
}

// Works in two passes. The first box whose span holds x, with 2 DIP of slack on each side, wins
// outright. Failing that, the box with the smallest horizontal gap under 12 DIP wins, and a tie
// goes to the earlier box because the comparison is strict. Zero-width boxes are skipped in both
// passes. With boxes 0..50 and 60..100, x=110 is 10 from index 1, while x=113 is 13 away and gives
// -1.
int nearestBox(int count, const std::function<Rect(int)>& box, double x) {
  for (int i = 0; i < count; ++i) {
    Rect r = box(i);
    if (r.W > 0 && x >= r.X - 2 && x <= r.X + r.W + 2) return i;
  }
  int best = -1;
  double bestD = 12;
  for (int i = 0; i < count; ++i) {
    Rect r = box(i);
    if (r.W <= 0) continue;
    double d = x > r.X ? x - (r.X + r.W) : r.X - x;
    if (d < bestD) best = i, bestD = d;
  }
  return best;
}

std::optional<core::Span> wordAt(std::u32string_view text, int index, const WordCheck& isWord) {
  const std::string utf8 = FromRunes(text);
  const core::Language& lang = core::ScriptLang(utf8, index);
  if (lang.SpaceDelimited) return core::TokenAt(text, index);
  if (auto w = segmentWordAt(text, index, lang)) {
    // A segment with no rune of the detected language falls through to the fallback below.
    if (std::any_of(w->Text.begin(), w->Text.end(), [&](char32_t r) { return lang.matchesRune(r); })) {
      if (lang.script == core::LangScript::Japanese) {
        core::Span joined = JoinInflection(text, SegmentWords(text, lang), w->Start);
        // The joined token is used only when it covers the whole segmented word; otherwise the
        // segmented word is returned as it is.
        if (joined.Start <= w->Start && joined.End >= w->End) return joined;
      } else if (lang.script == core::LangScript::Han) {
        return LongestDictionaryWord(text, *w, isWord);
      }
      return w;
    }
  }
  auto f = core::FallbackWordAt(utf8, index, lang);
  if (!f.Found) return std::nullopt;
  return core::Span{f.Start, f.End, ToRunes(f.Word)};
}

SentenceParagraph sentenceAndParagraph(std::u32string_view text, int offset, bool laidOut) {
  auto para = laidOut ? core::LaidOutParagraphAt(text, offset) : core::ParagraphAt(text, offset);
  if (!para) return {};
  SentenceParagraph sp;
  sp.Paragraph = FromRunes(para->Text);
  if (auto s = core::SentenceAt(para->Text, para->Index(offset))) sp.Sentence = FromRunes(s->Text);
  return sp;
}

namespace {

bool HOverlapStrict(const Rect& a, const Rect& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W;
}

}  // namespace

core::Result<Picked> pickWordAt(std::vector<OCRLine>& lines, double x, double y, const WordCheck& isWord,
                                const Rect& area) {
  // The sort is stable, so lines with the same top keep their order. Picked::Line indexes this
  // reordered vector.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const OCRLine& a, const OCRLine& b) { return a.R.Y < b.R.Y; });
  int li = -1;
  double bestD = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Rect& r = lines[i].R;
    if (!r.Contains(x, y, 4)) continue;
    double d = std::abs(r.Y + r.H / 2 - y);
    // Among lines that reach the point within 4 DIP, the one whose vertical centre is nearest y
    // wins. A tie keeps the earlier, higher line.
    if (li < 0 || d < bestD) li = static_cast<int>(i), bestD = d;
  }
  if (li < 0) return core::Fail(ErrNoWord());
  const OCRLine& line = lines[li];
  const std::u32string text = ToRunes(line.Text);
  const int runeCount = static_cast<int>(line.Runes.size());
  int ri = nearestBox(
      runeCount, [&](int i) { return line.Runes[i]; }, x);
  // When no rune box is near x, spaced stays true and word boxes decide, so wordAt is never given
  // -1.
  bool spaced = true;
  if (ri >= 0) spaced = core::ScriptLang(line.Text, ri).SpaceDelimited;

  core::Capture c;
  if (spaced) {
    int wi = nearestBox(
        static_cast<int>(line.Words.size()), [&](int i) { return line.Words[i].R; }, x);
    if (wi < 0) return core::Fail(ErrNoWord());
    c.Token = line.Words[wi].Text;
    c.WordRect = line.Words[wi].R;
  } else {
    auto w = wordAt(text, ri, isWord);
    if (!w) return core::Fail(ErrNoWord());
    c.Token = FromRunes(w->Text);
    bool any = false;
    // The word's rect is the union of its rune boxes. Indices past the line's rune boxes are
    // ignored.
    for (int i = w->Start; i < w->End && i < runeCount; ++i) {
      c.WordRect = any ? c.WordRect.Union(line.Runes[i]) : line.Runes[i];
      any = true;
    }
  }
  c.Line = line.Text;
  c.Method = "OCR";

  ColumnText ct = ocrText(lines, li, area);
  // The token's first occurrence in the line places the sentence, so a word that repeats takes the
  // sentence of its first copy. A token that is not found uses the line start.
  size_t at = text.find(ToRunes(c.Token));
  int tokenOffset = at == std::u32string::npos ? 0 : static_cast<int>(at);
  auto sp = sentenceAndParagraph(ToRunes(ct.Text), std::max(ct.Starts[li], 0) + tokenOffset, true);
  c.Sentence = sp.Sentence;
  c.Paragraph = sp.Paragraph;
  // The neighbours are the nearest lines above and below, in top-edge order, that strictly overlap
  // the picked line horizontally.
  for (int i = li - 1; i >= 0; --i) {
    if (HOverlapStrict(lines[i].R, line.R)) {
      c.PrevLine = lines[i].Text;
      break;
    }
  }
  for (size_t i = li + 1; i < lines.size(); ++i) {
    if (HOverlapStrict(lines[i].R, line.R)) {
      c.NextLine = lines[i].Text;
      break;
    }
  }
  return Picked{li, std::move(c)};
}

std::optional<TextPick> fromText(std::u32string_view text, int offset, const std::string& method,
                                 const WordCheck& isWord) {
  core::TextColumn col = core::ColumnAt(text, offset);
  core::LineAround around = core::LineContext(col.Text, col.Index);
  auto w = wordAt(around.Line, around.Column, isWord);
  if (!w) return std::nullopt;
  TextPick p;
  p.C.Token = FromRunes(w->Text);
  p.C.Line = FromRunes(around.Line);
  p.C.PrevLine = FromRunes(around.Prev);
  p.C.NextLine = FromRunes(around.Next);
  p.C.Method = method;
  const int lineStart = col.Index - around.Column;
  int start = lineStart + w->Start, end = lineStart + w->End;
  auto sp = sentenceAndParagraph(col.Text, start, false);
  p.C.Sentence = sp.Sentence;
  p.C.Paragraph = sp.Paragraph;
  // Map takes column offsets back to offsets in the given text. The end comes from the last rune's
  // mapped position plus one.
  if (!col.Map.empty()) {
    start = col.Map[start];
    end = col.Map[end - 1] + 1;
  }
  p.Start = start, p.End = end;
  return p;
}

Clipped clipAround(std::u32string_view text, int offset, int max) {
  const int n = static_cast<int>(text.size());
  if (max >= n) return {std::u32string(text), offset};
  // The window is centred on offset and shifted to stay inside the text. With n=5000, max=3000 and
  // offset=100, start is 0, so only the end is cut.
  int start = std::max(0, std::min(n - max, offset - max / 2));
  int end = start + max;
  return trimEdges(text.substr(start, end - start), start > 0, end < n, offset - start);
}

Clipped trimEdges(std::u32string_view r, bool cutStart, bool cutEnd, int offset) {
  const int n = static_cast<int>(r.size());
  auto white = [&](int i) { return core::IsSpace(r[i]); };
  int start = 0, end = n;
  // A cut start drops the leading spaces, the partial word and the spaces after it. It then keeps
  // skipping words that are or follow '=' or ':', so "lour = blue next word" starts at "next".
  if (cutStart) {
    while (start < n && white(start)) ++start;
    while (start < n && !white(start)) ++start;
    while (start < n && white(start)) ++start;
    while (start < n) {
      int k = start - 1;
      while (k >= 0 && white(k)) --k;
      bool afterSep = k >= 0 && (r[k] == U'=' || r[k] == U':');
      if (!(r[start] == U'=' || r[start] == U':' || afterSep)) break;
      while (start < n && !white(start)) ++start;
      while (start < n && white(start)) ++start;
    }
  }
  // A cut end backs off to just after the last space, dropping the partial last word.
  if (cutEnd) {
    while (end > start && !white(end - 1)) --end;
  }
  // If trimming left the offset outside the kept text, that edge grows back to the word holding
  // it. For "abc def ghi" cut at both ends with offset 1, the text is first trimmed to "def " and
  // then grows to "abc def ".
  if (offset < start) {
    start = std::max(offset, 0);
    while (start > 0 && !white(start - 1)) --start;
  }
  if (offset >= end) {
    end = std::min(offset, n);
    while (end < n && !white(end)) ++end;
  }
  return {std::u32string(r.substr(start, end - start)), offset - start};
}

bool paragraphClipped(const std::vector<OCRLine>& lines, int picked, const std::string& paragraph,
                      const Rect& area, bool sides) {
  if (paragraph.empty() || picked < 0) return false;
  const Rect& p = lines[picked].R;
  for (const auto& l : lines) {
    std::u32string t = ToRunes(l.Text);
    size_t b = 0, e = t.size();
    while (b < e && core::IsSpace(t[b])) ++b;
    while (e > b && core::IsSpace(t[e - 1])) --e;
    // Only non-blank lines that overlap the picked line and appear, trimmed, inside the paragraph
    // count.
    if (b == e || !HOverlapStrict(l.R, p)) continue;
    if (paragraph.find(FromRunes(std::u32string_view(t).substr(b, e - b))) == std::string::npos) continue;
    const Rect& r = l.R;
    // A line at y 70 with height 20, in an area from 0 to 100, leaves a gap of 10 below it, which
    // is under 1.5 times 20 (30).
    if (r.Y - area.Y < 1.5 * r.H || (area.Y + area.H) - (r.Y + r.H) < 1.5 * r.H ||
        (sides && (r.X - area.X < 4 || (area.X + area.W) - (r.X + r.W) < 4))) {
      return true;
    }
  }
  return false;
}

}  // namespace qs::platform
