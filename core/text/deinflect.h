// Base-form candidates for a word missing from a dictionary, by suffix rules alone. The
// candidates need not be real words: the dictionary lookup tries them in order and skips misses.
// Pure functions; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

// Candidates for the source language code ("en", "ja", "ko"; others give none), in the order
// they are to be tried. Never includes the word itself.
std::vector<std::string> deinflect(std::string_view lang, std::string_view word);
// The same candidates in the same order, each made only when the one before did not do: visit
// returns true to stop. True when visit did.
bool ForEachCandidate(std::string_view lang, std::string_view word,
                      const std::function<bool(const std::string&)>& visit);

// English plural, possessive, past, progressive and adverb endings.
std::vector<std::string> stemCandidates(std::string_view word);
// Japanese verb and adjective conjugations, chained up to three steps.
std::vector<std::string> deinflectJapanese(std::string_view word);
// Korean particles and verb endings.
std::vector<std::string> deinflectKorean(std::string_view word);

}  // namespace qs::core
