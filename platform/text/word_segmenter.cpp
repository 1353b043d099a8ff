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

}  // namespace

std::optional<core::Span> segmentWordAt(std::u32string_view text, int index, const core::Language& lang) {
  if (text.empty()) return std::nullopt;
  const int n = static_cast<int>(text.size());
  index = std::clamp(index, 0, n - 1);
  // ICU counts UTF-16 units: keep where every rune starts.
  icu::UnicodeString u;
  std::vector<int> unitOf(n + 1);
  for (int i = 0; i < n; ++i) {
    unitOf[i] = u.length();
    u.append(static_cast<UChar32>(text[i]));
  }
  unitOf[n] = u.length();
  auto runeOf = [&](int unit) {
    return static_cast<int>(std::lower_bound(unitOf.begin(), unitOf.end(), unit) - unitOf.begin());
  };

  std::lock_guard lock(g_mu);
  icu::BreakIterator* bi = IteratorFor(std::string(lang.Code));
  if (bi == nullptr) return std::nullopt;
  bi->setText(u);
  int32_t end = bi->following(unitOf[index]);
  if (end == icu::BreakIterator::DONE) return std::nullopt;
  // Status below UBRK_WORD_NONE_LIMIT marks spaces and punctuation: no word there.
  if (bi->getRuleStatus() < UBRK_WORD_NONE_LIMIT) return std::nullopt;
  int32_t start = bi->previous();
  if (start == icu::BreakIterator::DONE) start = 0;
  int s = runeOf(start), e = runeOf(end);
  if (index < s || index >= e || e > n) return std::nullopt;
  return core::Span{s, e, std::u32string(text.substr(s, e - s))};
}

}  // namespace qs::platform
