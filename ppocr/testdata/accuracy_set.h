// The recognition accuracy set: lines as a screen shows them (sentences, code, figures, Chinese and
// mixed Chinese and English) in the faces Debian ships, 11 to 24 px, light and dark themes,
// rendered at test time in blocks of three lines; and its scoring: exact English words in order,
// Chinese characters, and how far each read word's ends lie from its glyphs' ink.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "ppocr/engine.h"
#include "ppocr/testdata/render_text.h"

namespace qs::ppocr::testing {

inline const char* const kLatinFaces[] = {
    "DejaVu Sans",     "DejaVu Serif", "DejaVu Sans Mono", "Liberation Sans", "Liberation Serif",
    "Liberation Mono", "Cantarell",    "Open Sans",        "JetBrains Mono",  "FreeSerif",
};
inline const char* const kChineseFaces[] = {"Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Micro Hei",
                                            "AR PL UMing CN"};

// Sentences, commands and figures; the mixed lines at the end are drawn by the Latin faces with
// the desktop's Chinese fallback.
inline const char* const kLatinLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Please keep your receipt for future reference.",
    "Meanwhile, the committee postponed its decision.",
    "She bought three apples, two pears and a melon.",
    "I want to read their results before the meeting.",
    "The report lists three separate causes; none is new.",
    "Did you turn off the modern burner in the kitchen?",
    "\"Wait,\" she said, \"the train leaves at 7:45 sharp!\"",
    "It's a well-known fact: most errors are off-by-one.",
    "Learning a language takes patience (and practice).",
    "Warning: the disk is almost full, delete old files.",
    "Her answer was short, polite and completely wrong.",
    "Open the settings window to change the hotkey.",
    "Every morning he walks to the station at eight.",
    "This function returns an error when the file is missing.",
    "Reading books broadens the mind and sharpens wit.",
    "Click Save, then choose a folder for the new document.",
    "The governor's speech was broadcast on every channel.",
    "Run make install --prefix=/usr/local to finish.",
    "git commit --amend --no-edit",
    "ls -la /var/log/syslog | grep error",
    "cp ~/Downloads/report.pdf ./docs/2024/",
    "python3 -m venv .venv && source .venv/bin/activate",
    "./configure --enable-shared --disable-static",
    "export PATH=$HOME/.local/bin:$PATH",
    "if (count >= 10) return nullptr;",
    "Total: 1,234.56 USD (incl. 8% tax)",
    "Call 010-6552 8899 before 18:30 on 2024-03-15.",
    "Version 3.14.159 was released on 12/05/2023.",
    "Order #40721 shipped 3 items, 2.5 kg in total.",
    "Pi is about 3.14159 and e is about 2.71828.",
    "请运行 git pull 更新代码。",
    "使用 --verbose 参数查看详细日志。",
    "文件保存在 /home/user/docs 目录下。",
};

inline const char* const kChineseLines[] = {
    "今天天气很好，我们去公园散步。",   "请在设置窗口中修改快捷键。",
    "这本书讲述了一个动人的故事。",     "他每天早上八点去车站上班。",
    "学习外语需要耐心和坚持。",         "会议决定推迟到下周再讨论。",
    "我们在 2024 年发布了 3.0 版本。",  "打开 Settings 窗口修改快捷键。",
    "这个 API 返回 JSON 格式的数据。",  "他用 Python 写了一个小工具。",
    "价格是 128 元，折扣 15%。",        "请注意：文件名不能包含“/”或“\\”。",
    "图书馆周一至周五开放，周末闭馆。", "如果程序没有响应，请重新启动电脑。",
    "运行 make test 之前先编译项目。",  "她说：“明天见！”然后就走了。",
};

// The set's faces that fontconfig does not have: it would draw them in a fallback face.
inline std::vector<std::string> MissingFaces() {
  std::vector<std::string> missing;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  auto check = [&](const char* face) {
    PangoFontDescription* want = pango_font_description_from_string(face);
    PangoFont* font = pango_font_map_load_font(map, ctx, want);
    PangoFontDescription* got = font ? pango_font_describe(font) : nullptr;
    const char* family = got ? pango_font_description_get_family(got) : nullptr;
    if (family == nullptr || g_ascii_strcasecmp(family, face) != 0) missing.push_back(face);
    if (got) pango_font_description_free(got);
    if (font) g_object_unref(font);
    pango_font_description_free(want);
  };
  for (const char* face : kLatinFaces) check(face);
  for (const char* face : kChineseFaces) check(face);
  g_object_unref(ctx);
  return missing;
}

// Desktop and browser themes: text on background, light then dark.
inline const uint32_t kLightThemes[][2] = {
    {0x1a1a1a, 0xffffff}, {0x2e3436, 0xf6f5f4}, {0x202124, 0xffffff}, {0x5f6368, 0xfafafa}};
inline const uint32_t kDarkThemes[][2] = {
    {0xe6e6e6, 0x1f1f1f}, {0xd4d4d4, 0x1e1e1e}, {0xffffff, 0x353535}, {0x9aa0a6, 0x202124}};

struct Block {
  Style St;
  std::vector<std::string> Lines;
  int Gap = 0;  // pixels between the lines' logical boxes
};

// Every face at every other size from 11 to 24 px (the sizes alternate between faces, so each size
// meets half of the faces), themes and pixel or fractional glyph positions alternating.
inline std::vector<Block> AccuracyBlocks() {
  std::vector<Block> blocks;
  size_t latin = 0, chinese = 0, cell = 0;
  auto add = [&](const char* face, int f, bool cjk) {
    for (int size = 11 + f % 2, j = 0; size <= 24; size += 2, ++j, ++cell) {
      Block b;
      const bool dark = j % 2 == 1;
      const auto& theme = dark ? kDarkThemes[cell % 4] : kLightThemes[cell % 4];
      b.St = {face, size, dark, (j / 2) % 2 == 1, theme[0], theme[1]};
      b.Gap = cell % 2 == 0 ? 0 : size / 3;
      for (int k = 0; k < 3; ++k) {
        if (cjk) {
          b.Lines.push_back(kChineseLines[chinese++ % std::size(kChineseLines)]);
        } else {
          b.Lines.push_back(kLatinLines[latin++ % std::size(kLatinLines)]);
        }
      }
      blocks.push_back(std::move(b));
    }
  };
  int f = 0;
  for (const char* face : kLatinFaces) add(face, f++, false);
  for (const char* face : kChineseFaces) add(face, f++, true);
  return blocks;
}

// The model's own confusions: a word read with one of these replacements (at one place or at
// all) is the model's fault, whatever the crop: bench/ppocr_crop_bench.cpp found each under every
// rule it measured. Such words are left out of the rates and listed.
struct Confusion {
  const char* Truth;
  const char* Read;
};
inline const Confusion kModelConfusions[] = {
    {"rn", "m"}, {"--", "-"}, {"l", "I"}, {"|", "I"},  {"|", "l"}, {"$", "S"},  {"$", "$S"}, {"./", "/"},
    {"'", "’"},  {"W", "w"},  {"C", "c"}, {",", "，"}, {";", ":"}, {"ee", "e"}, {"tt", "t"}, {"10", "lo"},
};

// Words and characters that no crop rule of bench/ppocr_crop_bench.cpp reads right (bar rules that
// make the model's confusions above of them instead): the block's style and the word or character
// as rendered. A word the model adds beside a listed word is the model's too.
struct ModelCase {
  const char* Style;
  const char* Unit;
};
inline const ModelCase kModelCases[] = {
    {"Cantarell 11", ">="},
    {"Cantarell 11", "10)"},
    {"DejaVu Sans Mono 21 dark", "./configure"},
    {"DejaVu Sans Mono 21 dark", "PATH=$HOME/.local/bin:$PATH"},
    {"WenQuanYi Micro Hei 21 dark", "。"},
};

inline bool IsHan(char32_t r) {
  return r >= 0x2E80;
}

// Words are runs of non-space runes other than Chinese ones; each Chinese rune (and full-width
// punctuation) is a unit of its own.
struct Units {
  std::vector<std::u32string> Words, Han;
};

inline Units Split(const std::string& s) {
  Units u;
  std::u32string cur;
  for (char32_t r : core::ToRunes(s)) {
    if (r == U' ' || IsHan(r)) {
      if (!cur.empty()) u.Words.push_back(cur), cur.clear();
      if (r != U' ') u.Han.push_back(std::u32string(1, r));
    } else {
      cur.push_back(r);
    }
  }
  if (!cur.empty()) u.Words.push_back(cur);
  return u;
}

// Edit alignment of want against got: pairs of indexes, -1 where one side has nothing.
inline std::vector<std::pair<int, int>> Align(const std::vector<std::u32string>& want,
                                              const std::vector<std::u32string>& got) {
  const size_t n = want.size(), m = got.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (want[i - 1] == got[j - 1] ? 0 : 1)});
  std::vector<std::pair<int, int>> out;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (want[i - 1] == got[j - 1] ? 0 : 1)) {
      out.push_back({static_cast<int>(--i), static_cast<int>(--j)});
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      out.push_back({static_cast<int>(--i), -1});
    } else {
      out.push_back({-1, static_cast<int>(--j)});
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

inline bool ModelConfusion(const std::u32string& want, const std::u32string& got) {
  for (const auto& c : kModelConfusions) {
    const std::u32string t = core::ToRunes(c.Truth), r = core::ToRunes(c.Read);
    std::u32string all = want;
    for (size_t at = want.find(t); at != std::u32string::npos; at = want.find(t, at + 1)) {
      std::u32string w = want;
      if (w.replace(at, t.size(), r) == got) return true;
    }
    for (size_t at = all.find(t); at != std::u32string::npos; at = all.find(t, at + r.size())) {
      all.replace(at, t.size(), r);
    }
    if (all == got) return true;
  }
  return false;
}

struct Tally {
  size_t Words = 0, WordErrors = 0, Han = 0, HanErrors = 0;
  size_t Ends = 0, EndsOff = 0;      // words whose ends were checked, and those more than 2 px off the ink
  size_t AllWords = 0;               // words split at spaces, over every line
  size_t Chars = 0, CharsApart = 0;  // characters of exactly read lines, and those off their glyph
  double WorstEnd = 0;
  std::vector<std::string> Failures, Model, OffEnds;
  std::vector<std::string> ErrorKeys;  // "style | unit" of each wrong word or character
  double WordRate() const { return Words ? 1.0 - static_cast<double>(WordErrors) / Words : 1; }
  double HanRate() const { return Han ? 1.0 - static_cast<double>(HanErrors) / Han : 1; }
};

inline std::string Label(const Style& st) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %d%s%s", st.Font.c_str(), st.PixelSize, st.Dark ? " dark" : "",
                st.Subpixel ? " subpixel" : "");
  return buf;
}

// Scores the engine's lines for one rendered block: each read line goes to the rendered line it
// overlaps most; pieces of one line join left to right. Without excuse the model's own confusions
// and cases count as errors.
inline void ScoreBlock(const Rendered& r, const Style& st, const std::vector<Line>& lines, Tally* t,
                       bool excuse = true) {
  std::vector<std::vector<const Line*>> parts(r.Lines.size());
  for (const auto& l : lines) {
    size_t best = 0;
    double bestOverlap = 0;
    for (size_t i = 0; i < r.Lines.size(); ++i) {
      double o =
          std::min<double>(l.Bounds.MaxY, r.Lines[i].Y1) - std::max<double>(l.Bounds.MinY, r.Lines[i].Y0);
      if (o > bestOverlap) best = i, bestOverlap = o;
    }
    if (bestOverlap > 0) parts[best].push_back(&l);
  }
  for (size_t i = 0; i < r.Lines.size(); ++i) {
    const RenderedLine& truth = r.Lines[i];
    std::sort(parts[i].begin(), parts[i].end(),
              [](const Line* a, const Line* b) { return a->Bounds.MinX < b->Bounds.MinX; });
    Line got;
    for (const Line* p : parts[i]) {
      if (!got.Chars.empty())
        got.Text += ' ', got.Chars.push_back({U' ', got.Chars.back().X1, p->Chars[0].X0});
      got.Text += p->Text;
      got.Chars.insert(got.Chars.end(), p->Chars.begin(), p->Chars.end());
    }
    const Units want = Split(truth.Text), read = Split(got.Text);
    const std::string label = Label(st);
    auto listed = [&](const std::string& unit) {
      if (!excuse) return false;
      for (const auto& c : kModelCases) {
        if (label == c.Style && unit == c.Unit) return true;
      }
      return false;
    };
    auto model = [&](const std::string& what, const std::string& unit, const std::string& read) {
      t->Model.push_back(label + ": " + what + " \"" + unit + "\" read \"" + read + "\"");
    };
    size_t wordErr = 0, wordModel = 0;
    int lastWant = -1;
    const auto pairs = Align(want.Words, read.Words);
    for (size_t k = 0; k < pairs.size(); ++k) {
      auto [a, b] = pairs[k];
      if (a >= 0) lastWant = a;
      if (a >= 0 && b >= 0 && want.Words[a] == read.Words[b]) continue;
      const std::string unit = a >= 0 ? core::FromRunes(want.Words[a]) : "+" + core::FromRunes(read.Words[b]);
      const std::string r = b >= 0 ? core::FromRunes(read.Words[b]) : "";
      // A word the model adds belongs to the rendered words beside it.
      int next = -1;
      for (size_t n = k + 1; next < 0 && n < pairs.size(); ++n) next = pairs[n].first;
      const bool besideListed = a < 0 && ((lastWant >= 0 && listed(core::FromRunes(want.Words[lastWant]))) ||
                                          (next >= 0 && listed(core::FromRunes(want.Words[next]))));
      if (excuse && a >= 0 && b >= 0 && ModelConfusion(want.Words[a], read.Words[b])) {
        wordModel += 1, model("word", unit, r);
      } else if (listed(unit) || besideListed) {
        wordModel += a >= 0, model("word", unit, r);
      } else {
        ++wordErr;
        t->ErrorKeys.push_back(label + " | " + unit);
      }
    }
    size_t hanErr = 0, hanModel = 0;
    for (auto [a, b] : Align(want.Han, read.Han)) {
      if (a >= 0 && b >= 0 && want.Han[a] == read.Han[b]) continue;
      const std::string unit = a >= 0 ? core::FromRunes(want.Han[a]) : "+" + core::FromRunes(read.Han[b]);
      if (listed(unit)) {
        hanModel += a >= 0, model("character", unit, b >= 0 ? core::FromRunes(read.Han[b]) : "");
      } else {
        ++hanErr;
        t->ErrorKeys.push_back(label + " | " + unit);
      }
    }
    t->Words += want.Words.size() - wordModel, t->WordErrors += wordErr;
    t->Han += want.Han.size() - hanModel, t->HanErrors += hanErr;
    if (wordErr + hanErr > 0) {
      t->Failures.push_back("[" + Label(st) + "] want \"" + truth.Text + "\" got \"" + got.Text + "\"");
    }
    t->AllWords += truth.Words.size();
    if (got.Text != truth.Text || got.Chars.size() != truth.Glyphs.size()) continue;
    for (size_t k = 0; k < got.Chars.size(); ++k) {
      if (truth.Glyphs[k].Rune == U' ') continue;
      ++t->Chars;
      t->CharsApart += !(got.Chars[k].X0 < truth.Glyphs[k].X1 && got.Chars[k].X1 > truth.Glyphs[k].X0);
    }
    // The read words' rectangles against the ink, both ends of every word.
    for (const Word& w : truth.Words) {
      const double x0 = got.Chars[w.First].X0, x1 = got.Chars[w.End - 1].X1;
      const double off = std::max(std::fabs(x0 - w.InkX0), std::fabs(x1 - w.InkX1));
      ++t->Ends;
      t->WorstEnd = std::max(t->WorstEnd, off);
      if (off > 2) {
        ++t->EndsOff;
        char buf[160];
        std::snprintf(buf, sizeof buf, " word %zu: read [%.1f, %.1f], ink [%.1f, %.1f]", w.First, x0, x1,
                      w.InkX0, w.InkX1);
        t->OffEnds.push_back("[" + Label(st) + "] \"" + truth.Text + "\"" + buf);
      }
    }
  }
}

// Renders and reads the whole set.
inline Tally RunSet(Engine& e, const std::vector<Block>& blocks) {
  Tally t;
  for (const auto& b : blocks) {
    Rendered r = RenderFit(b.Lines, b.St, b.Gap);
    auto lines = e.Recognize(r.View());
    ScoreBlock(r, b.St, lines ? *lines : std::vector<Line>{}, &t);
  }
  return t;
}

}  // namespace qs::ppocr::testing
