// The three labelled lines of a word explanation, parsed from a finished or still streaming
// answer. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs::core {

enum ExplainKind { ExplainPlain = 0, ExplainMeaning = 1, ExplainExplanation = 2, ExplainSentence = 3 };

struct ExplainLine {
  ExplainKind Kind = ExplainPlain;
  std::string Text;  // without its label

  bool operator==(const ExplainLine&) const = default;
};

// A label that is still arriving is never shown as text; unlabelled lines come back plain.
std::vector<ExplainLine> ParseExplanation(std::string_view text);

}  // namespace qs::core
