/*
 * Drives copySelection and pasteText against the fake clipboard with a virtual clock. Each sleep
 * advances the clock and calls a hook that lets the simulated other program copy or fetch at a
 * chosen time. The tests can then check results, elapsed virtual time, offers, reads and restores
 * without real waiting.
 */
#include "toolkit/host/clipboard.h"

#include <gtest/gtest.h>

#include "toolkit/testing/fake_clipboard.h"

namespace qs::ui {
namespace {

using namespace std::chrono_literals;
using Owner = FakeSystemClipboard::Owner;

// Virtual time: each sleep moves it on and lets the other program act when its time came.
struct Clock {
  int now = 0;
  std::function<void(int)> at = [](int) {};
  SleepFn sleep() {
    return [this](std::chrono::milliseconds d) {
      now += int(d.count());
      // The hook runs after the clock moved, so an event set for time t is seen by the poll that
      // slept up to t.
      at(now);
    };
  }
};

TEST(CopySelection, TakesTheTextOfTheProgramThatCopiedAndGivesTheOldContentBack) {
  FakeSystemClipboard board;
  board.otherCopies("SENTINEL");
  Clock clock;
  bool copied = false;
  // The program answers the keystroke 60 ms later.
  clock.at = [&](int now) {
    // Copies once, after the keystroke and from 60 ms on; the owner check keeps the hook from
    // copying again on later sleeps.
    if (copied && now >= 60 && board.owner() != Owner::Other) board.otherCopies("fixture");
  };
  std::string got = copySelection(
      board,
      [&]() -> core::Status {
        copied = true;
        return {};
      },
      clock.sleep());
  // Polls come at 25, 50 and 75 ms, so the copy at 60 ms is seen at 75.
  EXPECT_EQ(got, "fixture");
  EXPECT_EQ(clock.now, 75);  // stopped at the first poll that saw the new owner
  // The only offer is the empty one that cleared the clipboard before the keystroke.
  EXPECT_EQ(board.offers(), (std::vector<std::string>{""}));
  EXPECT_EQ(board.content(), "SENTINEL");
  EXPECT_EQ(board.owner(), Owner::Us);
}

TEST(CopySelection, NothingSelectedNeverReadsTheOldContent) {
  struct Case {
    const char* name;
    bool refuse;    // the clipboard cannot be taken
    bool keysFail;  // the keystroke was not sent
    int waited;     // ms of polling
    int restores;
  };
  // Only the refused case skips the keystroke and the restore, because copySelection returns
  // before either when the offer fails.
  const Case cases[] = {
      {"no new owner in 500 ms", false, false, 500, 1},
      {"keystroke not sent", false, true, 0, 1},
      {"clipboard not taken", true, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemClipboard board;
    board.otherCopies("password123");
    board.refuseOffers(c.refuse);
    Clock clock;
    int sent = 0;
    std::string got = copySelection(
        board,
        [&]() -> core::Status {
          ++sent;
          if (c.keysFail) return core::Fail("修饰键仍被按住，未发送按键");
          return {};
        },
        clock.sleep());
    EXPECT_EQ(got, "");
    // With no new owner, copySelection never asks the board for text, so no read is recorded.
    EXPECT_EQ(board.reads(), 0);
    EXPECT_EQ(sent, c.refuse ? 0 : 1);
    EXPECT_EQ(clock.now, c.waited);
    EXPECT_EQ(board.restores(), c.restores);
    EXPECT_EQ(board.content(), "password123");
  }
}

TEST(PasteText, RestoresOnlyAfterTheTargetFetchedOurText) {
  struct Case {
    const char* name;
    int fetchAt;  // ms after the keystroke; -1 never
    int otherAt;  // another program copies at; -1 never
    PasteOutcome outcome;
    std::string content;
    int took;
  };
  // took is the virtual time pasteText ran: settle 400 for an early fetch, 900 plus quiet 100 for
  // a late one, the 2000 limit with no fetch, and 300 when another program takes the clipboard.
  const Case cases[] = {
      {"fetched at once", 25, -1, PasteOutcome::Restored, "SENTINEL", 400},
      {"fetched late", 900, -1, PasteOutcome::Restored, "SENTINEL", 1000},
      {"never fetched", -1, -1, PasteOutcome::Kept, "result", 2000},
      {"the user copied meanwhile", -1, 300, PasteOutcome::Kept, "new copy", 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemClipboard board;
    board.otherCopies("SENTINEL");
    Clock clock;
    std::optional<std::string> pasted;
    clock.at = [&](int now) {
      // The fetch stands for the target pasting; it happens inside sleep, so pasteText counts it
      // on the same poll.
      if (now == c.fetchAt) pasted = board.fetch();
      if (now == c.otherAt) board.otherCopies("new copy");
    };
    auto out = pasteText(
        board, "result", [] { return core::Status{}; }, clock.sleep());
    EXPECT_EQ(out, c.outcome);
    // Kept cases leave our text or the other program's copy; Restored brings the saved content
    // back.
    EXPECT_EQ(board.content(), c.content);
    EXPECT_EQ(clock.now, c.took);
    if (c.fetchAt >= 0) {
      EXPECT_EQ(pasted, "result");
    }
  }
}

TEST(PasteText, AKeystrokeNotSentPutsTheOldContentBackAtOnce) {
  FakeSystemClipboard board;
  board.otherCopies("SENTINEL");
  Clock clock;
  auto out = pasteText(
      board, "result", [] { return core::Status(core::Fail("修饰键仍被按住，未发送按键")); }, clock.sleep());
  EXPECT_EQ(out, PasteOutcome::NotSent);
  EXPECT_EQ(board.content(), "SENTINEL");
  EXPECT_EQ(clock.now, 0);

  // A refused offer must stop the paste before any keystroke is sent.
  board.refuseOffers(true);
  int sent = 0;
  out = pasteText(
      board, "result",
      [&] {
        ++sent;
        return core::Status{};
      },
      clock.sleep());
  EXPECT_EQ(out, PasteOutcome::NotSent);
  EXPECT_EQ(sent, 0);  // a paste now would insert the old content
}

}  // namespace
}  // namespace qs::ui
