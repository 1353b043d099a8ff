#include "core/text/paragraphs.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/text/line_markers.h"
#include "core/text/text_lines.h"

namespace qs::core {
namespace {

// An upper line that ends in one of these always continues on the next line.
bool IsContinuation(char32_t r) {
  switch (r) {
    case U'(':
    case U',':
    case U'-':
    case U'/':
    case U';':
    case U'、':
    case U'（':
    case U'，':
    case U'；':
      return true;
    default:
      return false;
  }
}

constexpr int kMinWrappedWidth = 40;  // cells: shorter lines were ended by hand
constexpr int kWidthPercent = 85;     // of the widest line nearby
constexpr int kWidthReach = 3;        // lines looked at above and below a boundary

enum class Rule { Block, Reflow };

// The lines of a text with their contents; display widths are measured on demand.
class Lines {
 public:
  explicit Lines(std::u32string_view text) : lines_(SplitLines(text)) {
    contents_.reserve(lines_.size());
    for (const TextLine& l : lines_) contents_.push_back(FrameOf(l.Runes));
    widths_.assign(lines_.size(), -1);
  }

  size_t Size() const { return lines_.size(); }
  const TextLine& Line(size_t i) const { return lines_[i]; }
  LineContent Content(size_t i) const { return contents_[i]; }

  int Width(size_t i) {
    if (widths_[i] < 0) {
      LineContent c = contents_[i];
      widths_[i] = DisplayWidth(lines_[i].Runes.substr(c.Start, c.End - c.Start));
    }
    return widths_[i];
  }

  // Lines i and i + 1 belong to one block: both hold content, the lower starts no item and
  // the upper is no prompt.
  bool SameBlock(size_t i) const {
    LineContent up = contents_[i], low = contents_[i + 1];
    return !up.Empty() && !low.Empty() && !StartsItem(lines_[i + 1].Runes, low) &&
           !StartsPrompt(lines_[i].Runes, up);
  }

  // The reflow rule also asks that the upper line was wrapped: it ends in a continuation or
  // fills nearly the width of the widest line around.
  bool SameParagraph(size_t i) {
    if (!SameBlock(i)) return false;
    LineContent up = contents_[i];
    if (IsContinuation(lines_[i].Runes[up.End - 1])) return true;
    int width = Width(i);
    if (width < kMinWrappedWidth) return false;
    size_t from = i >= kWidthReach ? i - kWidthReach : 0;
    size_t to = std::min(i + 1 + kWidthReach, lines_.size() - 1);
    int widest = 0;
    for (size_t k = from; k <= to; ++k) widest = std::max(widest, Width(k));
    return width >= widest * kWidthPercent / 100;
  }

  bool Joins(Rule rule, size_t i) { return rule == Rule::Block ? SameBlock(i) : SameParagraph(i); }

 private:
  std::vector<TextLine> lines_;
  std::vector<LineContent> contents_;
  std::vector<int> widths_;
};

bool IsLetterOrDigit(char32_t r) {
  return IsLetter(r) || IsDigit(r);
}

// Appends the line's text (its content after the markers) to the paragraph.
void AppendLine(const TextLine& line, LineContent content, Paragraph& p) {
  std::u32string_view runes = line.Runes;
  const size_t from = MarkerEnd(runes, content);
  std::u32string_view text = runes.substr(from, content.End > from ? content.End - from : 0);
  if (text.empty()) return;
  if (!p.Text.empty()) {
    const size_t n = p.Text.size();
    if (p.Text[n - 1] == U'-' && n >= 2 && IsLetter(p.Text[n - 2]) && IsLower(text[0])) {
      p.Text.pop_back();  // a word broken at the line end
      p.Map.pop_back();
    } else if (!(IsWide(p.Text[n - 1]) && IsWide(text[0]))) {
      p.Text.push_back(U' ');
      p.Map.push_back(-1);
    }
  }
  const int base = line.Start + static_cast<int>(from);
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == U'*' && k + 1 < text.size() && text[k + 1] == U'*') {
      // Bold markers go; a power written as 2**10 stays.
      bool inWord =
          k > 0 && k + 2 < text.size() && IsLetterOrDigit(text[k - 1]) && IsLetterOrDigit(text[k + 2]);
      if (!inWord) {
        ++k;
        continue;
      }
      p.Text.push_back(U'*');
      p.Map.push_back(base + static_cast<int>(k));
      ++k;
    }
    p.Text.push_back(text[k]);
    p.Map.push_back(base + static_cast<int>(k));
  }
}

Paragraph Join(const Lines& lines, size_t top, size_t bottom) {
  Paragraph p;
  for (size_t i = top; i <= bottom; ++i) AppendLine(lines.Line(i), lines.Content(i), p);
  return p;
}

std::optional<Paragraph> ParagraphAround(std::u32string_view text, int index, Rule rule) {
  if (index < 0) return std::nullopt;
  Lines lines(text);
  size_t at = 0;
  while (at < lines.Size() &&
         !(lines.Line(at).Start <= index &&
           index <= lines.Line(at).Start + static_cast<int>(lines.Line(at).Runes.size()))) {
    ++at;
  }
  if (at == lines.Size() || IsBlank(lines.Line(at).Runes)) return std::nullopt;
  size_t top = at, bottom = at;
  while (top > 0 && lines.Joins(rule, top - 1)) --top;
  while (bottom + 1 < lines.Size() && lines.Joins(rule, bottom)) ++bottom;
  Paragraph p = Join(lines, top, bottom);
  if (p.Text.empty()) return std::nullopt;
  return p;
}

}  // namespace

int Paragraph::Index(int offset) const {
  for (size_t i = 0; i < Map.size(); ++i) {
    if (Map[i] >= 0 && Map[i] >= offset) return static_cast<int>(i);
  }
  return Text.empty() ? 0 : static_cast<int>(Text.size()) - 1;
}

std::optional<Paragraph> ParagraphAt(std::u32string_view text, int index) {
  return ParagraphAround(text, index, Rule::Reflow);
}

std::optional<Paragraph> LaidOutParagraphAt(std::u32string_view text, int index) {
  return ParagraphAround(text, index, Rule::Block);
}

std::vector<Paragraph> LaidOutParagraphs(std::u32string_view text) {
  std::vector<Paragraph> out;
  Lines lines(text);
  for (size_t top = 0; top < lines.Size();) {
    size_t bottom = top;
    while (bottom + 1 < lines.Size() && lines.SameBlock(bottom)) ++bottom;
    Paragraph p = Join(lines, top, bottom);
    if (!p.Text.empty()) out.push_back(std::move(p));
    top = bottom + 1;
  }
  return out;
}

}  // namespace qs::core
