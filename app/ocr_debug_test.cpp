#include "app/ocr_debug.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/testing/fake_ocr.h"
#include "app/testing/harness.h"
#include "app/testing/test_app.h"
#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;

// The application object on a headless host with a recognised capture over fakes and the
// diagnostics window open; `page` draws the window's view for inspection.
struct DebugShell {
  DebugShell() {
    auto h = std::make_unique<ui::HeadlessHost>();
    host = h.get();
    app = testing::MakeTestApp(std::move(h), home);
    app->ocr = fake.ocr;
    openOCRDebug(*app);
    view = app->ocrDebug;
    page = std::make_unique<ui::TestWindow>(
        *host, [v = view.get()](ui::Frame& f) { v->view(f); }, ui::WindowSpec{.w = 980, .h = 720});
  }
  std::string text(std::string_view key) {
    page->frame();
    auto found = page->find(key);
    return found ? found->text : "";
  }
  ui::HeadlessWindow& window() { return static_cast<ui::HeadlessWindow&>(*view->win); }

  testing::TempHome home;
  testing::FakeOCR fake;
  ui::HeadlessHost* host = nullptr;
  std::unique_ptr<Quillsnap> app;
  std::shared_ptr<OCRDebugView> view;
  std::unique_ptr<ui::TestWindow> page;
};

TEST(OCRDebug, EachRecognitionReplacesTheLastAndCountsUp) {
  DebugShell t;
  EXPECT_EQ(t.window().spec().title, "截图识别调试");
  EXPECT_EQ(t.window().spec().w, 980);
  EXPECT_EQ(t.window().spec().h, 720);
  EXPECT_FALSE(t.window().spec().resizable);
  EXPECT_TRUE(t.window().visible());
  EXPECT_EQ(t.text("status"), "还没有识别结果");
  EXPECT_TRUE(t.page->has("hint"));

  ASSERT_TRUE(t.app->ocr->CaptureOCR(500, 300));
  t.host->pump();
  const std::string status = t.text("status");
  EXPECT_TRUE(status.starts_with("#1 · 1 行 · ")) << status;
  EXPECT_NE(status.find("ms · 截图 900x400"), std::string::npos) << status;
  EXPECT_NE(status.find("取到 lantern"), std::string::npos) << status;
  EXPECT_FALSE(t.page->has("hint"));
  auto line = t.page->find("line-1");
  ASSERT_TRUE(line);
  EXPECT_NE(line->text.find("a paper lantern"), std::string::npos);
  // The picked word's line is drawn in the success colour.
  EXPECT_EQ(t.page->findAll("text").at(0).color, paletteFor(t.host->theme()).success);
  auto canvas = t.page->find("canvas");
  ASSERT_TRUE(canvas);
  EXPECT_NEAR(canvas->bounds.w, 900 * 948.0 / 900 + 2, 1);

  t.fake.engine->lines = {{"one", 250, 10, 20}, {"two", 250, 40, 20}};
  (void)t.app->ocr->CaptureOCR(500, 300);
  t.host->pump();
  EXPECT_TRUE(t.text("status").starts_with("#2 · 2 行 · ")) << t.text("status");
  EXPECT_TRUE(t.page->has("line-2"));
}

// The pointer is drawn last: a line's number label just below it does not hide it.
TEST(OCRDebug, ThePointerCrossLiesOverTheLineNumbers) {
  DebugShell t;
  // In the lookup strip's pixels: the strip starts 360 left of and 48 above the pointer, and
  // a number label sits 12 above its line's left end.
  t.fake.engine->lines = {{"lamp", 356, 57, 20}};
  (void)t.app->ocr->CaptureOCR(500, 300);
  t.host->pump();
  t.page->frame();
  auto canvas = t.page->find("canvas");
  ASSERT_TRUE(canvas);
  const std::string png = t.home.root() + "/debug.png";
  ASSERT_TRUE(t.page->renderPng(png));
  cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
  const float s = ocrCanvasScale({0, 0, 900, 400});
  const int px = int(canvas->bounds.x + 1 + 450 * s), py = int(canvas->bounds.y + 1 + 200 * s);
  const unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  int red = 0;
  for (int y = py - 8; y <= py + 8; y++)
    for (int x = px - 8; x <= px + 8; x++) {
      const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      const int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
      red += r > g + 80 && r > b + 80;  // the pointer's red, also where it blends at its edges
    }
  cairo_surface_destroy(img);
  EXPECT_GE(red, 30);
}

TEST(OCRDebug, ARecognitionErrorIsShownAndColoursNoLine) {
  DebugShell t;
  t.fake.engine->lines = {{"x", 10, 10, 20}};  // far from the pointer: nothing to pick
  auto c = t.app->ocr->CaptureOCR(500, 300);
  ASSERT_FALSE(c);
  t.host->pump();
  EXPECT_NE(t.text("status").find(c.error().Message()), std::string::npos);
  EXPECT_EQ(t.page->findAll("text").at(0).color, paletteFor(t.host->theme()).text);
}

TEST(OCRDebug, ACaptureWithoutScreenshotLeavesANoteUntilTheNextRecord) {
  DebugShell t;
  core::Capture uia;
  uia.Token = "word";
  uia.Method = "UIA";
  noteCapture(*t.app, nullptr);  // a failed capture
  t.host->pump();
  EXPECT_EQ(t.view->note, "");
  noteCapture(*t.app, &uia);
  t.host->pump();
  const std::string note = t.text("note");
  EXPECT_TRUE(note.size() > 9 && note[2] == ':' && note[5] == ':' && note[8] == ' ') << note;
  EXPECT_EQ(note.substr(9), "刚才的取词走了辅助功能（AT-SPI），没有截图");
  ASSERT_TRUE(t.app->ocr->CaptureOCR(500, 300));
  t.host->pump();
  EXPECT_EQ(t.text("note"), "");
}

TEST(OCRDebug, RecordsPostedAfterTheWindowClosedAreDropped) {
  DebugShell t;
  ASSERT_TRUE(t.app->ocr->CaptureOCR(500, 300));  // posted, not yet shown
  ASSERT_TRUE(t.window().requestClose());
  t.host->pump();
  EXPECT_EQ(t.view->frames, 0);
  EXPECT_FALSE(t.app->ocrDebug);
  // The hook is gone: later recognitions post nothing.
  ASSERT_TRUE(t.app->ocr->CaptureOCR(500, 300));
  EXPECT_EQ(t.host->pump(), 0);
  // Reopening starts again with no record and the word boxes on.
  openOCRDebug(*t.app);
  ASSERT_TRUE(t.app->ocrDebug);
  EXPECT_EQ(t.app->ocrDebug->frames, 0);
  EXPECT_TRUE(t.app->ocrDebug->words);
}

TEST(OCRDebug, CanvasScaleFitsTheFrameUpToTwice) {
  for (auto [w, s] : {std::pair{1896.0, 0.5f}, {948.0, 1.0f}, {400.0, 2.0f}})
    EXPECT_FLOAT_EQ(ocrCanvasScale({0, 0, w, 100}), s) << w;
}

// The follow task with a 1 ms tick, stopped after a number of pointer reads (later reads find no
// pointer), so what is counted does not depend on how quickly the machine runs the ticks.
int FollowCaptures(std::function<std::pair<double, double>(int)> pointerAt, bool over,
                   std::chrono::milliseconds rest, int reads, int wantCaptures = 0) {
  std::atomic<int> captures{0}, done{0};
  FollowDeps d{
      .pointer = [&]() -> std::optional<std::pair<double, double>> {
        const int i = done++;
        if (i >= reads) return std::nullopt;
        return pointerAt(i);
      },
      .overWindow = [&](double, double) { return over; },
      .capture = [&](double, double) { captures++; },
      .tick = 1ms,
      .rest = rest,
  };
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread task([&, ctx = ctx] { followLoop(ctx, d); });
  auto finished = [&] { return wantCaptures ? captures >= wantCaptures : done >= reads; };
  for (int i = 0; i < 60000 && !finished(); ++i) std::this_thread::sleep_for(1ms);
  cancel();
  task.join();
  return captures;
}

TEST(OCRDebug, FollowingCapturesARestingPointerOnceARestAMovingOneAtEveryReadAndNoneOverTheWindow) {
  auto still = [](int) { return std::pair{100.0, 100.0}; };
  auto moving = [](int i) { return std::pair{100.0 + i, 100.0}; };
  const auto hour = std::chrono::milliseconds(std::chrono::hours(1));
  struct Case {
    const char* name;
    std::function<std::pair<double, double>(int)> pointer;
    bool over;
    std::chrono::milliseconds rest;
    int captures;
  } cases[] = {
      {"resting, the rest never over", still, false, hour, 1},
      {"resting, no rest", still, false, 0ms, 20},
      {"moving", moving, false, hour, 20},
      {"resting over the window", still, true, 0ms, 0},
      {"moving over the window", moving, true, hour, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FollowCaptures(c.pointer, c.over, c.rest, 20), c.captures) << c.name;
  // Once the rest has passed, a resting pointer is captured again.
  EXPECT_GE(FollowCaptures(still, false, 30ms, 1 << 30, 2), 2);
}

}  // namespace
}  // namespace qs::app
