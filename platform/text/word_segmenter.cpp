/*
 * Splits text into words with ICU word break iterators, keeping indices in runes while ICU counts
 * UTF-16 units. Units builds the UTF-16 copy together with each rune's starting unit, so
 * boundaries map back to runes. One iterator is created per language code and cached. Because
 * setText and iteration change an iterator's state, both entry points hold g_mu from the lookup
 * until the last boundary is read.
 */
#include "platform/text/word_segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qs::platform {

namespace {

// Guards the cache and every cached iterator; IteratorFor assumes the caller holds it.
std::mutex g_mu;
std::map<std::string, std::unique_ptr<icu::BreakIterator>>& Cache() {
  static std::map<std::string, std::unique_ptr<icu::BreakIterator>> cache;
  return cache;
}

// The iterator for a language; a failed creation is not kept, so the next call tries again.
icu::BreakIterator* IteratorFor(const std::string& code) {
  auto& cache = Cache();
  if (auto it = cache.find(code); it != cache.end()) return it->second.get();
  UErrorCode err = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(code, err);
  if (U_FAILURE(err)) return nullptr;
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createWordInstance(loc, err));
  if (U_FAILURE(err) || !bi) return nullptr;
  return cache.emplace(code, std::move(bi)).first->second.get();
}

// ICU counts UTF-16 units: the text with where every rune starts.
struct Units {
  icu::UnicodeString U;
  std::vector<int> Of;
  // Of has one extra entry holding the total length, so a boundary at the end of the text maps to
  // text.size(). For U"a😀b", Of is {0, 1, 3, 4} and RuneOf(3) is 2.
  explicit Units(std::u32string_view text) : Of(text.size() + 1) {
    for (size_t i = 0; i < text.size(); ++i) {
      Of[i] = U.length();
      U.append(static_cast<UChar32>(text[i]));
    }
    Of[text.size()] = U.length();
  }
  int RuneOf(int unit) const {
    return static_cast<int>(std::lower_bound(Of.begin(), Of.end(), unit) - Of.begin());
  }
};

}  // namespace

std::vector<core::Span> SegmentWords(std::u32string_view text, const core::Language& lang) {
  std::vector<core::Span> out;
  if (text.empty()) return out;
  Units u(text);
  std::lock_guard lock(g_mu);
  icu::BreakIterator* bi = IteratorFor(std::string(lang.Code));
  if (bi == nullptr) return out;
  bi->setText(u.U);
  int32_t start = bi->first();
  for (int32_t end = bi->next(); end != icu::BreakIterator::DONE; start = end, end = bi->next()) {
    // Only segments that the rules tag as words are kept.
    if (bi->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    int s = u.RuneOf(start), e = u.RuneOf(end);
    out.push_back({s, e, std::u32string(text.substr(s, e - s))});
  }
  return out;
}

std::optional<core::Span> segmentWordAt(std::u32string_view text, int index, const core::Language& lang) {
  if (text.empty()) return std::nullopt;
  const int n = static_cast<int>(text.size());
  index = std::clamp(index, 0, n - 1);
  Units units(text);
  const icu::UnicodeString& u = units.U;
  const std::vector<int>& unitOf = units.Of;
  auto runeOf = [&](int unit) { return units.RuneOf(unit); };

  std::lock_guard lock(g_mu);
  icu::BreakIterator* bi = IteratorFor(std::string(lang.Code));
  if (bi == nullptr) return std::nullopt;
  bi->setText(u);
  // following gives the first boundary after the rune's start, which is the end of the segment
  // holding that rune. previous then steps back to the segment's start.
  int32_t end = bi->following(unitOf[index]);
  if (end == icu::BreakIterator::DONE) return std::nullopt;
  // Status below UBRK_WORD_NONE_LIMIT marks spaces and punctuation: no word there.
  if (bi->getRuleStatus() < UBRK_WORD_NONE_LIMIT) return std::nullopt;
  int32_t start = bi->previous();
  if (start == icu::BreakIterator::DONE) start = 0;
  int s = runeOf(start), e = runeOf(end);
  // Rejects a segment that does not hold the clamped index.
  if (index < s || index >= e || e > n) return std::nullopt;
  return core::Span{s, e, std::u32string(text.substr(s, e - s))};
}

}  // namespace qs::platform
