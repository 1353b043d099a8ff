// The vocabulary book: every counted lookup with its sentence, words saved for spaced review,
// per-day counts for the chart and the streak. Lives in memory behind one mutex; any thread
// may call. Each change is written to "vocab.json" by a delayed save (500 ms, so a burst of
// changes costs one write) on a worker thread the book owns; the change callback runs on a
// second owned worker, never on the caller's thread, so it may call back into the book.
// A save that fails is logged, stays owed and is tried again on the next change, on Flush and
// on destruction. Destroying the book writes a pending save and joins both workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/store/vocab_entry.h"
#include "core/store/vocab_file.h"

namespace qs::core {

inline constexpr int kStatDays = 14;

struct VocabStats {
  int Total = 0;
  int New = 0;
  int Learning = 0;  // saved and not known, due or not
  int Due = 0;
  int Known = 0;
  std::vector<DayStat> Days;  // 14 local dates, oldest first, today last
  int Streak = 0;
};

class Vocab {
 public:
  // An empty book; an empty path keeps it in memory only. OpenVocab loads a file.
  Vocab(std::string path, const Clock& clock);
  ~Vocab();
  Vocab(const Vocab&) = delete;
  Vocab& operator=(const Vocab&) = delete;

  // Records one lookup (stamped now) and returns a copy of the entry. A second counted
  // lookup saves the word for review.
  VocabEntry Record(const std::string& lang, const std::string& word, const std::string& phonetic,
                    const std::string& meaning, Lookup lookup);
  // Replaces the newest lookup's sentence (a slower capture found the full one).
  void Amend(const std::string& lang, const std::string& word, const std::string& sentence);
  // Gives the newest lookup with exactly this sentence its in-context meaning.
  void SetMeaning(const std::string& lang, const std::string& word, const std::string& sentence,
                  const std::string& meaning);
  void SetSaved(const std::string& lang, const std::string& word, bool saved);
  void SetKnown(const std::string& lang, const std::string& word, bool known);
  void Delete(const std::string& lang, const std::string& word);
  // Removes everything and deletes the file; a save already pending writes the empty book.
  void Clear();
  // Applies one review; the new due time, or kZeroTime for a word not in the book.
  Time Review(const std::string& lang, const std::string& word, Grade g);

  std::vector<VocabEntry> Due() const;  // saved and due, earliest due first
  std::vector<VocabEntry> All() const;  // newest lookup first
  int DueCount() const;
  VocabStats Stats() const;
  uint64_t Version() const;
  size_t Len() const;

  // Blocks until every change made before the call is in the file, writing again a book whose
  // last save failed; the error of that write.
  Status Flush();
  // Called after every change on the book's notifier thread; pending calls are merged. The
  // destructor joins that thread, so the callback must not wait for the destroying thread.
  void SetOnChange(std::function<void()> fn);

 private:
  friend std::unique_ptr<Vocab> OpenVocab(const std::string& path, const Clock& clock);

  VocabEntry* find(const std::string& lang, const std::string& word);
  void markChange();
  void scheduleSave();
  void notify();
  void count(bool review);
  void startSaver();
  void saveLoop();
  void notifyLoop();

  std::string path_;  // set before the workers start
  const Clock& clock_;

  mutable std::mutex mu_;
  VocabBook book_;
  uint64_t version_ = 0;

  // Delayed save: `saving_` is the pending flag; a Flush waits until `written_` reaches the
  // number of saves scheduled when it was called.
  std::condition_variable saveCv_;
  std::condition_variable doneCv_;
  bool saving_ = false;
  bool owed_ = false;  // the last write failed: the file is behind the book
  Status lastWrite_;
  bool hurry_ = false;
  bool stop_ = false;
  uint64_t scheduled_ = 0;
  uint64_t written_ = 0;
  std::thread saver_;
  // Held from taking a copy until its write ends, so Clear's delete cannot be undone by a
  // write of an older copy. Taken after mu_, never before.
  std::mutex fileMu_;

  std::function<void()> onChange_;
  std::condition_variable notifyCv_;
  bool notifyPending_ = false;
  std::thread notifier_;
};

// Never fails. A missing file gives a new book. A file that cannot be read or parsed is moved
// aside as "vocab.json.broken-<date>-<time>" so that the next save cannot destroy it; when
// that fails too, the book stays in memory only.
std::unique_ptr<Vocab> OpenVocab(const std::string& path, const Clock& clock = SystemClock());

}  // namespace qs::core
