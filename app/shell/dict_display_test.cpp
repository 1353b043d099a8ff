// The English-Chinese dictionary as a user meets it: the real program with ECDICT installed and
// the default target language, right Ctrl tapped over an inflected form in a GTK window; the
// card is read back with the program's own text recogniser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/harness.h"
#include "nlohmann/json.hpp"
#include "platform/testing/fixture_program.h"
#include "platform/testing/xtest_driver.h"
#include "ppocr/engine.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kPopupTitle = "Quillsnap 查词";

// The text lines of a window, as the recogniser reads its pixels.
std::string readWindow(Display* dpy, unsigned long id, ppocr::Engine& engine) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, id, &a)) return "";
  XImage* img = XGetImage(dpy, id, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return "";
  ppocr::Image in;
  in.Pix = reinterpret_cast<const uint8_t*>(img->data);
  in.Width = img->width;
  in.Height = img->height;
  in.Stride = img->bytes_per_line;
  in.Size = static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(img->height);
  in.Fmt = ppocr::Format::BGRA;
  auto lines = engine.Recognize(in);
  XDestroyImage(img);
  std::string out;
  if (lines)
    for (const auto& l : *lines) out += l.Text + "\n";
  return out;
}

TEST(DictDisplay, TapOverAnInflectedFormShowsItsHeadwordWithExamTags) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const std::string models = testing::ProgramPath("ocr");
  auto engine = ppocr::Engine::Open(testing::ProgramPath("linux-amd64"), models);
  if (!engine) {
    if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << engine.error().Message();
    GTEST_SKIP() << "run tools/prepare_data.sh first: " << engine.error().Message();
  }
  TempHome home;
  if (!testing::InstallBuiltDict(home, "ecdict-en-zh")) {
    if (std::getenv("QS_REQUIRE_MODELS")) FAIL() << "no ecdict-en-zh in the build";
    GTEST_SKIP() << "run tools/prepare_data.sh first";
  }
  // Default settings (target "zh-Hans"); the one-time dictionary offer is already answered and the
  // explanation is off, so the card holds the dictionary alone.
  nlohmann::json settings = {{"dict_prompted", true}, {"context_translate", false}};
  std::ofstream(home.dataDir() + "/settings.json") << settings.dump(2);

  platform::testing::FixtureProgram fx(testing::ProgramPath("../platform/qs_gtk_capture_fixture"),
                                       {"--text", "Public libraries lend books."});
  ASSERT_TRUE(fx.Ready());
  ASSERT_TRUE(fx.words.count("libraries"));
  Program app(home);
  ASSERT_TRUE(app.waitForLog("全局键盘监听已启动")) << app.log();

  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  const auto r = fx.words.at("libraries");
  std::string seen;
  // The registry learns of the fixture a little later; until then the word may be read from
  // the screen, which reads the same word.
  for (int i = 0; i < 10 && seen.find("的原形是") == std::string::npos; ++i) {
    x.MoveTo((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    x.Sleep(50ms);
    x.Tap(x.Keycode(XK_Control_R));
    auto pw = testing::MappedWindow(kPopupTitle);
    if (!testing::WaitUntil([&] { return (pw = testing::MappedWindow(kPopupTitle)).has_value(); }, 5s))
      continue;
    // The card draws its senses once the lookup is in.
    testing::WaitUntil(
        [&] {
          seen = readWindow(x.display(), pw->id, **engine);
          return seen.find("的原形是") != std::string::npos && seen.find("高考") != std::string::npos;
        },
        5s);
    testing::Screenshot(pw->id, (fs::temp_directory_path() / "qs-popup-ecdict.png").string());
  }
  // "libraries 的原形是 library", library's first sense and its exam tags as pills.
  for (const char* want : {"的原形是", "library", "图书馆", "中考", "高考", "IELTS"})
    EXPECT_NE(seen.find(want), std::string::npos) << want << " in:\n" << seen << app.log();
  // The book files the headword with the form that was read; it is written a moment after the
  // lookup.
  std::string book;
  testing::WaitUntil(
      [&] {
        book = testing::ReadFile(home.dataDir() + "/vocab.json");
        return book.find("libraries") != std::string::npos;
      },
      10s);
  EXPECT_NE(book.find("\"library\""), std::string::npos) << book;
  EXPECT_NE(book.find("libraries"), std::string::npos) << book;
}

}  // namespace
}  // namespace qs::app
