// The body of the sentence, paragraph and write modes: the word's meaning here, the
// translation as it streams, and the source text.
#include "app/popup/views.h"
#include "app/ui/highlight.h"
#include "app/ui/icons.h"
#include "core/base/trim.h"
#include "core/net/explanation.h"
#include "toolkit/widgets/long_text.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

using ui::Align;

namespace {

// Draws the captured token with what it means in this spot. When the AI is idle, the meaning is
// the dictionary's first sense. While it streams or is done, the meaning and explanation come from
// the parsed aiText, and a later line of the same kind overwrites an earlier one.
void wordMeaning(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  std::string word(core::TrimSpace(s.capture.Token));
  if (word.empty()) return;
  std::string meaning, explanation;
  if (s.ai == aiIdle) {
    if (s.dict.Main && !s.dict.Main->Senses.empty()) meaning = s.dict.Main->Senses[0];
  } else if (s.ai == aiStreaming || s.ai == aiDone) {
    for (const auto& line : core::ParseExplanation(s.aiText)) {
      if (line.Kind == core::ExplainMeaning) meaning = line.Text;
      if (line.Kind == core::ExplainExplanation) explanation = line.Text;
    }
  }
  // With no meaning yet, only the waiting state shows a spinner. For example, a stream that has
  // not yet produced a meaning line leaves meaning empty with ai == aiStreaming, so nothing is
  // drawn.
  if (meaning.empty() && s.ai != aiWaiting) return;
  f.key("word-meaning");
  f.column({.padX = 10, .padY = 8, .gap = 3, .bg = p.fill, .radius = 8}, [&] {
    f.row({.gap = 8, .items = Align::Center}, [&] {
      f.text(word, {.size = 13, .weight = 650, .color = p.accent, .lines = 1});
      if (!meaning.empty()) {
        f.key("meaning");
        f.text(meaning, {.minW = 0, .grow = 1, .size = 13, .weight = 600, .color = p.text, .lines = 2});
      } else {
        f.key("meaning-waiting");
        f.row({.gap = 8, .items = Align::Center}, [&] {
          ui::Spinner(f, 10, p.tertiary);
          f.text("正在看这个词在这里的意思…", {.size = 11.5f, .color = p.tertiary});
        });
      }
    });
    if (!explanation.empty()) {
      f.key("meaning-explanation");
      f.text(explanation, {.size = 11.5f, .color = p.secondary, .lines = 3, .lineHeight = 1.4f});
    }
  });
}

}  // namespace

// Write mode skips the word-meaning strip, shows the source as plain text and lets the translation
// be selected. The other modes highlight the token in the source and add a speak button.
void translationBody(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  bool write = s.mode == modeWrite;
  if (!write) wordMeaning(v);
  f.key("translation");
  f.column({}, [&] {
    switch (s.tr) {
      case aiIdle:
        f.text(s.trText, {.size = 12.5f, .color = p.secondary});
        break;
      case aiWaiting:
        f.row({.gap = 7, .items = Align::Center}, [&] {
          ui::Spinner(f, 12, p.secondary);
          // Only write mode with writeKind 1 takes the first label; every other case takes the
          // second.
          f.text(write && s.writeKind == 1 ? "正在润色…" : "正在翻译…",
                 {.size = 12.5f, .color = p.secondary});
        });
        break;
      case aiStreaming:
      case aiDone:
        ui::LongText(f, s.trText, {.size = 14, .color = p.text, .lineHeight = 1.5f, .selectable = write});
        break;
      case aiFailed:
        // In the failed state trText holds the error, cut to 200 by shorten; write mode shows it
        // without the prefix.
        errorRow(f, (write ? "" : "翻译失败：") + shorten(s.trText, 200), p);
        break;
    }
  });
  f.box({.h = 1, .bg = p.separator});
  f.row({.gap = 6, .items = Align::Start}, [&] {
    f.icon(icon(Icon::Quote), {.size = 11, .color = p.tertiary});
    ui::Style text{.minW = 0, .grow = 1, .size = 12, .color = p.secondary, .lineHeight = 1.45f};
    f.key("source");
    if (write) {
      f.text(s.source, text);
    } else {
      f.rich(highlightSpans(s.source, s.capture.Token, p), text);
      // The source is spoken in s.trSrc, the translation's source language, not in the capture's
      // language.
      speakButton(f, "speak-source", s.source, s.trSrc, 12, p, v.popup.speak());
    }
  });
}

}  // namespace qs::app
