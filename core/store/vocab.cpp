/*
 * Keeps the vocabulary book in memory under mu_ and writes it to disk in the background. Each
 * change ends in markChange, which bumps version_, flags the notifier thread to run onChange_
 * outside the lock, and schedules a save. The saver thread waits kSaveDelay so that later changes
 * join the same write, copies the book, writes it under fileMu_ with mu_ released, and records the
 * result in lastWrite_ and written_, which Flush waits on. OpenVocab maps and decodes the file and
 * sets aside one it cannot decode; if that fails too, it runs with an empty path and writes
 * nothing.
 */
#include "core/store/vocab.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/heap.h"
#include "core/base/log.h"
#include "core/base/set_aside.h"

namespace qs::core {

namespace {

using namespace std::chrono;

constexpr auto kSaveDelay = milliseconds(500);
constexpr auto kRepeatWindow = seconds(60);
// No real book comes near this size; a larger file is kept aside unread.
constexpr size_t kMaxVocabFile = size_t{1} << 30;

enum class ReadState { Ok, Missing, Unreadable };

// The whole file mapped read-only and filled in at once, with readable zeros after it for the
// padding the reader may read past its end. The book is only ever replaced by a rename, so the
// mapped file cannot shrink under us.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (base_ != MAP_FAILED) ::munmap(base_, mapped_);
  }

  ReadState Open(const std::string& path) {
    auto file = OpenDataFile(path, kMaxVocabFile);
    if (!file) return file.error().Is(ErrorKind::NotFound) ? ReadState::Missing : ReadState::Unreadable;
    const int fd = file->fd();
    size_ = file->size();
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // This is room for the file plus kJSONPadding, rounded up to whole pages: with 4096-byte pages
    // and a 5000-byte file, any padding up to 3192 bytes gives 8192.
    mapped_ = (size_ + kJSONPadding + page - 1) / page * page;
    // Zero pages first, then the file over their start: the padding lands in a zero page or in
    // the zeroed tail of the file's last page.
    base_ = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bool ok = base_ != MAP_FAILED;
    if (ok && size_ > 0) {
      // MAP_FIXED puts the file over the start of the zero mapping, and MAP_POPULATE reads it in
      // now; an empty file maps nothing and reads as an empty view. If this call fails, base_
      // still holds the zero mapping, which the destructor unmaps.
      ok = ::mmap(base_, size_, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED;
    }
    return ok ? ReadState::Ok : ReadState::Unreadable;
  }
  std::string_view Text() const { return {static_cast<const char*>(base_), size_}; }

 private:
  void* base_ = MAP_FAILED;
  size_t mapped_ = 0;
  size_t size_ = 0;
};

Time LastTime(const VocabEntry& e) {
  return e.Lookups.empty() ? kZeroTime : e.Lookups.back().Time;
}

}  // namespace

Vocab::Vocab(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {
  startSaver();
}

Vocab::~Vocab() {
  {
    std::lock_guard lock(mu_);
    // One last try for a book whose save failed.
    if (owed_) scheduleSave();
    // With stop_ set, saveLoop skips its delay, so that last write happens before the join; after
    // it, with no save pending, the loop returns.
    stop_ = true;
  }
  saveCv_.notify_all();
  notifyCv_.notify_all();
  if (saver_.joinable()) saver_.join();
  if (notifier_.joinable()) notifier_.join();
}

std::unique_ptr<Vocab> OpenVocab(const std::string& path, const Clock& clock) {
  std::string usePath = path;
  std::optional<VocabBook> book;
  auto file = std::make_unique<MappedFile>();
  // An empty path is treated as no file: nothing is read, set aside or ever written.
  const ReadState state = path.empty() ? ReadState::Missing : file->Open(path);
  if (state == ReadState::Ok) {
    book = DecodeVocabFile(file->Text(), true);
    file.reset();
    // The parse freed several times the file's size; hand it back rather than keep it all run.
    core::GiveHeapBack();
  }
  // A file that exists but cannot be mapped or decoded is moved aside, so the next save cannot
  // write over it.
  if (state != ReadState::Missing && !book) {
    if (auto aside = SetAside(path, clock.Now())) {
      Warn("词汇本文件无法读取，已另存为 {}，现使用新的空词汇本", *aside);
    } else {
      Warn("词汇本文件无法读取，也无法另存（{}）：本次运行的更改不会写入 {}", aside.error().Message(), path);
      // With no path the Vocab starts no saver, so the unreadable file stays as it is.
      usePath.clear();
    }
  }
  auto v = std::make_unique<Vocab>(usePath, clock);
  if (book) {
    // The saver thread is already running, so book_ is set under mu_. No save is scheduled here
    // and version_ is not bumped.
    std::lock_guard lock(v->mu_);
    v->book_ = std::move(*book);
  }
  return v;
}

void Vocab::startSaver() {
  if (!path_.empty()) saver_ = std::thread([this] { saveLoop(); });
}

// Callers hold mu_, and the pointer stays good only while they do.
VocabEntry* Vocab::find(const std::string& lang, const std::string& word) {
  auto it = book_.Words.find(VocabKey(lang, word));
  return it == book_.Words.end() ? nullptr : &it->second;
}

void Vocab::count(bool review) {
  DayStat& d = book_.Days[DateKey(LocalDate(clock_.Now()))];
  (review ? d.Reviews : d.Lookups) += 1;
}

// notifyPending_ is a flag, so several changes made before the notifier runs give one call.
void Vocab::notify() {
  if (!onChange_) return;
  notifyPending_ = true;
  notifyCv_.notify_one();
}

void Vocab::markChange() {
  ++version_;
  notify();
  scheduleSave();
}

void Vocab::scheduleSave() {
  // While a save is pending, its write has not copied the book yet, so further changes need
  // nothing more. scheduled_ counts the saves that Flush waits for.
  if (!path_.empty() && !saving_) {
    saving_ = true;
    ++scheduled_;
    saveCv_.notify_all();
  }
}

VocabEntry Vocab::Record(const std::string& lang, const std::string& word, const std::string& phonetic,
                         const std::string& meaning, Lookup lookup) {
  std::lock_guard lock(mu_);
  const Time now = clock_.Now();
  auto [it, fresh] = book_.Words.try_emplace(VocabKey(lang, word));
  VocabEntry& e = it->second;
  if (fresh) {
    e.Word = word;
    e.Lang = lang;
    e.Added = now;
  }
  if (!phonetic.empty()) e.Phonetic = phonetic;
  if (!meaning.empty()) e.Meaning = meaning;
  lookup.Time = now;
  // The same sentence looked up again within a minute counts once.
  const bool repeat = !e.Lookups.empty() && e.Lookups.back().Sentence == lookup.Sentence &&
                      e.Lookups.back().Time >= now - kRepeatWindow;
  if (!repeat) {
    e.Count += 1;
    count(false);
    e.Lookups.push_back(std::move(lookup));
    // Only the newest kMaxLookups lookups are kept.
    if (e.Lookups.size() > kMaxLookups) e.Lookups.erase(e.Lookups.begin());
  }
  // Checked on every call, so a word taken out of review returns on its next lookup.
  if (e.Count > 1 && !e.Saved && !e.Known) {
    e.Saved = true;
    e.Due = now;
    e.Interval = 0;
    e.Ease = kStartEase;
    e.Reps = 0;
  }
  // This runs even for a repeat, since the phonetic and meaning may have changed.
  markChange();
  return e;
}

void Vocab::Amend(const std::string& lang, const std::string& word, const std::string& sentence) {
  std::lock_guard lock(mu_);
  VocabEntry* e = find(lang, word);
  // Only the newest lookup's sentence is replaced; nothing happens for an unknown word, an empty
  // sentence or an unchanged one.
  if (!e || e->Lookups.empty() || sentence.empty() || e->Lookups.back().Sentence == sentence) return;
  e->Lookups.back().Sentence = sentence;
  markChange();
}

void Vocab::SetMeaning(const std::string& lang, const std::string& word, const std::string& sentence,
                       const std::string& meaning) {
  std::lock_guard lock(mu_);
  VocabEntry* e = find(lang, word);
  if (!e || meaning.empty()) return;
  // The search starts from the newest lookup and changes only the first one with this sentence.
  for (auto it = e->Lookups.rbegin(); it != e->Lookups.rend(); ++it) {
    if (it->Sentence != sentence) continue;
    if (it->Meaning != meaning) {
      it->Meaning = meaning;
      markChange();
    }
    return;
  }
}

void Vocab::SetSaved(const std::string& lang, const std::string& word, bool saved) {
  std::lock_guard lock(mu_);
  VocabEntry* e = find(lang, word);
  if (!e || e->Saved == saved) return;
  // Saving starts review afresh, due now; unsaving keeps the schedule fields as they are.
  if (saved) {
    e->Saved = true;
    e->Known = false;
    e->Due = clock_.Now();
    e->Interval = 0;
    e->Ease = kStartEase;
    e->Reps = 0;
  } else {
    e->Saved = false;
  }
  markChange();
}

void Vocab::SetKnown(const std::string& lang, const std::string& word, bool known) {
  std::lock_guard lock(mu_);
  VocabEntry* e = find(lang, word);
  if (!e) return;
  e->Known = known;
  // Marking a word known clears Saved, but setting Known back to false does not restore it;
  // markChange runs even when nothing changed.
  if (known) e->Saved = false;
  markChange();
}

void Vocab::Delete(const std::string& lang, const std::string& word) {
  std::lock_guard lock(mu_);
  book_.Words.erase(VocabKey(lang, word));
  markChange();
}

void Vocab::Clear() {
  std::lock_guard lock(mu_);
  book_ = VocabBook{};
  ++version_;
  notify();
  if (!path_.empty()) {
    // The unlink runs under fileMu_, so it waits for any write in progress and then removes what
    // that write left.
    std::lock_guard file(fileMu_);
    ::unlink(path_.c_str());
  }
  // No file is the empty book: nothing is owed unless a save is already pending.
  if (!saving_) {
    owed_ = false;
    lastWrite_ = {};
  }
}

Time Vocab::Review(const std::string& lang, const std::string& word, Grade g) {
  std::lock_guard lock(mu_);
  VocabEntry* e = find(lang, word);
  if (!e) return kZeroTime;
  *e = e->Schedule(g, clock_.Now());
  e->Reviews += 1;
  count(true);
  markChange();
  return e->Due;
}

std::vector<VocabEntry> Vocab::Due() const {
  std::lock_guard lock(mu_);
  const Time now = clock_.Now();
  std::vector<VocabEntry> out;
  for (const auto& [key, e] : book_.Words) {
    if (e.Saved && e.Due <= now) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const VocabEntry& a, const VocabEntry& b) { return a.Due < b.Due; });
  return out;
}

std::vector<VocabEntry> Vocab::All() const {
  struct Row {
    Time last;
    const std::string* key;
    const VocabEntry* entry;
  };
  std::vector<Row> rows;
  std::vector<VocabEntry> out;
  std::lock_guard lock(mu_);
  rows.reserve(book_.Words.size());
  for (const auto& [key, e] : book_.Words) rows.push_back({LastTime(e), &key, &e});
  // Only pointers are sorted, and each entry is copied once in the final order: newest lookup
  // first, ties broken by key. mu_ is held throughout because the rows point into book_.
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.last != b.last ? a.last > b.last : *a.key < *b.key; });
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(*r.entry);
  return out;
}

int Vocab::DueCount() const {
  std::lock_guard lock(mu_);
  const Time now = clock_.Now();
  return static_cast<int>(std::count_if(book_.Words.begin(), book_.Words.end(), [&](const auto& kv) {
    return kv.second.Saved && kv.second.Due <= now;
  }));
}

VocabStats Vocab::Stats() const {
  std::lock_guard lock(mu_);
  const Time now = clock_.Now();
  VocabStats s;
  for (const auto& [key, e] : book_.Words) {
    s.Total += 1;
    switch (e.Status(now)) {
      case StatusNew:
        s.New += 1;
        break;
      case StatusDue:
        s.Due += 1;
        break;
      case StatusKnown:
        s.Known += 1;
        break;
      case StatusLearning:
        break;
    }
    // This count is kept apart from the switch: every saved word not marked known.
    if (e.Saved && !e.Known) s.Learning += 1;
  }
  // Whole calendar dates, so a day with a daylight-saving change is still one day.
  const sys_days today{LocalDate(now)};
  auto dayOf = [&](sys_days d) {
    auto it = book_.Days.find(DateKey(year_month_day{d}));
    return it == book_.Days.end() ? DayStat{} : it->second;
  };
  // There are kStatDays entries, oldest first, ending today.
  for (int i = kStatDays - 1; i >= 0; --i) s.Days.push_back(dayOf(today - days(i)));
  auto active = [&](sys_days d) {
    const DayStat st = dayOf(d);
    return st.Lookups > 0 || st.Reviews > 0;
  };
  // A streak does not break before today is over.
  sys_days d = active(today) ? today : today - days(1);
  while (active(d)) {
    s.Streak += 1;
    d -= days(1);
  }
  return s;
}

uint64_t Vocab::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

size_t Vocab::Len() const {
  std::lock_guard lock(mu_);
  return book_.Words.size();
}

Status Vocab::Flush() {
  std::unique_lock lock(mu_);
  if (owed_) scheduleSave();
  // For example, with scheduled_ at 5 and written_ at 4, Flush waits until the saver finishes the
  // write it took at 5. A failed last write is retried first; with nothing pending, or with no
  // path, Flush returns lastWrite_ at once.
  const uint64_t target = scheduled_;
  if (written_ >= target) return lastWrite_;
  // Quitting should not wait out the delay: the write that follows is the same.
  if (saving_) {
    hurry_ = true;
    saveCv_.notify_all();
  }
  doneCv_.wait(lock, [&] { return written_ >= target; });
  return lastWrite_;
}

void Vocab::SetOnChange(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onChange_ = std::move(fn);
  // The notifier thread starts only once; a later callback is picked up because notifyLoop copies
  // onChange_ before each call.
  if (onChange_ && !notifier_.joinable()) notifier_ = std::thread([this] { notifyLoop(); });
}

void Vocab::saveLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    saveCv_.wait(lock, [&] { return saving_ || stop_; });
    if (!saving_) return;
    // Changes made meanwhile go into the same write.
    saveCv_.wait_for(lock, kSaveDelay, [&] { return hurry_ || stop_; });
    // The copy is taken after the delay and under mu_, so it holds every change made so far.
    VocabBook copy = book_;
    saving_ = false;
    hurry_ = false;
    // Changes after this point schedule a later save, so Flush does not count them as written.
    const uint64_t taken = scheduled_;
    // fileMu_ is taken before mu_ is released, so Clear cannot unlink between the copy and the
    // write; both take mu_ before fileMu_.
    std::unique_lock file(fileMu_);
    lock.unlock();
    const std::string text = EncodeVocabFile(copy);
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    Status st = parent.empty() ? Status{} : MakeDirs(parent.string());
    if (st) st = writeFileAtomic(path_, text, 0600);
    file.unlock();
    lock.lock();
    // A run of failures with one cause is logged once.
    if (!st && (lastWrite_ || lastWrite_.error().Message() != st.error().Message())) {
      Warn("保存词汇本失败：{}", st.error().Message());
    }
    // A failed write leaves owed_ set, so Flush and the destructor try again.
    owed_ = !st;
    lastWrite_ = std::move(st);
    written_ = taken;
    doneCv_.notify_all();
  }
}

void Vocab::notifyLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    notifyCv_.wait(lock, [&] { return notifyPending_ || stop_; });
    // Pending notifications are dropped once stop_ is set.
    if (stop_) return;
    notifyPending_ = false;
    // The callback is called on a copy with mu_ released, so it can call Vocab methods, which take
    // mu_.
    auto fn = onChange_;
    lock.unlock();
    if (fn) fn();
    lock.lock();
  }
}

}  // namespace qs::core
