// The text layer on captured text as it comes: a megabyte of terminal scroll-back (a log above a
// two-pane split), and wrapped paragraphs of 2,000 and 4,500 runes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/base/utf8.h"
#include "core/text/columns.h"
#include "core/text/languages.h"
#include "core/text/line_context.h"
#include "core/text/paragraphs.h"
#include "core/text/sentences.h"
#include "core/text/similarity.h"
#include "core/text/text_lines.h"
#include "core/text/tokens.h"

namespace {

using namespace qs::core;

// A fixed linear congruential generator: the same inputs on every run.
struct Rng {
  // With this fixed start state, every Rng built without a seed repeats one sequence; WrappedProse
  // passes its own seed instead.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t Next(uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Takes bits 33 and up of the new state, reduced modulo n, so n must be positive and the
    // result lies in 0..n-1.
    return static_cast<uint32_t>(s >> 33) % n;
  }
};

// Plain log words come first, then the tokenizer's harder cases: camel and snake case, hyphens, an
// apostrophe, an abbreviation, numbers, a version, a path, a dash and Han words. WrappedProse
// draws only from the first 32, all lower-case ASCII.
constexpr const char* kWords[] = {"the",
                                  "build",
                                  "finished",
                                  "with",
                                  "warnings",
                                  "in",
                                  "module",
                                  "core",
                                  "request",
                                  "returned",
                                  "status",
                                  "error",
                                  "while",
                                  "reading",
                                  "config",
                                  "file",
                                  "server",
                                  "listening",
                                  "on",
                                  "port",
                                  "user",
                                  "session",
                                  "expired",
                                  "retry",
                                  "after",
                                  "timeout",
                                  "of",
                                  "cache",
                                  "miss",
                                  "for",
                                  "key",
                                  "value",
                                  "getJSONValue",
                                  "snake_case_name",
                                  "state-of-the-art",
                                  "it's",
                                  "e.g.",
                                  "3.14",
                                  "v2.0.1",
                                  "/usr/lib/x86_64-linux-gnu",
                                  "—",
                                  "编译",
                                  "完成",
                                  "错误",
                                  "文件"};

std::string Word(Rng& rng) {
  return kWords[rng.Next(std::size(kWords))];
}

// Words up to width cells (counting every byte as a cell is close enough for the filler).
std::string Filler(Rng& rng, size_t width) {
  std::string line;
  while (true) {
    std::string w = Word(rng);
    // The +1 reserves a separating space even before the first word, so the line never exceeds
    // width bytes. With width 100 and a 96-byte line, a 3-byte word still fits (96 + 3 + 1 = 100)
    // and a 4-byte word ends the line.
    if (line.size() + w.size() + 1 > width) break;
    if (!line.empty()) line += ' ';
    line += w;
  }
  return line;
}

struct Terminal {
  std::u32string text;
  int inLog = 0;   // an index in the single-pane log
  int inPane = 0;  // an index in the right pane of the split
};

const Terminal& TerminalText() {
  // Built on the first call and shared by every terminal benchmark; each benchmark touches it
  // before its timed loop, so the build is never timed.
  static const Terminal t = [] {
    Rng rng;
    std::string s;
    int line = 0;
    while (s.size() < 500'000) {
      s += "[" + std::to_string(line++) + "] " + Filler(rng, 100) + "\n";
      // A blank line after every 17th log line gives the scroll-back its paragraph breaks.
      if (line % 17 == 0) s += "\n";
    }
    const size_t split = s.size();
    while (s.size() < 1'000'000) {
      std::string left = Filler(rng, 56);
      // Pads by DisplayWidth rather than by bytes, so the divider stands at cell 60 on every row
      // even where Han words make bytes and cells differ.
      left.append(static_cast<size_t>(60 - DisplayWidth(ToRunes(left))), ' ');  // panes align by cells
      s += left + "│ " + Filler(rng, 57) + "\n";
    }
    Terminal out;
    out.text = ToRunes(s);
    // Converts a byte offset into a rune index, since text holds one char32_t per rune; this one
    // is the middle of the log section.
    out.inLog = static_cast<int>(RuneCount(std::string_view(s).substr(0, split / 2)));
    // The start of the row that follows the midpoint of the pane section; every row ends in a
    // newline, so the search finds one.
    size_t mid = s.find('\n', split + (s.size() - split) / 2) + 1;
    // On an ASCII row the left pane is 60 runes and the divider 2 more, so 64 runes past the row
    // start lies in the right pane's text.
    out.inPane = static_cast<int>(RuneCount(std::string_view(s).substr(0, mid))) + 64;
    return out;
  }();
  return t;
}

// Prose wrapped at 72 cells into display lines, with sentences of 8 to 20 words.
std::u32string WrappedProse(size_t runes, uint64_t seed) {
  Rng rng{seed};
  std::string text, line;
  size_t count = 0;
  int left = 0;
  bool capital = true;
  // count adds each flushed line plus its newline, and the words here are ASCII, so bytes equal
  // runes. The loop stops at the first flush that reaches the target and the partial line is
  // appended afterwards, so the result runs somewhat past runes.
  while (count < runes) {
    std::string w = kWords[rng.Next(32)];
    // An ASCII case shift, valid because only the lower-case entries are drawn.
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    // Draws a new sentence length of 8 + 0..12 words. The decrement below counts the current word,
    // so a draw of 8 ends the sentence on its eighth word.
    if (left == 0) left = 8 + static_cast<int>(rng.Next(13));
    if (--left == 0) {
      // About one sentence in five ends with a question mark and the rest with a full stop; either
      // way the next word is capitalised.
      w += rng.Next(5) == 0 ? "?" : ".";
      capital = true;
    } else if (rng.Next(9) == 0) {
      w += ",";
    }
    // Wraps before a word that would take the line past 72 bytes: a 68-byte line plus the 6-byte
    // "status" and its space gives 75, so the line is flushed first.
    if (line.size() + w.size() + 1 > 72) {
      text += line + "\n";
      count += line.size() + 1;
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += w;
  }
  text += line + ".";
  return ToRunes(text);
}

const std::u32string& Prose(size_t runes) {
  // Both texts use seed 7 and so draw the same words, which makes the shorter one, less its final
  // full stop, a prefix of the longer.
  static const std::u32string p2000 = WrappedProse(2000, 7), p4500 = WrappedProse(4500, 7);
  return runes <= 2000 ? p2000 : p4500;
}

// The same paragraph as the live window sees it a moment later: about one rune in forty changed.
std::u32string Edited(std::u32string text) {
  Rng rng{42};
  for (char32_t& r : text) {
    // Newlines are left alone so the line layout stays as it was. Each other rune has a 1-in-40
    // chance of becoming a random lower-case letter, which may equal the old one.
    if (r != U'\n' && rng.Next(40) == 0) r = U'a' + static_cast<char32_t>(rng.Next(26));
  }
  return text;
}

void BM_Tokens(benchmark::State& state) {
  const Terminal& t = TerminalText();
  size_t n = 0;
  for (auto _ : state) {
    auto tokens = Tokens(t.text);
    n = tokens.size();
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(n);
  // Counts bytes as UTF-32 storage, four per rune, not as the UTF-8 size of the captured text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.text.size() * sizeof(char32_t)));
}
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);

void BM_TokenAt(benchmark::State& state) {
  const Terminal& t = TerminalText();
  for (auto _ : state) benchmark::DoNotOptimize(TokenAt(t.text, t.inLog));
}
BENCHMARK(BM_TokenAt);

void BM_LineContext(benchmark::State& state) {
  const Terminal& t = TerminalText();
  for (auto _ : state) benchmark::DoNotOptimize(LineContext(t.text, t.inLog));
}
BENCHMARK(BM_LineContext);

void BM_ColumnAt_Pane(benchmark::State& state) {
  const Terminal& t = TerminalText();
  size_t n = 0;
  for (auto _ : state) {
    TextColumn c = ColumnAt(t.text, t.inPane);
    n = c.Map.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["column_runes"] = static_cast<double>(n);
}
BENCHMARK(BM_ColumnAt_Pane)->Unit(benchmark::kMillisecond);

void BM_ColumnAt_NoColumn(benchmark::State& state) {
  const Terminal& t = TerminalText();
  // Makes the same call at a position in the single-pane log, so it measures the case with no
  // column.
  for (auto _ : state) benchmark::DoNotOptimize(ColumnAt(t.text, t.inLog));
}
BENCHMARK(BM_ColumnAt_NoColumn)->Unit(benchmark::kMillisecond);

void BM_ParagraphAt(benchmark::State& state) {
  const std::u32string& p = Prose(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParagraphAt(p, static_cast<int>(p.size() / 2)));
}
BENCHMARK(BM_ParagraphAt)->Arg(2000)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_LaidOutParagraphs(benchmark::State& state) {
  const std::u32string& p = Prose(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(LaidOutParagraphs(p));
}
BENCHMARK(BM_LaidOutParagraphs)->Arg(2000)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_ParagraphAt_Terminal(benchmark::State& state) {
  const Terminal& t = TerminalText();
  for (auto _ : state) benchmark::DoNotOptimize(ParagraphAt(t.text, t.inLog));
}
BENCHMARK(BM_ParagraphAt_Terminal)->Unit(benchmark::kMillisecond);

void BM_Sentences(benchmark::State& state) {
  // Taken once before the loop as the paragraph holding rune 0, so only Sentences is timed.
  const std::u32string p = ParagraphAt(Prose(static_cast<size_t>(state.range(0))), 0)->Text;
  size_t n = 0;
  for (auto _ : state) {
    auto s = Sentences(p);
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["sentences"] = static_cast<double>(n);
}
BENCHMARK(BM_Sentences)->Arg(2000)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_SentenceAt(benchmark::State& state) {
  const std::u32string p = ParagraphAt(Prose(static_cast<size_t>(state.range(0))), 0)->Text;
  for (auto _ : state) benchmark::DoNotOptimize(SentenceAt(p, static_cast<int>(p.size() / 2)));
}
BENCHMARK(BM_SentenceAt)->Arg(2000)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_Similarity_Edited(benchmark::State& state) {
  const std::u32string& a = Prose(static_cast<size_t>(state.range(0)));
  // The edited copy is built before the loop, so only Similarity is timed.
  const std::u32string b = Edited(a);
  for (auto _ : state) benchmark::DoNotOptimize(Similarity(a, b));
}
BENCHMARK(BM_Similarity_Edited)->Arg(2000)->Arg(4500)->Unit(benchmark::kMillisecond);

void BM_Similarity_Different(benchmark::State& state) {
  const std::u32string& a = Prose(static_cast<size_t>(state.range(0)));
  // A different seed gives unrelated prose of at least the same rune count.
  const std::u32string b = WrappedProse(a.size(), 99);
  for (auto _ : state) benchmark::DoNotOptimize(Similarity(a, b));
}
BENCHMARK(BM_Similarity_Different)->Arg(2000)->Arg(4500)->Unit(benchmark::kMillisecond);

void BM_Similarity_Equal(benchmark::State& state) {
  const std::u32string& a = Prose(static_cast<size_t>(state.range(0)));
  const std::u32string b = a;
  for (auto _ : state) benchmark::DoNotOptimize(Similarity(a, b));
}
BENCHMARK(BM_Similarity_Equal)->Arg(4500)->Unit(benchmark::kMicrosecond);

void BM_DetectLang(benchmark::State& state) {
  // Argument 0 looks up an English word in 2,000 runes of English prose converted back to UTF-8;
  // argument 1 looks up a Han word inside a Chinese sentence.
  const std::string context = state.range(0) == 0
                                  ? FromRunes(Prose(2000))
                                  : "这本书讲述了一个动人的故事，值得每个人阅读。学习外语需要耐心和坚持。";
  const std::string word = state.range(0) == 0 ? "finished" : "故事";
  for (auto _ : state) benchmark::DoNotOptimize(DetectLang(word, context));
  state.SetLabel(state.range(0) == 0 ? "English, 2000-rune context" : "Chinese sentence");
}
BENCHMARK(BM_DetectLang)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
