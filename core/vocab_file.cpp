/*
 * Writes a vocabulary book to JSON and reads it back. Encoding writes one object per entry, each
 * with its lookups, followed by an optional map of day counts. Empty strings, zero numbers and
 * false flags are left out, so decoding keeps those members at their defaults. Decoding goes
 * through readers that throw the private BadShape on any member of the wrong type. Only
 * DecodeVocabFile catches it, turning any bad shape or parse error into no book at all, never a
 * partial one.
 */
#include "core/vocab_file.h"

#include <nlohmann/json.hpp>
#include <type_traits>

namespace qs::core {

namespace {

using ojson = nlohmann::ordered_json;

// Thrown only inside this file; the decoders must run within the try of DecodeVocabFile.
struct BadShape {};

void PutString(ojson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

// time is always written; the text fields only when non-empty.
ojson EncodeLookup(const Lookup& l) {
  ojson j = ojson::object();
  j["time"] = FormatRFC3339(l.Time);
  PutString(j, "surface", l.Surface);
  PutString(j, "sentence", l.Sentence);
  PutString(j, "app", l.App);
  PutString(j, "meaning", l.Meaning);
  return j;
}

// word, lang, count, due and added are always written. The ordered JSON keeps the keys in the
// order they are set here.
ojson EncodeEntry(const VocabEntry& e) {
  ojson j = ojson::object();
  j["word"] = e.Word;
  j["lang"] = e.Lang;
  PutString(j, "phonetic", e.Phonetic);
  PutString(j, "meaning", e.Meaning);
  ojson lookups = ojson::array();
  for (const Lookup& l : e.Lookups) lookups.push_back(EncodeLookup(l));
  j["lookups"] = std::move(lookups);
  j["count"] = e.Count;
  if (e.Saved) j["saved"] = true;
  if (e.Known) j["known"] = true;
  j["due"] = FormatRFC3339(e.Due);
  if (e.Interval != 0) j["interval"] = e.Interval;
  if (e.Ease != 0) j["ease"] = e.Ease;
  if (e.Reps != 0) j["reps"] = e.Reps;
  if (e.Lapses != 0) j["lapses"] = e.Lapses;
  if (e.Reviews != 0) j["reviews"] = e.Reviews;
  j["added"] = FormatRFC3339(e.Added);
  return j;
}

// Readers of one member: absent or null keeps the default, a wrong type rejects the file.
const ojson* Member(const ojson& j, const char* key) {
  // A key set to null reads as absent, so it keeps the default as well.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

template <class T>
void Get(const ojson& j, const char* key, T& out) {
  const ojson* v = Member(j, key);
  if (!v) return;
  if constexpr (std::is_same_v<T, Time>) {
    // A time must be a string that parses; a number or bad text rejects the whole file.
    auto t = v->is_string() ? ParseRFC3339(v->get_ref<const std::string&>()) : std::nullopt;
    if (!t) throw BadShape{};
    out = *t;
  } else {
    bool ok;
    if constexpr (std::is_same_v<T, std::string>) {
      ok = v->is_string();
    } else if constexpr (std::is_same_v<T, bool>) {
      ok = v->is_boolean();
    } else if constexpr (std::is_integral_v<T>) {
      // Integer members need a JSON integer, so 3.0 is rejected while 3 is read.
      ok = v->is_number_integer();
    } else {
      // Other arithmetic members, such as a floating ease, take any JSON number.
      ok = v->is_number();
    }
    if (!ok) throw BadShape{};
    out = v->get<T>();
  }
}

// An absent container gives null and is skipped; one of the wrong kind rejects the file.
const ojson* GetContainer(const ojson& j, const char* key, bool array) {
  const ojson* v = Member(j, key);
  if (v && (array ? !v->is_array() : !v->is_object())) throw BadShape{};
  return v;
}

// Each lookup must be an object; any member may be missing.
Lookup DecodeLookup(const ojson& j) {
  if (!j.is_object()) throw BadShape{};
  Lookup l;
  Get(j, "time", l.Time);
  Get(j, "surface", l.Surface);
  Get(j, "sentence", l.Sentence);
  Get(j, "app", l.App);
  Get(j, "meaning", l.Meaning);
  return l;
}

VocabEntry DecodeEntry(const ojson& j) {
  if (!j.is_object()) throw BadShape{};
  VocabEntry e;
  Get(j, "word", e.Word);
  Get(j, "lang", e.Lang);
  Get(j, "phonetic", e.Phonetic);
  Get(j, "meaning", e.Meaning);
  // The lookups keep their file order.
  if (const ojson* lookups = GetContainer(j, "lookups", true)) {
    for (const ojson& l : *lookups) e.Lookups.push_back(DecodeLookup(l));
  }
  Get(j, "count", e.Count);
  Get(j, "saved", e.Saved);
  Get(j, "known", e.Known);
  Get(j, "due", e.Due);
  Get(j, "interval", e.Interval);
  Get(j, "ease", e.Ease);
  Get(j, "reps", e.Reps);
  Get(j, "lapses", e.Lapses);
  Get(j, "reviews", e.Reviews);
  Get(j, "added", e.Added);
  return e;
}

}  // namespace

// Entries come out in the order of book.Words; days are written only when there are some, and a
// day with both counts zero becomes an empty object.
std::string EncodeVocabFile(const VocabBook& book) {
  ojson j = ojson::object();
  ojson words = ojson::array();
  for (const auto& [key, e] : book.Words) words.push_back(EncodeEntry(e));
  j["words"] = std::move(words);
  if (!book.Days.empty()) {
    ojson days = ojson::object();
    for (const auto& [date, d] : book.Days) {
      ojson o = ojson::object();
      if (d.Lookups != 0) o["lookups"] = d.Lookups;
      if (d.Reviews != 0) o["reviews"] = d.Reviews;
      days[date] = std::move(o);
    }
    j["days"] = std::move(days);
  }
  // Indent of one blank, UTF-8 kept as is rather than escaped, and invalid UTF-8 in a string
  // replaced instead of throwing.
  return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<VocabBook> DecodeVocabFile(std::string_view text) {
  // Without exceptions, a syntax error gives a discarded value, checked next.
  ojson j = ojson::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    VocabBook book;
    if (const ojson* words = GetContainer(j, "words", true)) {
      for (const ojson& w : *words) {
        VocabEntry e = DecodeEntry(w);
        // Entries with the same key replace one another, so the last one in the file wins.
        book.Words.insert_or_assign(e.Key(), std::move(e));
      }
    }
    if (const ojson* days = GetContainer(j, "days", false)) {
      for (const auto& [date, d] : days->items()) {
        // Every value under days must be an object, or the whole file is rejected.
        if (!d.is_object()) throw BadShape{};
        DayStat s;
        Get(d, "lookups", s.Lookups);
        Get(d, "reviews", s.Reviews);
        // Counts not in the file stay at their defaults.
        book.Days[date] = s;
      }
    }
    return book;
  } catch (const BadShape&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace qs::core
