// The write assistant as a user meets it: the real program under the test display, a GTK text
// view with a selection, the clipboard held by another program, Alt+Shift+W through XTest.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "app/popup/popup.h"
#include "app/shell/fake_model_server.h"
#include "app/shell/quillsnap.h"
#include "app/testing/harness.h"
#include "app/write_assist.h"
#include "nlohmann/json.hpp"
#include "platform/secrets/memory_secret_store.h"
#include "platform/system.h"
#include "platform/testing/server_grab.h"
#include "platform/testing/xtest_driver.h"
#include "toolkit/testing/headless_host.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr const char* kPopupTitle = "Quillsnap 查词";

std::optional<testing::WindowInfo> popupWindow() {
  return testing::MappedWindow(kPopupTitle);
}

class WriteDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(x.Ok());
    nlohmann::json settings = {{"api_format", "openai"},
                               {"openai_base_url", srv.Base()},
                               {"openai_model", "gpt-x"},
                               {"target_lang", "zh-Hans"},
                               {"dict_prompted", true}};
    fs::create_directories(home.dataDir());
    std::ofstream(home.dataDir() + "/settings.json") << settings.dump(2);
    srv.pieces = {"  polished ", "text\n"};
  }
  // The write hotkey, Alt+Shift+W, pressed and let go like a user.
  void pressWriteHotkey() {
    uint8_t alt = x.Keycode(XK_Alt_L), shift = x.Keycode(XK_Shift_L);
    x.KeyDown(alt);
    x.KeyDown(shift);
    x.Tap(x.Keycode(XK_w));
    x.KeyUp(shift);
    x.KeyUp(alt);
  }
  // The hotkey pressed and let go with `gap` between each key event, as a quick hand does; the
  // keys are let go in the order given (indexes of Alt, Shift, W).
  void pressWriteHotkeyQuickly(std::chrono::milliseconds gap, std::array<int, 3> release) {
    const uint8_t keys[] = {x.Keycode(XK_Alt_L), x.Keycode(XK_Shift_L), x.Keycode(XK_w)};
    for (uint8_t k : keys) {
      x.KeyDown(k);
      x.Sleep(gap);
    }
    for (int i : release) {
      x.KeyUp(keys[i]);
      x.Sleep(gap);
    }
  }
  // The hooks are installed and the recognition warm-up is over: it fills the processors for a
  // moment after the start, and a loaded machine's fixture would then miss the copy's half second.
  static bool ready(Program& app) {
    return app.waitForLog("全局键盘监听已启动") && app.waitForLog("OCR 预热完成");
  }
  // The fixture's last reported text.
  static std::string fixtureText(const Program& fx) {
    std::string log = fx.log();
    size_t at = log.rfind("text: ");
    if (at == std::string::npos) return "";
    size_t end = log.find('\n', at);
    return log.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
  }

  platform::testing::XTestDriver x;
  testing::ModelServer srv;
  TempHome home;
};

TEST_F(WriteDisplay, TheSelectionIsPolishedAndPastedBackAndTheClipboardComesBack) {
  Program holder(home, {{"QS_CLIPBOARD_TEXT", "SENTINEL"}}, testing::ProgramPath("qs_clipboard_holder"));
  ASSERT_TRUE(holder.waitForLog("ready")) << holder.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return x.ClipboardText() == "SENTINEL"; }, 2s));
  Program fx(home, {}, testing::ProgramPath("../platform/qs_gtk_text_fixture"));
  ASSERT_TRUE(fx.waitForLog("ready")) << fx.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();

  pressWriteHotkey();
  ASSERT_TRUE(testing::WaitUntil([] { return popupWindow().has_value(); }, 3s)) << app.log();
  ASSERT_TRUE(app.waitForLog("[写作] 剪贴板，7 个字符", 3s)) << app.log();
  // English text, a model at hand: the selection goes to be polished as it was copied.
  ASSERT_TRUE(testing::WaitUntil([&] { return srv.Count() == 1; }, 3s)) << app.log();
  EXPECT_NE(srv.Last().body.find("fixture"), std::string::npos) << srv.Last().body;
  EXPECT_EQ(srv.Last().body.find("hello"), std::string::npos) << srv.Last().body;
  // The copy gave the clipboard back.
  EXPECT_EQ(x.ClipboardText(), "SENTINEL");

  // The replace button (the accent-coloured one) shows once the result is complete.
  std::optional<std::pair<int, int>> replace;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        auto w = popupWindow();
        replace = w ? testing::FindColor(w->id, 0x0a84ff, 6) : std::nullopt;
        return replace.has_value();
      },
      3s))
      << app.log();
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-write-popup.png").string());
  // A loaded machine may show the button a frame before the answer is complete, when a click
  // does nothing yet: click again, wherever the button is, until the replace is logged.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        if (app.log().find("[写作] 已") != std::string::npos) return true;
        auto w = popupWindow();
        if (auto at = w ? testing::FindColor(w->id, 0x0a84ff, 6) : std::nullopt) {
          x.MoveTo(at->first, at->second);
          x.Sleep(50ms);
          x.ButtonDown(1);
          x.ButtonUp(1);
          x.Sleep(300ms);
        }
        return false;
      },
      20s))
      << app.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return fixtureText(fx) == "hello polished text world"; }, 20s))
      << fx.log() << app.log();
  EXPECT_FALSE(popupWindow().has_value());
  // Once the fixture fetched the result, the clipboard holds the other program's text again.
  ASSERT_TRUE(app.waitForLog("[写作] 已替换（粘贴）", 3s)) << app.log();
  EXPECT_EQ(x.ClipboardText(), "SENTINEL");
}

// However short the press, the selection is copied: pressed and let go within a few
// milliseconds, or held a while.
TEST_F(WriteDisplay, AQuickPressCopiesTheSelection) {
  Program holder(home, {{"QS_CLIPBOARD_TEXT", "SENTINEL"}}, testing::ProgramPath("qs_clipboard_holder"));
  ASSERT_TRUE(holder.waitForLog("ready")) << holder.log();
  Program fx(home, {}, testing::ProgramPath("../platform/qs_gtk_text_fixture"));
  ASSERT_TRUE(fx.waitForLog("ready")) << fx.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();
  struct Press {
    std::chrono::milliseconds gap;
    std::array<int, 3> release;  // Alt 0, Shift 1, W 2
  };
  const Press presses[] = {
      {0ms, {2, 1, 0}}, {2ms, {2, 1, 0}},  {0ms, {0, 1, 2}},  {2ms, {1, 0, 2}},
      {3ms, {0, 2, 1}}, {50ms, {2, 1, 0}}, {50ms, {0, 1, 2}},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(fmt::format("keys {} ms apart, let go in the order {}", press.gap.count(),
                             fmt::join(press.release, ",")));
    const size_t from = app.log().size();
    pressWriteHotkeyQuickly(press.gap, press.release);
    // The copy's line, however long a loaded machine takes to write it.
    EXPECT_TRUE(testing::WaitUntil(
        [&] { return app.log().find("[写作] 剪贴板，7 个字符", from) != std::string::npos; }, 10s))
        << app.log().substr(from);
    // The popup shows a moment after that line; Escape until it goes.
    EXPECT_TRUE(testing::WaitUntil([] { return popupWindow().has_value(); }, 10s)) << app.log().substr(from);
    EXPECT_TRUE(testing::RepeatUntil([&] { x.Tap(x.Keycode(XK_Escape)); },
                                     [] { return !popupWindow().has_value(); }, 10s))
        << app.log().substr(from);
    x.Sleep(300ms);
  }
  EXPECT_EQ(x.ClipboardText(), "SENTINEL");
}

TEST_F(WriteDisplay, NothingSelectedNamesTheHotkeyAndSendsNothing) {
  Program holder(home, {{"QS_CLIPBOARD_TEXT", "SENTINEL"}}, testing::ProgramPath("qs_clipboard_holder"));
  ASSERT_TRUE(holder.waitForLog("ready")) << holder.log();
  ASSERT_TRUE(testing::WaitUntil([&] { return x.ClipboardText() == "SENTINEL"; }, 2s));
  Program fx(home, {{"QS_FIXTURE_NO_SELECTION", "1"}},
             testing::ProgramPath("../platform/qs_gtk_text_fixture"));
  ASSERT_TRUE(fx.waitForLog("ready")) << fx.log();
  Program app(home);
  ASSERT_TRUE(ready(app)) << app.log();

  pressWriteHotkey();
  ASSERT_TRUE(
      app.waitForLog("[写作] 没有选中的文字：先在输入框里选中要翻译或润色的文字，再按 Alt+Shift+W", 3s))
      << app.log();
  ASSERT_TRUE(testing::WaitUntil([] { return popupWindow().has_value(); }, 5s)) << app.log();
  x.Sleep(300ms);
  testing::Screenshot(0, (fs::temp_directory_path() / "qs-write-nothing.png").string());
  EXPECT_EQ(srv.Count(), 0u);
  EXPECT_EQ(x.ClipboardText(), "SENTINEL");
  EXPECT_EQ(fx.log().find("text: "), std::string::npos) << fx.log();
}

// The application's road as start-up makes it, with the platform's own services, and the
// write assistant made over it.
struct WriteParts {
  struct Services final : RoadServices {
    core::Settings settings() const override { return core::DefaultSettings(); }
    LLMUse llm() const override { return {}; }
    void startTask(std::string, std::function<void()>) override {}
  };
  Quillsnap app{Parts{
      .host = std::make_unique<ui::HeadlessHost>(),
      .secrets = std::make_shared<platform::MemorySecretStore>(),
      .env = [](std::string_view) { return std::string(); },
      .hooks = {},
      .system = std::make_unique<platform::System>(),
  }};
  Popup popup{{.host = &app.host()}};
  Services services;
  Requests requests{{.host = &app.host(), .popup = &popup, .services = &services}};
  EventLoop loop{{.host = &app.host(), .popup = &popup, .requests = &requests, .services = &services}};
  std::shared_ptr<WriteAssist> write = makeWriteAssist(app, popup, requests, services, loop);
};

// The hotkey's path asks for the foreground program on the loop's task, while the toolkit's
// thread may hold a server grab: the query must go through a connection opened at start.
TEST(WriteAssistDisplay, TheForegroundQueryFinishesWhileTheToolkitHoldsAGrab) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  EXPECT_TRUE(platform::testing::FinishesUnderAGrab([] {
    auto parts = std::make_shared<WriteParts>();
    return [parts] { (void)parts->write->frontmost(); };
  })) << "the write assistant's foreground query hung under a server grab";
}

}  // namespace
}  // namespace qs::app
