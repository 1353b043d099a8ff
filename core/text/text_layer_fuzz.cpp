// Cuts arbitrary text at an arbitrary index with every cutter of the text layer and checks that
// each result leads back into the text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.h"
#include "core/text/columns.h"
#include "core/text/line_context.h"
#include "core/text/paragraphs.h"
#include "core/text/sentences.h"
#include "core/text/similarity.h"
#include "core/text/tokens.h"
#include "core/text/word_parts.h"

namespace {

using namespace qs::core;

// Aborting makes the fuzzer record the input as a crash, and unlike assert it still works in
// release builds.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Spans must be non-empty, in order, non-overlapping and inside the text, and each Text must equal
// the runes it claims.
void CheckSpans(const std::vector<Span>& spans, std::u32string_view text) {
  int last = 0;
  for (const Span& s : spans) {
    Check(s.Start >= last && s.Start < s.End && static_cast<size_t>(s.End) <= text.size());
    Check(text.substr(static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start)) == s.Text);
    last = s.End;
  }
}

// map[i] gives the text position that output rune i came from. When spaces is set, -1 is allowed
// only for a blank that was inserted, such as one joining two lines.
void CheckMap(std::u32string_view out, const std::vector<int>& map, std::u32string_view text, bool spaces) {
  Check(map.size() == out.size());
  for (size_t i = 0; i < map.size(); ++i) {
    if (spaces && map[i] == -1) {
      Check(out[i] == U' ');
      continue;
    }
    Check(map[i] >= 0 && static_cast<size_t>(map[i]) < text.size() &&
          text[static_cast<size_t>(map[i])] == out[i]);
  }
}

}  // namespace

// The first two bytes give the index (0 to 65535, little-endian). The rest is decoded from UTF-8
// as the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int raw = data[0] | (data[1] << 8);
  const std::u32string text = ToRunes(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  // raw % (size + 3) runs from 0 to size + 2, so the index runs from -1 to size + 1. For 5 runes
  // and raw 7 that is 6.
  const int index = raw % (static_cast<int>(text.size()) + 3) - 1;  // also just outside the text

  CheckSpans(Tokens(text), text);
  // A token found must hold the index or end right at it.
  if (auto t = TokenAt(text, index)) Check(t->Start <= index && index <= t->End);
  // These two are only required not to crash.
  SplitParts(text);
  LineContext(text, index);

  TextColumn col = ColumnAt(text, index);
  // An empty map means the column cutter returned the whole text with the index unchanged.
  if (col.Map.empty()) {
    Check(col.Text == text && col.Index == index);
  } else {
    CheckMap(col.Text, col.Map, text, false);
    // The index inside the column must lead back to the index that was asked for.
    Check(col.Map[static_cast<size_t>(col.Index)] == index);
  }

  for (auto p : {ParagraphAt(text, index), LaidOutParagraphAt(text, index)}) {
    if (!p) continue;
    CheckMap(p->Text, p->Map, text, true);
    int at = p->Index(index);
    // The paragraph index must fall on a rune of the paragraph, so SentenceAt gets a valid
    // position.
    Check(at >= 0 && static_cast<size_t>(at) < p->Text.size());
    CheckSpans(Sentences(p->Text), p->Text);
    SentenceAt(p->Text, at);
  }
  for (const Paragraph& p : LaidOutParagraphs(text)) CheckMap(p.Text, p.Map, text, true);

  // The two halves are compared only to check that the score stays between 0 and 1, including when
  // a half is empty.
  const size_t half = text.size() / 2;
  double s = Similarity(std::u32string_view(text).substr(0, half), std::u32string_view(text).substr(half));
  Check(s >= 0 && s <= 1);
  return 0;
}
