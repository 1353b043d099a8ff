/*
 * Tests for GtkHost and its windows against real GTK and X11. The two thread tests build throwaway
 * hosts and drive the default main context by hand with PumpUntil. The display tests share one
 * initialised host from displayHost and are skipped when DISPLAY is unset. They open windows, wait
 * for them to map, read screen pixels back, inject input through XTest or synthetic GDK events,
 * and check the clipboard, message dialogs and the hand-over to a running instance through a
 * spawned probe. Blocking host calls run on a background thread while the test thread pumps,
 * because their answers only come while the main context is iterated.
 */
#include "toolkit/gtk/gtk_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "toolkit/gtk/gtk_pump.h"
#include "toolkit/view/frame.h"

// Xlib last: its macros (Status, None) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef Status

// Passed to posix_spawn, so the probe processes inherit this process's environment, including
// DISPLAY and the session bus address.
extern char** environ;

namespace qs::ui {
namespace {

// gtk_init may only run once per process: one host for the display tests.
GtkHost* displayHost() {
  // The lambda runs once, on the first call, and C++ makes that static initialisation thread-safe.
  // A failed init leaves the pointer null for every later call, and SetUp asserts on that. The
  // host is never deleted, so it outlives all tests.
  static GtkHost* host = [] {
    auto* h = new GtkHost("app.quillsnap.toolkit-test");
    return h->init() ? h : nullptr;
  }();
  return host;
}

// The UI thread never pumps while the worker waits, so its work cannot run. quit must wake the
// waiter with an error, make a later call fail at once, and leave posted work unexecuted.
TEST(GtkHostThreads, RunAndWaitFailsAtOnceAfterQuit) {
  GtkHost host("app.quillsnap.threads-test");
  std::atomic<bool> ran = false;
  // A background caller waiting while the UI thread does not get to it: quit releases it.
  std::optional<core::Status> waited;
  // waited is written on the worker and read only after join, so it needs no synchronisation of
  // its own.
  std::thread t([&] { waited = host.runAndWait([&] { ran = true; }); });
  // Gives the worker time to be blocked inside runAndWait before quit is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  host.quit();
  t.join();
  ASSERT_TRUE(waited);
  // No value means the returned status carries an error, not success.
  EXPECT_FALSE(waited->has_value());
  auto after = host.runAndWait([&] { ran = true; });
  EXPECT_FALSE(after.has_value());
  // What was posted before quitting must not run its work either.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // The context has been drained, and neither lambda ran: quit dropped both.
  EXPECT_FALSE(ran);
}

// The worker's runAndWait completes only because the test thread iterates the context inside
// PumpUntil. The post then sets done, which ends that pump. The second half schedules two 10 ms
// timers and cancels one.
TEST(GtkHostThreads, PostAndRunAndWaitFromABackgroundThread) {
  GtkHost host("app.quillsnap.threads-test2");
  int value = 0;
  std::atomic<bool> done = false;
  std::thread t([&] {
    // Blocks until the UI thread, pumping in PumpUntil below, runs the lambda. value is read only
    // after join.
    auto st = host.runAndWait([&] { value = 42; });
    EXPECT_TRUE(st.has_value());
    host.post([&] { done = true; });
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  t.join();
  EXPECT_EQ(value, 42);
  bool fired = false, cancelled = false;
  host.after(10, [&] { fired = true; });
  auto id = host.after(10, [&] { cancelled = true; });
  // Cancelled before any pumping, so this timer never gets a chance to fire.
  host.cancelTimer(id);
  // Both timers share the 10 ms delay, so once the first has fired the cancelled one would be due
  // as well. This makes the later check meaningful.
  ASSERT_TRUE(PumpUntil([&] { return fired; }));
  EXPECT_FALSE(cancelled);
}

class GtkHostDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without an X display there is nothing to show windows on, so the whole fixture is skipped.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    host_ = displayHost();
    ASSERT_NE(host_, nullptr);
  }
  GtkHost* host_ = nullptr;
};

// The toggle button's two fill colours. The test reads the state back from the screen by comparing
// a pixel to one of them.
const Color kOff = Color::hex(0xd70015), kOn = Color::hex(0x28a745);

// The colour of one screen pixel (physical coordinates).
Color screenPixel(int x, int y) {
  // The read is taken from the root window in physical pixels. A failed read returns a
  // default-constructed Color, and callers compare that to kOff or kOn.
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pb) return {};
  const guchar* p = gdk_pixbuf_get_pixels(pb);
  // A pixbuf stores its channels in R, G, B order. Alpha is forced to 255 so the result compares
  // equal to opaque constants.
  Color c{p[0], p[1], p[2], 255};
  g_object_unref(pb);
  return c;
}

// The view function reruns every frame and reads on by reference. Flipping on in one frame changes
// the button's background in the next frame.
TEST_F(GtkHostDisplay, SyntheticClickTogglesStateAndTheScreenShowsIt) {
  bool on = false;
  auto win = host_->createWindow(
      {.title = "click", .w = 200, .h = 120, .resizable = false, .centered = false}, [&](Frame& f) {
        f.column({.pad = 20}, [&] {
          f.key("toggle");
          auto b = f.button({.w = 120, .h = 60, .bg = on ? kOn : kOff, .radius = 8},
                            [&] { f.text(on ? "开" : "关", {.size = 20, .color = Color::hex(0xffffff)}); });
          // clicked() is true in the frame that handles the press and release. The new colour
          // therefore shows only after a further redraw.
          if (b.clicked()) on = !on;
        });
      });
  win->setFrame({100, 100, 200, 120});
  win->show();
  // The window's only child is the drawing area the host window adds in its constructor.
  GtkWidget* area = gtk_bin_get_child(GTK_BIN(NativeWidget(*win)));
  // Waits until the area is mapped and the layout has given the "toggle" element a non-empty rect.
  // Before that, b below would be meaningless.
  ASSERT_TRUE(PumpUntil([&] {
    const Element* e = win->view().find("toggle");
    return gtk_widget_get_mapped(area) && e && !e->rect.empty();
  }));
  Rect b = win->view().find("toggle")->rect;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  // k turns DIP into device pixels: DIPToGtk gives DIP to GTK units, and the scale factor gives
  // GTK units to device pixels. The window origin is in GTK units, so it is multiplied by the
  // scale factor alone.
  double k = DIPToGtk(*host_, area) * gtk_widget_get_scale_factor(area);
  int px = ox * gtk_widget_get_scale_factor(area) + int(b.center().x * k);
  // The sample point sits 8 DIP below the button's top, at its horizontal centre. That is inside
  // the fill and away from the centred label, so the pixel shows the background.
  int py = oy * gtk_widget_get_scale_factor(area) + int((b.y + 8) * k);
  // Confirms the initial colour first, so the later kOn check proves a change rather than a
  // coincidence.
  ASSERT_TRUE(PumpUntil([&] { return screenPixel(px, py) == kOff; }));

  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int ev, er, maj, min;
  // ClickAt injects events through XTest, so the extension must be present.
  ASSERT_TRUE(XTestQueryExtension(dpy, &ev, &er, &maj, &min));
  ClickAt(px, py);
  ASSERT_TRUE(PumpUntil([&] { return on; })) << "the click reached the view";
  ASSERT_TRUE(PumpUntil([&] { return screenPixel(px, py) == kOn; })) << "the screen shows it";

  // A PNG of the area is saved only when QS_BUILD_DIR is set.
  if (const char* dir = std::getenv("QS_BUILD_DIR")) {
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0, gtk_widget_get_allocated_width(area),
                                   gtk_widget_get_allocated_height(area));
    ASSERT_NE(shot, nullptr);
    std::string path = std::string(dir) + "/toolkit_click.png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
  }
  win->close();
}

// The size of the largest shared-memory segment the process has attached (the drawing
// library probes with a small one of its own).
size_t largestSharedSegment() {
  // Each maps line starts with "start-end" in hex, and SysV shared-memory mappings carry "SYSV" in
  // their path column. For a range from 7f0000000000 to 7f0000100000, the segment measures
  // 0x100000, or 1,048,576 bytes. With no such line, the result is 0.
  std::ifstream maps("/proc/self/maps");
  size_t most = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("SYSV") == std::string::npos) continue;
    const size_t dash = line.find('-');
    const size_t from = std::stoul(line.substr(0, dash), nullptr, 16),
                 to = std::stoul(line.substr(dash + 1, line.find(' ') - dash - 1), nullptr, 16);
    most = std::max(most, to - from);
  }
  return most;
}

// One screen pixel read by a plain image request (the drawing library's reads would attach
// segments of their own).
Color plainPixel(int x, int y) {
  ::Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  // A core-protocol image request on the root window. The shifts below take red, green and blue
  // from bits 16–23, 8–15 and 0–7 of the pixel value.
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return {};
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
}

// Shows a 640×400 picture, checks both halves on screen, redraws, then closes the window. No SysV
// segment of kW*kH = 256,000 bytes or more may remain. That is a quarter of the 1,024,000 RGBA
// bytes, well above a small probe segment.
TEST_F(GtkHostDisplay, ALargePictureIsShownWithoutLeavingASharedSegmentBehind) {
  // Left half red, right half blue: a screenshot-sized picture in miniature.
  constexpr int kW = 640, kH = 400;
  // The buffer holds 640 * 400 * 4 = 1,024,000 bytes in row-major RGBA order.
  std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(size_t(y) * kW + x) * 4];
      // Columns 0–319 get R=255 and B=0, and columns 320–639 get R=0 and B=255. Alpha is always
      // opaque.
      p[0] = x < kW / 2 ? 255 : 0, p[1] = 0, p[2] = x < kW / 2 ? 0 : 255, p[3] = 255;
    }
  Bitmap picture = Bitmap::fromRGBA(kW, kH, rgba);
  auto win = host_->createWindow(
      {.title = "picture", .w = kW, .h = kH, .resizable = false, .centered = false}, [&](Frame& f) {
        f.key("picture");
        f.image(picture, {.w = kW, .h = kH});
      });
  win->setFrame({0, 0, kW, kH});
  win->show();
  GtkWidget* area = gtk_bin_get_child(GTK_BIN(NativeWidget(*win)));
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(area); }));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // x = 100 lies in the left half and kW - 100 = 540 in the right half. y = 200 is the middle row.
  ASSERT_TRUE(PumpUntil([&] { return plainPixel(ox + 100, oy + 200) == red; }));
  ASSERT_TRUE(PumpUntil([&] { return plainPixel(ox + kW - 100, oy + 200) == blue; }));
  // A repaint is drawn from the copy the server keeps.
  win->redraw();
  // Because the condition is never true, this simply pumps for 200 ms.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(plainPixel(ox + kW - 100, oy + 200), blue);
  win->close();
  // Lets the window's destruction run, and any segment detach, before /proc/self/maps is read.
  PumpUntil([] { return false; }, 200);
  EXPECT_LT(largestSharedSegment(), size_t(kW) * kH) << "a segment near the picture's size stayed";
}

// The close-request handler always refuses. A synthetic delete event must ask it exactly once and
// leave the window open, while close() must still destroy the window and report it closed. frame()
// must also give back the DIP rect that was set.
TEST_F(GtkHostDisplay, CloseIsRefusedUntilQuittingAndFrameIsInDIP) {
  auto win = host_->createWindow(
      {.title = "close", .w = 160, .h = 90, .resizable = false, .centered = false, .panel = true},
      [](Frame& f) { f.text("面板"); });
  bool closed = false;
  int asked = 0;
  win->onCloseRequest([&] {
    ++asked;
    return false;
  });
  win->onClosed([&] { closed = true; });
  win->setFrame({40, 50, 160, 90});
  win->showInactive();
  GtkWidget* gw = NativeWidget(*win);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(gw); }));
  Rect fr = win->frame();
  // The tolerance of 1 covers rounding with lround when scaling to GTK units and dividing back.
  EXPECT_NEAR(fr.x, 40, 1);
  EXPECT_NEAR(fr.y, 50, 1);
  EXPECT_NEAR(fr.w, 160, 1);
  EXPECT_NEAR(fr.h, 90, 1);
  GdkEvent* del = gdk_event_new(GDK_DELETE);
  // gdk_event_free releases the event's window, so the event gets its own reference here.
  del->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gw)));
  // Dispatches delete-event synchronously. The window's handler asks the close request, gets false
  // and returns TRUE, which stops the destroy.
  gtk_main_do_event(del);
  gdk_event_free(del);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(win->visible());
  // close() destroys the window without asking. The destroy handler runs onClosed before close()
  // returns.
  win->close();
  EXPECT_TRUE(closed);
}

TEST_F(GtkHostDisplay, DisplaysHaveAWorkArea) {
  auto ds = host_->displays();
  ASSERT_FALSE(ds.empty());
  EXPECT_GT(ds[0].workArea.w, 0);
  EXPECT_GT(ds[0].workArea.h, 0);
  EXPECT_GT(ds[0].scale, 0);
  // A point far off to the top left must map to the first display. With several displays the check
  // is waived, since another one may be nearest.
  EXPECT_TRUE(host_->displayNear({-500, -500}).bounds == ds[0].bounds || ds.size() > 1);
}

TEST_F(GtkHostDisplay, ClipboardSnapshotAndRestore) {
  host_->setClipboardText("原来的内容");
  // The first read is pumped for, giving the ownership change time to take effect before the text
  // is compared.
  ASSERT_TRUE(PumpUntil([&] { return host_->clipboardText() == "原来的内容"; }));
  ClipboardSnapshot snap = host_->snapshotClipboard();
  ASSERT_FALSE(snap.empty());
  host_->setClipboardText("copied word");
  EXPECT_EQ(host_->clipboardText(), "copied word");
  host_->restoreClipboard(snap);
  EXPECT_EQ(host_->clipboardText(), "原来的内容");
}

// The borrowed board from a background task, the UI thread pumping meanwhile.
template <class F>
auto OffUi(F f) {
  // The worker writes out, and the test thread reads it only after join. If PumpUntil times out,
  // join still waits for f to return.
  std::optional<decltype(f())> out;
  std::thread t([&] { out = f(); });
  // Generous: a task that honours its own short limit is back long before.
  EXPECT_TRUE(PumpUntil([&] { return out.has_value(); }, 20000)) << "the task did not return within 20 s";
  t.join();
  return *out;
}

TEST_F(GtkHostDisplay, BorrowedClipboardSeesANewOwnerAndDoesNotWaitForAHungOne) {
  SystemClipboard& board = host_->systemClipboard();
  host_->setClipboardText("原来的内容");
  // Empty options take the snapshot with the defaults.
  ClipboardSnapshot saved = OffUi([&] { return board.snapshot({}); });
  bool hasText = false;
  // The UTF8_STRING target must hold exactly the text set above.
  for (const auto& [mime, bytes] : saved.formats) hasText |= mime == "UTF8_STRING" && bytes == "原来的内容";
  EXPECT_TRUE(hasText);
  // Cleared: we own it, empty.
  EXPECT_TRUE(OffUi([&] { return board.offer(""); }));
  EXPECT_FALSE(OffUi([&] { return board.ownedByOther(); }));
  EXPECT_EQ(OffUi([&] { return board.text(std::chrono::milliseconds(500)); }), "");

  // Another client takes the clipboard and never answers a request.
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ::Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  // A second connection makes its window the owner of CLIPBOARD. Nothing ever reads that
  // connection's events, so every SelectionRequest goes unanswered.
  XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), w, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(OffUi([&] { return board.ownedByOther(); }));
  // With a 200 ms limit the snapshot gives up on the silent owner and comes back empty, well
  // within OffUi's 20 s.
  ClipboardSnapshot hung = OffUi([&] { return board.snapshot({.time = std::chrono::milliseconds(200)}); });
  EXPECT_TRUE(hung.empty());
  EXPECT_EQ(OffUi([&] { return board.text(std::chrono::milliseconds(200)); }), "");

  // Ours again, with the saved content; a fetch of an offered text is counted.
  OffUi([&] {
    // The lambda returns true because OffUi needs a value to hold in its optional.
    board.restore(saved);
    return true;
  });
  EXPECT_FALSE(OffUi([&] { return board.ownedByOther(); }));
  EXPECT_EQ(host_->clipboardText(), "原来的内容");
  EXPECT_TRUE(OffUi([&] { return board.offer("替换的文字"); }));
  // Offering alone fetches nothing. The count rises only once a reader asks for the text, here
  // clipboardText on the UI thread.
  EXPECT_EQ(board.fetches(), 0);
  EXPECT_EQ(host_->clipboardText(), "替换的文字");
  EXPECT_GE(board.fetches(), 1);
  XDestroyWindow(other, w);
  XCloseDisplay(other);
}

// The message dialog on screen, if any.
GtkWidget* shownMessageDialog() {
  // Returns the last visible message dialog in GTK's list of toplevels, or null when none is
  // shown.
  GtkWidget* dlg = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      dlg = GTK_WIDGET(l->data);
  // Only the list is freed. The windows in it were not referenced by the call.
  g_list_free(tops);
  return dlg;
}

// message blocks its worker until the dialog is answered. The test thread pumps until the dialog
// shows, then picks response 1, the index of the second button.
TEST_F(GtkHostDisplay, MessageDialogAnswersTheWaitingTask) {
  std::optional<core::Result<int>> answer;
  std::thread t([&] {
    answer = host_->message({.title = "删除单词？", .text = "无法撤销", .buttons = {"取消", "删除"}});
  });
  GtkWidget* dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = shownMessageDialog()) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(dlg), 1);
  t.join();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, 1);
}

TEST_F(GtkHostDisplay, MessageDialogSitsOverItsOwnerAndClosingAnswersCancel) {
  auto win = host_->createWindow({.title = "owner", .w = 200, .h = 120}, [](Frame&) {});
  win->show();
  DialogOwner owner = host_->dialogOwner(*win);
  std::optional<core::Result<int>> answer;
  std::thread t([&] {
    answer = host_->message({.title = "清空生词本？",
                             .text = "不能恢复。",
                             .buttons = {"清空", "取消"},
                             .defaultButton = 0,
                             .cancelButton = 1,
                             .owner = owner});
  });
  GtkWidget* dlg = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (dlg = shownMessageDialog()) != nullptr; }));
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dlg))), NativeWidget(*win));
  // Response 0 is the first button, which defaultButton names. It must be the dialog's default
  // widget.
  GtkWidget* def = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(gtk_widget_has_default(def));
  // A delete-event response stands for closing the dialog. The host answers it with cancelButton,
  // index 1.
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_DELETE_EVENT);
  t.join();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, 1);
  win->close();
  // The owner is dropped after its window closes. PumpFor then lets any pending destroy and idle
  // work run before the next test.
  owner.reset();
  PumpFor(50);
}

// --- single instance: a second start hands its arguments to the first and exits.

pid_t spawn(const std::vector<std::string>& args) {
  // argv points into the strings of args, which outlive the call. posix_spawn takes argv[0] as a
  // path without a PATH search and returns nonzero on failure, mapped here to -1.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// A missing or unreadable file yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the process to end; its exit status, or -1 after the time limit (then killed).
int waitExit(pid_t pid, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    // Death by a signal gives -2, kept apart from -1, which means the time limit ran out.
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -2;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // Reaps the killed child so it does not stay as a zombie.
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Starts the probe, then a second start with these arguments, and waits for both to end.
struct HandOver {
  // True when the first start wrote "ready" to its log within 10 s.
  bool ready = false;
  int first = -1, second = -1;  // exit statuses
  std::string log;              // the first start's
};
HandOver handOver(const std::string& name, const std::vector<std::string>& args) {
  // The pid makes the id, and the log below, unique to this test process, so concurrent runs never
  // find each other's instance.
  std::string id = "app.quillsnap." + name + std::to_string(getpid());
  std::string log = testing::TempDir() + "/" + name + "_" + std::to_string(getpid()) + ".log";
  // Removes any stale log, so an old "ready" cannot end the wait early.
  std::remove(log.c_str());
  HandOver out;
  pid_t first = spawn({QS_INSTANCE_PROBE, id, log});
  if (first <= 0) return out;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls the log every 10 ms for up to 10 s until the first start reports ready.
  while (slurp(log).find("ready") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  out.ready = slurp(log).find("ready") != std::string::npos;
  // The second start uses the same id and log, followed by the extra arguments.
  std::vector<std::string> later{QS_INSTANCE_PROBE, id, log};
  later.insert(later.end(), args.begin(), args.end());
  // The second start is awaited first: it should hand over and exit. The first should quit after
  // receiving the arguments.
  if (pid_t second = spawn(later); second > 0) out.second = waitExit(second, 10000);
  out.first = waitExit(first, 10000);
  out.log = slurp(log);
  std::remove(log.c_str());
  return out;
}

TEST_F(GtkHostDisplay, SecondInstanceHandsItsArgumentsToTheFirst) {
  // The hand-over needs a session bus, so the test is skipped without DBUS_SESSION_BUS_ADDRESS.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  HandOver h = handOver("probe", {"--show", "设置"});
  ASSERT_TRUE(h.ready);
  EXPECT_EQ(h.second, 0) << "the second start exits";
  EXPECT_EQ(h.first, 0) << "the first got the arguments and quit";
  // The first start logs "ready", then "args:" followed by the handed-over arguments joined by
  // spaces. Nothing else may appear.
  EXPECT_EQ(h.log, "ready\nargs: --show 设置\n");
}

// A clipboard manager on the display: owns CLIPBOARD_MANAGER and, asked to save the clipboard
// (SAVE_TARGETS), fetches its UTF-8 text before it answers.
class FakeClipboardManager {
 public:
  // Uses its own X connection. Ownership is taken and synced before the serving thread starts, so
  // the manager exists before any probe looks for it.
  FakeClipboardManager() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy_, atom("CLIPBOARD_MANAGER"), win_, CurrentTime);
    XSync(dpy_, False);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set and the thread joined before the display closes, because serve uses dpy_ until it
  // returns.
  ~FakeClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  // saved_ is written on the serving thread, so reads go through the same mutex.
  std::string saved() {
    std::lock_guard lock(mu_);
    return saved_;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
  void serve() {
    while (!stop_) {
      // Polls instead of blocking in XNextEvent, so stop_ is checked at least every 5 ms.
      if (!XPending(dpy_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      XEvent e;
      XNextEvent(dpy_, &e);
      // Only SAVE_TARGETS requests are served. Every other request is dropped without an answer.
      if (e.type != SelectionRequest || e.xselectionrequest.target != atom("SAVE_TARGETS")) continue;
      XSelectionRequestEvent req = e.xselectionrequest;
      // The clipboard text is fetched before the reply goes out, so the requester's wait ends only
      // once the text is held.
      std::string text = fetchText(req.time);
      {
        std::lock_guard lock(mu_);
        saved_ = text;
      }
      XEvent reply{};
      // Naming req.property in the reply tells the requester the request succeeded.
      reply.xselection = {SelectionNotify, 0,          True,         dpy_,    req.requestor,
                          req.selection,   req.target, req.property, req.time};
      // An event mask of 0 delivers the event to the client that created the requestor window.
      XSendEvent(dpy_, req.requestor, False, 0, &reply);
      XFlush(dpy_);
    }
  }
  std::string fetchText(Time time) {
    Atom prop = atom("QS_SAVED");
    // Asks the current CLIPBOARD owner to convert its content to UTF8_STRING into the QS_SAVED
    // property of win_.
    XConvertSelection(dpy_, atom("CLIPBOARD"), atom("UTF8_STRING"), prop, win_, time);
    XFlush(dpy_);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      XEvent e;
      // Polls without blocking for the SelectionNotify on win_, retrying every 5 ms until the 2 s
      // limit.
      if (!XCheckTypedWindowEvent(dpy_, win_, SelectionNotify, &e)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // A property of None means the owner refused the conversion.
      if (e.xselection.property == 0) return "";
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      std::string out;
      // Reads up to 1<<16 32-bit units, which is 256 KiB, and deletes the property after reading.
      // For 8-bit data, n counts bytes.
      if (XGetWindowProperty(dpy_, win_, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after,
                             &data) == 0 &&
          data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      return out;
    }
    return "";
  }

  ::Display* dpy_ = nullptr;
  ::Window win_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::string saved_;
};

// The second start hands over "--copy" with a text. The first start must leave that text with the
// clipboard manager before both exit.
TEST_F(GtkHostDisplay, CopiedTextOutlivesTheProgramWhereAClipboardManagerRuns) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  FakeClipboardManager manager;
  HandOver h = handOver("store", {"--copy", "留下的文字"});
  ASSERT_TRUE(h.ready);
  EXPECT_EQ(h.second, 0);
  EXPECT_EQ(h.first, 0);
  EXPECT_EQ(manager.saved(), "留下的文字");
}

}  // namespace
}  // namespace qs::ui
