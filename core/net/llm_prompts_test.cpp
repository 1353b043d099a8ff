#include "core/net/llm_prompts.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace qs::core {
namespace {

std::string Runes(size_t n, char32_t base) {
  std::u32string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char32_t>(base + i % 20);
  return FromRunes(s);
}

TEST(ClipContext, WindowAroundTheFocus) {
  std::string head = Runes(1400, U'a'), sentence = "THE SENTENCE", tail = Runes(3000 - 1400 - 12, U'一');
  std::string text = head + sentence + tail;
  std::string mid = ClipContext(text, sentence, 1200);
  EXPECT_TRUE(mid.starts_with("…"));
  EXPECT_TRUE(mid.ends_with("…"));
  EXPECT_EQ(RuneCount(mid), 1202u);
  EXPECT_NE(mid.find(sentence), std::string::npos);

  std::string atStart = ClipContext(sentence + head + tail, sentence, 1200);
  EXPECT_TRUE(atStart.starts_with(sentence));
  EXPECT_TRUE(atStart.ends_with("…"));
  EXPECT_EQ(RuneCount(atStart), 1201u);

  EXPECT_EQ(ClipContext("short", "x", 1200), "short");
  EXPECT_TRUE(ClipContext(text, "not there", 1200).starts_with(head.substr(0, 10)));
}

TEST(Prompts, ExplainMessageMasksCapturedText) {
  ExplainRequest req{.Word = "token=abc",
                     .Line = "line",
                     .App = "kitty",
                     .Sentence = "  Set token=abc now.  ",
                     .Paragraph = "Intro. Set token=abc now. More.",
                     .SourceLang = "en",
                     .TargetLang = "ja"};
  Chat chat = explainChat(req);
  EXPECT_EQ(chat.User,
            "Word: token=[已打码]\nApp: kitty\nSentence: Set token=[已打码] now.\n"
            "Surrounding paragraph: Intro. Set token=[已打码] now. More.\n");
  EXPECT_NE(chat.System.find("Answer in Japanese"), std::string::npos);
  EXPECT_NE(chat.System.find("SENTENCE: a natural Japanese translation of the sentence the word is in"),
            std::string::npos);
  EXPECT_NE(chat.System.find("keeping the English labels as they are:\nMEANING: "), std::string::npos);

  // The paragraph adds nothing: only the sentence goes.
  req.Paragraph = " Set token=abc now. ";
  EXPECT_EQ(explainChat(req).User.find("Surrounding"), std::string::npos);

  ExplainRequest lines{
      .Word = "w", .Line = "the line", .PrevLine = "before", .SourceLang = "fr", .TargetLang = "fr"};
  chat = explainChat(lines);
  EXPECT_EQ(chat.User, "Word: w\nPrevious line: before\nLine: the line\n");
  EXPECT_NE(chat.System.find("SENTENCE: a plain paraphrase of that sentence in French"), std::string::npos);
}

TEST(Prompts, LanguagePairFallbacks) {
  auto [src, dst] = langPair("", "");
  EXPECT_EQ(src.Code, "en");
  EXPECT_EQ(dst.Code, "zh-Hans");
  auto [src2, dst2] = langPair("xx", "yy");
  EXPECT_EQ(src2.Code, "en");
  EXPECT_EQ(dst2.Code, "zh-Hans");
  EXPECT_NE(PolishPrompt("xx").find("Rewrite it in English"), std::string::npos);
}

TEST(Prompts, TranslateMessageWithContext) {
  EXPECT_EQ(translateChat({.Text = "go", .Context = " go "}).User, "go");
  EXPECT_EQ(
      translateChat({.Text = "ghp_abcdefghijABCDEFGHIJ12", .Context = "use the token"}).User,
      "Context (for reference only, do not translate it):\nuse the token\n\nText to translate:\n[已打码]");
  EXPECT_NE(TranslatePrompt("de", "zh-Hant").find("into Traditional Chinese"), std::string::npos);
}

TEST(Prompts, FollowUpMessageWithHistory) {
  FollowUpRequest req{.Word = "run",
                      .Sentence = "run it",
                      .Explanation = " MEANING: 运行 ",
                      .History = {{"Q1?", "A1"}, {"Q2?", "A2"}},
                      .Question = "token=abc?"};
  EXPECT_EQ(followUpChat(req).User,
            "Word: run\nSentence: run it\nEarlier explanation:\nMEANING: 运行\n"
            "\nQ: Q1?\nA: A1\n\nQ: Q2?\nA: A2\n\nQ: token=abc?\nA:");
  EXPECT_NE(FollowUpPrompt("en", "zh-Hans").find("Answer in Simplified Chinese, concisely"),
            std::string::npos);
}

}  // namespace
}  // namespace qs::core
