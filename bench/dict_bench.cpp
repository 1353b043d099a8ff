// OpenDict and Lookup on the real dictionaries that tools/setup.d/20-dicts.sh builds into
// <build>/dicts/. Each Lookup case cycles through many different words (one word repeated
// would stay in every cache) and reports the median and 99th percentile of single calls.
// LookupInMemory runs the same words against every key's entry held in a hash map (the limit
// of a dictionary kept wholly in memory, deinflection candidates tried the same way), and
// OpenAll holds the four dictionaries open at once as the program does.
//
//   build/bench/dict_bench [--benchmark_filter=Lookup]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/dict_keys.h"
#include "core/dict/dict_file.h"
#include "core/dict/dict_key.h"
#include "core/text/deinflect.h"

namespace {

using qs::core::Dict;
using qs::core::OpenDict;

// QS_DICT_DIR, when set, replaces the build's dicts directory; with it unset, the id
// "cedict-zh-en" gives QS_BUILD_DIR/dicts/cedict-zh-en.qsd.
std::string dictPath(const std::string& id) {
  const char* dir = std::getenv("QS_DICT_DIR");
  return (std::filesystem::path(dir ? dir : QS_BUILD_DIR "/dicts") / (id + ".qsd")).string();
}

// Heap bytes in use (small blocks and mapped ones).
double heapBytes() {
  // In glibc, uordblks counts bytes in allocated arena blocks and hblkhd counts bytes in blocks
  // mapped on their own, so the sum covers both kinds of allocation.
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// One Dict is opened and kept before the timed loop so that the heap counter shows the growth for
// a single open. The loop then opens and drops a fresh Dict on each iteration, which times the
// open alone.
void BM_OpenDict(benchmark::State& state, const std::string& id) {
  const std::string path = dictPath(id);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path + ": run tools/prepare_data.sh").c_str());
    return;
  }
  // The heap is read just around that one open, so allocations made by the loop never reach
  // heap_MiB.
  const double before = heapBytes();
  auto held = OpenDict(path);
  const double grown = heapBytes() - before;
  if (!held) {
    state.SkipWithError(held.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto d = OpenDict(path);
    benchmark::DoNotOptimize(d);
  }
  state.counters["keys"] = static_cast<double>(held->Len());
  // This counts eight bytes per key, which is the width of one index entry as SampleDictKeys reads
  // it.
  state.counters["index_file_MiB"] = static_cast<double>(held->Len() * 8) / (1 << 20);
  state.counters["heap_MiB"] = grown / (1 << 20);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

// Each dictionary is opened once and stays open for the whole run, so no Lookup case pays for the
// open. std::map nodes do not move, so the returned pointers stay valid. A failed open is not
// remembered, so the next call tries it again.
const Dict* openCached(const std::string& id) {
  static std::map<std::string, Dict> open;
  if (auto it = open.find(id); it != open.end()) return &it->second;
  auto d = OpenDict(dictPath(id));
  if (!d) return nullptr;
  return &open.emplace(id, std::move(*d)).first->second;
}

std::vector<std::string> SampleKeys(const std::string& id, size_t count) {
  return qs::bench::SampleDictKeys(dictPath(id), count);
}

// Sizes here are in bytes, not letters. Any byte with the high bit set passes, so UTF-8 letters
// such as umlauts are kept, while digits, capitals and punctuation are not.
bool Alphabetic(const std::string& w) {
  return w.size() >= 3 && w.size() <= 8 &&
         std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c & 0x80); });
}

// Only an ASCII first letter is raised; a word that begins with a multibyte letter comes back
// unchanged.
std::string Capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// The words of one case, built once.
std::vector<std::string> Words(const std::string& kind, const std::string& id) {
  if (kind == "hit") {
    // Single words: a phrase is also looked up part by part, which is the compound case.
    auto keys = SampleKeys(id, 4000);
    // This drops every key that holds a space or a hyphen.
    std::erase_if(keys, [](const std::string& k) { return k.find_first_of(" -") != std::string::npos; });
    return keys;
  }
  if (kind == "miss") {
    auto keys = SampleKeys(id, 4000);
    std::erase_if(keys, [](const std::string& k) { return k.find_first_of(" -") != std::string::npos; });
    for (auto& k : keys) k += "qxj";
    return keys;
  }
  if (kind == "ordinary_miss") {
    // Two dictionary words run together: what a selection across a word boundary gives.
    auto keys = SampleKeys(id, 4001);
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < keys.size(); i += 2) out.push_back(keys[i] + keys[i + 1]);
    return out;
  }
  if (kind == "inflected_en") {
    // Forms that the exchange field leads to their headword, and regular ones the rules find.
    return {"libraries", "took",     "went",      "children", "studies", "running", "mice",    "taken",
            "was",       "bought",   "thought",   "better",   "worst",   "flies",   "stopped", "swimming",
            "geese",     "feet",     "written",   "spoke",    "caught",  "taught",  "knives",  "wolves",
            "analyses",  "criteria", "phenomena", "begun",    "sang",    "drove",   "ridden",  "happier",
            "biggest",   "carried",  "hoping",    "tried",    "parties", "cities",  "matches", "boxes"};
  }
  if (kind == "phrase_en") {
    // Phrases are left out of the dictionary; a phrase is looked up as its parts.
    return {"look up",       "take off",        "in spite of",  "give up",     "as well as",   "carry out",
            "point of view", "at least",        "by the way",   "put up with", "run out of",   "turn down",
            "in order to",   "as soon as",      "get rid of",   "make up",     "set up",       "come across",
            "break down",    "look forward to", "on behalf of", "in terms of", "take care of", "bring about"};
  }
  if (kind == "inflected") {
    return {"食べました", "飲みません", "書いた",     "読んで",   "行った",   "来ない",     "見ませんでした",
            "話して",     "待たない",   "遊んだ",     "泳いで",   "死んだ",   "買わない",   "歩きます",
            "聞かない",   "帰りました", "寝ない",     "起きた",   "走った",   "作りません", "使って",
            "高かった",   "安くない",   "美味しくて", "寒ければ", "勉強した", "掃除して",   "思います",
            "持った",     "話しました", "待ちました", "立たせる", "休んで",   "覚えた",     "教えません"};
  }
  if (kind == "deepest") {
    return {"書かせませんでした", "読ませませんでした", "飲ませませんでした", "待たせませんでした",
            "遊ばせませんでした", "歩かせませんでした", "泳がせませんでした", "作らせませんでした"};
  }
  if (kind == "all_candidates") {
    // Kana runs the dictionary lacks, with the longest conjugation ending.
    const char* syllables[] = {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ", "ぴゃ", "ぴゅ", "ぴょ"};
    std::vector<std::string> out;
    // Each word is five syllables followed by the ending. The index v starts at i and steps as
    // v*7+3. For i = 0, v runs 0, 3, 24, 171, 1200, which picks syllables 0, 3, 0, 3, 0 and gives
    // ぱぺぱぺぱ before ませんでした.
    for (int i = 0; i < 512; ++i) {
      std::string w;
      for (int k = 0, v = i; k < 5; ++k, v = v * 7 + 3) w += syllables[v % 8];
      out.push_back(w + "ませんでした");
    }
    return out;
  }
  if (kind == "compound4") {
    std::vector<std::string> nouns;
    for (auto& k : SampleKeys(id, 20000)) {
      if (Alphabetic(k)) nouns.push_back(Capitalised(k));
    }
    std::vector<std::string> out;
    // Nouns are taken in groups of four consecutive ones, up to 2000 words. A leftover group of
    // fewer than four is dropped.
    for (size_t i = 0; i + 3 < nouns.size() && out.size() < 2000; i += 4)
      out.push_back(nouns[i] + nouns[i + 1] + nouns[i + 2] + nouns[i + 3]);
    return out;
  }
  // An unknown kind returns no words, and BM_Lookup then skips the case.
  return {};
}

// Only the Lookup call falls inside the per-call timing. found counts results that have a Main
// entry, and parts adds up the Parts each result carries. Both are divided by the number of calls
// to give found_share and parts_mean.
void BM_Lookup(benchmark::State& state, const std::string& id, const std::string& kind) {
  const Dict* d = openCached(id);
  if (d == nullptr) {
    state.SkipWithError(("missing " + dictPath(id) + ": run tools/prepare_data.sh").c_str());
    return;
  }
  const std::vector<std::string> words = Words(kind, id);
  if (words.empty()) {
    state.SkipWithError("no words");
    return;
  }
  std::vector<double> micros;
  // 65536 slots are reserved ahead of time. Past that the vector grows inside the loop, though
  // still outside each timed span.
  micros.reserve(1 << 16);
  size_t found = 0, parts = 0, i = 0;
  for (auto _ : state) {
    // The words are used in order and wrap around, so each one is looked up about iterations /
    // words.size() times.
    const std::string& word = words[i++ % words.size()];
    auto t0 = std::chrono::steady_clock::now();
    auto r = d->Lookup(word);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    found += r && r->Main.has_value();
    parts += r ? r->Parts.size() : 0;
  }
  std::sort(micros.begin(), micros.end());
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["median_us"] = micros[micros.size() / 2];
  // The 99th percentile is the sorted element at size*99/100; with 200 timings that is element
  // 198.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(micros.size());
  state.counters["parts_mean"] = static_cast<double>(parts) / static_cast<double>(micros.size());
}

// Every key's entry in a hash map: what a lookup costs when nothing is read from the file.
struct InMemory {
  // This is the dictionary's source language, passed to ForEachCandidate so that the same
  // deinflection rules apply as in the file lookup.
  std::string lang;
  std::unordered_map<std::string, qs::core::Entry> entries;

  // The word is put through dictKey before the search, so the map must hold its keys in that form.
  std::optional<qs::core::Entry> get(std::string_view word) const {
    auto it = entries.find(qs::core::dictKey(word));
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  // The word is tried as given first, then each deinflection candidate in turn. The callback
  // returns whether that candidate was found, and the first hit is the result. No compound parts
  // are produced, so the result is only the entry.
  std::optional<qs::core::Entry> lookup(std::string_view word) const {
    if (auto e = get(word)) return e;
    std::optional<qs::core::Entry> found;
    qs::core::ForEachCandidate(lang, word, [&](const std::string& c) {
      found = get(c);
      return found.has_value();
    });
    return found;
  }
};

// The map is built once per id, on the first call, before any timing starts. The Dict it reads
// stays open in openCached.
const InMemory* inMemory(const std::string& id) {
  static std::map<std::string, InMemory> held;
  if (auto it = held.find(id); it != held.end()) return &it->second;
  const Dict* d = openCached(id);
  if (d == nullptr) return nullptr;
  InMemory m;
  m.lang = d->Info().Source;
  // Asking for d->Len() keys makes the sampling step 1 from index 0, so every key in the blob is
  // read. Repeated keys are skipped, and only a Get whose both optional layers are set is stored.
  for (const auto& k : SampleKeys(id, d->Len())) {
    if (m.entries.contains(k)) continue;
    if (auto e = d->Get(k); e && *e) m.entries.emplace(k, std::move(**e));
  }
  return &held.emplace(id, std::move(m)).first->second;
}

void BM_LookupInMemory(benchmark::State& state, const std::string& id, const std::string& kind) {
  const InMemory* m = inMemory(id);
  if (m == nullptr) {
    state.SkipWithError(("missing " + dictPath(id) + ": run tools/prepare_data.sh").c_str());
    return;
  }
  const std::vector<std::string> words = Words(kind, id);
  std::vector<double> micros;
  micros.reserve(1 << 16);
  size_t found = 0, i = 0;
  for (auto _ : state) {
    const std::string& word = words[i++ % words.size()];
    auto t0 = std::chrono::steady_clock::now();
    // LookupForm is applied inside the timed span, just as Dict::Lookup has to do its own
    // normalising.
    auto r = m->lookup(qs::core::LookupForm(word));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    found += r.has_value();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(micros.size());
  state.counters["keys"] = static_cast<double>(m->entries.size());
}

// Resident set size of this process in bytes.
double residentBytes() {
  // statm gives the total pages and then the resident pages, and the page count is multiplied by
  // the page size.
  std::ifstream in("/proc/self/statm");
  long long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

const char* const kAll[] = {"edict-ja-en", "freedict-de-en", "cedict-zh-en", "ecdict-en-zh"};

// Every file is checked for presence before anything opens. The four held Dicts stay open through
// the loop, so the heap and RSS growth describe all four open at once, and the loop times
// reopening all four again.
void BM_OpenAll(benchmark::State& state) {
  for (const char* id : kAll) {
    if (!std::filesystem::exists(dictPath(id))) {
      state.SkipWithError(("missing " + dictPath(id) + ": run tools/prepare_data.sh").c_str());
      return;
    }
  }
  // Both measures are taken once, around the held set, and not per iteration.
  const double heap0 = heapBytes(), rss0 = residentBytes();
  std::vector<Dict> held;
  for (const char* id : kAll) held.push_back(std::move(*OpenDict(dictPath(id))));
  const double heap = heapBytes() - heap0, rss = residentBytes() - rss0;
  for (auto _ : state) {
    std::vector<Dict> open;
    for (const char* id : kAll) open.push_back(std::move(*OpenDict(dictPath(id))));
    benchmark::DoNotOptimize(open);
  }
  state.counters["heap_MiB"] = heap / (1 << 20);
  state.counters["resident_MiB"] = rss / (1 << 20);
}

// Registered by hand so that each case carries its dictionary and kind of word in its name.
const bool registered = [] {
  // Each dictionary gets one case, named like OpenDict/edict-ja-en.
  for (const char* id : kAll) {
    benchmark::RegisterBenchmark((std::string("OpenDict/") + id).c_str(), BM_OpenDict, std::string(id))
        ->Unit(benchmark::kMillisecond);
  }
  struct Case {
    const char* name;
    const char* id;
    const char* kind;
  } cases[] = {
      {"hit/de", "freedict-de-en", "hit"},
      {"hit/ja", "edict-ja-en", "hit"},
      {"hit/zh", "cedict-zh-en", "hit"},
      {"miss/de", "freedict-de-en", "miss"},
      {"miss/zh", "cedict-zh-en", "miss"},
      {"ordinary_miss/ja", "edict-ja-en", "ordinary_miss"},
      {"inflected/ja", "edict-ja-en", "inflected"},
      // Three steps, as in ませんでした -> ます, ます -> る, かせる -> く.
      {"deepest_deinflection/ja", "edict-ja-en", "deepest"},
      // Walks every candidate of the Japanese rules and finds none.
      {"miss_all_candidates/ja", "edict-ja-en", "all_candidates"},
      {"camel_compound_4_parts/de", "freedict-de-en", "compound4"},
      {"hit/en", "ecdict-en-zh", "hit"},
      {"miss/en", "ecdict-en-zh", "miss"},
      {"inflected/en", "ecdict-en-zh", "inflected_en"},
      {"phrase/en", "ecdict-en-zh", "phrase_en"},
  };
  benchmark::RegisterBenchmark("OpenAll", BM_OpenAll)->Unit(benchmark::kMillisecond);
  for (const Case& c : cases) {
    // Each case runs for at least half a second, so that the cycled word lists are gone through
    // repeatedly.
    benchmark::RegisterBenchmark((std::string("Lookup/") + c.name).c_str(), BM_Lookup, std::string(c.id),
                                 std::string(c.kind))
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
  // In-memory cases exist only for English and use the same four kinds as the Lookup/.../en cases,
  // so each pair times the same words.
  for (const char* kind : {"hit", "miss", "inflected_en", "phrase_en"}) {
    benchmark::RegisterBenchmark((std::string("LookupInMemory/") + kind + "/en").c_str(), BM_LookupInMemory,
                                 std::string("ecdict-en-zh"), std::string(kind))
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
  // The value itself goes unused; it exists only so the registering lambda runs.
  return true;
}();

}  // namespace

// This expands to a main that runs every case registered above.
BENCHMARK_MAIN();
