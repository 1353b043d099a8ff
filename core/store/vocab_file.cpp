/*
 * Converts the vocabulary book to and from its JSON text. Encoding uses nlohmann's ordered_json,
 * so members keep their insertion order; decoding uses the simdjson DOM parser. Encoding leaves
 * out empty strings, false flags and zero numbers but always writes word, lang, lookups, count,
 * due and added. Decoding reads each object through Members and the typed Get overloads, which
 * keep defaults for absent or null members and throw BadShape on a wrong type. DecodeVocabFile
 * catches that and returns nothing, so one bad field rejects the whole file.
 */
#include "core/store/vocab_file.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace qs::core {

namespace {

using ojson = nlohmann::ordered_json;
namespace sj = simdjson;
using Element = sj::dom::element;

// Thrown by any decoder that meets a member of the wrong shape; caught only in DecodeVocabFile.
struct BadShape {};

void PutString(ojson& j, const char* key, const std::string& v) {
  // Empty strings are omitted. Decoding an absent member keeps the default empty string, so the
  // round trip is exact.
  if (!v.empty()) j[key] = v;
}

ojson EncodeLookup(const Lookup& l) {
  ojson j = ojson::object();
  j["time"] = FormatRFC3339(l.Time);
  PutString(j, "surface", l.Surface);
  PutString(j, "sentence", l.Sentence);
  PutString(j, "app", l.App);
  PutString(j, "meaning", l.Meaning);
  return j;
}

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
  // Zero numbers are left out for the same reason: the decoder's defaults are zero.
  if (e.Interval != 0) j["interval"] = e.Interval;
  if (e.Ease != 0) j["ease"] = e.Ease;
  if (e.Reps != 0) j["reps"] = e.Reps;
  if (e.Lapses != 0) j["lapses"] = e.Lapses;
  if (e.Reviews != 0) j["reviews"] = e.Reviews;
  j["added"] = FormatRFC3339(e.Added);
  return j;
}

// The members of one object by name, the last of a repeated name winning. Absent or null
// keeps the default; a wrong type rejects the file.
template <size_t N>
struct Members {
  // One slot per name, in the order of the names array; an empty slot means absent or null.
  std::array<std::optional<Element>, N> at;

  Members(Element v, const std::array<std::string_view, N>& names) {
    sj::dom::object o;
    if (v.get_object().get(o) != sj::SUCCESS) throw BadShape{};
    for (const sj::dom::key_value_pair kv : o) {
      for (size_t i = 0; i < N; ++i) {
        // Names not in the list are skipped, so extra members do not reject the file.
        if (kv.key == names[i]) {
          // A null after a value of the same name clears that value again, because the last
          // occurrence wins.
          if (kv.value.is_null()) {
            at[i].reset();
          } else {
            at[i] = kv.value;
          }
          break;
        }
      }
    }
  }
};

void Get(const std::optional<Element>& v, std::string& out) {
  if (!v) return;
  std::string_view s;
  if (v->get_string().get(s) != sj::SUCCESS) throw BadShape{};
  out.assign(s);
}

void Get(const std::optional<Element>& v, bool& out) {
  if (!v || v->get_bool().get(out) == sj::SUCCESS) return;
  throw BadShape{};
}

// Integers past the field's range are held at its ends.
void Get(const std::optional<Element>& v, int& out) {
  if (!v) return;
  constexpr int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // Signed integers are clamped: 5000000000 becomes INT_MAX and -5000000000 becomes INT_MIN.
  // simdjson only types a number UINT64 when it lies above INT64's range, so it is always above
  // INT_MAX.
  if (v->type() == sj::dom::element_type::INT64) {
    out = static_cast<int>(std::clamp(v->get_int64().value_unsafe(), lo, hi));
  } else if (v->type() == sj::dom::element_type::UINT64) {
    out = static_cast<int>(hi);
  } else {
    throw BadShape{};
  }
}

void Get(const std::optional<Element>& v, double& out) {
  if (!v) return;
  // get_double also accepts integer JSON numbers, so an interval of 3 reads as 3.0.
  if (v->get_double().get(out) != sj::SUCCESS) throw BadShape{};
}

void Get(const std::optional<Element>& v, Time& out) {
  if (!v) return;
  std::string_view s;
  std::optional<Time> t;
  // A non-string and an unparsable string both leave t empty, and both reject the file.
  if (v->get_string().get(s) == sj::SUCCESS) t = ParseRFC3339(s);
  if (!t) throw BadShape{};
  out = *t;
}

sj::dom::array GetArray(const std::optional<Element>& v) {
  sj::dom::array a;
  // An absent member yields an empty default array; callers check the slot before iterating.
  if (v && v->get_array().get(a) != sj::SUCCESS) throw BadShape{};
  return a;
}

Lookup DecodeLookup(Element j) {
  static constexpr std::array<std::string_view, 5> kNames = {"time", "surface", "sentence", "app", "meaning"};
  const Members m(j, kNames);
  Lookup l;
  Get(m.at[0], l.Time);
  Get(m.at[1], l.Surface);
  Get(m.at[2], l.Sentence);
  Get(m.at[3], l.App);
  Get(m.at[4], l.Meaning);
  return l;
}

VocabEntry DecodeEntry(Element j) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "word", "lang",     "phonetic", "meaning", "lookups", "count",   "saved", "known",
      "due",  "interval", "ease",     "reps",    "lapses",  "reviews", "added"};
  const Members m(j, kNames);
  VocabEntry e;
  Get(m.at[0], e.Word);
  Get(m.at[1], e.Lang);
  Get(m.at[2], e.Phonetic);
  Get(m.at[3], e.Meaning);
  // Lookups are read only when present, so a missing list leaves the entry with none.
  if (m.at[4]) {
    const sj::dom::array lookups = GetArray(m.at[4]);
    e.Lookups.reserve(lookups.size());
    for (const Element l : lookups) e.Lookups.push_back(DecodeLookup(l));
  }
  Get(m.at[5], e.Count);
  Get(m.at[6], e.Saved);
  Get(m.at[7], e.Known);
  Get(m.at[8], e.Due);
  Get(m.at[9], e.Interval);
  Get(m.at[10], e.Ease);
  Get(m.at[11], e.Reps);
  Get(m.at[12], e.Lapses);
  Get(m.at[13], e.Reviews);
  Get(m.at[14], e.Added);
  // A hand-edited file must not schedule past the representable times.
  e.Interval = BoundInterval(e.Interval);
  e.Ease = BoundEase(e.Ease);
  return e;
}

}  // namespace

std::string EncodeVocabFile(const VocabBook& book) {
  ojson j = ojson::object();
  ojson words = ojson::array();
  // Words are written in map order, which is key order, so the decoder's end hint nearly always
  // holds.
  for (const auto& [key, e] : book.Words) words.push_back(EncodeEntry(e));
  j["words"] = std::move(words);
  // The days member is left out entirely when there are no counts, as in an empty book.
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
  // Indented by one space. Invalid UTF-8 in a string is replaced rather than thrown on, so
  // encoding does not fail on bad text.
  return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<VocabBook> DecodeVocabFile(std::string_view text, bool padded) {
  // The padding promised by kJSONPadding must cover what simdjson may read past the end.
  static_assert(kJSONPadding >= sj::SIMDJSON_PADDING);
  // The parser's buffers, several times the text's size, are dropped on return.
  sj::dom::parser parser;
  Element root;
  // realloc_if_needed is !padded: unpadded text is copied into a padded buffer, and padded text is
  // read in place. Any parse error yields nothing.
  if (parser.parse(text.data(), text.size(), !padded).get(root) != sj::SUCCESS) return std::nullopt;
  try {
    static constexpr std::array<std::string_view, 2> kNames = {"words", "days"};
    const Members m(root, kNames);
    VocabBook book;
    if (m.at[0]) {
      for (const Element w : GetArray(m.at[0])) {
        // The key comes from the decoded word, so "A" and "a" of one language collide, and the
        // later one replaces the earlier.
        VocabEntry e = DecodeEntry(w);
        std::string key = e.Key();
        // The file is sorted by key, so the end is almost always the right place.
        book.Words.insert_or_assign(book.Words.end(), std::move(key), std::move(e));
      }
    }
    if (m.at[1]) {
      sj::dom::object days;
      // days must be an object mapping dates to counts; each value goes through the same Members
      // rules.
      if (m.at[1]->get_object().get(days) != sj::SUCCESS) throw BadShape{};
      static constexpr std::array<std::string_view, 2> kDay = {"lookups", "reviews"};
      for (const sj::dom::key_value_pair kv : days) {
        const Members d(kv.value, kDay);
        DayStat s;
        Get(d.at[0], s.Lookups);
        Get(d.at[1], s.Reviews);
        // Date keys are taken as given; their format is not checked.
        book.Days.insert_or_assign(std::string(kv.key), s);
      }
    }
    return book;
  } catch (const BadShape&) {
    return std::nullopt;
  }
}

}  // namespace qs::core
