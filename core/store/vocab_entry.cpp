/*
 * Implements the per-word review arithmetic: bounding of interval and ease, the case-folded word
 * key, the status read from the saved, known and due fields, and a one-step review that returns a
 * changed copy. Schedule bounds whatever state it starts from before the grade applies, so values
 * from a hand-edited file still give a due time between now and kMaxInterval days ahead. Cloze
 * blanks the newest lookup's sentence, trying its surface form before the stored word.
 */
#include "core/store/vocab_entry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/unicode.h"
#include "core/text/cloze.h"

namespace qs::core {

namespace {

// Fractional days become clock ticks: 0.5 gives 12 hours and 3.6 gives 311040 seconds. Callers
// pass intervals already bounded to kMaxInterval.
Time::duration Days(double days) {
  return std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::ratio<86400>>(days));
}

}  // namespace

double BoundInterval(double days) {
  // NaN would pass through std::clamp unchanged, so it is mapped to 0 first.
  if (std::isnan(days)) return 0;
  return std::clamp(days, 0.0, kMaxInterval);
}

double BoundEase(double ease) {
  // 0 means not set and is kept so Schedule can start it at kStartEase; NaN gets the start value.
  if (ease == 0) return 0;
  if (std::isnan(ease)) return kStartEase;
  return std::clamp(ease, kMinEase, kMaxEase);
}

std::string VocabKey(std::string_view lang, std::string_view word) {
  std::string key(lang);
  key += '\0';
  key += ToLowerUtf8(word);
  return key;
}

std::string VocabEntry::Key() const {
  return VocabKey(Lang, Word);
}

VocabStatus VocabEntry::Status(Time now) const {
  if (Known) return StatusKnown;
  if (Saved && Due <= now) return StatusDue;
  if (Saved) return StatusLearning;
  return StatusNew;
}

Lookup VocabEntry::LastLookup() const {
  return Lookups.empty() ? Lookup{} : Lookups.back();
}

VocabEntry VocabEntry::Schedule(Grade g, Time now) const {
  // An out-of-range grade returns the entry unchanged, before any bounding.
  if (g != GradeAgain && g != GradeHard && g != GradeGood) return *this;
  VocabEntry e = *this;
  e.Ease = e.Ease == 0 ? kStartEase : BoundEase(e.Ease);
  e.Interval = BoundInterval(e.Interval);
  switch (g) {
    case GradeAgain:
      e.Reps = 0;
      if (e.Lapses < std::numeric_limits<int>::max()) e.Lapses += 1;
      e.Ease = std::max(kMinEase, e.Ease - 0.2);
      e.Interval = 0;
      e.Due = now + std::chrono::minutes(10);
      break;
    case GradeHard:
      e.Ease = std::max(kMinEase, e.Ease - 0.15);
      // A first-time Hard gives half a day; later ones give at least one day and 1.2 times the
      // last, e.g. 3 days becomes 3.6.
      e.Interval = e.Reps == 0 ? 0.5 : BoundInterval(std::max(1.0, 1.2 * e.Interval));
      e.Due = now + Days(e.Interval);
      break;
    case GradeGood:
      if (e.Reps == 0) {
        e.Interval = 1;
      } else if (e.Reps == 1) {
        e.Interval = 3;
      } else {
        // From the third Good on, the interval is the last times the ease, rounded: 3 × 2.5 = 7.5
        // gives 8, then 8 × 2.5 gives 20.
        e.Interval = BoundInterval(std::round(e.Interval * e.Ease));
      }
      // A count read from the file may already be at the top: it stays there.
      if (e.Reps < std::numeric_limits<int>::max()) e.Reps += 1;
      e.Due = now + Days(e.Interval);
      break;
  }
  return e;
}

std::pair<std::string, bool> VocabEntry::Cloze() const {
  const Lookup last = LastLookup();
  if (last.Sentence.empty()) return {"", false};
  // The surface form goes first because an inflected form such as "ran" need not contain the
  // stored word "run"; when it does not match, the stored word is tried.
  if (!last.Surface.empty()) {
    auto c = qs::core::Cloze(last.Sentence, last.Surface);
    if (c.second) return c;
  }
  return qs::core::Cloze(last.Sentence, Word);
}

}  // namespace qs::core
