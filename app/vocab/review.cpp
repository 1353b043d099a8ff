/*
 * Runs the vocabulary review round. startRound copies the book's due cards. reviewPage reads keys,
 * draws the current card and its buttons, and hands over to roundDone once done reaches the end of
 * that copy. Keys are handled before anything is drawn, so a reveal or a grade shows on the same
 * frame. grade records the answer in the book, puts forgotten cards back at the end and advances
 * through next, which also clears the reveal and hint flags. The known button advances without
 * recording a review.
 */
#include "app/vocab/review.h"

#include <fmt/format.h>

#include "app/ui/highlight.h"
#include "app/ui/icons.h"
#include "app/vocab/vocab_window.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

using core::VocabEntry;
using ui::Align;
using ui::Color;

namespace {

// Four em spaces on a tinted background stand for the hidden word.
constexpr std::string_view kGap = "\u2003\u2003\u2003\u2003";
// The placeholder looked for in the cloze text; the hidden prompt shows the text before and after
// it, with kGap in its place.
constexpr std::string_view kBlank = "____";

}  // namespace

// The buttons are drawn in this order, and the digit keys 1 to 3 follow it.
std::vector<GradeButton> gradeButtons(const Palette& p) {
  return {{core::GradeAgain, "忘了", '1', p.danger},
          {core::GradeHard, "模糊", '2', p.warning},
          {core::GradeGood, "记得", '3', p.success}};
}

void VocabView::startRound() {
  // The round works on this copy, and done indexes it; cards that fall due later wait for the next
  // round.
  due = env.book->Due();
  done = 0;
  revealed = hinted = false;
}

void VocabView::next() {
  ++done;
  revealed = hinted = false;
}

void VocabView::grade(core::Grade g) {
  // A grade that arrives after the round has finished is ignored.
  if (done >= int(due.size())) return;
  // A copy, because the push_back below may reallocate due, and a reference into it would then
  // dangle.
  const VocabEntry card = due[size_t(done)];
  env.book->Review(card.Lang, card.Word, g);
  // Forgotten cards go to the end, so the round grows: one word graded 忘了 turns the progress from
  // 1 / 1 into 2 / 2.
  if (g == core::GradeAgain) due.push_back(card);
  next();
}

void VocabView::reviewPage(ui::Frame& f, const Palette& p) {
  const auto grades = gradeButtons(p);
  // While the answer is hidden, only Space, Enter and h act; once it is shown, only the grade
  // digits act, and the loop stops at the first match so one frame grades at most once.
  if (done < int(due.size())) {
    if (!revealed) {
      if (f.keyPressed(ui::keys::Space) || f.keyPressed(ui::keys::Enter))
        revealed = true;
      else if (f.keyPressed('h'))
        hinted = true;
    } else {
      for (const auto& b : grades) {
        if (f.keyPressed(ui::Key(b.key))) {
          grade(b.grade);
          break;
        }
      }
    }
  }
  // Checked again, because the key handling above may just have finished the round.
  if (done >= int(due.size())) {
    roundDone(f, p);
    return;
  }

  const VocabEntry card = due[size_t(done)];
  const core::Lookup last = card.LastLookup();
  const core::Time t = now();
  const int total = int(due.size());
  f.column({.padT = 4, .padR = 40, .padB = 28, .padL = 40, .gap = 18, .grow = 1}, [&] {
    f.row({.gap = 12, .items = Align::Center}, [&] {
      f.text("复习", {.size = 22, .weight = 700, .color = p.text});
      // The bar shows the cards already finished, while the label counts the current card from
      // one: with done 1 of 2 the bar is half full and the label reads 2 / 2.
      ui::ProgressBar(f, float(done) / float(total),
                      {.style = {.h = 6, .grow = 1}, .track = p.fill, .fill = p.accent});
      f.key("progress");
      f.text(fmt::format("{} / {}", done + 1, total), {.size = 12, .color = p.secondary, .lines = 1});
    });
    f.spacer();
    f.row({.justify = Align::Center}, [&] {
      f.key("card-" + card.Key());
      auto c = f.column({.padX = 32, .padY = 28, .gap = 14, .maxW = 640, .grow = 1}, [&] {
        // With a cloze and the answer hidden, the sentence is split around the blank. Otherwise
        // the last lookup's sentence is shown with the looked-up form highlighted, or just the
        // word. These two fallbacks look the same hidden and shown.
        const auto [cloze, ok] = card.Cloze();
        const ui::Style sentence{.size = 20, .color = p.text, .lineHeight = 1.6f};
        f.key("prompt");
        if (!revealed && ok) {
          const size_t at = cloze.find(kBlank);
          f.rich({{.text = cloze.substr(0, at)},
                  {.text = std::string(kGap), .bg = p.accent.alphaTimes(0.18f), .bgRadius = 4},
                  {.text = cloze.substr(at + kBlank.size())}},
                 sentence);
        } else if (!last.Sentence.empty()) {
          f.rich(highlightSpans(last.Sentence, last.Surface.empty() ? card.Word : last.Surface, p), sentence);
        } else {
          f.text(card.Word, {.size = 30, .weight = 700, .color = p.text});
        }
        std::string meta;
        if (!last.App.empty()) meta += last.App + " · ";
        if (last.Time != core::kZeroTime) meta += monthDay(last.Time) + " · ";
        meta += fmt::format("查过 {} 次", card.Count);
        f.key("meta");
        f.text(meta, {.size = 11.5f, .color = p.tertiary});
        // The hint line shows only before the answer, so revealing hides it again.
        if (!revealed && hinted && !card.Meaning.empty()) {
          f.key("hint-text");
          f.row({.gap = 6, .items = Align::Center}, [&] {
            f.icon(icon(Icon::Lightbulb), {.size = 12, .color = p.warning});
            f.text(card.Meaning, {.size = 13, .color = p.secondary});
          });
        }
        if (revealed) {
          f.box({.h = 1, .bg = p.separator});
          f.row({.gap = 10, .items = Align::Center}, [&] {
            f.key("answer");
            f.text(card.Word, {.minW = 0, .size = 26, .weight = 700, .color = p.text});
            if (!card.Phonetic.empty()) f.text("/" + card.Phonetic + "/", {.size = 13, .color = p.secondary});
            speakButton(f, "speak-review", card.Word, card.Lang, 15, p, env.speak);
          });
          if (!last.Meaning.empty())
            f.text("这里的意思：" + last.Meaning, {.size = 15, .weight = 600, .color = p.text});
          if (!card.Meaning.empty())
            f.text(card.Meaning, {.size = 13, .color = p.secondary, .lineHeight = 1.45f});
        }
      });
      app::card(c, 16, p);
      c.enter();
    });
    f.spacer();
    f.row({.gap = revealed ? 12.f : 10.f, .justify = Align::Center}, [&] {
      if (!revealed) {
        // The hint button goes away once used and is never offered for a card without a meaning.
        if (!card.Meaning.empty() && !hinted && textButton(f, "hint", "提示（H）", false, p).clicked())
          hinted = true;
        if (textButton(f, "reveal", "看答案（空格）", true, p).clicked()) revealed = true;
        return;
      }
      for (const auto& b : grades) {
        // t is taken once per frame, so all three previews are measured from the same moment.
        const std::string preview = untilText(card.Schedule(b.grade, t).Due - t);
        f.key(std::string("grade-") + b.label);
        auto btn = f.button({.padY = 10, .w = 132, .items = Align::Center, .radius = 10}, [&] {
          f.column({.gap = 3, .items = Align::Center}, [&] {
            f.text(fmt::format("{}  {}", b.label, b.key),
                   {.size = 14, .weight = 650, .color = b.color, .lines = 1});
            f.text(preview, {.size = 11, .color = p.secondary, .lines = 1});
          });
        });
        btn.label(b.label);
        buttonFX(btn, b.color.alphaTimes(0.12f), b.color.alphaTimes(0.22f));
        if (btn.clicked()) grade(b.grade);
      }
    });
    f.row({.justify = Align::Center}, [&] {
      f.key("known");
      auto k = f.button({.padX = 8, .padY = 3, .radius = 6}, [&] {
        f.text("认识了，不再复习", {.size = 11.5f, .color = p.tertiary, .lines = 1});
      });
      k.label("认识了，不再复习");
      buttonFX(k, ui::kTransparent, p.fill);
      // Marks the word known and moves on without calling Review, so the card is not re-queued and
      // its review count stays as it was.
      if (k.clicked()) {
        env.book->SetKnown(card.Lang, card.Word, true);
        next();
      }
    });
  });
}

void VocabView::roundDone(ui::Frame& f, const Palette& p) {
  const core::VocabStats& st = data.stats;
  // Today's figures come from the last day in the stats, or are zeros when there are no days.
  const core::DayStat today = st.Days.empty() ? core::DayStat{} : st.Days.back();
  f.key("round-done");
  f.column({.pad = 32, .gap = 10, .grow = 1, .justify = Align::Center, .items = Align::Center}, [&] {
    f.icon(icon(Icon::CircleCheck), {.size = 44, .color = p.success});
    f.key("done-title");
    // done counts every card passed, repeats and known ones included, so zero means nothing was
    // due when the round began.
    f.text(done == 0 ? std::string("现在没有要复习的词") : fmt::format("这一轮复习完了，共 {} 个", done),
           {.size = 18, .weight = 700, .color = p.text});
    f.key("done-note");
    f.text(done == 0 ? std::string("查过两次的词、浮窗里点了书签的词会进复习，到期了托盘菜单里会提醒你。")
                     : fmt::format("今天一共复习了 {} 次，已经连续学习 {} 天。", today.Reviews, st.Streak),
           {.size = 12.5f, .color = p.secondary});
    f.row({.padY = 8, .gap = 10}, [&] {
      if (textButton(f, "to-overview", "回到概览", false, p).clicked()) goTo("overview");
      if (textButton(f, "to-all", "查看全部生词", false, p).clicked()) goTo("all");
    });
  });
}

}  // namespace qs::app
