#include "core/text/sentences.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/text/text_lines.h"

namespace qs::core {
namespace {

bool OneOf(char32_t r, std::u32string_view set) {
  return set.find(r) != std::u32string_view::npos;
}

constexpr std::u32string_view kCjkEnds = U"。！？";
constexpr std::u32string_view kAfterCjkEnd = U"。！？!?”’」』）)\"'";
constexpr std::u32string_view kWesternEnds = U".!?…";
constexpr std::u32string_view kClosers = U"\"'”’)]）」』";
constexpr std::u32string_view kOpeners = U"\"'“‘(（[「`";

// Compared lower-cased and without their final full stop; sorted for binary search.
constexpr auto kAbbreviations = [] {
  std::array<std::u32string_view, 40> a = {
      U"e.g", U"i.e", U"etc",  U"vs",  U"mr",     U"mrs", U"ms",  U"dr",  U"prof", U"st",
      U"jr",  U"sr",  U"no",   U"fig", U"approx", U"inc", U"ltd", U"co",  U"u.s",  U"u.k",
      U"a.m", U"p.m", U"cf",   U"al",  U"jan",    U"feb", U"mar", U"apr", U"jun",  U"jul",
      U"aug", U"sep", U"sept", U"oct", U"nov",    U"dec", U"vol", U"pp",  U"ed",   U"est"};
  std::sort(a.begin(), a.end());
  return a;
}();

// The letters and full stops right before the full stop at i are an abbreviation or an initial.
bool AbbreviationBefore(std::u32string_view text, size_t i) {
  size_t s = i;
  while (s > 0 && (IsLetter(text[s - 1]) || text[s - 1] == U'.')) --s;
  if (s == i) return false;
  if (i - s == 1 && IsUpper(text[s])) return true;  // J. Smith
  if (i - s > 6) return false;                      // longer than any abbreviation
  std::u32string word = ToLower(text.substr(s, i - s));
  return std::binary_search(kAbbreviations.begin(), kAbbreviations.end(), std::u32string_view(word));
}

// The end (exclusive) of the sentence whose punctuation is at i, or none.
std::optional<size_t> SentenceEnd(std::u32string_view text, size_t i) {
  const size_t n = text.size();
  const char32_t r = text[i];
  if (OneOf(r, kCjkEnds)) {
    size_t j = i + 1;
    while (j < n && OneOf(text[j], kAfterCjkEnd)) ++j;
    return j;
  }
  if (!OneOf(r, kWesternEnds)) return std::nullopt;
  size_t j = i + 1;
  while (j < n && OneOf(text[j], kWesternEnds)) ++j;
  // A bare full stop (nothing after it before the blank) may close an abbreviation.
  const bool bareStop = r == U'.' && j == i + 1;
  while (j < n && OneOf(text[j], kClosers)) ++j;
  if (j == n) return j;
  if (!IsSpace(text[j])) {
    if (IsWide(text[j])) return j;  // a Western full stop right before Chinese text
    return std::nullopt;            // 3.14, file.txt
  }
  size_t k = j;
  while (k < n && IsSpace(text[k])) ++k;
  if (k == n) return j;
  const char32_t next = text[k];
  if (!IsUpper(next) && !IsDigit(next) && !IsWide(next) && !OneOf(next, kOpeners)) return std::nullopt;
  if (bareStop && j == i + 1 && AbbreviationBefore(text, i)) return std::nullopt;
  return j;
}

}  // namespace

std::vector<Span> Sentences(std::u32string_view text) {
  std::vector<Span> out;
  const size_t n = text.size();
  auto skipSpace = [&](size_t p) {
    while (p < n && IsSpace(text[p])) ++p;
    return p;
  };
  size_t start = skipSpace(0);
  for (size_t i = start; i < n;) {
    std::optional<size_t> end = SentenceEnd(text, i);
    if (!end) {
      ++i;
      continue;
    }
    if (!IsBlank(text.substr(start, *end - start))) {
      out.push_back(Span{static_cast<int>(start), static_cast<int>(*end),
                         std::u32string(text.substr(start, *end - start))});
    }
    start = skipSpace(*end);
    i = start;
  }
  size_t end = n;
  while (end > start && IsSpace(text[end - 1])) --end;
  if (end > start) {
    out.push_back(Span{static_cast<int>(start), static_cast<int>(end),
                       std::u32string(text.substr(start, end - start))});
  }
  return out;
}

std::optional<Span> SentenceAt(std::u32string_view text, int index) {
  std::vector<Span> all = Sentences(text);
  if (all.empty()) return std::nullopt;
  for (Span& s : all) {
    if (s.End > index) return std::move(s);
  }
  return std::move(all.back());
}

}  // namespace qs::core
