// Of the inflected forms ECDICT's exchange field lists for a headword the dictionary holds, how
// many a lookup leads to that headword, in each dictionary file given (built with and without
// the exchange field: dict_build --format ecdict --exchange off).
//
//   build/bench/ecdict_forms_bench package/db/ecdict.sqlite A.qsd [B.qsd ...]
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/dict/dict_file.h"
#include "core/text/deinflect.h"
#include "tools/ecdict_source.h"

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ecdict.sqlite dict.qsd...\n", argv[0]);
    return 2;
  }
  auto rows = qs::tools::ReadEcdictDatabase(argv[1]);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().Message().c_str());
    return 1;
  }
  for (int a = 2; a < argc; ++a) {
    auto d = qs::core::OpenDict(argv[a]);
    if (!d) {
      std::fprintf(stderr, "%s: %s\n", argv[a], d.error().Message().c_str());
      return 1;
    }
    long long pairs = 0, reached = 0, ownEntry = 0, elsewhere = 0, missed = 0, byRules = 0;
    for (const auto& r : *rows) {
      if (r.Word.find(' ') != std::string::npos) continue;
      std::vector<std::string> forms;
      for (const auto& [type, w] : qs::tools::ParseExchange(r.Exchange))
        if (std::string_view("pdi3srt").find(type) != std::string_view::npos && lower(w) != lower(r.Word))
          forms.push_back(w);
      if (forms.empty()) continue;
      auto head = d->Get(r.Word);
      if (!head || !*head || lower((*head)->Word) != lower(r.Word)) continue;
      for (const auto& f : forms) {
        ++pairs;
        // Whether the suffix rules alone name the headword among their candidates.
        for (const auto& c : qs::core::stemCandidates(f))
          if (c == lower(r.Word)) {
            ++byRules;
            break;
          }
        auto res = d->Lookup(f);
        if (!res || !res->Main) {
          ++missed;
        } else if (lower(res->Main->Word) == lower(r.Word)) {
          ++reached;
        } else if (lower(res->Main->Word) == lower(f)) {
          ++ownEntry;
        } else {
          ++elsewhere;
        }
      }
    }
    std::printf(
        "%s: %lld forms of held headwords; reach their headword %lld (%.1f%%), own entry %lld, "
        "another word %lld, not found %lld; the suffix rules alone name it for %lld (%.1f%%)\n",
        argv[a], pairs, reached, pairs ? 100.0 * double(reached) / double(pairs) : 0.0, ownEntry, elsewhere,
        missed, byRules, pairs ? 100.0 * double(byRules) / double(pairs) : 0.0);
  }
  return 0;
}
