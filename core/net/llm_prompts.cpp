#include "core/net/llm_prompts.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/text/redact.h"

namespace qs::core {

namespace {

constexpr int kContextBudget = 1200;

const Language& LangOr(std::string_view code, std::string_view fallback) {
  const Language& l = LookupLang(code);
  return l.Code == code ? l : LookupLang(fallback);
}

// The masked paragraph line, when the paragraph adds something to the sentence.
std::string ParagraphLine(std::string_view sentence, std::string_view maskedSentence,
                          std::string_view paragraph) {
  std::string_view p = TrimSpace(paragraph);
  if (p.empty() || p == sentence) return {};
  return fmt::format("Surrounding paragraph: {}\n",
                     ClipContext(Redact(paragraph), maskedSentence, kContextBudget));
}

}  // namespace

std::pair<const Language&, const Language&> langPair(std::string_view source, std::string_view target) {
  const Language& src = LookupLang(source.empty() ? "en" : source);
  const Language& dst = LangOr(target.empty() ? "zh-Hans" : target, "zh-Hans");
  return {src, dst};
}

std::string SystemPrompt(std::string_view source, std::string_view target) {
  auto [src, dst] = langPair(source, target);
  std::string task = src.Code == dst.Code
                         ? fmt::format("a plain paraphrase of that sentence in {}", dst.Native)
                         : fmt::format("a natural {} translation of the sentence the word is in", dst.Native);
  return fmt::format(
      "You are the assistant inside a desktop word-lookup tool. The user is reading text on screen (AI "
      "output, "
      "terminal logs, web pages or video subtitles) and pointed at a word. The text looks like {0} (detected "
      "automatically; if the word or sentence is clearly in another language, go by the text). Answer in "
      "{1}. "
      "Output exactly these three lines and nothing else, keeping the English labels as they are:\n"
      "MEANING: what the word means in this sentence (very short: at most about 15 characters or 6 words)\n"
      "EXPLAIN: one sentence on what it means here; for a technical term, command flag or error code, say "
      "what "
      "it does\n"
      "SENTENCE: {2}",
      src.Native, dst.Native, task);
}

std::string TranslatePrompt(std::string_view source, std::string_view target) {
  auto [src, dst] = langPair(source, target);
  return fmt::format(
      "You are the translation engine inside a desktop reading tool. Translate the text the user sends into "
      "{1}. "
      "It looks like {0} (detected automatically); if it is actually in another language, translate from "
      "that "
      "language. Output only the translation, with no notes, no quotes and no labels. Keep code, commands, "
      "flags, "
      "file paths, identifiers, URLs, numbers and error codes exactly as they are. The text comes from the "
      "screen "
      "(terminal, web page, OCR), so ignore stray line breaks and hyphenation, but keep the blank lines "
      "between "
      "paragraphs: one translated paragraph for each paragraph, in the same order.",
      src.Native, dst.Native);
}

std::string FollowUpPrompt(std::string_view source, std::string_view target) {
  auto [src, dst] = langPair(source, target);
  return fmt::format(
      "You are the assistant inside a desktop word-lookup tool. The user is reading {0} text on screen, "
      "looked up "
      "a word and now has a follow-up question about it. Answer in {1}, concisely (at most about 120 words), "
      "in "
      "plain text with no Markdown headings, no tables and no bold. Use short numbered lines for lists such "
      "as "
      "example sentences. Example sentences stay in {0}, each followed by a {1} translation.",
      src.Native, dst.Native);
}

std::string PolishPrompt(std::string_view lang) {
  const Language& l = LookupLang(lang);
  return fmt::format(
      "You are the writing assistant inside a desktop tool. The user selected text they wrote in an input "
      "field "
      "(an email, chat message, code review comment or document) and wants it polished. Rewrite it in {0} so "
      "that "
      "it is correct, clear and natural, keeping the meaning, tone, formatting, line breaks, names, code, "
      "commands, URLs and numbers. Add no new content and answer no questions in it. Output only the "
      "rewritten "
      "text, with no explanations and no quotes.",
      l.Native);
}

Chat explainChat(const ExplainRequest& req) {
  std::string user = fmt::format("Word: {}\n", Redact(req.Word));
  if (!req.App.empty()) user += fmt::format("App: {}\n", req.App);
  std::string_view sentence = TrimSpace(req.Sentence);
  if (!sentence.empty()) {
    std::string masked = Redact(sentence);
    user += fmt::format("Sentence: {}\n", masked);
    user += ParagraphLine(sentence, masked, req.Paragraph);
  } else {
    if (!req.PrevLine.empty()) user += fmt::format("Previous line: {}\n", Redact(req.PrevLine));
    user += fmt::format("Line: {}\n", Redact(req.Line));
    if (!req.NextLine.empty()) user += fmt::format("Next line: {}\n", Redact(req.NextLine));
  }
  return {SystemPrompt(req.SourceLang, req.TargetLang), std::move(user)};
}

Chat translateChat(const TranslateRequest& req) {
  std::string user = Redact(req.Text);
  std::string_view context = TrimSpace(req.Context);
  if (!context.empty() && context != TrimSpace(req.Text)) {
    user = "Context (for reference only, do not translate it):\n" + Redact(req.Context) +
           "\n\nText to translate:\n" + user;
  }
  return {TranslatePrompt(req.SourceLang, req.TargetLang), std::move(user)};
}

Chat followUpChat(const FollowUpRequest& req) {
  std::string user = fmt::format("Word: {}\n", Redact(req.Word));
  std::string_view sentence = TrimSpace(req.Sentence);
  if (!sentence.empty()) {
    std::string masked = Redact(sentence);
    user += fmt::format("Sentence: {}\n", masked);
    user += ParagraphLine(sentence, masked, req.Paragraph);
  }
  std::string_view explanation = TrimSpace(req.Explanation);
  if (!explanation.empty()) user += fmt::format("Earlier explanation:\n{}\n", explanation);
  for (const QA& qa : req.History) user += fmt::format("\nQ: {}\nA: {}\n", qa.Question, qa.Answer);
  user += fmt::format("\nQ: {}\nA:", req.Question);
  return {FollowUpPrompt(req.SourceLang, req.TargetLang), std::move(user)};
}

std::string ClipContext(std::string_view text, std::string_view focus, int budget) {
  std::u32string runes = ToRunes(text);
  const int len = static_cast<int>(runes.size());
  if (budget < 0) budget = 0;
  if (len <= budget) return std::string(text);
  int centre = 0;
  if (!focus.empty()) {
    if (size_t at = text.find(focus); at != std::string_view::npos) {
      centre = static_cast<int>(RuneCount(text.substr(0, at)) + RuneCount(focus) / 2);
    }
  }
  int start = std::clamp(centre - budget / 2, 0, len - budget);
  std::string out;
  if (start > 0) out += "…";
  out +=
      FromRunes(std::u32string_view(runes).substr(static_cast<size_t>(start), static_cast<size_t>(budget)));
  if (start + budget < len) out += "…";
  return out;
}

}  // namespace qs::core
