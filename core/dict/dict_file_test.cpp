/*
 * Checks dictionary files end to end: records go through WriteDict or EncodeDict, or bytes are
 * laid out by hand with le and Layout, then OpenDict reads them back and Get and Lookup results
 * are compared with expected headwords, senses and errors. Each fixture test gets its own mkdtemp
 * directory, removed in TearDown, and open() writes d.qsd there again for every dictionary it
 * builds. openBytes skips the disk by writing into an anonymous memory file and opening it through
 * its /proc path. entryWord folds a Get result into one string, so errors, misses and hits all
 * compare with a single EXPECT_EQ.
 */
#include "core/dict/dict_file.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/dict/dict_key.h"
#include "core/dict/dict_writer.h"

namespace qs::core {
namespace {

namespace fs = std::filesystem;

class DictFileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the six X's in place, so tmpl holds the created directory's name afterwards;
  // the ASSERT ends SetUp and the test when creation fails.
  void SetUp() override {
    char tmpl[] = "/tmp/qs-dict-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
  // each call overwrites d.qsd, so a loop over cases gets a fresh dictionary every time.
  Dict open(const DictInfo& info, const std::vector<DictRecord>& records) {
    EXPECT_TRUE(WriteDict(path("d.qsd"), info, records));
    auto d = OpenDict(path("d.qsd"));
    EXPECT_TRUE(d) << d.error().Message();
    return std::move(*d);
  }

  // Each source language gives its own ID, test-<source>, which Lookup echoes in DictResult::Dict;
  // PronStyle stays empty, so pronunciations land in Reading.
  static DictInfo info(const std::string& source) {
    DictInfo i;
    i.ID = "test-" + source;
    i.Name = "测试词典";
    i.Source = source;
    i.Target = "zh-Hans";
    i.Version = "1";
    return i;
  }

  fs::path dir_;
};

// Rank 0 leaves the rank field empty in the written record, since the writer only encodes ranks of
// 1 or more.
DictRecord rec(std::string word, std::vector<std::string> senses, int64_t rank = 0, std::string lemma = "",
               std::vector<std::string> forms = {}) {
  DictRecord r;
  r.Word = std::move(word);
  r.Senses = std::move(senses);
  r.Rank = rank;
  r.Lemma = std::move(lemma);
  r.Forms = std::move(forms);
  return r;
}

// Four bytes, low byte first, the integer form the file uses: le(12) gives 0x0C, 0, 0, 0.
std::string le(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string entryWord(const Result<std::optional<Entry>>& e) {
  if (!e) return "error: " + e.error().Message();
  return *e ? (*e)->Word : "(none)";
}

// The decomposed e plus U+0301 loses its mark and becomes plain cafe, while precomposed U+00E9
// stays; katakana turns into hiragana, ÄRGER is lower-cased through the non-ASCII path, and Han
// characters pass through unchanged.
TEST(DictKey, Normalisation) {
  EXPECT_EQ(dictKey("Cafe\u0301"), "cafe");
  EXPECT_EQ(dictKey("Caf\u00E9"), "caf\u00E9");
  EXPECT_EQ(dictKey("コンピューター"), "こんぴゅーたー");
  EXPECT_EQ(dictKey("ÄRGER"), "ärger");
  EXPECT_EQ(dictKey("中国"), "中国");
}

// The empty headword gives an empty key, which must still open and be found.
TEST_F(DictFileTest, RoundTripFindsEveryKey) {
  std::vector<DictRecord> records;
  for (int i = 0; i < 300; ++i) {
    DictRecord r = rec("word" + std::to_string(i), {"sense " + std::to_string(i)}, i + 1);
    r.Keys = {"alt" + std::to_string(i)};
    r.Forms = {"words" + std::to_string(i)};
    records.push_back(r);
  }
  records.push_back(rec("食べる", {"to eat"}));
  records.push_back(rec("Straße", {"street"}));
  records.push_back(rec("", {"empty headword"}));
  DictInfo in = info("en");
  in.License = "CC BY-SA 4.0";
  in.Attribution = "someone";
  in.PronStyle = "ipa";
  Dict d = open(in, records);
  // Each of the first 300 records has three keys (headword, one extra key, one form) and the last
  // three have one each: 900 + 3 = 903. Entries is 303 because EncodeDict sets it from the record
  // count.
  EXPECT_EQ(d.Len(), 300u * 3 + 3);
  EXPECT_EQ(d.Info().Entries, static_cast<int64_t>(records.size()));
  EXPECT_EQ(d.Info().License, "CC BY-SA 4.0");
  EXPECT_EQ(d.Info().PronStyle, "ipa");
  for (size_t i = 0; i < records.size(); ++i) {
    const DictRecord& r = records[i];
    std::vector<std::string> words = {r.Word};
    words.insert(words.end(), r.Keys.begin(), r.Keys.end());
    words.insert(words.end(), r.Forms.begin(), r.Forms.end());
    // Get follows no redirection, so a form or extra key leads straight back to the record it is
    // stored under.
    for (const auto& w : words) EXPECT_EQ(entryWord(d.Get(w)), r.Word) << w;
  }
  EXPECT_EQ(entryWord(d.Get("missing")), "(none)");
  EXPECT_EQ(entryWord(d.Get("zzzz")), "(none)");
}

TEST_F(DictFileTest, KeysSharedAcrossBlocks) {
  // One key held by more records than a block has keys, between neighbours on both sides: the
  // best-ranked record is found wherever its key falls, and the neighbours stay apart.
  std::vector<DictRecord> records;
  // 96 records share the key same, ranked 1000 down to 905, enough to fill three blocks of 32; the
  // stable sort keeps them in record order, putting the best rank last in the run.
  for (int i = 0; i < 3 * static_cast<int>(kKeyBlock); ++i)
    records.push_back(rec("same", {"s" + std::to_string(i)}, 1000 - i));
  // 37 keys a100..a136 sort before same and 37 keys t100..t136 after it, so the run of same starts
  // at key 37 and ends at key 132, both inside blocks shared with other keys.
  for (int i = 0; i < static_cast<int>(kKeyBlock) + 5; ++i) {
    records.push_back(rec("a" + std::to_string(100 + i), {"before"}));
    records.push_back(rec("t" + std::to_string(100 + i), {"after"}));
  }
  Dict d = open(info("en"), records);
  auto best = d.Get("same");
  ASSERT_TRUE(best && *best);
  // 3 * 32 - 1 is 95: record s95 has rank 1000 - 95 = 905, the smallest, and sits at the far end
  // of the run.
  EXPECT_EQ(best->value().Senses, std::vector<std::string>{"s" + std::to_string(3 * kKeyBlock - 1)});
  auto r = d.Lookup("same");
  ASSERT_TRUE(r && r->Main);
  for (const char* w : {"a100", "a136", "t100", "t136"}) EXPECT_EQ(entryWord(d.Get(w)), w);
  // Prefixes (a, sam), a key between same and t100 (samf) and keys outside the stored ranges (0,
  // t999, zz) must miss rather than land on a neighbour.
  for (const char* w : {"a", "sam", "samf", "t999", "zz", "0"}) EXPECT_EQ(entryWord(d.Get(w)), "(none)") << w;
}

TEST_F(DictFileTest, RecordsOfOneKeyFarApartAreAllRead) {
  // Five records share a key with 9 KB records between them: they are read in runs of those that
  // lie close and one by one, and the best-ranked is found wherever it lies.
  std::vector<DictRecord> records;
  for (int i = 0; i < 5; ++i) {
    // Ranks for w0..w4 are 10, 11, 12, 1, 14, so w3 wins; after w1 and w3 a 9000-byte filler
    // separates the shared records in the record area.
    DictRecord r = rec("w" + std::to_string(i), {"s" + std::to_string(i)}, i == 3 ? 1 : 10 + i);
    r.Keys = {"shared"};
    records.push_back(r);
    if (i % 2 == 1) records.push_back(rec("filler" + std::to_string(i), {std::string(9000, 'f')}));
  }
  Dict d = open(info("en"), records);
  EXPECT_EQ(entryWord(d.Get("shared")), "w3");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(entryWord(d.Get("w" + std::to_string(i))), "w" + std::to_string(i));
}

TEST_F(DictFileTest, BlocksOfVeryLongKeysFindEveryKey) {
  // 3 KB keys: a block of them spans more than 64 KiB, past what a key's offset in its block
  // is held in, and short keys after them still start at the right places.
  std::vector<DictRecord> records;
  // 67 keys of 3004 bytes each (k, three digits, 3000 x): 32 of them span 96128 bytes, more than
  // 65536, and the third block mixes the last three long keys with the first short ones.
  for (int i = 0; i < 2 * static_cast<int>(kKeyBlock) + 3; ++i)
    records.push_back(rec("k" + std::to_string(100 + i) + std::string(3000, 'x'), {"long"}));
  for (int i = 0; i < 40; ++i) records.push_back(rec("s" + std::to_string(100 + i), {"short"}));
  Dict d = open(info("en"), records);
  for (const auto& r : records) EXPECT_EQ(entryWord(d.Get(r.Word)), r.Word) << r.Word.substr(0, 8);
  // One byte short of the stored k100 key: a prefix that must miss, not match the longer key.
  EXPECT_EQ(entryWord(d.Get("k100" + std::string(2999, 'x'))), "(none)");
}

TEST_F(DictFileTest, EntryFields) {
  // The writer blanks the 0x1F in the last sense and joins senses with line feeds; the expected
  // senses show the reader trimming blanks, dropping the empty sense and splitting at the written
  // two-character backslash n.
  DictRecord r = rec("Haus", {"  house ", "", "home\\nbuilding",
                              "a\x1F"
                              "b"});
  r.Pron = "haʊs";
  r.Tags = {"n", "neut"};
  r.Lemma = "Haus";
  DictInfo withIpa = info("de");
  withIpa.PronStyle = "ipa";
  // With PronStyle ipa the pronunciation goes to Phonetic; the same record in the ja dictionary
  // below, which has no PronStyle, puts it in Reading.
  Dict ipa = open(withIpa, {r});
  // The lower-case query finds Haus because stored word and query both go through dictKey.
  auto e = ipa.Get("haus");
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->Phonetic, "haʊs");
  EXPECT_EQ((*e)->Reading, "");
  EXPECT_EQ((*e)->Senses, (std::vector<std::string>{"house", "home", "building", "a b"}));
  EXPECT_EQ((*e)->Tags, (std::vector<std::string>{"n", "neut"}));
  EXPECT_EQ((*e)->Lemma, "Haus");

  Dict reading = open(info("ja"), {r});
  e = reading.Get("Haus");
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->Reading, "haʊs");
  EXPECT_EQ((*e)->Phonetic, "");
}

TEST_F(DictFileTest, KeyNormalisationOnLookup) {
  Dict d = open(info("fr"),
                {rec("cafe", {"coffee"}), rec("Caf\u00E9", {"café"}), rec("こんぴゅーた", {"computer"})});
  // The decomposed query reaches cafe, the precomposed one reaches Café, and the katakana query
  // reaches the hiragana headword, all through the shared dictKey.
  EXPECT_EQ(entryWord(d.Get("Cafe\u0301")), "cafe");
  EXPECT_EQ(entryWord(d.Get("Caf\u00E9")), "Caf\u00E9");
  EXPECT_EQ(entryWord(d.Get("コンピュータ")), "こんぴゅーた");
}

// The cases fix the order in which Get picks among records sharing a key: exact spelling, then
// lower case, then other case; headword over form; then smaller rank, with an unranked record
// losing even to rank 50000, and ties going to the record written first.
TEST_F(DictFileTest, ScoringAndRanks) {
  struct Case {
    std::string name;
    std::vector<DictRecord> records;
    std::string query;
    std::string wantSense;
  } cases[] = {
      {"exact case beats lower case",
       {rec("polish", {"to polish"}), rec("Polish", {"of Poland"})},
       "Polish",
       "of Poland"},
      {"lower case beats other case",
       {rec("POLISH", {"caps"}), rec("polish", {"to polish"})},
       "Polish",
       "to polish"},
      {"headword beats form",
       {rec("go", {"to go"}, 0, "", {"went"}), rec("went", {"past of wend"})},
       "went",
       "past of wend"},
      {"smaller rank wins", {rec("bank", {"river bank"}, 900), rec("bank", {"money"}, 12)}, "bank", "money"},
      {"rank 0 loses to 50000", {rec("bank", {"zero"}, 0), rec("bank", {"ranked"}, 50000)}, "bank", "ranked"},
      {"equal ranks keep the earlier",
       {rec("bank", {"first"}, 7), rec("bank", {"second"}, 7)},
       "bank",
       "first"},
      {"unranked ties keep the earlier", {rec("bank", {"first"}), rec("bank", {"second"})}, "bank", "first"},
  };
  // Each case writes and opens its own dictionary, so records of one case never reach another.
  for (const auto& c : cases) {
    Dict d = open(info("en"), c.records);
    auto e = d.Get(c.query);
    ASSERT_TRUE(e && *e) << c.name;
    ASSERT_FALSE((*e)->Senses.empty()) << c.name;
    EXPECT_EQ((*e)->Senses[0], c.wantSense) << c.name;
  }
}

TEST_F(DictFileTest, UnparsableRanksAreUnranked) {
  // Ranks are written by hand: "-5", "x" and "" all count as 2^30; "3" wins.
  std::string area = std::string(
                         "bank\x1F\x1F"
                         "a\x1F\x1F-5\x1E") +
                     "bank\x1F\x1F"
                     "b\x1F\x1Fx\x1E" +
                     "bank\x1F\x1F"
                     "c\x1F\x1F+3\x1E";
  // The header comes from EncodeDictInfo with Entries left at 0; the tables after it are built by
  // hand.
  std::string header = EncodeDictInfo(info("en"));
  // Three keys, each bank: index pairs (key offset, record offset) are (0, 0), (4, 12), (8, 23),
  // because the first two records are 12 and 11 bytes long; K is 12 for bankbankbank. The records
  // have five fields and no lemma, and the third writes its rank as +3, which the expected sense c
  // shows is read as 3.
  std::string file = std::string(kDictMagic) + le(header.size()) + header + le(3) + le(0) + le(0) + le(4) +
                     le(12) + le(8) + le(23) + le(12) + "bankbankbank" + area;
  auto d = OpenDict(writeBytes("ranks.qsd", file));
  ASSERT_TRUE(d) << d.error().Message();
  auto e = d->Get("bank");
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->Senses, std::vector<std::string>{"c"});
}

TEST_F(DictFileTest, InflectedFormsAndStubs) {
  Dict d = open(info("en"),
                {
                    rec("go", {"to move"}, 0, "", {"went", "gone"}),
                    rec("mouse", {"a small rodent"}),
                    rec("mice", {"mouse 的复数"}, 0, "mouse"),
                    rec("data", {"information; the plural of datum, used as singular 复数"}, 0, "datum"),
                    rec("datum", {"a single value"}),
                    rec("cat", {"a pet"}),
                    rec("食べる", {"to eat"}),
                    rec("학교", {"school"}),
                });
  struct Case {
    std::string query, wantWord, wantFrom;
  } cases[] = {
      {"went", "go", "went"},  {"mice", "mouse", "mice"}, {"Mice", "mouse", "mice"},
      {"data", "data", ""},  // senses too long for a stub
      {"cats", "cat", "cats"}, {"go", "go", ""},          {"--cat", "cat", ""},
  };
  // went is stored as a form of go, so Lookup reports go from went; mice has lemma mouse and a
  // short sense, so it redirects as a stub, reporting mice for Mice too; data has lemma datum but
  // its long sense keeps it as its own entry; cats has no key and reaches cat by English
  // deinflection; --cat loses its hyphens and reports no inflection.
  for (const auto& c : cases) {
    auto r = d.Lookup(c.query);
    ASSERT_TRUE(r) << c.query;
    ASSERT_TRUE(r->Main) << c.query;
    EXPECT_EQ(r->Main->Word, c.wantWord) << c.query;
    EXPECT_EQ(r->InflectedFrom, c.wantFrom) << c.query;
    EXPECT_EQ(r->Dict.ID, "test-en");
  }
  // A word with no key, no deinflection and no parts gives a successful Lookup whose Found is
  // false, not an error.
  auto miss = d.Lookup("xyzzy");
  ASSERT_TRUE(miss);
  EXPECT_FALSE(miss->Found());
  // Get neither redirects nor deinflects.
  EXPECT_EQ(entryWord(d.Get("mice")), "mice");
  EXPECT_EQ(entryWord(d.Get("cats")), "(none)");
}

TEST_F(DictFileTest, DeinflectsBySourceLanguage) {
  std::vector<DictRecord> records = {rec("食べる", {"to eat"}), rec("학교", {"school"}),
                                     rec("cat", {"a pet"})};
  struct Case {
    std::string source, query, want;
  } cases[] = {
      {"ja", "食べました", "食べる"},
      {"ko", "학교에서", "학교"},
      {"en", "cats", "cat"},
      {"de", "cats", ""},  // no rules for German
      {"ja", "cats", ""},
  };
  // Rules follow the dictionary's source language: conjugated Japanese and Korean with a particle
  // resolve only in ja and ko dictionaries, English plurals only in en; de, and ja asked for cats,
  // find nothing.
  for (const auto& c : cases) {
    Dict d = open(info(c.source), records);
    auto r = d.Lookup(c.query);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Main ? r->Main->Word : "", c.want) << c.source << " " << c.query;
    if (r->Main) {
      // When deinflection finds the entry, InflectedFrom holds the query as typed.
      EXPECT_EQ(r->InflectedFrom, c.query);
    }
  }
}

TEST_F(DictFileTest, LastRecordWithoutSeparatorRunsToTheEnd) {
  std::string long_sense(3000, 'x');  // longer than the first reads, so the read grows
  ASSERT_TRUE(WriteDict(path("full.qsd"), info("en"), {rec("a", {"first"}), rec("b", {long_sense})}));
  std::ifstream in(path("full.qsd"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.back(), '\x1E');
  // Without the final 0x1E, record b has to end at the end of the file, while record a still ends
  // at its own separator.
  bytes.pop_back();
  auto d = OpenDict(writeBytes("cut.qsd", bytes));
  ASSERT_TRUE(d) << d.error().Message();
  auto e = d->Get("b");
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->Senses, std::vector<std::string>{long_sense});
  EXPECT_EQ(entryWord(d->Get("a")), "a");
}

// Offsets inside a file written for {"ab" -> r0, "cd" -> r1}.
// Opens bytes as a file without touching the disk (the bad-file table opens hundreds).
Result<Dict> openBytes(const std::string& bytes) {
  int fd = ::memfd_create("dict", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // OpenDict opens its own descriptor through the /proc path, so the memfd one is closed right
  // after; the memory file lives on while the Dict's descriptor refers to it.
  auto d = OpenDict("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return d;
}

// Offsets in an encoded file whose header JSON is h bytes: 6 bytes of magic and 4 of header length
// put N at 10 + h, the two-key index (16 bytes) at 14 + h, K at 30 + h, and the 4-byte blob abcd
// ends where records start, at 38 + h.
struct Layout {
  std::string bytes;
  size_t h = 0;
  size_t n() const { return 10 + h; }
  size_t index() const { return 14 + h; }
  size_t k() const { return 14 + h + 16; }
  size_t records() const { return 18 + h + 16 + 4; }
};

// Overwrites four bytes at at, little-endian, inside the existing string; at + 4 must not pass its
// end.
void set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST_F(DictFileTest, RefusesBadFiles) {
  Layout l;
  l.bytes = *EncodeDict(info("en"), {rec("ab", {"x"}), rec("cd", {"y"})});
  // h is measured from a header with Entries set to 2 because EncodeDict writes the record count
  // there, and the JSON's length depends on it.
  l.h = EncodeDictInfo([] {
          DictInfo i = info("en");
          i.Entries = 2;
          return i;
        }())
            .size();
  // The unpatched file must open, so each refusal below comes from its single change.
  ASSERT_TRUE(openBytes(l.bytes));

  const std::string notDict = "不是 Quillsnap 词典文件";
  const std::string truncated = "词典文件不完整";
  // Copies the good file and overwrites one 32-bit field in the copy.
  auto patched = [&](size_t at, uint32_t v) {
    std::string b = l.bytes;
    set32(b, at, v);
    return b;
  };
  // Header length 5 covers only {"id", which cannot parse as JSON; N and K are 0.
  std::string badJSON = std::string(kDictMagic) + le(5) + "{\"id\"" + le(0) + le(0);
  // Fourteen bytes of valid JSON whose entries is a string, which GetDictInfo refuses.
  std::string badType = std::string(kDictMagic) + le(14) + "{\"entries\":\"\"}" + le(0) + le(0);
  // Targets: 6 is the header length, n() the key count, k() the blob length, index() + 8 and + 12
  // the second key's offset and record reference, index() + 4 the first key's record reference,
  // where 0xFFFFFFFF also sets the form bit. Expected texts are prefixes, so the JSON cases may
  // carry parser text after them. Both key offsets 0 make the first key empty and the second abcd.
  struct Case {
    std::string name, bytes, want;
  } cases[] = {
      {"9 bytes", l.bytes.substr(0, 9), notDict},
      {"empty", "", notDict},
      {"wrong magic", "QSDX1\n" + l.bytes.substr(6), notDict},
      {"header longer than the file", patched(6, 0xFFFFFFF0u), truncated},
      {"header of the whole file", patched(6, static_cast<uint32_t>(l.bytes.size() - 10)), truncated},
      {"more keys than the file holds", patched(l.n(), 0xFFFFFFFFu), truncated},
      {"one key too many", patched(l.n(), 3), truncated},
      {"key blob past the end", patched(l.k(), 0x7FFFFFFFu), truncated},
      {"equal key offsets", patched(l.index() + 8, 0), ""},  // an empty key is allowed
      {"key offset past the blob", patched(l.index() + 8, 5), truncated},
      {"record past the area", patched(l.index() + 12, 0x7FFFFFFFu), truncated},
      {"form record past the area", patched(l.index() + 4, 0xFFFFFFFFu), truncated},
      {"bad header JSON", badJSON, "词典信息损坏："},
      {"header of the wrong type", badType, "词典信息损坏："},
  };
  for (const auto& c : cases) {
    auto d = openBytes(c.bytes);
    if (c.want.empty()) {
      EXPECT_TRUE(d) << c.name;
      continue;
    }
    ASSERT_FALSE(d) << c.name;
    EXPECT_TRUE(d.error().Message().starts_with(c.want)) << c.name << ": " << d.error().Message();
  }
  // Falling offsets: the second key starts before the first.
  std::string falling = patched(l.index(), 3);
  auto d = openBytes(falling);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), truncated);

  // Every cut inside the tables is refused.
  for (size_t cut = 0; cut < l.records(); ++cut) {
    // Under 10 bytes there is not even magic and header length, giving the not-a-dictionary
    // message; every longer prefix up to the record area gives the truncated one.
    auto t = openBytes(l.bytes.substr(0, cut));
    ASSERT_FALSE(t) << cut;
    EXPECT_EQ(t.error().Message(), cut < 10 ? notDict : truncated) << cut;
  }
  // A missing path and a directory both fail at open, the first with a non-empty message.
  auto missing = OpenDict(path("missing.qsd"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().Message().empty());
  EXPECT_FALSE(OpenDict(dir_.string()));
}

// An open dictionary holds a few bytes per block of keys, not per key: the keys' offsets are
// read with their block at lookup time.
TEST_F(DictFileTest, OpenDictionaryHoldsLessThanAByteAKey) {
  {
    // Heap figures come from the C library's allocator; a sanitiser's own allocator hides them.
    const size_t was = mallinfo2().uordblks + mallinfo2().hblkhd;
    // uordblks counts heap chunks in use and hblkhd mmapped ones, so the sum sees the 1 MiB block
    // whichever way it is served; volatile keeps the allocation from being optimised away.
    void* volatile probe = std::malloc(size_t{1} << 20);
    const bool seen = mallinfo2().uordblks + mallinfo2().hblkhd >= was + (size_t{1} << 20);
    std::free(probe);
    if (!seen) GTEST_SKIP() << "the allocator's figures are not the C library's";
  }
  std::vector<DictRecord> records;
  // 40000 seven-byte keys w100000..w139999 sort in numeric order into 1250 blocks of 32, so a few
  // bytes per block (a 4-byte block offset plus a 7-byte first key) stays well under one byte a
  // key.
  for (int i = 0; i < 40000; ++i) records.push_back(rec("w" + std::to_string(100000 + i), {"x"}));
  ASSERT_TRUE(WriteDict(path("big.qsd"), info("en"), records));
  const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  auto d = OpenDict(path("big.qsd"));
  ASSERT_TRUE(d) << d.error().Message();
  // Only what OpenDict allocates is counted: the records and the written file came before the
  // before figure.
  const double held = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) - before;
  EXPECT_LT(held / records.size(), 1.0) << held << " bytes held";
  // Keys 31 and 32 are the last of the first block and the first of the second; 39999 is the last
  // key.
  for (int i : {0, 31, 32, 20000, 39999}) EXPECT_EQ(entryWord(d->Get(records[i].Word)), records[i].Word);
}

// The index changed under an open dictionary: a block whose offsets no longer rise is refused
// at lookup, never read at a wrong place.
TEST_F(DictFileTest, IndexChangedAfterOpenFailsTheLookup) {
  Layout l;
  l.bytes = *EncodeDict(info("en"), {rec("ab", {"x"}), rec("cd", {"y"})});
  l.h = EncodeDictInfo([] {
          DictInfo i = info("en");
          i.Entries = 2;
          return i;
        }())
            .size();
  const std::string file = writeBytes("changed.qsd", l.bytes);
  auto d = OpenDict(file);
  ASSERT_TRUE(d) << d.error().Message();
  std::string changed = l.bytes;
  set32(changed, l.index() + 8, 7);  // the second key now starts past the key blob
  {
    // in|out mode writes over the bytes in place without truncating or replacing the file, so the
    // Dict's open descriptor reads the changed index.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.write(changed.data(), static_cast<std::streamsize>(changed.size()));
  }
  // Block offsets are read at lookup, not at open, so the change surfaces as the truncated error
  // instead of a read at offset 7 of a 4-byte blob.
  EXPECT_EQ(entryWord(d->Get("cd")), "error: 词典文件不完整");
}

TEST_F(DictFileTest, CompoundParts) {
  std::vector<DictRecord> records = {rec("ice", {"frozen water"}),
                                     rec("cream", {"dairy fat"}),
                                     rec("ice-cream", {"a frozen dessert"}),
                                     rec("file", {"a document"}),
                                     rec("name", {"what one is called"}),
                                     rec("Haus", {"house"}),
                                     rec("Tür", {"door"})};
  struct Case {
    std::string source, query;
    std::string main;                // "" for none
    std::vector<std::string> parts;  // each "word=headword" or "word=" without an entry
  } cases[] = {
      {"en", "ice-cream", "ice-cream", {"ice=ice", "cream=cream"}},
      {"en", "fileNames", "", {"file=file", "names=name"}},  // parts are deinflected too
      {"en", "-ice", "ice", {}},
      {"en", "xyz_qux", "", {"xyz=", "qux="}},
      {"de", "HausTür", "", {"haus=Haus", "tür=Tür"}},
      {"ja", "ice-cream", "ice-cream", {}},  // not space-delimited
      {"xx", "ice-cream", "ice-cream", {}},  // not a known language
      {"zh-Hans", "fileName", "", {}},
  };
  // ice-cream has its own entry and also splits at the hyphen; fileNames splits at the case change
  // and names deinflects to name; -ice is one part, so none are listed; xyz_qux splits at the
  // underscore into parts without entries; HausTür splits and lower-cases its parts; ja, xx and
  // zh-Hans give no parts.
  for (const auto& c : cases) {
    Dict d = open(info(c.source), records);
    auto r = d.Lookup(c.query);
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->Main ? r->Main->Word : "", c.main) << c.source << " " << c.query;
    std::vector<std::string> parts;
    // Each part becomes word=headword, or word= when it has no entry.
    for (const auto& p : r->Parts) parts.push_back(p.Word + "=" + (p.Entry ? p.Entry->Word : ""));
    EXPECT_EQ(parts, c.parts) << c.source << " " << c.query;
    // Found holds exactly when there is a main entry or at least one part, so xyz_qux counts as
    // found with no entries at all.
    EXPECT_EQ(r->Found(), !c.main.empty() || !c.parts.empty()) << c.query;
  }
}

// Only leading hyphens go: an inner hyphen stays, and a token of hyphens alone becomes empty.
TEST_F(DictFileTest, LookupFormDropsLeadingHyphens) {
  EXPECT_EQ(LookupForm("--verbose"), "verbose");
  EXPECT_EQ(LookupForm("-ing"), "ing");
  EXPECT_EQ(LookupForm("ice-cream"), "ice-cream");
  EXPECT_EQ(LookupForm("---"), "");
}

}  // namespace
}  // namespace qs::core
