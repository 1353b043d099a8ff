// The scripted self-test as the program runs it under the test display.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/popup/popup.h"
#include "app/selftest.h"
#include "app/shell/fake_model_server.h"
#include "app/testing/harness.h"
#include "platform/testing/xtest_driver.h"

namespace qs::app {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::TempHome;
namespace fs = std::filesystem;

// The startup log line that a test waits for before it checks anything.
constexpr const char* kStarted = "Quillsnap 已启动";

// Written with two-space indentation under the home's data directory before the program is
// launched.
void writeSettings(const TempHome& home, const nlohmann::json& settings) {
  fs::create_directories(home.dataDir());
  std::ofstream(home.dataDir() + "/settings.json") << settings.dump(2);
}

TEST(SelfTest, BoundsAndDurationsAsLogged) {
  // 351.5 keeps its fraction while whole values print without one; 1400 ms loses its trailing
  // zeros.
  EXPECT_EQ(boundsText({740, 351.5f, 440, 172}), "{X:740 Y:351.5 W:440 H:172}");
  EXPECT_EQ(durationText(0ms), "0s");
  EXPECT_EQ(durationText(7ms), "7ms");
  EXPECT_EQ(durationText(1400ms), "1.4s");
}

TEST(SelfTest, TheSentenceLineSaysWhatHappenedWithoutEmptyBrackets) {
  struct Case {
    int state;
    std::string text, provider, want;
  };
  // Covers done with and without a provider, each offline marker, another failure kept as it is,
  // and a state still waiting.
  const Case cases[] = {
      {aiDone, "通常的做法。", "local", "[自检] 句子翻译：通常的做法。（local）"},
      {aiDone, "通常的做法。", "", "[自检] 句子翻译：通常的做法。"},
      {aiFailed, "Google：连不上；腾讯交互翻译：连不上", "",
       "[自检] 句子翻译失败：连不上翻译服务，这台机器可能没有联网（Google：连不上；腾讯交互翻译：连不上）"},
      {aiFailed, "腾讯交互翻译：超时", "",
       "[自检] 句子翻译失败：连不上翻译服务，这台机器可能没有联网（腾讯交互翻译：超时）"},
      {aiFailed, "HTTP 401", "local", "[自检] 句子翻译失败：HTTP 401"},
      {aiWaiting, "", "腾讯交互翻译", "[自检] 句子翻译：还没有结果"},
  };
  for (const Case& c : cases) {
    const std::string line = sentenceLine(c.state, c.text, c.provider);
    EXPECT_EQ(line, c.want);
    // No case may produce an empty bracket pair.
    EXPECT_EQ(line.find("（）"), std::string::npos) << line;
  }
}

class SelfTestDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests of this fixture need an X display and are skipped without one.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(SelfTestDisplay, PopupStagesBurstAndSentenceFromALocalModel) {
  testing::ModelServer model;
  // The fake model server streams these two pieces. The settings point the model format at its
  // base URL with the model name local, which the sentence line then shows as the provider.
  model.pieces = {"通常的做法是", "给每个请求附上一个唯一的键。"};
  TempHome home;
  writeSettings(home, {{"api_format", "openai"},
                       {"openai_base_url", model.Base()},
                       {"openai_model", "local"},
                       {"dict_prompted", true}});
  // The self-test writes pictures into this folder without creating it.
  const std::string shots = home.root() + "/shots";
  fs::create_directories(shots);
  Program p(home,
            {{"QUILLSNAP_SELFTEST", "popup"}, {"QUILLSNAP_SHOTS", shots}, {"OPENAI_API_KEY", "sk-local"}});
  // The sentence line is the last thing the popup run logs, so the whole run is in the log once it
  // appears.
  ASSERT_TRUE(p.waitForLog("[自检] 句子翻译：", 20s)) << p.log();
  const std::string log = p.log();

  // The display is 1920 x 1080 without panels: the demo point is (960, 360).
  const RE2 stage(R"(\[自检\] 截图 ([a-z-]+\.png)：窗口 \{X:(-?\d+) Y:(-?\d+) W:(\d+) H:(\d+)\} )");
  std::vector<std::string> names;
  re2::StringPiece rest(log);
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  // FindAndConsume moves rest past each match, so the names are collected in log order.
  while (RE2::FindAndConsume(&rest, stage, &name, &x, &y, &w, &h)) {
    names.push_back(name);
    EXPECT_EQ(w, 440) << name;
    // The popup is 440 wide and must cover the demo x of 960.
    EXPECT_LE(x, 960) << name;
    EXPECT_GE(x + 440, 960) << name;
    EXPECT_GT(h, 0) << name;
    EXPECT_TRUE(fs::file_size(shots + "/" + name) > 0) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"live-result.png", "live-message.png", "live-message-long.png",
                                             "live-sentence.png"}))
      << log;
  // Accepts every form durationText can give; the indices must then run from 0 to 5 in order.
  const RE2 burst(
      R"(\[自检\] 连拍 burst-(\d)\.png：(?:\d+ms|0s|[\d.]+s) 后，窗口 \{X:-?\d+ Y:-?\d+ W:440 H:\d+\} )");
  int bursts = 0, index = 0;
  rest = re2::StringPiece(log);
  while (RE2::FindAndConsume(&rest, burst, &index)) EXPECT_EQ(index, bursts++);
  EXPECT_EQ(bursts, 6) << log;
  EXPECT_NE(log.find("[自检] 句子翻译：通常的做法是给每个请求附上一个唯一的键。（local）"), std::string::npos)
      << log;
  // At least one request reached the fake server, so the translation came from it.
  EXPECT_GE(model.Count(), 1u);
  // SIGTERM must end the program with status 0.
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(), 0);
}

TEST_F(SelfTestDisplay, RecordLogsTheRecordedHotkeyAndEndsTheRecording) {
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  TempHome home;
  // A trigger other than the key tapped, so that the log shows the recorded one.
  writeSettings(home, {{"dict_prompted", true}, {"hotkey", {{"type", "modifier_tap"}, {"keycode", 0xA2}}}});
  Program p(home, {{"QUILLSNAP_SELFTEST", "record"}});
  // recordSelfTest opens the settings window, and the tap must come within its 1.3 s of recording.
  ASSERT_TRUE(testing::WaitForWindow("Quillsnap 设置", 10s)) << p.log();
  x.Sleep(150ms);
  x.Tap(x.Keycode(XK_Control_R));
  ASSERT_TRUE(p.waitForLog("[自检] 录制后的热键：", 10s)) << p.log();
  // The tapped key is logged as the hotkey, and the tap already finished the recording.
  EXPECT_NE(p.log().find("[自检] 录制后的热键：单击「右 Ctrl」，仍在录制：false"), std::string::npos)
      << p.log();
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(), 0);
}

TEST_F(SelfTestDisplay, ARecordingNobodyFinishesIsCancelledAfterTheLog) {
  platform::testing::XTestDriver x;
  ASSERT_TRUE(x.Ok());
  TempHome home;
  writeSettings(home, {{"dict_prompted", true}});
  Program p(home, {{"QUILLSNAP_SELFTEST", "record"}});
  ASSERT_TRUE(p.waitForLog("[自检] 录制后的热键：", 10s)) << p.log();
  // Nothing is tapped, so the recording is still running when the log line is written, and the
  // self-test then ends it.
  EXPECT_NE(p.log().find("[自检] 录制后的热键：单击「右 Ctrl」，仍在录制：true"), std::string::npos)
      << p.log();
  // The recorder let go: the trigger looks a word up again.
  x.Sleep(200ms);
  x.Tap(x.Keycode(XK_Control_R));
  // Tapping right Control now starts a lookup instead of being recorded.
  EXPECT_TRUE(p.waitForLog("触发取词", 5s)) << p.log();
  p.signal(SIGTERM);
  EXPECT_EQ(p.waitExit(), 0);
}

TEST_F(SelfTestDisplay, OtherValuesLogNothing) {
  // An unknown mode, and popup mode without a shots folder: neither may log a self-test line.
  for (std::map<std::string, std::string> env : std::vector<std::map<std::string, std::string>>{
           {{"QUILLSNAP_SELFTEST", "1"}, {"QUILLSNAP_SHOTS", "/nonexistent"}},
           {{"QUILLSNAP_SELFTEST", "popup"}}}) {
    TempHome home;
    writeSettings(home, {{"dict_prompted", true}});
    Program p(home, env);
    ASSERT_TRUE(p.waitForLog(kStarted)) << p.log();
    ASSERT_TRUE(p.waitForLog("全局键盘监听已启动")) << p.log();
    // 1.5 s covers the self-test's 500 ms settle after the keyboard listener starts.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(p.log().find("[自检]"), std::string::npos) << p.log();
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0);
  }
}

}  // namespace
}  // namespace qs::app
