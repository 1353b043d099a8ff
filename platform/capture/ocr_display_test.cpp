// Recognised capture end to end under X: text drawn in a real window is captured by screenshot
// with the real models, and a region with two paragraphs on two backgrounds gives two blocks; a GTK
// dialog's label reads by both roads tap after tap.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/capture/atspi_capture.h"
#include "platform/screen/shot.h"
#include "platform/system.h"
#include "platform/testing/fixture_program.h"
// X11 last: its macros (None, Status) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdlib>
#include <filesystem>

namespace qs::platform {
namespace {

namespace fs = std::filesystem;

// Horizontal span x0..x1 and vertical span y0..y1 in screen coordinates, so a test can tap the
// word's centre or check that a recognised box overlaps it.
struct TextSpot {
  double x0, x1, y0, y1;  // screen pixels of one word
};

// An override-redirect window at a fixed place with text painted by Cairo and Pango.
class TextWindow {
 public:
  // Override-redirect keeps any window manager from moving or decorating the window, so
  // window-local drawing coordinates plus (x, y) are screen coordinates. The XSync makes the
  // window exist and be mapped before the Cairo surface is created on it.
  TextWindow(int x, int y, int w, int h) : x_(x), y_(y) {
    dpy_ = XOpenDisplay(nullptr);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    surf_ = cairo_xlib_surface_create(dpy_, win_, DefaultVisual(dpy_, DefaultScreen(dpy_)), w, h);
    cr_ = cairo_create(surf_);
  }
  // The Cairo context and surface are destroyed before the window and the display connection they
  // draw to.
  ~TextWindow() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surf_);
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
  // Paints a rectangle in window-local pixels with colour components from 0 to 1.
  void Fill(double x, double y, double w, double h, double r, double g, double b) {
    cairo_set_source_rgb(cr_, r, g, b);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }
  // Draws text; returns where the given word (a byte range of the text) lies on the screen.
  TextSpot Text(const std::string& text, double x, double y, int px, double grey, size_t word = 0,
                size_t len = 0, int width = -1) {
    // Pango measures in units of PANGO_SCALE, so the pixel size and wrap width are multiplied by
    // it, and the positions below are divided by it.
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* fd = pango_font_description_from_string("Noto Sans CJK SC");
    pango_font_description_set_absolute_size(fd, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    // A positive width wraps the text into a paragraph of that many pixels. The default of -1
    // keeps it on one line.
    if (width > 0) pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    PangoRectangle a, b;
    pango_layout_index_to_pos(layout, static_cast<int>(word), &a);
    // The second index is the word's last byte, so b's right edge ends the word. For "brown" at
    // byte 10 with len 5, that is byte 14, the 'n'. With len 0, a and b are the same character.
    pango_layout_index_to_pos(layout, static_cast<int>(word + len - (len > 0 ? 1 : 0)), &b);
    // The window origin, the text origin and the Pango offset are added. With the window at x 100,
    // text at 20 and a.x = 30 * PANGO_SCALE, x0 is 150. The vertical span takes only a's line, so
    // the word must not wrap.
    TextSpot s{x_ + x + a.x / double(PANGO_SCALE), x_ + x + (b.x + b.width) / double(PANGO_SCALE),
               y_ + y + a.y / double(PANGO_SCALE), y_ + y + (a.y + a.height) / double(PANGO_SCALE)};
    pango_font_description_free(fd);
    g_object_unref(layout);
    return s;
  }
  // Pushes Cairo's pending drawing and waits until the X server has processed it, so a screenshot
  // taken next sees the text.
  void Flush() {
    cairo_surface_flush(surf_);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  Window win_;
  int x_, y_;
  cairo_surface_t* surf_;
  cairo_t* cr_;
};

// Skips without an X display. Looks for the models under QS_BUILD_DIR or the working directory.
// Missing files skip the tests, or fail them when QS_REQUIRE_MODELS is set.
class OCRDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    const char* b = std::getenv("QS_BUILD_DIR");
    build_ = b ? b : ".";
    if (!fs::exists(build_ / "ocr" / "rec.bin") || !fs::exists(build_ / "ncnn" / "libncnn.so")) {
      if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "models or runtime missing in " << build_;
      GTEST_SKIP() << "models or runtime missing";
    }
  }
  fs::path build_;
};

// Draws an English line and, 60 px below it, a Chinese line. It taps the centre of "brown" and
// expects OCR to give the word, its whole line as the sentence and a box over the drawn word. The
// refinement then adds the line below as NextLine.
TEST_F(OCRDisplay, WordSentenceAndRectFromAScreenshot) {
  TextWindow w(100, 100, 1000, 200);
  const std::string english = "The quick brown fox jumps over the lazy dog.";
  TextSpot brown = w.Text(english, 20, 20, 20, 0.1, english.find("brown"), 5);
  w.Text("今天天气很好，我们去公园散步。", 20, 80, 20, 0.1);
  w.Flush();
  System sys;
  OCRCapture ocr(EngineFromDirs((build_ / "ncnn").string(), (build_ / "ocr").string()), sys.Shots());
  // Centre of the drawn word in screen pixels.
  double px = (brown.x0 + brown.x1) / 2, py = (brown.y0 + brown.y1) / 2;
  auto r = ocr.RecognizeAt(core::Context::Background(), false, px, py);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Token, "brown");
  EXPECT_EQ(r->C.Method, "OCR");
  EXPECT_EQ(r->C.Sentence, english);
  const auto& wr = r->C.WordRect;
  // Overlap rather than equality, because the recogniser's box and Pango's glyph box need not
  // match to the pixel.
  EXPECT_TRUE(wr.X < brown.x1 && wr.X + wr.W > brown.x0 && wr.Y < brown.y1 && wr.Y + wr.H > brown.y0)
      << wr.X << "," << wr.Y << " " << wr.W << "x" << wr.H;
  // Refinement is a callable. It must be present before it is called.
  ASSERT_TRUE(r->Refinement);
  auto refined = r->Refinement();
  EXPECT_EQ(refined.C.Token, "brown");
  EXPECT_EQ(refined.C.NextLine, "今天天气很好，我们去公园散步。");
}

// The window is split into a white left half and a dark blue right half. Dark text (grey 0.1) goes
// on the left and light text (0.95) on the right, each wrapped at 440 px so it stays inside its
// half.
TEST_F(OCRDisplay, RegionBlocksWithTheirColours) {
  TextWindow w(100, 400, 1000, 300);
  w.Fill(0, 0, 500, 300, 1, 1, 1);
  w.Fill(500, 0, 500, 300, 0.1, 0.15, 0.35);
  w.Text("Reading books every evening broadens the mind and keeps it sharp for years.", 20, 30, 18, 0.1, 0, 0,
         440);
  w.Text("Walking to the station each morning is a quiet start to a busy working day.", 520, 30, 18, 0.95, 0,
         0, 440);
  w.Flush();
  System sys;
  OCRCapture ocr(EngineFromDirs((build_ / "ncnn").string(), (build_ / "ocr").string()), sys.Shots());
  // The grabbed region is exactly the window, at 100,400 and 1000x300.
  auto shot = GrabScreen(*sys.Shots(), {100, 400, 1000, 300});
  ASSERT_TRUE(shot) << shot.error().Message();
  auto blocks = RecognizeShot(ocr, *shot, {});
  ASSERT_TRUE(blocks) << blocks.error().Message();
  ASSERT_EQ(blocks->size(), 2u) << BlocksText(*blocks);
  const Block& left = (*blocks)[0];
  const Block& right = (*blocks)[1];
  EXPECT_NE(left.Text.find("broadens the mind"), std::string::npos) << left.Text;
  EXPECT_NE(right.Text.find("quiet start"), std::string::npos) << right.Text;
  // Expected values: the right background blue is 0.35 * 255 = 89.25, within 3. The left text is
  // about 0.1 * 255 = 25.5 and the right text about 0.95 * 255 = 242, with room for antialiasing.
  EXPECT_EQ(left.Bg, (RGBA{255, 255, 255, 255}));
  EXPECT_LT(left.Fg.R, 90);
  EXPECT_NEAR(right.Bg.B, 0.35 * 255, 3);
  EXPECT_GT(right.Fg.R, 180);
  // The halves meet at screen x 600 (window x 100 + 500), so block rectangles are compared in
  // screen coordinates.
  EXPECT_LT(left.R.X + left.R.W, 600);
  EXPECT_GT(right.R.X, 600);
}

// A message dialog of another program (zenity's, a GTK 3 dialog with an icon and a wrapped label)
// under a window manager: its label is read through the accessibility tree and from the screen,
// at every tap. (Escape, which also hides the popup, reaches the dialog and closes it, as it
// reaches every program below the popup.)
TEST_F(OCRDisplay, AGtkDialogsLabelReadsTapAfterTap) {
  // Skips if the zenity binary is missing or not executable.
  const char* zenity = "/usr/bin/zenity";
  if (access(zenity, X_OK) != 0) GTEST_SKIP() << "zenity is not installed";
  // The test fails at once if wm.Ok() is false.
  testing::WindowManager wm;
  ASSERT_TRUE(wm.Ok());
  const std::string text =
      "The old sailor repaired his boat near the quiet harbour. Fresh paint covered the wooden deck, and the "
      "ropes were coiled beside the mast.";
  pid_t pid = fork();
  // The child runs zenity. If exec fails, _exit(127) leaves without running the parent's test code
  // or destructors in the child.
  if (pid == 0) {
    execl(zenity, zenity, "--info", "--text", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // At scope exit, including an early return from a failed ASSERT, the dialog is terminated and
  // the child reaped.
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  System sys;
  // Accessibility is turned on before any CaptureAX call below.
  sys.EnableAccessibility();
  OCRCapture ocr(EngineFromDirs((build_ / "ncnn").string(), (build_ / "ocr").string()), sys.Shots());
  // The dialog's window, then the word "harbour" as the screen shows it there.
  Display* d = XOpenDisplay(nullptr);
  // Depth-first search of the X window tree for a viewable window titled "Information". It returns
  // that window's rectangle in root coordinates. It recurses because a window manager can put the
  // named window under a frame. It is a std::function so the lambda can call itself.
  std::function<std::optional<XRectangle>(Window)> find = [&](Window w) -> std::optional<XRectangle> {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    std::optional<XRectangle> out;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return out;
    for (unsigned int k = 0; k < n && !out; ++k) {
      char* name = nullptr;
      XWindowAttributes a;
      if (XFetchName(d, kids[k], &name) && name && std::string(name) == "Information" &&
          XGetWindowAttributes(d, kids[k], &a) && a.map_state == IsViewable) {
        int rx, ry;
        Window child;
        XTranslateCoordinates(d, kids[k], root, 0, 0, &rx, &ry, &child);
        out = XRectangle{short(rx), short(ry), static_cast<unsigned short>(a.width),
                         static_cast<unsigned short>(a.height)};
      }
      if (name) XFree(name);
      if (!out) out = find(kids[k]);
    }
    if (kids) XFree(kids);
    return out;
  };
  std::optional<XRectangle> dialog;
  // Polls every 100 ms, up to 100 times, so about 10 s, for the dialog to appear.
  for (int i = 0; i < 100 && !dialog; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dialog = find(DefaultRootWindow(d));
  }
  XCloseDisplay(d);
  ASSERT_TRUE(dialog) << "the dialog did not show";
  // Gives the dialog time to finish drawing before the screenshot.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::optional<OCRWord> word;
  auto shot = sys.Shots()->Grab(dialog->x + dialog->width / 2.0, dialog->y + dialog->height / 2.0,
                                dialog->width / 2.0, dialog->height / 2.0);
  ASSERT_TRUE(shot) << shot.error().Message();
  auto read = ocr.recognizeIn(*shot, {});
  ASSERT_TRUE(read) << read.error().Message();
  // Takes any word starting with "harbour" as a prefix test, so "harbour." with its period
  // matches. If several match, the last one wins.
  for (const auto& l : read->Lines)
    for (const auto& w : l.Words)
      if (w.Text.rfind("harbour", 0) == 0) word = w;
  ASSERT_TRUE(word) << "the dialog's label did not show";
  // The tap point is a third of the way across and halfway down the recognised word, used directly
  // as screen coordinates.
  const double x = word->R.X + word->R.W / 3, y = word->R.Y + word->R.H / 2;
  // Accessibility capture is retried every 100 ms until it succeeds or 30 s pass.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto ax = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
  while (!ax && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ax = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
  }
  // The first tap reuses the result of the polling loop, and later taps capture again. Each tap
  // must give the same token and sentence by accessibility, and the same token by OCR at that
  // point.
  for (int tap = 0; tap < 3; ++tap) {
    SCOPED_TRACE(tap);
    if (tap > 0) ax = CaptureAX(core::Context::Background(), *sys.Screen(), sys.Worker(), x, y);
    ASSERT_TRUE(ax) << ax.error().Message();
    EXPECT_EQ(ax->Token, "harbour");
    // Only the label's first sentence, the one holding the tapped word, is expected.
    EXPECT_EQ(ax->Sentence, "The old sailor repaired his boat near the quiet harbour.");
    auto seen = ocr.RecognizeAt(core::Context::Background(), false, x, y);
    ASSERT_TRUE(seen) << seen.error().Message();
    EXPECT_EQ(seen->C.Token, "harbour");
  }
}

}  // namespace
}  // namespace qs::platform
