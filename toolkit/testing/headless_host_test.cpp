/*
 * Exercises HeadlessHost on its own: timers driven by the fake clock, runAndWait from another
 * thread and after quit, scripted dialog answers, the clipboard's snapshot and log, shell
 * requests, the single display and a window's close handshake.
 */
#include "toolkit/testing/headless_host.h"

#include <gtest/gtest.h>

#include <thread>

namespace qs::ui {
namespace {

TEST(HeadlessHost, TimersFireAsTheFakeClockPasses) {
  HeadlessHost host;
  std::vector<int> fired;
  host.after(100, [&] { fired.push_back(100); });
  host.after(30, [&] { fired.push_back(30); });
  auto id = host.after(50, [&] { fired.push_back(50); });
  // Timers wait at 30, 50 and 100 ms; the 50 ms one is cancelled, so it must never fire.
  host.cancelTimer(id);
  host.advance(29);
  EXPECT_TRUE(fired.empty());
  // The clock reaches exactly 30 here, so a timer fires once the clock equals its time, not only
  // after passing it.
  host.advance(1);
  EXPECT_EQ(fired, (std::vector<int>{30}));
  double before = host.nowMs();
  host.advance(200);
  EXPECT_EQ(fired, (std::vector<int>{30, 100}));
  // The clock moves by exactly the advanced amount, however many timers fire along the way.
  EXPECT_DOUBLE_EQ(host.nowMs(), before + 200);
}

TEST(HeadlessHost, RunAndWaitFromABackgroundTaskAndAfterQuit) {
  HeadlessHost host;
  int value = 0;
  std::atomic<bool> done = false;
  std::thread t([&] {
    EXPECT_TRUE(host.runAndWait([&] { value = 7; }).has_value());
    done = true;
  });
  while (!done) host.pump();
  t.join();
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(host.runAndWait([&] { value = 8; }).has_value()) << "on the UI thread: at once";
  EXPECT_EQ(value, 8);
  host.quit();
  // After quit runAndWait fails and the function is not run, so value stays 8.
  EXPECT_FALSE(host.runAndWait([&] { value = 9; }).has_value());
  EXPECT_EQ(value, 8);
}

TEST(HeadlessHost, ScriptedDialogsClipboardAndShell) {
  HeadlessHost host;
  host.answerMessage(1);
  host.answerSave("/tmp/vocab.txt");
  // Answers are used in order: this message takes 1, the save takes the path, and the third
  // message finds none left and is dismissed as -1.
  auto m = host.message({.title = "删除？", .buttons = {"取消", "删除"}});
  auto s = host.saveFile({.title = "导出", .suggestedName = "vocab.txt"});
  auto dismissed = host.message({.title = "再问一次"});
  ASSERT_TRUE(m && s && dismissed);
  EXPECT_EQ(*m, 1);
  EXPECT_EQ(*s, "/tmp/vocab.txt");
  EXPECT_EQ(*dismissed, -1);
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.saves()[0].suggestedName, "vocab.txt");

  host.setClipboardText("before");
  auto snap = host.snapshotClipboard();
  host.setClipboardText("word");
  EXPECT_EQ(host.clipboardText(), "word");
  host.restoreClipboard(snap);
  EXPECT_EQ(host.clipboardText(), "before");
  // Restoring the snapshot does not add to the log; only the two setClipboardText calls appear.
  EXPECT_EQ(host.clipboardLog(), (std::vector<std::string>{"before", "word"}));

  EXPECT_TRUE(host.openURL("https://example.com").has_value());
  EXPECT_TRUE(host.revealFolder("/tmp").has_value());
  EXPECT_EQ(host.opened().size(), 1u);
  EXPECT_EQ(host.revealed().size(), 1u);
  host.quit();
  EXPECT_FALSE(host.message({.title = "x"}).has_value());
}

TEST(HeadlessHost, DisplaysAndWindows) {
  HeadlessHost host;
  // A point far outside the only display still gets that display.
  auto d = host.displayNear({5000, 5000});
  EXPECT_EQ(d.workArea, (Rect{0, 0, 1920, 1080}));
  auto w = host.createWindow({.w = 440, .h = 160, .centered = false, .panel = true}, {});
  auto* hw = static_cast<HeadlessWindow*>(w.get());
  bool refused = false, closed = false;
  w->onCloseRequest([&] {
    refused = true;
    return false;
  });
  w->onClosed([&] { closed = true; });
  w->showInactive();
  EXPECT_TRUE(w->visible());
  EXPECT_FALSE(hw->activated());
  // The close handler returns false, so the request is refused and onClosed does not run.
  EXPECT_FALSE(hw->requestClose());
  EXPECT_TRUE(refused);
  EXPECT_FALSE(closed);
  w->setFrame({10, 20, 440, 300});
  EXPECT_EQ(w->frame(), (Rect{10, 20, 440, 300}));
  // An explicit close runs onClosed and hides the window.
  w->close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w->visible());
}

}  // namespace
}  // namespace qs::ui
