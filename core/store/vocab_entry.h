// The records of the vocabulary book: a word with its lookups and review state, the review
// step, and the day counts. Plain values: copies share nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/local_time.h"

namespace qs::core {

// One counted lookup of a word.
struct Lookup {
  ::qs::core::Time Time = kZeroTime;
  std::string Surface;  // the form found on screen
  std::string Sentence;
  std::string App;      // the application's name
  std::string Meaning;  // the in-context meaning a model explanation gave
  bool operator==(const Lookup&) const = default;
};

// Counts of one local calendar day.
struct DayStat {
  int Lookups = 0;
  int Reviews = 0;
  bool operator==(const DayStat&) const = default;
};

enum Grade : int { GradeAgain = 0, GradeHard = 1, GradeGood = 2 };

enum VocabStatus : int { StatusNew = 0, StatusLearning = 1, StatusDue = 2, StatusKnown = 3 };

// Lookups kept per word, oldest first.
inline constexpr size_t kMaxLookups = 5;
inline constexpr double kStartEase = 2.5;
// Bounds of the review state: a hundred years keeps every due time representable.
inline constexpr double kMaxInterval = 36500;
inline constexpr double kMinEase = 1.3;
inline constexpr double kMaxEase = 5;

// The interval in [0, kMaxInterval] days.
double BoundInterval(double days);
// An ease of 0 (not set yet) stays; any other lands in [kMinEase, kMaxEase].
double BoundEase(double ease);

struct VocabEntry {
  std::string Word;  // as first recorded
  std::string Lang;
  std::string Phonetic;
  std::string Meaning;
  std::vector<Lookup> Lookups;
  int Count = 0;
  bool Saved = false;
  bool Known = false;
  Time Due = kZeroTime;
  double Interval = 0;  // days
  double Ease = 0;
  int Reps = 0;
  int Lapses = 0;
  int Reviews = 0;
  Time Added = kZeroTime;

  VocabStatus Status(Time now) const;
  std::string Key() const;
  Lookup LastLookup() const;
  // The entry after one review at `now`; this entry is not changed.
  VocabEntry Schedule(Grade g, Time now) const;
  // The newest sentence with the word blanked out, and whether that worked.
  std::pair<std::string, bool> Cloze() const;
  bool operator==(const VocabEntry&) const = default;
};

// The word key: language, NUL, the word in lower case.
std::string VocabKey(std::string_view lang, std::string_view word);

}  // namespace qs::core
