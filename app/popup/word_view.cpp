// The word view: the word with its pronunciation, tags, count and bookmark, the dictionary's
// senses, the 语境 section with the streamed explanation, the sentence and its translation,
// and the follow-up questions.
#include <re2/re2.h>

#include <cctype>

#include "app/popup/views.h"
#include "app/ui/highlight.h"
#include "app/ui/icons.h"
#include "core/base/trim.h"
#include "core/base/unicode.h"
#include "core/dict/dict_file.h"
#include "core/net/explanation.h"
#include "core/net/llm_prompts.h"
#include "toolkit/widgets/long_text.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/text_input.h"

namespace qs::app {

using ui::Align;

namespace {

// Caps on what the header and sense list draw; later tags and senses are dropped without notice.
constexpr size_t kSensesShown = 4;
constexpr size_t kTagsShown = 3;

// Function-local statics compile each pattern once, on first use. Both are anchored at the start
// and also eat trailing spaces, so Consume leaves the input at the next part.
const RE2& partOfSpeech() {
  static const RE2 re(R"(^([a-z]+\.)\s*)");
  return re;
}
const RE2& bracketTag() {
  static const RE2 re(R"(^\[([^\]]+)\]\s*)");
  return re;
}

void divider(const PopupView& v) {
  v.f.box({.h = 1, .bg = v.p.separator});
}

void spinnerLine(const PopupView& v, float size, std::string_view text, float textSize, ui::Color color,
                 float gap) {
  v.f.row({.gap = gap, .items = Align::Center}, [&] {
    ui::Spinner(v.f, size, color);
    v.f.text(text, {.size = textSize, .color = color});
  });
}

// The top row holds the token, its pronunciation, a speak button, up to three tags, the lookup
// count and the bookmark toggle. Below it, when there is a main entry, a line ties the token to
// its base form or headword.
void header(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  const auto& main = s.dict.Main;
  f.row({.gap = 8, .items = Align::Center}, [&] {
    f.row({.gap = 8, .minW = 0, .grow = 1, .items = Align::Center}, [&] {
      f.key("word");
      f.text(s.capture.Token, {.size = 20, .weight = 650, .color = p.text, .lines = 1});
      // A phonetic wins over a reading. The reading is skipped when it equals the token, or when
      // the word came through an inflection, because the base-form line below already prints it in
      // brackets.
      if (main && !main->Phonetic.empty()) {
        f.key("phonetic");
        f.text("/" + main->Phonetic + "/", {.size = 13, .color = p.secondary, .lines = 1});
      } else if (main && !main->Reading.empty() && main->Reading != s.capture.Token &&
                 s.dict.InflectedFrom.empty()) {
        f.key("phonetic");
        f.text(main->Reading, {.size = 13, .color = p.secondary, .lines = 1});
      }
      speakButton(f, "speak-word", s.capture.Token, s.capture.Lang, 14, p, v.popup.speak());
    });
    if (main) {
      for (size_t i = 0; i < main->Tags.size() && i < kTagsShown; ++i) {
        f.key("tag-", (long long)i);
        pill(f, examTag(main->Tags[i]), p);
      }
    }
    if (!s.vocabWord.empty()) {
      // The count pill appears only from the second lookup on.
      if (s.lookups > 1) {
        f.key("lookups");
        pill(f, "第 " + std::to_string(s.lookups) + " 次查", p);
      }
      // The same "vocab" key is used in both states, so the button keeps its identity when it
      // toggles. Only the icon, tooltip and colour change.
      auto b = s.inVocab
                   ? iconButton(f, "vocab", icon(Icon::BookmarkCheck), "已在生词本里，点一下移出", 24, 15, p,
                                p.accent)
                   : iconButton(f, "vocab", icon(Icon::BookmarkPlus), "加入生词本", 24, 15, p, p.secondary);
      if (b.clicked() && s.onVocab) s.onVocab();
    }
  });
  if (!main) return;
  std::string line;
  // An inflected match reads "X 的原形是 word（reading）". Otherwise a headword line appears only when
  // the token's lookup form and the entry word differ after lower-casing.
  if (!s.dict.InflectedFrom.empty()) {
    std::string word = main->Word;
    if (!main->Reading.empty() && main->Reading != main->Word) word += "（" + main->Reading + "）";
    line = s.dict.InflectedFrom + " 的原形是 " + word;
  } else {
    std::string form(core::LookupForm(s.capture.Token));
    if (core::ToLowerUtf8(form) != core::ToLowerUtf8(main->Word)) line = "词条：" + main->Word;
  }
  if (!line.empty()) {
    f.key("base-form");
    f.text(line, {.size = 11.5f, .color = p.secondary});
  }
}

void senseRow(const PopupView& v, std::string_view sense) {
  auto& f = v.f;
  SenseParts sp = splitSense(sense);
  f.row({.gap = 8, .items = Align::Start}, [&] {
    // A fixed 34-wide label column keeps each sense's text aligned whether or not it has a part of
    // speech.
    f.text(sp.label, {.w = 34, .size = 12, .color = v.p.secondary, .lines = 1});
    f.row({.gap = 6, .minW = 0, .grow = 1, .items = Align::Start}, [&] {
      if (!sp.tag.empty()) pill(f, sp.tag, v.p);
      f.text(sp.rest, {.minW = 0, .grow = 1, .size = 13, .color = v.p.text, .lines = 2});
    });
  });
}

// The main entry and the split parts can both be drawn. The not-found text shows only when neither
// exists. A part with no entry or no senses shows a dash.
void senses(const PopupView& v) {
  auto& f = v.f;
  PopupState& s = v.s();
  const auto& main = s.dict.Main;
  if (main) {
    f.key("senses");
    f.column({.gap = 4}, [&] {
      for (size_t i = 0; i < main->Senses.size() && i < kSensesShown; ++i) {
        f.key("sense-", (long long)i);
        senseRow(v, main->Senses[i]);
      }
    });
  } else if (s.dict.Parts.empty()) {
    f.key("not-found");
    f.text("离线词典未收录", {.size = 12.5f, .color = v.p.secondary});
  }
  if (!s.dict.Parts.empty()) {
    f.key("parts");
    f.column({.gap = 4}, [&] {
      for (size_t i = 0; i < s.dict.Parts.size(); ++i) {
        const auto& part = s.dict.Parts[i];
        f.key("part-", (long long)i);
        f.row({.gap = 8, .items = Align::Start}, [&] {
          f.text(part.Word, {.w = 80, .size = 13, .weight = 600, .color = v.p.accent, .lines = 1});
          std::string meaning = part.Entry && !part.Entry->Senses.empty() ? part.Entry->Senses[0] : "—";
          f.text(meaning, {.minW = 0, .grow = 1, .size = 13, .color = v.p.text, .lines = 1});
        });
      }
    });
  }
}

void contextBody(const PopupView& v) {
  auto& f = v.f;
  PopupState& s = v.s();
  switch (s.ai) {
    case aiIdle:
      f.key("ai-note");
      f.text(s.aiText, {.size = 12, .color = v.p.secondary});
      break;
    case aiWaiting:
      f.key("ai-waiting");
      spinnerLine(v, 12, "正在分析这个词在这里的意思…", 12.5f, v.p.secondary, 7);
      break;
    case aiStreaming:
    case aiDone: {
      int i = 0;
      for (const auto& line : core::ParseExplanation(s.aiText)) {
        f.key("ai-line-", i++);
        switch (line.Kind) {
          case core::ExplainMeaning:
            f.text(line.Text, {.size = 14.5f, .weight = 600, .color = v.p.text});
            break;
          case core::ExplainExplanation:
            ui::LongText(f, line.Text, {.size = 13, .color = v.p.text, .lineHeight = 1.4f});
            break;
          case core::ExplainPlain:
            ui::LongText(f, line.Text, {.size = 13, .color = v.p.text});
            break;
          // Sentence lines are left out here because contextBlock shows them under the sentence
          // itself.
          case core::ExplainSentence:
            break;
        }
      }
      break;
    }
    case aiFailed:
      f.key("ai-error");
      errorRow(f, "语境解释失败：" + shorten(s.aiText, 160), v.p);
      break;
  }
}

void context(const PopupView& v) {
  auto& f = v.f;
  PopupState& s = v.s();
  f.key("context");
  f.column({.gap = 6}, [&] {
    f.row({.gap = 5, .items = Align::Center}, [&] {
      f.icon(icon(Icon::Sparkles), {.size = 12, .color = v.p.accent});
      f.text("语境", {.size = 11, .weight = 600, .color = v.p.secondary});
    });
    // While running(s.ai) holds, a 60-high minimum keeps the section from growing in jumps as the
    // text streams in.
    f.column({.gap = 6, .minH = running(s.ai) ? 60.f : 0.f}, [&] { contextBody(v); });
  });
}

// Shows the sentence around the token with its translation. Nothing is drawn when no sentence can
// be built or the sentence is just the token. With ctxTrOn off, state stays idle, so only the
// sentence is shown.
void contextBlock(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  std::string sentence = contextSentence(s.capture);
  if (sentence.empty() || sentence == s.capture.Token) return;
  std::string translation, provider;
  AIState state = aiIdle;
  if (s.ctxTrOn) {
    if (s.ai == aiWaiting || s.ai == aiStreaming || s.ai == aiDone) {
      bool found = false;
      for (const auto& line : core::ParseExplanation(s.aiText))
        if (line.Kind == core::ExplainSentence) {
          translation = line.Text;
          found = true;
        }
      // A sentence line in the AI text counts as done. If the AI finished without one, the
      // separate sentence translation's state is used; while the AI still runs, the state is
      // waiting. Example: ai done, no sentence line, ctxTr failed → the error line shows
      // ctxTrText.
      state = found ? aiDone : s.ai == aiDone ? s.ctxTr : aiWaiting;
    } else {
      // With the AI idle or failed, the separate translation is used. Only this path shows a
      // provider.
      state = s.ctxTr;
      if (state == aiDone) {
        translation = s.ctxTrText;
        provider = s.ctxTrProvider;
      }
    }
  }
  f.key("sentence-block");
  f.row({.gap = 6, .items = Align::Start}, [&] {
    f.icon(icon(Icon::Quote), {.size = 11, .color = p.tertiary});
    f.column({.gap = 4, .minW = 0, .grow = 1}, [&] {
      f.row({.gap = 4, .items = Align::Start}, [&] {
        f.key("sentence");
        f.rich(highlightSpans(sentence, s.capture.Token, p),
               {.minW = 0, .grow = 1, .size = 12, .color = p.secondary, .lines = 4, .lineHeight = 1.45f});
        speakButton(f, "speak-sentence", sentence, s.capture.Lang, 12, p, v.popup.speak());
      });
      if (!translation.empty()) {
        f.row({.gap = 6, .items = Align::End}, [&] {
          f.key("sentence-tr");
          f.text(translation,
                 {.minW = 0, .grow = 1, .size = 12.5f, .color = p.text, .lines = 4, .lineHeight = 1.45f});
          if (!provider.empty()) {
            f.key("sentence-provider");
            f.text(provider, {.size = 10, .color = p.tertiary, .lines = 1});
          }
        });
      } else if (state == aiWaiting) {
        f.key("sentence-waiting");
        spinnerLine(v, 10, "正在翻译这句…", 11.5f, p.tertiary, 6);
      } else if (state == aiFailed) {
        f.key("sentence-error");
        f.text("这句没翻译出来：" + shorten(s.ctxTrText, 60), {.size = 11, .color = p.tertiary, .lines = 1});
      }
    });
  });
}

// Lists each follow-up answer, then the preset questions and a free-text box. While any follow-up
// is running, every ask control is disabled and clicks are ignored.
void followUpBlock(const PopupView& v) {
  auto& f = v.f;
  const auto& p = v.p;
  PopupState& s = v.s();
  divider(v);
  for (size_t i = 0; i < s.followUps.size(); ++i) {
    const FollowUp& q = s.followUps[i];
    if (i > 0) f.box({.h = 4});
    f.key("follow-up-", (long long)i);
    f.column({.gap = 4}, [&] {
      f.text(q.label, {.size = 11.5f, .weight = 600, .color = p.accent});
      if (q.state == aiWaiting) {
        spinnerLine(v, 10, "正在想…", 11.5f, p.tertiary, 6);
      } else if (q.state == aiFailed) {
        f.text("没有回答：" + shorten(q.answer, 120), {.size = 11.5f, .color = p.danger});
      } else {
        ui::LongText(f, core::TrimSpace(q.answer),
                     {.size = 12.5f, .color = p.text, .lineHeight = 1.45f, .selectable = true});
      }
    });
  }
  bool asking =
      std::any_of(s.followUps.begin(), s.followUps.end(), [](const FollowUp& q) { return running(q.state); });
  Popup& popup = v.popup;
  f.row({.gap = 4, .items = Align::Center}, [&] {
    for (const auto& preset : core::FollowUpPresets) {
      f.key("ask-" + std::string(preset.Label));
      auto b = f.button(
          {.padX = 8, .h = 22, .items = Align::Center, .radius = 11, .border = p.separator, .borderW = 1},
          [&] { f.text(preset.Label, {.size = 11.5f, .color = p.secondary, .lines = 1}); });
      b.label(std::string(preset.Label)).disabled(asking);
      buttonFX(b, ui::kTransparent, p.fill);
      // The ask is posted to run after this frame rather than called while drawing. Label and
      // question are copied because preset and b go out of scope. onAsk is checked again when the
      // posted work runs.
      if (b.clicked() && !asking && s.onAsk)
        popup.post([&popup, label = std::string(preset.Label), question = std::string(preset.Question)] {
          if (popup.state().onAsk) popup.state().onAsk(label, question);
        });
    }
  });
  auto in = ui::TextInput(f, "question", s.question,
                          {.placeholder = "追问这个词…（回车发送）",
                           .disabled = asking,
                           .style = {.radius = 7, .border = p.separator, .borderW = 1, .size = 12.5f}});
  // Focusing the box claims the keyboard only when the popup does not hold it already.
  if (in.focused() && !s.keyed) popup.takeKeyboard();
  if (in.submitted() && !asking && s.onAsk) {
    // Whitespace-only input sends nothing and keeps the text. Otherwise the box is cleared at
    // once, and the typed text serves as both label and question.
    std::string q(core::TrimSpace(s.question));
    if (!q.empty()) {
      s.question.clear();
      popup.post([&popup, q] {
        if (popup.state().onAsk) popup.state().onAsk(q, q);
      });
    }
  }
}

}  // namespace

// Takes the part of speech first, then the bracket tag; a missing one leaves its field empty. "vt.
// [口] 拿" gives label "vt.", tag "口", rest "拿". "[口] vt. 拿" gives tag "口", rest "vt. 拿".
SenseParts splitSense(std::string_view sense) {
  SenseParts out;
  re2::StringPiece in(sense.data(), sense.size());
  std::string group;
  if (RE2::Consume(&in, partOfSpeech(), &group)) out.label = group;
  if (RE2::Consume(&in, bracketTag(), &group)) out.tag = group;
  out.rest = std::string(in.data(), in.size());
  return out;
}

std::string examTag(std::string_view tag) {
  if (tag == "gk") return "高考";
  if (tag == "ky") return "考研";
  if (tag == "zk") return "中考";
  std::string out(tag);
  // Each byte goes through std::toupper as unsigned char. In the default C locale only ASCII
  // letters change, so "cet4" becomes "CET4" and UTF-8 bytes pass through.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void errorRow(ui::Frame& f, std::string_view text, const Palette& p) {
  f.row({.gap = 6, .items = Align::Start}, [&] {
    f.icon(icon(Icon::TriangleAlert), {.size = 12, .color = p.danger});
    f.text(text, {.minW = 0, .grow = 1, .size = 12, .color = p.danger});
  });
}

// Order: header, then senses or the dictionary hint, divider, the 语境 section, the sentence block,
// then follow-ups when asking is allowed.
void wordBody(const PopupView& v) {
  PopupState& s = v.s();
  header(v);
  if (s.dictUsed) {
    senses(v);
  } else if (!s.dictHint.empty()) {
    v.f.key("dict-hint");
    v.f.text(s.dictHint, {.size = 11.5f, .color = v.p.tertiary});
  }
  divider(v);
  // When only the dictionary answered and the AI is idle, the 语境 section is left out, and a
  // non-empty aiText appears instead as a small note.
  bool dictOnly = s.ai == aiIdle && s.dictUsed;
  if (!dictOnly) context(v);
  contextBlock(v);
  if (dictOnly && !s.aiText.empty()) {
    v.f.key("ai-note");
    v.f.text(s.aiText, {.size = 11, .color = v.p.tertiary});
  }
  if (s.canAsk) followUpBlock(v);
}

}  // namespace qs::app
