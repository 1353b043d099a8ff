// Recognising a selection into the overlay, on the application object over a headless host
// with a recogniser that answers fixed lines.
#include <gtest/gtest.h>

#include <thread>

#include "app/region/region.h"
#include "app/shell/quillsnap.h"
#include "platform/capture/ocr_capture.h"
#include "platform/secrets/memory_secret_store.h"
#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {
namespace {

// Recogniser that ignores the image and returns whatever lines the test stored, so each outcome
// depends only on `lines`.
struct FixedLines : platform::TextRecognizer {
  std::vector<ppocr::Line> lines;
  core::Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image&) override { return lines; }
};

// Splits the width evenly across the characters: "Second one" at x=20, w=160 gives each of its 10
// characters 16 px, the first spanning 20..36. Bounds are corners (x, y, x+w, y+h).
ppocr::Line line(std::string text, int x, int y, int w, int h) {
  ppocr::Line l{.Text = text, .Bounds = {x, y, x + w, y + h}, .Chars = {}};
  const double step = double(w) / double(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    l.Chars.push_back({char32_t(text[i]), x + i * step, x + (i + 1) * step});
  return l;
}

struct RegionApp {
  RegionApp() {
    auto h = std::make_unique<ui::HeadlessHost>();
    host = h.get();
    app = std::make_unique<Quillsnap>(Parts{
        .host = std::move(h),
        .secrets = std::make_shared<platform::MemorySecretStore>(),
        .env = [](std::string_view) { return std::string(); },
        .hooks = {},
    });
    // Kept as a member so a test can set `lines` after construction; the factory hands OCRCapture
    // this same shared instance on every call.
    engine = std::make_shared<FixedLines>();
    app->ocr = std::make_shared<platform::OCRCapture>(
        [e = engine]() -> core::Result<std::shared_ptr<platform::TextRecognizer>> { return e; }, nullptr);
    // Replaced with a view bound to the headless host so the tests can read its phase, blocks and
    // text directly.
    app->inlineView = std::make_shared<InlineView>(InlineView::Deps{.host = host});
  }
  // Runs the recognition on a task of its own while the UI thread pumps.
  void recognize(const core::Rect& sel, bool ocrOnly) {
    Shot shot;
    shot.Width = 800;
    shot.Height = 600;
    shot.Stride = 800 * 4;
    shot.Fmt = ppocr::Format::RGBA;
    // A uniform image in which every byte is 230; its content is irrelevant because FixedLines
    // never looks at it.
    shot.Pix = std::make_shared<const std::vector<uint8_t>>(size_t(shot.Stride) * 600, 230);
    shot.Frame = {0, 0, 800, 600};
    std::atomic<bool> done{false};
    // translateRegion runs on a worker thread while this thread keeps pumping the host until the
    // worker sets `done`.
    std::thread t([&] {
      translateRegion(*app, shot, sel, ocrOnly);
      done = true;
    });
    while (!done) host->pump();
    t.join();
    // One more pump after join runs anything the worker posted just before it set `done`.
    host->pump();
  }
  ui::HeadlessHost* host = nullptr;
  std::unique_ptr<Quillsnap> app;
  std::shared_ptr<FixedLines> engine;
};

TEST(RegionFlow, CopyModePutsTheParagraphsOnTheClipboardAndCountsTheirCharacters) {
  RegionApp t;
  t.engine->lines = {line("First paragraph here", 20, 20, 300, 24), line("Second one", 20, 120, 160, 24)};
  // The 300-pixel-wide selection box doesn't filter the lines, because the recogniser returns them
  // unchanged; `true` selects copy-only mode.
  t.recognize({100, 100, 400, 300}, true);
  InlineView& v = *t.app->inlineView;
  EXPECT_TRUE(v.visible);
  EXPECT_EQ(v.phase, phaseDone);
  ASSERT_EQ(v.blocks.size(), 2u);
  EXPECT_EQ(t.host->clipboardLog(), std::vector<std::string>{"First paragraph here\n\nSecond one"});
  ui::TestWindow w(*t.host, [&](ui::Frame& f) { v.view(f); }, {.w = 400, .h = 340});
  w.frame();
  // 32 is the length of the clipboard string, 20 + 2 + 10, so the two newlines between the
  // paragraphs are counted.
  EXPECT_EQ(w.find("count")->text, "已识别 32 个字");
  EXPECT_TRUE(v.covers().empty());  // the screenshot is shown as it is
}

TEST(RegionFlow, NothingRecognisedIsAFailureInTheToolbar) {
  RegionApp t;
  // `lines` is left empty, so recognition yields nothing; this time the run uses translate mode.
  t.recognize({100, 100, 400, 300}, false);
  InlineView& v = *t.app->inlineView;
  EXPECT_EQ(v.phase, phaseFailed);
  EXPECT_EQ(v.errText, "框里没有识别到文字");
  EXPECT_TRUE(t.host->clipboardLog().empty());
}

}  // namespace
}  // namespace qs::app
