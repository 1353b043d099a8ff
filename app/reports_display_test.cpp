// Problem reports and the diagnostics window on the desktop's GTK host: the report folder
// shown by a file manager on the session bus, the diagnostics window drawn under X.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <thread>

#include "app/ocr_debug.h"
#include "app/popup/popup.h"
#include "app/reports.h"
#include "app/testing/fake_desktop.h"
#include "app/testing/fake_ocr.h"
#include "app/testing/harness.h"
#include "app/testing/test_app.h"
#include "platform/system.h"
#include "platform/testing/xtest_driver.h"
#include "toolkit/gtk/gtk_host.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool pumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct GtkShell {
  GtkShell() {
    auto h = std::make_unique<ui::GtkHost>("app.quillsnap.reports-test");
    host = h.get();
    ready = host->init();
    app = testing::MakeTestApp(std::move(h), home);
    app->ocr = fake.ocr;
    app->system = std::make_unique<platform::System>();
  }
  ~GtkShell() { app->stopTasks(); }

  testing::TempHome home;
  testing::FakeOCR fake;
  ui::GtkHost* host = nullptr;
  bool ready = false;
  std::unique_ptr<Quillsnap> app;
};

TEST(ReportsDisplay, TheFileManagerShowsTheNewReportSelectedWithoutHoldingUpTheWindows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  testing::FakeDesktop desk({.slowFileManager = true});
  ASSERT_TRUE(desk.ready());
  GtkShell t;
  ASSERT_TRUE(t.ready);
  t.app->popup = std::make_shared<Popup>(Popup::Deps{.host = t.host});
  auto c = t.app->ocr->CaptureOCR(500, 300);
  ASSERT_TRUE(c);
  t.app->popup->state().capture = *c;

  reportProblem(*t.app);
  // The file manager answers only 20 s after the call: the report is back well before.
  for (const std::string& line : desk.pending())
    EXPECT_NE(line, "answered ShowItems") << "the file manager's answer is waited for";
  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(reportsDir(*t.app))) dirs.push_back(e.path());
  ASSERT_EQ(dirs.size(), 1u);
  auto shown = desk.waitFor("ShowItems ");
  ASSERT_TRUE(shown);
  gchar* uri = g_filename_to_uri(dirs[0].c_str(), nullptr, nullptr);
  EXPECT_EQ(*shown, std::string("ShowItems ") + uri);
  g_free(uri);
  EXPECT_TRUE(fs::exists(dirs[0] + "/screenshot.png"));
}

TEST(OCRDebugDisplay, AScreenshotRecognitionIsDrawnInTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  GtkShell t;
  ASSERT_TRUE(t.ready);
  openOCRDebug(*t.app);
  ASSERT_TRUE(t.app->ocrDebug);
  auto win = testing::WaitForWindow(kOCRDebugTitle);
  ASSERT_TRUE(win);
  EXPECT_NEAR(win->w / t.host->dipScale(), 980, 1);
  EXPECT_NEAR(win->h / t.host->dipScale(), 720, 1);

  // The recognition runs on a task of its own, as a trigger's does.
  std::thread([&] { (void)t.app->ocr->CaptureOCR(500, 300); }).join();
  ASSERT_TRUE(pumpUntil([&] { return t.app->ocrDebug->frames == 1; }));
  const auto& rec = t.app->ocrDebug->frame;
  const std::string status = ocrStatusText(1, rec);
  EXPECT_TRUE(status.starts_with("#1 · 1 行 · ")) << status;
  EXPECT_TRUE(status.ends_with("ms · 截图 900x400")) << status;
  pumpUntil([] { return false; }, 300ms);
  if (const char* dir = std::getenv("QS_SHOTS"))
    testing::Screenshot(win->id, std::string(dir) + "/ocr_debug.png");

  // Closed: a recognition finishing afterwards reaches nothing.
  t.app->ocrDebug->win->close();
  std::thread([&] { (void)t.app->ocr->CaptureOCR(500, 300); }).join();
  pumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(t.app->ocrDebug);
}

TEST(OCRDebugDisplay, FollowingARestingPointerRecognisesAboutOnceASecondButNotOverTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  GtkShell t;
  ASSERT_TRUE(t.ready);
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  openOCRDebug(*t.app);
  auto win = testing::WaitForWindow(kOCRDebugTitle);
  ASSERT_TRUE(win);
  const double k = t.host->dipScale();
  auto& v = *t.app->ocrDebug;

  // Over the window itself: nothing is captured.
  x.MoveTo(win->x + win->w / 2, win->y + win->h / 2);
  v.setFollow(true);
  pumpUntil([] { return false; }, 900ms);
  EXPECT_EQ(v.frames, 0);

  // Resting beside it: the first pass and then about once a second.
  x.MoveTo(int(std::max(0.0, win->x - 40 * k)), int(std::max(0.0, win->y - 40 * k)));
  ASSERT_TRUE(pumpUntil([&] { return v.frames == 1; }, 2s));
  pumpUntil([] { return false; }, 2100ms);
  EXPECT_GE(v.frames, 2);
  EXPECT_LE(v.frames, 4);
  // A pass under way when following stops still lands (a loaded machine is slow to finish it);
  // no pass starts after it.
  v.setFollow(false);
  const int switched = v.frames;
  pumpUntil([&] { return v.frames != switched; }, 3s);
  EXPECT_LE(v.frames, switched + 1);
  const int stopped = v.frames;
  pumpUntil([] { return false; }, 1200ms);
  EXPECT_EQ(v.frames, stopped);
}

}  // namespace
}  // namespace qs::app
