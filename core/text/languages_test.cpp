/*
 * Table tests that pin what the language helpers return: script and stop-word detection,
 * translation direction, probing around a rune index, the fallback word window, lookups by code
 * and name, and Simplified-to-Traditional conversion with its table parser. A change to the
 * detection tables or thresholds shows up here first.
 */
#include "core/text/languages.h"

#include <gtest/gtest.h>

namespace qs::core {
namespace {

// The script counts in the trailing comments are what these cases pin: three Hangul letters beat
// ten Latin ones but one does not, and Cyrillic wins only when its letters outnumber the Latin
// ones. Text without letters, the empty string included, goes to English.
TEST(DetectTextLang, Table) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"das ist nicht gut", "de"},
      {"hello", "en"},
      {"la vie en rose", "en"},
      {"façon", "fr"},
      {"Je ne sais pas ce que c'est", "fr"},
      {"el perro y el gato", "es"},
      {"Questo è il libro che ho letto", "it"},
      {"você não está aqui", "pt"},
      {"東京都内の会社で働いている人", "ja"},
      {"我们今天去学校学习中文", "zh-Hans"},
      {"我們今天去學校學習中文", "zh-Hant"},
      {"한국어 ab cd ef gh ij", "ko"},  // 3 Hangul, 10 Latin
      {"한a bcdefghij", "en"},          // 1 Hangul, 10 Latin
      {"ну a", "ru"},                   // 1 Latin < 2 Cyrillic
      {"ну ab", "en"},                  // equal counts go to the Latin scoring
      {"Привет, как дела?", "ru"},
      {"", "en"},
      {"12345 !!", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectTextLang(c.text), c.want) << c.text;
}

// A word without letters is decided by its context alone, and kana in the context turn a Han word
// into Japanese.
TEST(DetectLang, WordAndContext) {
  EXPECT_EQ(DetectLang("Straße", "wir gehen nach Hause"), "de");
  EXPECT_EQ(DetectLang("学校", "我们去学校"), "zh-Hans");
  EXPECT_EQ(DetectLang("学校", "学校に行きます"), "ja");  // kana in the context
  EXPECT_EQ(DetectLang("서울", ""), "ko");
  EXPECT_EQ(DetectLang("123", "le chat et le chien"), "fr");
  EXPECT_EQ(DetectLang("word", "the cat and the dog"), "en");
}

// Text already in the target goes to Simplified Chinese, and Simplified text aimed at Traditional
// goes to English, so here both Chinese codes count as one language.
TEST(TranslateLangs, SourceAndDestination) {
  EXPECT_EQ(TranslateLangs("This is the book", "en"), (std::pair<std::string, std::string>{"en", "zh-Hans"}));
  EXPECT_EQ(TranslateLangs("我们今天去学校", "zh-Hant"),
            (std::pair<std::string, std::string>{"zh-Hans", "en"}));
  EXPECT_EQ(TranslateLangs("le chat est dans la maison", "zh-Hans"),
            (std::pair<std::string, std::string>{"fr", "zh-Hans"}));
}

TEST(ScriptLang, ProbesNeighbours) {
  // Index 2 is the digit between two Cyrillic letters: the letter one back decides.
  EXPECT_EQ(ScriptLang("дa1я", 2).Code, "en");  // the rune one back is a Latin 'a'
  EXPECT_EQ(ScriptLang("дя1я", 2).Code, "ru");
  EXPECT_EQ(ScriptLang("ab 中文", 3).Code, "zh-Hans");
  EXPECT_EQ(ScriptLang("... !!", 2).Code, "en");
  EXPECT_EQ(ScriptLang("かな", 10).Code, "en");  // every probe outside the text
}

// In a ten-rune run the expected word is six runes kept inside the run: index 7 gives 4 to 10, and
// index 1 gives 0 to 6.
TEST(FallbackWordAt, Windows) {
  const std::string run = "一二三四五六七八九十";
  const Language& zh = LookupLang("zh-Hans");
  auto w = FallbackWordAt(run, 7, zh);
  EXPECT_TRUE(w.Found);
  EXPECT_EQ(w.Start, 4);
  EXPECT_EQ(w.End, 10);
  EXPECT_EQ(w.Word, "五六七八九十");
  w = FallbackWordAt(run, 1, zh);
  EXPECT_EQ(w.Start, 0);
  EXPECT_EQ(w.End, 6);
  w = FallbackWordAt("ab中文", 4, zh);  // at the end: steps back one
  EXPECT_TRUE(w.Found);
  EXPECT_EQ(w.Word, "中文");
  EXPECT_FALSE(FallbackWordAt("ab中文", 0, zh).Found);
  EXPECT_FALSE(FallbackWordAt("中文", -1, zh).Found);
  EXPECT_FALSE(FallbackWordAt("", 0, zh).Found);
}

// Unknown codes fall back to the English row. The speech locale for Traditional Chinese is zh-TW,
// not the row's OCR tag.
TEST(Lookups, ByCodeAndName) {
  EXPECT_EQ(LookupLang("xx").Code, "en");
  EXPECT_EQ(LookupLang("ja").Name, "日语");
  EXPECT_EQ(LangByName("英语"), "en");
  EXPECT_FALSE(LangByName("火星语"));
  EXPECT_EQ(SpeechLocale("ja"), "ja-JP");
  EXPECT_EQ(SpeechLocale("zh-Hant"), "zh-TW");
  EXPECT_EQ(SpeechLocale("zz"), "en-US");
  EXPECT_EQ(DictLangKey("zh-Hant"), "zh");
  EXPECT_EQ(DictLangKey("ja"), "ja");
  EXPECT_EQ(LangNames({"fr", "zh-Hans", "?"}), (std::vector<std::string>{"法语", "简体中文", "英语"}));
  EXPECT_TRUE(LookupLang("ja").Matches("カタカナ"));
  EXPECT_FALSE(LookupLang("ko").Matches("abc"));
}

TEST(ZhConv, CharacterByCharacter) {
  EXPECT_EQ(ToTraditional("简体中文 abc 123"), "簡體中文 abc 123");
  EXPECT_EQ(ToTraditional("发"), "發");  // the first alternative
  EXPECT_TRUE(LooksTraditional(U"學習"));
  EXPECT_FALSE(LooksTraditional(U"学习"));
  EXPECT_FALSE(LooksTraditional(U"abc"));
}

// Comments, blank lines, keys longer than one rune, lines without a tab and empty values are
// skipped. A carriage return is dropped, and a repeated key keeps both entries in order.
TEST(ZhConv, ParseCharTable) {
  std::string data = "# comment\n\n学\t學\n发\t發 髮\nab\tcd\n无tab\n变\t\n简\t簡\r\n学\t斈\n";
  auto t = ParseCharTable(data);
  std::vector<std::pair<char32_t, char32_t>> want = {
      {U'学', U'學'}, {U'发', U'發'}, {U'简', U'簡'}, {U'学', U'斈'}};
  EXPECT_EQ(t, want);
  // An overlong line ends parsing, so the entry after it is not returned either.
  std::string longLine(70000, 'x');
  EXPECT_EQ(ParseCharTable("学\t學\n" + longLine + "\n发\t發\n").size(), 1u);
}

}  // namespace
}  // namespace qs::core
