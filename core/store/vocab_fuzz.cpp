// Decodes arbitrary bytes as "vocab.json": a book that decodes is written to a text that decodes
// to the same book, and every review of its words lands on a representable time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/store/vocab_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qs::core;
  const auto book = DecodeVocabFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!book) return 0;
  const std::string text = EncodeVocabFile(*book);
  const auto again = DecodeVocabFile(text);
  if (!again || !(*again == *book) || EncodeVocabFile(*again) != text) std::abort();
  const Time now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5};
  for (const auto& [key, e] : book->Words) {
    for (const Grade g : {GradeAgain, GradeHard, GradeGood}) {
      const VocabEntry r = e.Schedule(g, now);
      if (r.Due < now || r.Interval < 0 || r.Interval > kMaxInterval) std::abort();
    }
  }
  return 0;
}
