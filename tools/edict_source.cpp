/*
 * Turns EDICT text into DictSource records. DecodeEucJp first converts the raw EUC-JP bytes to
 * UTF-8 with iconv. ParseEdict then splits that text into lines and hands each to parseLine, which
 * separates headword, reading and the slash-delimited items. parseLine uses takeMarks to peel tag
 * and sense-number groups off each item. A fresh record is built for every line, so lines never
 * affect each other, and a line that yields no headword or no sense is dropped.
 */
#include "tools/edict_source.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qs::tools {
namespace {

// Fixed metadata for the produced source; only the version differs between calls.
core::DictInfo edictInfo(std::string version) {
  core::DictInfo info;
  info.ID = "edict-ja-en";
  info.Name = "EDICT 日英词典";
  info.Source = "ja";
  info.Target = "en";
  info.Version = std::move(version);
  info.License = "CC BY-SA 3.0";
  info.Attribution =
      "EDICT Japanese-English Electronic Dictionary, © Electronic Dictionary Research and Development "
      "Group (EDRDG), used in conformance with the Group's licence";
  info.Homepage = "https://www.edrdg.org/";
  return info;
}

// Splits leading "(v5k-s,vi) (1) " groups off an item: codes without blanks are tags, a
// number starts a new sense.
std::string_view takeMarks(std::string_view item, std::vector<std::string>& tags, bool& numbered) {
  // Loops once per leading group and stops at an unclosed "(" or a group containing a blank, which
  // then stays in the text. For "(v1,vt) (2) to live on" it adds v1 and vt, sets numbered and
  // returns "to live on".
  for (;;) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.empty() || item.front() != '(') return item;
    size_t close = item.find(')');
    if (close == std::string_view::npos) return item;
    std::string_view group = item.substr(1, close - 1);
    if (group.empty() || group.find(' ') != std::string_view::npos) return item;
    if (std::all_of(group.begin(), group.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      numbered = true;
    } else {
      size_t start = 0;
      // The <= lets the piece after the last comma be read; start then passes the end and the loop
      // stops. Empty pieces from doubled or trailing commas are dropped, and a tag already listed,
      // even from an earlier item of the line, is not added again.
      while (start <= group.size()) {
        size_t comma = group.find(',', start);
        if (comma == std::string_view::npos) comma = group.size();
        std::string tag(group.substr(start, comma - start));
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
        start = comma + 1;
      }
    }
    item.remove_prefix(close + 1);
  }
}

bool parseLine(std::string_view line, core::DictRecord& r) {
  // The first " /" splits head from body; a line without one yields no record.
  size_t slash = line.find(" /");
  if (slash == std::string_view::npos) return false;
  std::string_view head = line.substr(0, slash);
  std::string_view body = line.substr(slash + 2);
  // A reading is taken only when " [" appears and the head ends with "]": "食べる [たべる]" gives Pron
  // "たべる" and head "食べる".
  if (size_t open = head.find(" ["); open != std::string_view::npos && head.ends_with("]")) {
    r.Pron = std::string(head.substr(open + 2, head.size() - open - 3));
    head = head.substr(0, open);
  }
  r.Word = CollapseSpaces(head);
  if (r.Word.empty()) return false;
  // The reading becomes an extra lookup key unless it equals the headword.
  if (!r.Pron.empty() && r.Pron != r.Word) r.Keys.push_back(r.Pron);

  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('/', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view item = body.substr(start, end - start);
    // Items run to the next '/', so the empty item after the final slash shows up here and is
    // skipped below.
    start = end + 1;
    if (item == "(P)") {
      r.Rank = 1;  // a common word
      continue;
    }
    if (item.empty() || item.starts_with("EntL")) continue;
    bool numbered = false;
    std::string text = CollapseSpaces(takeMarks(item, r.Tags, numbered));
    if (text.empty()) continue;
    // A numbered item opens a new sense and an unnumbered one extends the current sense, so "(2)
    // to live on/to live off" becomes "to live on; to live off". The first text item opens a sense
    // even without a number.
    if (numbered || r.Senses.empty()) {
      r.Senses.push_back(text);
    } else {
      r.Senses.back() += "; " + text;
    }
  }
  // A line like "空 [から] //" has only empty items and is dropped.
  return !r.Senses.empty();
}

}  // namespace

// If iconv_open fails, the bytes are returned unchanged.
std::string DecodeEucJp(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  // Twice the input plus slack is a first guess; grow doubles the buffer and re-points dst, since
  // resizing may move it.
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  auto grow = [&] {
    size_t used = dst - out.data();
    out.resize(out.size() * 2);
    dst = out.data() + used;
    outLeft = out.size() - used;
  };
  while (inLeft > 0) {
    // A successful return means all input was consumed; on failure iconv has already advanced in
    // and dst past what it did convert.
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
    } else {  // EILSEQ or EINVAL: replace one byte and go on
      if (outLeft < 3) grow();
      // Skipping exactly one input byte lets decoding resume at the next one, so each bad byte
      // costs one replacement, including an incomplete sequence at the end.
      std::memcpy(dst, "\xEF\xBF\xBD", 3);
      dst += 3;
      outLeft -= 3;
      ++in;
      --inLeft;
    }
  }
  // Trims the unused tail of the buffer.
  out.resize(dst - out.data());
  iconv_close(cd);
  return out;
}

DictSource ParseEdict(std::string_view utf8, std::string version) {
  DictSource src;
  src.Info = edictInfo(std::move(version));
  size_t start = 0;
  // Splits on '\n' and strips trailing '\r' so CRLF input parses the same; the last line needs no
  // newline.
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("\u3000？？？")) continue;  // the file's own header line
    core::DictRecord r;
    if (parseLine(line, r)) src.Records.push_back(std::move(r));
  }
  return src;
}

}  // namespace qs::tools
