/*
 * Reads a dictionary file on demand through pread instead of loading it whole. OpenDict checks the
 * layout and keeps in memory only the first key of each key block. The layout is: magic, header
 * length, decoded info, key count, an index of key-offset and record-reference pairs, the key
 * blob, then records to the end of the file. A lookup binary-searches those sampled keys to pick a
 * block, then searches inside it through a Blocks cache that reads block offsets and keys as
 * needed. Matching index entries lead to records, which are read in grouped runs, split into
 * fields and scored by bestHit; getWord and Lookup add base-form fallbacks and per-part lookups of
 * compounds.
 */
#include "core/dict/dict_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/dict/dict_key.h"
#include "core/text/deinflect.h"
#include "core/text/languages.h"
#include "core/text/word_parts.h"

namespace qs::core {

namespace {

// Ends one record in the record area; readRecord and hits cut a record at the first one after its
// start.
constexpr char kRecordSep = 0x1E;
// Separates the fields inside a record, in the order word, pronunciation, senses, tags, rank,
// lemma.
constexpr char kFieldSep = 0x1F;
// First read size for a record; readRecord multiplies it by 4 each time no separator turns up, and
// hits reads this much past the last record of a run.
constexpr size_t kFirstRecordRead = 256;
constexpr uint64_t kNearRecords = 16384;
// Rank given to records without a usable rank; bestHit prefers the lower rank on a tie, so any
// rank below 2^30 wins over it.
constexpr int64_t kUnranked = int64_t{1} << 30;
// Senses longer than this many runes, joined, are never treated as inflection stubs.
constexpr size_t kStubMaxRunes = 24;
constexpr std::array<std::string_view, 7> kInflectionNotes = {"过去式",   "过去分词", "现在分词", "复数",
                                                              "第三人称", "比较级",   "最高级"};

const char* const kNotDict = "不是 Quillsnap 词典文件";
const char* const kTruncated = "词典文件不完整";

// Reads errno, so it must be called right after the failing system call, before anything else can
// change it.
Error ioError(const char* what) {
  return Error(fmt::format("{}：{}", what, std::strerror(errno)));
}

// Reads up to n bytes at off into dst; fewer only at the end of the file.
Result<size_t> preadSome(int fd, uint64_t off, char* dst, size_t n) {
  // A short pread is not the end: the loop goes on from where it stopped, retries on EINTR and
  // stops only at a zero return, which means end of file.
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ioError("读取词典失败"));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Returns only the bytes that exist, so the result may be shorter than n, or empty past the end of
// the file.
Result<std::string> preadUpTo(int fd, uint64_t off, size_t n) {
  std::string buf(n, '\0');
  auto got = preadSome(fd, off, buf.data(), n);
  if (!got) return std::unexpected(got.error());
  buf.resize(*got);
  return buf;
}

// Exactly n bytes into dst; the caller has checked that they lie inside the file.
Status preadInto(int fd, uint64_t off, char* dst, size_t n) {
  auto got = preadSome(fd, off, dst, n);
  if (!got) return std::unexpected(got.error());
  // A short read here means the file ended inside a range the caller had checked against its size.
  if (*got != n) return Fail(kTruncated);
  return {};
}

Result<std::string> preadFull(int fd, uint64_t off, size_t n) {
  std::string buf(n, '\0');
  auto st = preadInto(fd, off, buf.data(), n);
  if (!st) return std::unexpected(st.error());
  return buf;
}

// Little-endian whatever the host order; the unsigned cast keeps bytes above 0x7F from
// sign-extending.
uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 | uint32_t{u[3]} << 24;
}

// Senses are separated by line feeds or by the two characters backslash and n.
std::vector<std::string> splitSenses(std::string_view field) {
  // Example: the field a\n b followed by two real line feeds becomes the lines "a", " b", "" and
  // "", which yield ["a", "b"] after trimming and dropping empty ones.
  std::string text;
  text.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += field[i];
    }
  }
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets a final empty line through, so text ending in a line feed needs no special case;
  // start passes the size only after the last line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    // Pure ASCII is trimmed byte by byte; other text is converted to runes so that non-ASCII
    // spaces are trimmed too.
    if (IsAsciiText(line)) {
      size_t a = 0, b = line.size();
      while (a < b && IsSpace(static_cast<char32_t>(line[a]))) ++a;
      while (b > a && IsSpace(static_cast<char32_t>(line[b - 1]))) --b;
      if (b > a) out.emplace_back(line.substr(a, b - a));
    } else {
      std::u32string runes = ToRunes(line);
      size_t a = 0, b = runes.size();
      while (a < b && IsSpace(runes[a])) ++a;
      while (b > a && IsSpace(runes[b - 1])) --b;
      if (b > a) out.push_back(FromRunes(std::u32string_view(runes).substr(a, b - a)));
    }
    start = end + 1;
  }
  return out;
}

// Splits on runs of whitespace and drops empty pieces, so leading, trailing or repeated spaces
// give no empty tags.
std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> out;
  if (IsAsciiText(text)) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && IsSpace(static_cast<char32_t>(text[i]))) ++i;
      size_t j = i;
      while (j < text.size() && !IsSpace(static_cast<char32_t>(text[j]))) ++j;
      if (j > i) out.emplace_back(text.substr(i, j - i));
      i = j;
    }
    return out;
  }
  std::u32string runes = ToRunes(text);
  size_t i = 0;
  while (i < runes.size()) {
    while (i < runes.size() && IsSpace(runes[i])) ++i;
    size_t j = i;
    while (j < runes.size() && !IsSpace(runes[j])) ++j;
    if (j > i) out.push_back(FromRunes(std::u32string_view(runes).substr(i, j - i)));
    i = j;
  }
  return out;
}

// Missing, unparsable or below 1 means unranked.
int64_t parseRank(std::string_view s) {
  // A leading plus is accepted, so "+12" gives 12, while "0", "-3", "12a" and "" all give
  // kUnranked.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < 1) return kUnranked;
  return v;
}

// A stub is an entry whose senses, joined, are at most kStubMaxRunes runes and contain any of
// kInflectionNotes.
bool isInflectionStub(const Entry& e) {
  std::string joined;
  for (const auto& s : e.Senses) joined += s;
  if (RuneCount(joined) > kStubMaxRunes) return false;
  return std::any_of(kInflectionNotes.begin(), kInflectionNotes.end(),
                     [&](std::string_view m) { return joined.find(m) != std::string::npos; });
}

// Compounds are split only for the table's space-delimited languages.
bool splitsCompounds(std::string_view source) {
  return std::any_of(Languages.begin(), Languages.end(),
                     [&](const Language& l) { return l.Code == source && l.SpaceDelimited; });
}

// Case-insensitive equality through ToLower; the strings must match in length, in bytes on the
// ASCII path and in runes otherwise.
bool equalFold(std::string_view a, std::string_view b) {
  if (IsAsciiText(a) && IsAsciiText(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return ToLower(static_cast<char32_t>(x)) == ToLower(static_cast<char32_t>(y));
           });
  }
  std::u32string x = ToRunes(a), y = ToRunes(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i] && ToLower(x[i]) != ToLower(y[i])) return false;
  }
  return true;
}

}  // namespace

// One record's fields as stored: rank is parsed, and the other fields stay raw text until toEntry.
struct Dict::Record {
  std::string word, pron, senses, tags, lemma;
  int64_t rank = kUnranked;
};

struct Dict::Hit {
  Record rec;
  // Set from the kFormFlag bit of the record reference.
  bool form = false;
};

struct Dict::Found {
  Entry entry;
  bool form = false;
  // The word the entry was reached from when it is a base form, otherwise empty.
  std::string inflectedFrom;
};

// The key blocks one lookup has read: the base-form candidates of a word share its stem, so
// they mostly fall in the same few blocks.
class Dict::Blocks {
 public:
  explicit Blocks(const Dict& d) : d_(d) {}

  // Key i, read with the rest of its block unless the block is held: the block's key offsets
  // from the index, then its keys from the key blob.
  Result<std::string_view> key(size_t i) {
    // Key i sits at slot j = i % kKeyBlock of block b = i / kKeyBlock; the held blocks are
    // searched before anything is read.
    const size_t b = i / kKeyBlock;
    Held* h = nullptr;
    for (Held& x : held_) {
      if (x.block == b) h = &x;
    }
    if (h == nullptr) {
      // Slots are reused round-robin among the four.
      h = &held_[next_++ % held_.size()];
      // Marked empty before reading, so a failed read leaves no slot claiming a block whose data
      // is half written.
      h->block = kNone;
      // The last block may hold fewer than kKeyBlock keys.
      const size_t first = b * kKeyBlock, count = std::min(d_.Len() - first, kKeyBlock);
      char raw[8 * kKeyBlock];
      if (auto st = preadInto(d_.fd_, d_.index_ + 8 * first, raw, 8 * count); !st)
        return std::unexpected(st.error());
      // Checked again: the offsets must still rise within the block's span found at open.
      const uint64_t base = d_.blockKeys_[b];
      const uint64_t end = b + 1 < d_.blockKeys_.size() ? d_.blockKeys_[b + 1] : d_.keyBlobLen_;
      uint64_t prev = base;
      for (size_t j = 0; j < count; ++j) {
        const uint64_t off = le32(raw + 8 * j);
        if (off < prev || off > end || (j == 0 && off != base)) return Fail(kTruncated);
        // Offsets are kept relative to the block's first key so they index the block's own byte
        // copy.
        h->starts[j] = static_cast<uint32_t>(off - base);
        prev = off;
      }
      // The extra entry gives the last key its end: the next block's first key, or the end of the
      // blob for the last block.
      h->starts[count] = static_cast<uint32_t>(end - base);
      h->bytes.resize(end - base);
      auto st = preadInto(d_.fd_, d_.keyBlob_ + base, h->bytes.data(), h->bytes.size());
      if (!st) return std::unexpected(st.error());
      h->block = b;
    }
    const size_t j = i % kKeyBlock;
    // Key j runs from its start to the next start, as keys lie back to back in rising order.
    return std::string_view(h->bytes).substr(h->starts[j], h->starts[j + 1] - h->starts[j]);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Held {
    size_t block = kNone;
    std::array<uint32_t, kKeyBlock + 1> starts{};  // each key's offset in bytes, then the end
    std::string bytes;
  };
  const Dict& d_;
  std::array<Held, 4> held_;
  size_t next_ = 0;
};

// Construction goes through move assignment, which closes this object's file before taking over
// o's.
Dict::Dict(Dict&& o) noexcept {
  *this = std::move(o);
}

Dict& Dict::operator=(Dict&& o) noexcept {
  if (this != &o) {
    Close();
    info_ = std::move(o.info_);
    keys_ = std::exchange(o.keys_, 0);
    index_ = o.index_;
    blockKeys_ = std::move(o.blockKeys_);
    samples_ = std::move(o.samples_);
    sampleEnds_ = std::move(o.sampleEnds_);
    // o is left with -1, so only this object closes the descriptor.
    fd_ = std::exchange(o.fd_, -1);
    keyBlob_ = o.keyBlob_;
    keyBlobLen_ = o.keyBlobLen_;
    records_ = o.records_;
    size_ = o.size_;
  }
  return *this;
}

Dict::~Dict() {
  Close();
}

void Dict::Close() {
  // Resetting to -1 makes a second Close, or the destructor after Close, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Dict> OpenDict(const std::string& path) {
  Dict d;  // closes the file on every failure below
  d.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.fd_ < 0) return std::unexpected(ioError("打开词典失败"));
  struct stat st {};
  if (::fstat(d.fd_, &st) != 0) return std::unexpected(ioError("读取词典失败"));
  if (!S_ISREG(st.st_mode)) return Fail(kNotDict);
  d.size_ = static_cast<uint64_t>(st.st_size);

  // Every length is checked against the file size in 64-bit arithmetic before it is allocated.
  auto head = preadUpTo(d.fd_, 0, 10);
  if (!head) return std::unexpected(head.error());
  // The first 10 bytes are the 6-byte magic and the 4-byte header length.
  if (head->size() < 10 || std::string_view(*head).substr(0, 6) != kDictMagic) return Fail(kNotDict);
  const uint64_t h = le32(head->data() + 6);
  // The header and the 4-byte key count must fit; for example h = 100 needs a file of at least 114
  // bytes.
  if (10 + h + 4 > d.size_) return Fail(kTruncated);
  auto header = preadFull(d.fd_, 10, h);
  if (!header) return std::unexpected(header.error());
  auto info = DecodeDictInfo(*header);
  if (!info) return Fail(Error::Wrap("词典信息损坏：", info.error()));
  d.info_ = std::move(*info);

  auto nbuf = preadFull(d.fd_, 10 + h, 4);
  if (!nbuf) return std::unexpected(nbuf.error());
  const uint64_t n = le32(nbuf->data());
  // Example: h = 100 and n = 3 put the index at 114, the blob length at 138 and the blob at 142.
  if (14 + h + 8 * n + 4 > d.size_) return Fail(kTruncated);
  d.keys_ = n;
  d.index_ = 14 + h;
  auto kbuf = preadFull(d.fd_, 14 + h + 8 * n, 4);
  if (!kbuf) return std::unexpected(kbuf.error());
  d.keyBlobLen_ = le32(kbuf->data());
  d.keyBlob_ = 18 + h + 8 * n;
  // Records fill the rest of the file after the key blob.
  d.records_ = d.keyBlob_ + d.keyBlobLen_;
  if (d.records_ > d.size_) return Fail(kTruncated);
  if (auto st = d.readIndex(); !st) return std::unexpected(st.error());
  return d;
}

Status Dict::readIndex() {
  // The index is read in large pieces and only where each block's keys start is kept; a lookup
  // reads its block's offsets and record references again. Keys must rise inside the blob and
  // records must start inside the record area, so that no later read is asked for a negative or
  // out-of-file length.
  const uint64_t recordLen = size_ - records_;
  // Rounds up, so a final partial block counts.
  const size_t blocks = (keys_ + kKeyBlock - 1) / kKeyBlock;
  blockKeys_.reserve(blocks);
  std::vector<uint32_t> firstEnds;  // where each block's first key ends
  firstEnds.reserve(blocks);
  constexpr size_t kPieceKeys = size_t{1} << 17;
  std::string piece;
  uint64_t prev = 0;
  for (size_t first = 0; first < keys_; first += kPieceKeys) {
    const size_t count = std::min(kPieceKeys, keys_ - first);
    piece.resize(8 * count);
    if (auto st = preadInto(fd_, index_ + 8 * first, piece.data(), piece.size()); !st) return st;
    for (size_t j = 0; j < count; ++j) {
      const uint64_t off = le32(piece.data() + 8 * j);
      // The form flag is stripped before the bound check, as it is not part of the offset.
      const uint64_t rec = le32(piece.data() + 8 * j + 4) & ~kFormFlag;
      if (off < prev || off > keyBlobLen_ || rec >= recordLen) return Fail(kTruncated);
      prev = off;
      const size_t i = first + j;
      // blockKeys_[b] is where block b's first key starts; the offset of key b * kKeyBlock + 1 is
      // where that first key ends, since keys lie back to back.
      if (i % kKeyBlock == 0) blockKeys_.push_back(static_cast<uint32_t>(off));
      if (i % kKeyBlock == 1) firstEnds.push_back(static_cast<uint32_t>(off));
    }
  }
  // A last block holding a single key has no second key, so its first key ends at the end of the
  // blob.
  if (firstEnds.size() < blocks) firstEnds.push_back(static_cast<uint32_t>(keyBlobLen_));
  return readSamples(firstEnds);
}

Status Dict::readSamples(const std::vector<uint32_t>& firstEnds) {
  const size_t blocks = blockKeys_.size();
  sampleEnds_.reserve(blocks);
  // The key blob is read in large pieces, never key by key.
  constexpr uint64_t kPiece = uint64_t{1} << 20;
  std::string piece;
  uint64_t pieceStart = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const uint64_t start = blockKeys_[b], end = firstEnds[b];
    // Block starts rise, so only the sample's end can fall beyond the piece; a new piece starts at
    // this sample and is at least kPiece bytes unless the blob ends sooner.
    if (end > pieceStart + piece.size()) {
      piece.resize(std::min(std::max(end - start, kPiece), keyBlobLen_ - start));
      pieceStart = start;
      if (auto st = preadInto(fd_, keyBlob_ + start, piece.data(), piece.size()); !st) return st;
    }
    samples_.append(piece, start - pieceStart, end - start);
    // sampleEnds_ holds 32-bit ends, so all samples together must stay within UINT32_MAX bytes.
    if (samples_.size() > UINT32_MAX) return Fail(kTruncated);
    sampleEnds_.push_back(static_cast<uint32_t>(samples_.size()));
  }
  samples_.shrink_to_fit();
  return {};
}

// Sample b is block b's first key, lying between the previous block's end and its own.
std::string_view Dict::sample(size_t block) const {
  const size_t start = block == 0 ? 0 : sampleEnds_[block - 1];
  return std::string_view(samples_).substr(start, sampleEnds_[block] - start);
}

// Leading hyphens are stripped, so "--tion" is looked up as "tion" and "---" as an empty word.
std::string_view LookupForm(std::string_view token) {
  while (!token.empty() && token.front() == '-') token.remove_prefix(1);
  return token;
}

Result<std::string> Dict::readRecord(uint32_t offset) const {
  const uint64_t start = records_ + offset;
  size_t want = kFirstRecordRead;
  // Reads 256 bytes, then 1024, 4096 and so on, until a record separator appears or the read comes
  // back short.
  for (;;) {
    auto buf = preadUpTo(fd_, start, want);
    if (!buf) return buf;
    if (size_t sep = buf->find(kRecordSep); sep != std::string::npos) {
      buf->resize(sep);
      return buf;
    }
    if (buf->size() < want) return buf;  // the last record runs to the end of the file
    want *= 4;
  }
}

Result<std::vector<Dict::Hit>> Dict::hits(const std::string& key, Blocks& blocks) const {
  // The first block that starts at or after the key; the key's place is at the end of the block
  // before it at the latest.
  size_t b = 0, bend = sampleEnds_.size();
  // Both searches assume keys sorted in the byte order that std::string comparison uses.
  while (b < bend) {
    size_t mid = b + (bend - b) / 2;
    if (sample(mid) < key) {
      b = mid + 1;
    } else {
      bend = mid;
    }
  }
  // If block b's first key is above the key, matches start in block b - 1; if it equals the key,
  // the search ends at hi, block b's first key. With b == 0 the range is empty and lo stays 0.
  size_t lo = b == 0 ? 0 : (b - 1) * kKeyBlock, hi = std::min(Len(), b * kKeyBlock);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    auto k = blocks.key(mid);
    if (!k) return std::unexpected(k.error());
    if (*k < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  size_t end = lo;
  // Equal keys are adjacent, so scanning on from the first match collects every duplicate.
  for (; end < Len(); ++end) {
    auto k = blocks.key(end);
    if (!k) return std::unexpected(k.error());
    if (*k != key) break;
  }
  std::vector<uint32_t> refs;
  if (end > lo) {
    // The matching index entries are contiguous, so one read fetches all their record references.
    auto raw = preadFull(fd_, index_ + 8 * lo, 8 * (end - lo));
    if (!raw) return std::unexpected(raw.error());
    for (size_t j = 0; j < end - lo; ++j) {
      const uint32_t ref = le32(raw->data() + 8 * j + 4);
      if ((ref & ~kFormFlag) >= size_ - records_) return Fail(kTruncated);
      refs.push_back(ref);
    }
  }
  // The records of one key were mostly written side by side: one read for each run of them that
  // lies within kNearRecords bytes, rather than one per record.
  struct Run {
    uint64_t start = 0;
    std::string bytes;
  };
  std::vector<Run> runs;
  if (refs.size() > 1) {
    std::vector<uint64_t> at;
    at.reserve(refs.size());
    for (const uint32_t ref : refs) at.push_back(ref & ~kFormFlag);
    std::sort(at.begin(), at.end());
    for (size_t k = 0; k < at.size();) {
      // Example: offsets 1000, 5000 and 20000 give one run reading bytes 1000 to 5256, since 5000
      // - 1000 + 256 <= 16384, while 20000 stays alone and is read by readRecord.
      size_t e = k + 1;
      while (e < at.size() && at[e] - at[k] + kFirstRecordRead <= kNearRecords) ++e;
      if (e - k > 1) {
        auto got = preadUpTo(fd_, records_ + at[k], at[e - 1] - at[k] + kFirstRecordRead);
        if (!got) return std::unexpected(got.error());
        runs.push_back({at[k], std::move(*got)});
      }
      k = e;
    }
  }
  std::vector<Hit> out;
  for (const uint32_t ref : refs) {
    const uint64_t at = ref & ~kFormFlag;
    Result<std::string> raw;
    size_t sep = std::string::npos;
    const Run* in = nullptr;
    for (const Run& r : runs) {
      if (at >= r.start && at - r.start < r.bytes.size()) in = &r;
    }
    const size_t from = in != nullptr ? static_cast<size_t>(at - in->start) : 0;
    if (in != nullptr) sep = in->bytes.find(kRecordSep, from);
    // A run's last record may be cut at the run's end; then no separator is found and readRecord
    // reads it on its own.
    if (sep != std::string::npos) {
      raw = in->bytes.substr(from, sep - from);
    } else {
      raw = readRecord(static_cast<uint32_t>(at));
    }
    if (!raw) return std::unexpected(raw.error());
    Hit hit;
    hit.form = (ref & kFormFlag) != 0;
    std::string* fields[] = {&hit.rec.word, &hit.rec.pron, &hit.rec.senses, &hit.rec.tags};
    std::string rank;
    std::string_view rest = *raw;
    // Missing trailing fields stay empty, and a missing rank parses as kUnranked.
    for (int f = 0; f < 6; ++f) {
      size_t sep = rest.find(kFieldSep);
      std::string_view field = rest.substr(0, sep);
      if (f < 4) *fields[f] = field;
      if (f == 4) rank = field;
      if (f == 5) hit.rec.lemma = field;
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 1);
    }
    hit.rec.rank = parseRank(rank);
    out.push_back(std::move(hit));
  }
  return out;
}

Entry Dict::toEntry(const Record& r) const {
  Entry e;
  // The pronunciation goes to Phonetic when the dictionary's PronStyle is ipa, otherwise to
  // Reading.
  e.Word = r.word;
  e.Lemma = r.lemma;
  (info_.PronStyle == "ipa" ? e.Phonetic : e.Reading) = r.pron;
  e.Senses = splitSenses(r.senses);
  e.Tags = splitFields(r.tags);
  return e;
}

Result<std::optional<Dict::Found>> Dict::bestHit(std::string_view word, Blocks& blocks) const {
  auto hs = hits(dictKey(word), blocks);
  if (!hs) return std::unexpected(hs.error());
  if (hs->empty()) return std::optional<Found>();
  std::optional<std::string> lower;  // made only when a record's word is not the word itself
  // Scores: exact headword 35, exact form 30, lowercase headword 25, lowercase form 20, other
  // headword 5, other form 0.
  auto score = [&](const Hit& h) {
    int s = h.form ? 0 : 5;
    if (h.rec.word == word) {
      s += 30;
    } else {
      if (!lower) lower = ToLowerUtf8(word);
      if (h.rec.word == *lower) s += 20;
    }
    return s;
  };
  const Hit* best = &(*hs)[0];
  int bestScore = score(*best);
  for (const Hit& h : *hs) {
    int s = score(h);
    // On equal scores the lower rank wins; on equal ranks the earlier hit stays.
    if (s > bestScore || (s == bestScore && h.rec.rank < best->rec.rank)) {
      best = &h;
      bestScore = s;
    }
  }
  return std::optional<Found>(Found{toEntry(best->rec), best->form, {}});
}

Result<std::optional<Entry>> Dict::Get(std::string_view word) const {
  Blocks blocks(*this);
  auto f = bestHit(word, blocks);
  if (!f) return std::unexpected(f.error());
  if (!*f) return std::optional<Entry>();
  return std::optional<Entry>(std::move((*f)->entry));
}

Result<std::optional<Dict::Found>> Dict::getWord(std::string_view word, Blocks& blocks) const {
  auto f = bestHit(word, blocks);
  if (!f) return f;
  if (*f) {
    Found& found = **f;
    // A hit reached through a form records the looked-up word as its origin.
    if (found.form) {
      found.inflectedFrom = word;
      return f;
    }
    const Entry& e = found.entry;
    // A short stub pointing to a lemma other than the word is replaced by the lemma's entry when
    // one is found; a failed or empty lemma lookup keeps the stub.
    if (!e.Lemma.empty() && !equalFold(e.Lemma, word) && isInflectionStub(e)) {
      auto base = bestHit(e.Lemma, blocks);
      if (base && *base) {
        (*base)->inflectedFrom = e.Word;
        return base;
      }
    }
    return f;
  }
  // Base-form candidates are tried only when the word has no hit at all; a candidate whose lookup
  // fails counts as no hit, and the callback returns true on the first one found.
  std::optional<Found> base;
  ForEachCandidate(info_.Source, word, [&](const std::string& cand) {
    auto c = bestHit(cand, blocks);
    if (!c || !*c) return false;
    base = std::move(*c);
    base->inflectedFrom = word;
    return true;
  });
  return base;
}

Result<DictResult> Dict::Lookup(std::string_view word) const {
  word = LookupForm(word);
  DictResult res;
  res.Dict = info_;
  // One Blocks cache serves the main word and all its parts.
  Blocks blocks(*this);
  auto main = getWord(word, blocks);
  if (!main) return std::unexpected(main.error());
  if (*main) {
    res.Main = std::move((*main)->entry);
    res.InflectedFrom = std::move((*main)->inflectedFrom);
  }
  // Compound parts are looked up only for space-delimited source languages, and only when the word
  // splits into two or more parts.
  if (!splitsCompounds(info_.Source)) return res;
  std::vector<std::u32string> parts = SplitParts(ToRunes(word));
  if (parts.size() < 2) return res;
  for (const auto& p : parts) {
    Part part;
    part.Word = FromRunes(p);
    // A part whose lookup fails or finds nothing is still listed, without an entry.
    if (auto e = getWord(part.Word, blocks); e && *e) part.Entry = std::move((*e)->entry);
    res.Parts.push_back(std::move(part));
  }
  return res;
}

}  // namespace qs::core
