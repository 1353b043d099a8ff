#include "core/text/paragraphs.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"
#include "core/text/line_markers.h"

namespace qs::core {
namespace {

// The rune index of the first occurrence of needle in the UTF-8 text.
int At(std::string_view text, std::string_view needle) {
  size_t byte = text.find(needle);
  EXPECT_NE(byte, std::string_view::npos) << needle;
  return static_cast<int>(RuneCount(text.substr(0, byte)));
}

// Every rune of a paragraph leads back to the same rune of the source, or is an inserted space.
void ExpectMapped(const Paragraph& p, std::u32string_view source) {
  ASSERT_EQ(p.Map.size(), p.Text.size());
  for (size_t i = 0; i < p.Text.size(); ++i) {
    if (p.Map[i] < 0) {
      EXPECT_EQ(p.Text[i], U' ') << i;
      continue;
    }
    ASSERT_LT(static_cast<size_t>(p.Map[i]), source.size());
    EXPECT_EQ(source[static_cast<size_t>(p.Map[i])], p.Text[i]) << i;
  }
}

std::string Line(std::string_view words, size_t width) {
  std::string s;
  while (s.size() < width) s += std::string(words) + " ";
  s.resize(width);
  if (s.back() == ' ') s.back() = 'x';
  return s;
}

TEST(LineMarkers, ItemsPromptsAndMarkers) {
  struct Case {
    std::string line;
    bool item;
    bool prompt;
    std::string afterMarkers;  // the text left after the leading markers
  } cases[] = {
      {"- apples", true, false, "apples"},
      {"-5 degrees", false, false, "-5 degrees"},
      {"--verbose", false, false, "--verbose"},
      {"* [ ] task", true, false, "[ ] task"},
      {"> - quoted item", true, false, "quoted item"},
      {"## Heading", true, false, "Heading"},
      {"###### six", true, false, "six"},
      {"####### seven", false, false, "####### seven"},
      {"#hashtag", false, false, "#hashtag"},
      {"•bullet", true, false, "bullet"},
      {"→ next", true, false, "next"},
      {"⌘ K opens the palette", false, false, "⌘ K opens the palette"},
      {"$ ls -la", true, true, "ls -la"},  // the prompt sign is also a marker
      {"% make", true, true, "make"},
      {"❯ git status", true, true, "git status"},  // the prompt sign is also a glyph
      {"$5 off", false, false, "$5 off"},
      {"– dash item", true, false, "– dash item"},
      {"1. first", true, false, "1. first"},
      {"12) twelfth", true, false, "12) twelfth"},
      {"３、 第三", true, false, "３、 第三"},
      {"３、第三", false, false, "３、第三"},
      {"1.5 cm", false, false, "1.5 cm"},
      {"2024. The year", false, false, "2024. The year"},
      {"│ - inside a frame │", true, false, "inside a frame"},
      {"-", false, false, "-"},
  };
  for (const auto& c : cases) {
    std::u32string line = ToRunes(c.line);
    LineContent content = FrameOf(line);
    EXPECT_EQ(StartsItem(line, content), c.item) << c.line;
    EXPECT_EQ(StartsPrompt(line, content), c.prompt) << c.line;
    size_t from = MarkerEnd(line, content);
    EXPECT_EQ(FromRunes(line.substr(from, content.End - from)), c.afterMarkers) << c.line;
  }
  EXPECT_TRUE(FrameOf(U"└──────┘  ").Empty());
}

TEST(ParagraphAt, WrappedProseJoinsUntilAShortLine) {
  const std::string l1 = Line("the quick brown fox", 60), l2 = Line("jumps over", 60),
                    l3 = Line("the lazy", 60);
  const std::string l4 = Line("dog and", 30), l5 = Line("A new paragraph starts", 60);
  const std::string text = l1 + "\n" + l2 + "\n" + l3 + "\n" + l4 + "\n" + l5 + "\n" + l5;
  std::u32string runes = ToRunes(text);
  auto p = ParagraphAt(runes, At(text, l2));
  ASSERT_TRUE(p);
  EXPECT_EQ(FromRunes(p->Text), l1 + " " + l2 + " " + l3 + " " + l4);
  ExpectMapped(*p, runes);
  auto next = ParagraphAt(runes, At(text, l5) + 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(FromRunes(next->Text), l5 + " " + l5);
  // The block rule knows nothing of widths: it runs through the short line.
  auto block = LaidOutParagraphAt(runes, At(text, l2));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Text.size(), runes.size());
}

TEST(ParagraphAt, JoiningRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string at;
    std::string reflow;  // empty: not found
    std::string block;
  } cases[] = {
      {"hyphen mended", "an exam-\nple of it", "ple", "an example of it", "an example of it"},
      {"hyphen before a capital kept", "the pre-\nRaphaelites", "Raph", "the pre- Raphaelites",
       "the pre- Raphaelites"},
      {"hyphen after a digit kept", "pages 10-\nfifteen", "fif", "pages 10- fifteen", "pages 10- fifteen"},
      {"Chinese joins without a space", "这是第一行，\n这是第二行。", "第二", "这是第一行，这是第二行。",
       "这是第一行，这是第二行。"},
      {"short lines stay apart by reflow", "Name: value\nOther: thing", "Other", "Other: thing",
       "Name: value Other: thing"},
      {"comma continues", "one, two,\nthree", "three", "one, two, three", "one, two, three"},
      {"numbered items stay apart", "1. first item,\n2. second item", "second", "2. second item",
       "2. second item"},
      {"1.5 cm is no item", "a width of,\n1.5 cm", "1.5", "a width of, 1.5 cm", "a width of, 1.5 cm"},
      {"list marker dropped", "intro,\n- the item text", "item", "the item text", "the item text"},
      {"prompt joins neither side", "output line,\n$ ls -la,\nmore output", "ls", "ls -la,", "ls -la,"},
      {"line below a prompt", "$ echo hi,\nhi there", "there", "hi there", "hi there"},
      {"blank line ends a paragraph", "first,\n\nsecond", "second", "second", "second"},
      {"bold markers dropped", "a **bold** word and 2**10,", "bold", "a bold word and 2**10,",
       "a bold word and 2**10,"},
      {"keyboard symbol is no marker", "press these keys,\n⌘ K to search", "search",
       "press these keys, ⌘ K to search", "press these keys, ⌘ K to search"},
      {"index on a blank line", "one\n   \ntwo", "   ", "", ""},
      {"frame-only line", "┌────┐\n│ hi │", "──", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u32string runes = ToRunes(c.text);
    int index = At(c.text, c.at);
    auto reflow = ParagraphAt(runes, index);
    auto block = LaidOutParagraphAt(runes, index);
    EXPECT_EQ(reflow ? FromRunes(reflow->Text) : "", c.reflow);
    EXPECT_EQ(block ? FromRunes(block->Text) : "", c.block);
    if (reflow) ExpectMapped(*reflow, runes);
    if (block) ExpectMapped(*block, runes);
  }
}

TEST(ParagraphAt, MendedHyphenHasNoMapEntry) {
  std::u32string runes = U"an exam-\nple";
  auto p = ParagraphAt(runes, 9);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text, U"an example");
  EXPECT_EQ(p->Map, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 9, 10, 11}));
}

TEST(ParagraphAt, IndexOutsideTheText) {
  std::u32string runes = U"hello\nworld";
  EXPECT_FALSE(ParagraphAt(runes, -1));
  EXPECT_FALSE(ParagraphAt(runes, 12));
  EXPECT_TRUE(ParagraphAt(runes, 11));  // the end of the last line
  EXPECT_FALSE(ParagraphAt(U"", 0));
}

TEST(LaidOutParagraphs, TerminalBoxAndItems) {
  const std::string text =
      "┌──────────────┐\n"
      "│ Hello there  │\n"
      "│ in a box     │\n"
      "└──────────────┘\n"
      "Notes:\n"
      "- first point\n"
      "  continued here\n"
      "* second point\n"
      "\n"
      "$ make\n"
      "building\n";
  std::u32string runes = ToRunes(text);
  std::vector<std::string> got;
  for (const Paragraph& p : LaidOutParagraphs(runes)) {
    ExpectMapped(p, runes);
    got.push_back(FromRunes(p.Text));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Hello there in a box", "Notes:", "first point continued here",
                                           "second point", "make", "building"}));
  auto box = LaidOutParagraphAt(runes, At(text, "in a box"));
  ASSERT_TRUE(box);
  EXPECT_EQ(FromRunes(box->Text), "Hello there in a box");
}

TEST(Paragraph, Index) {
  Paragraph p{U"ab cd", {4, 5, -1, 9, 10}};
  struct Case {
    int offset, want;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {6, 3}, {9, 3}, {10, 4}, {11, 4}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(p.Index(c.offset), c.want) << c.offset;
  EXPECT_EQ(Paragraph{}.Index(3), 0);
}

}  // namespace
}  // namespace qs::core
