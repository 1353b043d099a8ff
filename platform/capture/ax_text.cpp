#include "platform/capture/ax_text.h"

#include <algorithm>

#include "platform/text/word_picking.h"

namespace qs::platform {

AxParagraph paragraphAround(std::u32string_view window, int offset) {
  offset = std::clamp(offset, 0, static_cast<int>(window.size()));
  std::u32string text;
  text.reserve(window.size());
  int at = 0;
  for (size_t i = 0; i < window.size(); ++i) {
    if (static_cast<int>(i) == offset) at = static_cast<int>(text.size());
    char32_t r = window[i];
    if (r == U'\r') {
      if (i + 1 < window.size() && window[i + 1] == U'\n') continue;
      r = U'\n';
    }
    text.push_back(r);
  }
  if (offset == static_cast<int>(window.size())) at = static_cast<int>(text.size());
  size_t start = 0;
  if (at > 0) {
    size_t lf = text.rfind(U'\n', at - 1);
    if (lf != std::u32string::npos) start = lf + 1;
  }
  size_t end = text.find(U'\n', at);
  if (end == std::u32string::npos) end = text.size();
  std::u32string_view para = std::u32string_view(text).substr(start, end - start);
  auto clipped = clipAround(para, at - static_cast<int>(start), kAxParagraphRunes);
  return {std::move(clipped.Text), clipped.Offset};
}

bool nearWordBox(const PxRect& box, PxPoint p) {
  return p.X >= box.Left - kWordSlackPx && p.X <= box.Right + kWordSlackPx && p.Y >= box.Top - kWordSlackPx &&
         p.Y <= box.Bottom + kWordSlackPx;
}

core::Result<core::Capture> axCaptureFromText(const AxParagraph& p, const WordCheck& isWord) {
  auto pick = fromText(p.Text, p.Offset, "UIA", isWord);
  if (!pick) return core::Fail("光标处没有词");
  return pick->C;
}

}  // namespace qs::platform
