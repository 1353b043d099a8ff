/*
 * Tests the ECDICT conversion piece by piece: splitting senses and exchange fields, building the
 * dictionary from a fourteen-row sample with the exact figures, looking forms up in a written file
 * with exchange on and off, and reading a real SQLite table.
 */
#include "tools/ecdict_source.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/dict/dict_file.h"
#include "core/dict/dict_writer.h"

namespace qs::tools {
namespace {

// Phonetic, Collins, Oxford and Bnc stay empty or zero unless a test sets them.
EcdictRow row(std::string word, std::string translation, std::string exchange = "", int64_t frq = 0,
              std::string tag = "") {
  EcdictRow r;
  r.Word = std::move(word);
  r.Translation = std::move(translation);
  r.Exchange = std::move(exchange);
  r.Frq = frq;
  r.Tag = std::move(tag);
  return r;
}

// Covers both line separators, CR and blank removal, and empty input.
TEST(EcdictSource, SensesOnePerLine) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"n. 图书馆, 藏书, 库\n[计] 库", {"n. 图书馆, 藏书, 库", "[计] 库"}},
      {"vt. 拿\\nvi. 起作用", {"vt. 拿", "vi. 起作用"}},
      {"  a.  较好的 \r\n\n adv. 比较好", {"a. 较好的", "adv. 比较好"}},
      {"", {}},
      {"\n \n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(EcdictSenses(c.in), c.want) << c.in;
}

// The third case holds every kind of malformed item at once; only "s:runs" survives.
TEST(EcdictSource, ExchangeItems) {
  using Items = std::vector<std::pair<char, std::string>>;
  EXPECT_EQ(ParseExchange("p:took/d:taken/i:taking/3:takes"),
            (Items{{'p', "took"}, {'d', "taken"}, {'i', "taking"}, {'3', "takes"}}));
  EXPECT_EQ(ParseExchange("0:library/1:s"), (Items{{'0', "library"}, {'1', "s"}}));
  EXPECT_EQ(ParseExchange("/x/p:/s:runs//"), (Items{{'s', "runs"}}));
  EXPECT_EQ(ParseExchange(""), Items{});
}

// The rows of one small database as the builder sees them.
std::vector<EcdictRow> sample() {
  // Kept: library, take, be, leave, left, pashm, NASA. Folded: libraries, took, was. Dropped:
  // "look up" (phrase), rhc (unsignalled abbreviation), burchins (name only), empty (no
  // translation).
  std::vector<EcdictRow> rows = {
      row("library", "n. 图书馆, 藏书, 库\n[计] 库", "s:libraries", 2129, "zk gk ielts"),
      row("libraries", "n. 图书馆查询系统；函数库；图书馆（library的复数）", "0:library/1:s", 0, "ielts"),
      row("take", "vt. 拿, 取\nn. 收成", "p:took/d:taken/i:taking/3:takes", 63, "zk gk"),
      row("took", "take的过去式", "0:take/1:p/3:tooks/d:tooked"),
      row("be", "v. 是", "p:was/3:is", 2),
      row("was", "be的过去式"),
      row("leave", "vt. 离开", "p:left/d:left/3:leaves", 300),
      row("left", "a. 左边的, 左倾的, 左侧的, 左派的\nadv. 在左面\nleave的过去式和过去分词", "0:leave/1:dp",
          771, "zk gk"),
      row("look up", "查找", "", 0, "cet4"),
      row("rhc", "abbr. rubber hydrocarbon 橡胶烃"),
      row("NASA", "abbr. 美国国家航空航天局", "", 13017),
      row("burchins", "[人名] 伯钦斯"),
      row("pashm", "n. 羊绒"),
      row("empty", ""),
  };
  // Only library gets a phonetic, so the check on Pron below can tell it apart.
  rows[0].Phonetic = "'laibrәri";
  return rows;
}

TEST(EcdictSource, KeepsWordsFoldsFormsAndLeavesOutWhatNoTapReaches) {
  EcdictFigures f;
  DictSource src = BuildEcdict(sample(), "1.1.0", &f);
  std::map<std::string, core::DictRecord> byWord;
  for (const auto& r : src.Records) byWord[r.Word] = r;
  std::vector<std::string> words;
  for (const auto& [w, r] : byWord) words.push_back(w);
  // std::map orders bytes, so "NASA" sorts before the lowercase words.
  EXPECT_EQ(words, (std::vector<std::string>{"NASA", "be", "leave", "left", "library", "pashm", "take"}));
  EXPECT_EQ(f.Rows, 14);
  EXPECT_EQ(f.Kept, 7);
  EXPECT_EQ(f.NoTranslation, 1);
  EXPECT_EQ(f.Phrases, 1);
  EXPECT_EQ(f.Abbreviations, 1);
  EXPECT_EQ(f.NamesOnly, 1);
  EXPECT_EQ(f.FoldedForms, 3);

  const auto& lib = byWord["library"];
  EXPECT_EQ(lib.Senses, (std::vector<std::string>{"n. 图书馆, 藏书, 库", "[计] 库"}));
  EXPECT_EQ(lib.Tags, (std::vector<std::string>{"zk", "gk", "ielts"}));
  EXPECT_EQ(lib.Pron, "'laibrәri");
  EXPECT_EQ(lib.Rank, 2129);
  EXPECT_EQ(lib.Forms, std::vector<std::string>{"libraries"});
  // took, taken, taking and takes come in exchange order, not sorted.
  EXPECT_EQ(byWord["take"].Forms, (std::vector<std::string>{"took", "taken", "taking", "takes"}));
  EXPECT_EQ(byWord["be"].Forms, (std::vector<std::string>{"was", "is"}));
  // "left" has a meaning and a frequency of its own: it stays a headword and is no key of leave.
  EXPECT_EQ(byWord["leave"].Forms, std::vector<std::string>{"leaves"});
  EXPECT_EQ(byWord["left"].Lemma, "leave");
  EXPECT_EQ(src.Info.ID, "ecdict-en-zh");
  EXPECT_EQ(src.Info.Target, "zh");
  EXPECT_EQ(src.Info.License, "MIT");
  EXPECT_FALSE(src.Info.Attribution.empty());
}

// The process id keeps test runs in parallel processes from sharing a folder.
std::string tempDir() {
  auto dir = std::filesystem::temp_directory_path() / ("ecdict-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Every form the exchange fields list reaches its headword with the form as InflectedFrom, and
// without the exchange field the same words fall back to the suffix rules.
TEST(EcdictSource, FormsReachTheirHeadwordInTheBuiltFile) {
  // Each case names the word looked up and the headword expected with exchange on and with it off;
  // "" means no entry is found.
  const std::string dir = tempDir();
  struct Case {
    std::string word, withExchange, without;
  } cases[] = {
      {"libraries", "library", "libraries"},
      {"took", "take", "took"},
      {"taken", "take", ""},
      {"was", "be", "was"},
      {"is", "be", ""},
      {"left", "left", "left"},
      {"leaves", "leave", "leave"},
      {"takes", "take", "take"},
  };
  for (bool exchange : {true, false}) {
    DictSource src = BuildEcdict(sample(), "1", nullptr, exchange);
    const std::string path = dir + (exchange ? "/with.qsd" : "/without.qsd");
    ASSERT_TRUE(core::WriteDict(path, src.Info, src.Records));
    auto d = core::OpenDict(path);
    ASSERT_TRUE(d) << d.error().Message();
    for (const auto& c : cases) {
      auto r = d->Lookup(c.word);
      ASSERT_TRUE(r);
      const std::string& want = exchange ? c.withExchange : c.without;
      std::string got = r->Main ? r->Main->Word : "";
      EXPECT_EQ(got, want) << c.word << (exchange ? " with" : " without") << " the exchange field";
      // InflectedFrom is checked only when the lookup lands on a different headword.
      if (r->Main && r->Main->Word != c.word) {
        EXPECT_EQ(r->InflectedFrom, c.word);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// The table carries extra columns the reader does not select, and the second row is mostly NULL.
TEST(EcdictSource, ReadsTheStardictTable) {
  const std::string dir = tempDir();
  const std::string path = dir + "/ecdict.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* sql =
      "CREATE TABLE stardict (id INTEGER PRIMARY KEY, word TEXT, sw TEXT, phonetic TEXT, definition TEXT,"
      " translation TEXT, pos TEXT, collins INTEGER, oxford INTEGER, tag TEXT, bnc INTEGER, frq INTEGER,"
      " exchange TEXT, detail TEXT, audio TEXT);"
      "INSERT INTO stardict (word, phonetic, translation, collins, oxford, tag, bnc, frq, exchange) VALUES"
      " ('take', 'teik', 'vt. 拿', 1, 1, 'zk gk', 51, 63, 'p:took'),"
      " ('took', NULL, 'take的过去式', NULL, NULL, NULL, NULL, NULL, '0:take/1:p');";
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto rows = ReadEcdictDatabase(path);
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].Word, "take");
  EXPECT_EQ((*rows)[0].Phonetic, "teik");
  EXPECT_EQ((*rows)[0].Tag, "zk gk");
  EXPECT_EQ((*rows)[0].Collins, 1);
  EXPECT_EQ((*rows)[0].Bnc, 51);
  EXPECT_EQ((*rows)[0].Frq, 63);
  EXPECT_EQ((*rows)[0].Exchange, "p:took");
  // NULL columns come back as "" and 0.
  EXPECT_EQ((*rows)[1].Phonetic, "");
  EXPECT_EQ((*rows)[1].Frq, 0);

  // A missing file fails because the database is opened read-only.
  auto missing = ReadEcdictDatabase(dir + "/none.sqlite");
  EXPECT_FALSE(missing);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs::tools
