/*
 * Turns a model's explanation text into labelled lines. ParseExplanation splits the text on
 * newlines, trims each line and drops blank lines. It also drops any line that is still a prefix
 * of a label, then hands the rest to ParseLine. ParseLine matches a label case-insensitively and
 * needs an ASCII or full-width colon after optional spaces.
 */
#include "core/net/explanation.h"

#include <array>
#include <utility>

#include "core/base/trim.h"

namespace qs::core {

namespace {

// In the order they are tried: "EXPLANATION" before its prefix "EXPLAIN".
constexpr std::array<std::pair<std::string_view, ExplainKind>, 7> kLabels = {{
    {"MEANING", ExplainMeaning},
    {"EXPLANATION", ExplainExplanation},
    {"EXPLAIN", ExplainExplanation},
    {"SENTENCE", ExplainSentence},
    {"语境义", ExplainMeaning},
    {"解释", ExplainExplanation},
    {"整句", ExplainSentence},
}};

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

ExplainLine ParseLine(std::string_view line) {
  const std::string upper = AsciiUpper(line);
  for (const auto& [label, kind] : kLabels) {
    // AsciiUpper changes only ASCII bytes, so upper and line have the same length and label.size()
    // is a valid offset into line. The text is cut from the original, which keeps its case
    // ("meaning: To Run" gives "To Run").
    if (!std::string_view(upper).starts_with(label)) continue;
    std::string_view rest = line.substr(label.size());
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    for (std::string_view sep : {std::string_view(":"), std::string_view("：")}) {
      if (rest.starts_with(sep)) return {kind, std::string(TrimSpace(rest.substr(sep.size())))};
    }
  }
  // A label word not followed by a colon, such as "EXPLAINS: it", matches no label and stays plain
  // with its label.
  return {ExplainPlain, std::string(line)};
}

}  // namespace

std::vector<ExplainLine> ParseExplanation(std::string_view text) {
  std::vector<ExplainLine> out;
  size_t start = 0;
  // Using <= processes the piece after the last newline, and an empty text, exactly once; start
  // then passes size and the loop ends.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = TrimSpace(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    const std::string upper = AsciiUpper(line);
    bool arriving = false;
    // A line counts as arriving when the whole line is a prefix of some label, e.g. "MEAN" or
    // "SENTE". A complete bare label such as "MEANING" also counts.
    for (const auto& [label, kind] : kLabels) arriving = arriving || label.starts_with(upper);
    if (arriving) continue;
    ExplainLine parsed = ParseLine(line);
    // A label with nothing after its colon yields empty text and is dropped.
    if (!parsed.Text.empty()) out.push_back(std::move(parsed));
  }
  return out;
}

}  // namespace qs::core
