// What the language model is asked: the request records, the four system prompts and the user
// message of each request kind. Captured text is masked here, field by field, before it can
// leave the machine; the user's own words are sent as they are. Pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/languages.h"

namespace qs::core {

struct ExplainRequest {
  std::string Word{};
  std::string Line{};
  std::string PrevLine{};
  std::string NextLine{};
  std::string App{};
  std::string Sentence{};
  std::string Paragraph{};
  std::string SourceLang{};
  std::string TargetLang{};
};

struct TranslateRequest {
  std::string Text{};
  std::string Context{};  // surrounding text for reference, may be empty
  std::string SourceLang{};
  std::string TargetLang{};
};

struct QA {
  std::string Question, Answer;
};

struct FollowUpRequest {
  std::string Word{};
  std::string Sentence{};
  std::string Paragraph{};
  std::string Explanation{};  // the explanation shown so far
  std::vector<QA> History{};  // oldest first
  std::string Question{};
  std::string SourceLang{};
  std::string TargetLang{};
};

struct FollowUpPreset {
  std::string_view Label;     // shown on the button
  std::string_view Question;  // sent to the model
};

inline constexpr std::array<FollowUpPreset, 4> FollowUpPresets = {{
    {"更多例句", "Give 3 more natural example sentences using this word with the same meaning as here."},
    {"近义词辨析", "What are the closest synonyms, and how do they differ from this word in this context?"},
    {"词源构词",
     "Explain the word's etymology or word formation (roots, prefixes, suffixes) briefly, to help remember "
     "it."},
    {"常见搭配",
     "List the most common collocations or phrases with this word, each with a short translation."},
}};

// A system prompt and the user message of one request.
struct Chat {
  std::string System;
  std::string User;
};

// Source (empty: "en", unknown: English) and target (empty or unknown: "zh-Hans").
std::pair<const Language&, const Language&> langPair(std::string_view source, std::string_view target);

std::string SystemPrompt(std::string_view source, std::string_view target);
std::string TranslatePrompt(std::string_view source, std::string_view target);
std::string FollowUpPrompt(std::string_view source, std::string_view target);
std::string PolishPrompt(std::string_view lang);

Chat explainChat(const ExplainRequest& req);
Chat translateChat(const TranslateRequest& req);
Chat followUpChat(const FollowUpRequest& req);

// At most `budget` runes of text around the first occurrence of focus, with "…" where cut.
std::string ClipContext(std::string_view text, std::string_view focus, int budget);

}  // namespace qs::core
