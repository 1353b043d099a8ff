/*
 * Tests the settings store through real files. Each SettingsFile test gets its own settings.json
 * path in a TestDir, writes raw text or calls Save, then loads against DefaultSettings and
 * compares whole Settings values. Table-driven tests build each expectation as DefaultSettings
 * plus a lambda that applies the change the case should keep, and they check SettingsProblems
 * alongside. Smaller tests cover Hotkey conflicts, the LLM choice, mouse button names and Rect.
 */
#include "core/store/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/base/files.h"
#include "core/base/rect.h"
#include "core/testing/test_dir.h"

namespace qs::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (dir_ / "settings.json").string(); }
  // The temporary ofstream closes at the end of its statement, so the text is on disk before
  // LoadSettings reads it.
  Settings LoadText(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return LoadSettings(path_, DefaultSettings());
  }
  testing::TestDir dir_{"settings"};
  std::string path_;
};

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  EXPECT_EQ(LoadSettings((dir_ / "none.json").string(), DefaultSettings()), DefaultSettings());
}

TEST_F(SettingsFile, AllDefaultsOnAFileThatIsNotAJSONObject) {
  // The cases are bad syntax, empty text, truncated text, and valid JSON that is an array or a
  // string; each is unreadable as a whole.
  const char* cases[] = {"{not json", "", "[]", "\"paused\"", "{\"paused\": true,"};
  for (const char* text : cases) {
    SettingsProblems problems;
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_EQ(LoadSettings(path_, DefaultSettings(), &problems), DefaultSettings()) << text;
    EXPECT_TRUE(problems.unreadable) << text;
    EXPECT_TRUE(problems.any()) << text;
  }
}

TEST_F(SettingsFile, AWrongValueTakesItsDefaultAloneAndIsReported) {
  struct Case {
    const char* text;
    std::function<void(Settings&)> want;
    // These are the expected bad keys, in the order they appear in the text.
    std::vector<std::string> bad;
  } cases[] = {
      // One wrong-typed value once wiped every setting, and the next save wrote the defaults.
      {R"({"openai_model":"my-model-keep","api_format":"openai","target_lang":"en","paused":"no"})",
       [](Settings& s) {
         s.OpenAIModel = "my-model-keep";
         s.APIFormat = "openai";
         s.TargetLang = "en";
       },
       {"paused"}},
      {R"({"paused": true, "hotkey": {"type": "combo", "keycode": "163"}})",
       [](Settings& s) { s.Paused = true; },
       {"hotkey"}},
      {R"({"paused": true, "hotkey": {"keycode": 70000}})", [](Settings& s) { s.Paused = true; }, {"hotkey"}},
      {R"({"paused": true, "hotkey": {"keycode": 163.5}})", [](Settings& s) { s.Paused = true; }, {"hotkey"}},
      {R"({"paused": true, "hotkey": {"keycode": -1}})", [](Settings& s) { s.Paused = true; }, {"hotkey"}},
      {R"({"paused": true, "hotkey": {"modifiers": 256}})", [](Settings& s) { s.Paused = true; }, {"hotkey"}},
      {R"({"paused": true, "model": 5})", [](Settings& s) { s.Paused = true; }, {"model"}},
      {R"({"paused": "yes"})", [](Settings&) {}, {"paused"}},
      {R"({"paused": true, "region_hotkey": []})", [](Settings& s) { s.Paused = true; }, {"region_hotkey"}},
      // A bad hotkey member leaves the whole hotkey at its default, not half of it.
      {R"({"region_hotkey": {"type": "mouse", "keycode": 3, "modifiers": "x"}, "vocab": false})",
       [](Settings& s) { s.Vocab = false; },
       {"region_hotkey"}},
      {R"({"vocab": 0, "ocr_enabled": false, "base_url": ["x"], "model": "m"})",
       [](Settings& s) {
         // vocab 0 is a number, not a boolean, and base_url is an array, so both are refused and
         // reported in file order, while ocr_enabled and model are taken.
         s.OCREnabled = false;
         s.Model = "m";
       },
       {"vocab", "base_url"}},
  };
  for (const auto& c : cases) {
    Settings want = DefaultSettings();
    c.want(want);
    SettingsProblems problems;
    std::ofstream(path_, std::ios::binary) << c.text;
    EXPECT_EQ(LoadSettings(path_, DefaultSettings(), &problems), want) << c.text;
    // Refused fields never make the file unreadable; any() is still true through badFields.
    EXPECT_FALSE(problems.unreadable) << c.text;
    EXPECT_EQ(problems.badFields, c.bad) << c.text;
  }
}

TEST_F(SettingsFile, AWholeFileReportsNoProblem) {
  Settings s = DefaultSettings();
  s.OpenAIModel = "m";
  ASSERT_TRUE(s.Save(path_));
  SettingsProblems problems;
  EXPECT_EQ(LoadSettings(path_, DefaultSettings(), &problems), s);
  EXPECT_FALSE(problems.any());
  // Repairs of known fields are no problem of the file: they are the file's meaning.
  std::ofstream(path_, std::ios::binary) << R"({"api_format": "claude", "target_lang": "ru"})";
  // Each load overwrites problems, so the earlier result does not carry over; "claude" and "ru"
  // are repaired to defaults without being reported.
  LoadSettings(path_, DefaultSettings(), &problems);
  EXPECT_FALSE(problems.any());
  ::unlink(path_.c_str());
  // After the unlink the file does not exist, which is no problem.
  LoadSettings(path_, DefaultSettings(), &problems);
  EXPECT_FALSE(problems.any());
}

TEST_F(SettingsFile, SomethingOtherThanAFileIsReadAsDefaultsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const std::string& p) { fs::create_directories(p); }},
      {"200 MB",
       [](const std::string& p) {
         std::ofstream(p) << "{\"paused\": true, \"model\": \"";
         // 200u << 20 is 209,715,200 bytes, far above kMaxSettingsFile of 1 << 20 = 1,048,576.
         fs::resize_file(p, 200u << 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This clears the previous case's plant, the folder included.
    fs::remove_all(path_);
    c.plant(path_);
    // A stuck read is released by a writer, so the test ends with its failure either way.
    std::promise<Settings> got;
    auto fut = got.get_future();
    std::thread reader([&] {
      SettingsProblems problems;
      Settings s = LoadSettings(path_, DefaultSettings(), &problems);
      EXPECT_TRUE(problems.unreadable);
      got.set_value(s);
    });
    // Thirty seconds bounds a load that blocks instead of refusing the file.
    const bool done = fut.wait_for(30s) == std::future_status::ready;
    if (!done) ::close(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
    // The thread is joined before the assert: an ASSERT failure returns from the test, and
    // destroying a joinable std::thread terminates the process.
    reader.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(fut.get(), DefaultSettings());
  }
}

TEST_F(SettingsFile, PartialFileKeepsOtherDefaults) {
  Settings want = DefaultSettings();
  want.Paused = true;
  // An unknown key is ignored and the one known key is taken.
  EXPECT_EQ(LoadText(R"({"paused": true, "unknown": [1,2]})"), want);
}

TEST_F(SettingsFile, Repairs) {
  const Settings def = DefaultSettings();
  struct Case {
    const char* text;
    std::function<void(Settings&)> want;
  } cases[] = {
      {R"({"hotkey": {"type": "keyboard", "keycode": 65, "modifiers": 1}})", [](Settings&) {}},
      {R"({"region_hotkey": {"type": "modifier_tap", "keycode": 163}})", [](Settings&) {}},
      {R"({"region_hotkey": {"type": "modifier_tap", "keycode": 163, "double": true}})", [](Settings&) {}},
      {R"({"region_hotkey": {"type": "mouse", "keycode": 3}, "write_hotkey": {"type": "mouse", "keycode": 3}})",
       // A present hotkey's absent fields are zero: the two are equal, so the write hotkey goes.
       [](Settings& s) {
         s.RegionHotkey = {"mouse", 3, false, 0};
       }},
      // A write hotkey equal to the default region hotkey that replaced a bad one is replaced too.
      {R"({"region_hotkey": {"type": "bad"}, "write_hotkey": {"type": "combo", "keycode": 83, "modifiers": 6}})",
       [](Settings&) {}},
      {R"({"target_lang": "ru"})", [](Settings&) {}},
      {R"({"target_lang": "ja"})", [](Settings& s) { s.TargetLang = "ja"; }},
      {R"({"api_format": "claude"})", [](Settings&) {}},
      {R"({"api_format": "openai", "translate_engine": "free"})",
       [](Settings& s) { s.APIFormat = "openai", s.TranslateEngine = "free"; }},
      {R"({"api_format": "system"})", [](Settings& s) { s.APIFormat = "system"; }},
      {R"({"translate_engine": "google"})", [](Settings&) {}},
      {R"({"hotkey": {"type": "combo"}})",
       [](Settings& s) {
         // The test expects a combo with keycode 0 to pass valid(), so it is kept, not replaced.
         s.Hotkey = {"combo", 0, false, 0};
       }},
      // Only a missing or null hotkey takes the default.
      {R"({"hotkey": null, "region_hotkey": {"type": "combo", "keycode": 83}})",
       [](Settings& s) { s.RegionHotkey.Modifiers = 0; }},
  };
  for (const auto& c : cases) {
    Settings want = def;
    c.want(want);
    EXPECT_EQ(LoadText(c.text), want) << c.text;
  }
}

TEST_F(SettingsFile, SaveOmitsFalseOptionalsAndRoundTrips) {
  Settings s = DefaultSettings();
  ASSERT_TRUE(s.Save(path_));
  std::ifstream in(path_);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // False optionals and zero modifiers are left out of the text.
  for (const char* key : {"\"double\"", "\"modifiers\": 0", "\"local_only\"", "\"dict_prompted\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  // The default region and write hotkeys carry modifiers 6, that is kModAlt | kModShift.
  EXPECT_NE(text.find("\"modifiers\": 6"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // The prefix is fourteen characters: the brace, a newline, two spaces, the quoted key, a colon
  // and a space.
  EXPECT_EQ(text.substr(0, 14), "{\n  \"hotkey\": ");
  // No temporary file named after the target is left behind.
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The settings are the user's own: no one else reads them.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  s.LocalOnly = true;
  s.Hotkey.Double = true;
  // Non-ASCII text and a quote must survive both Encode and the load.
  s.Model = "模型 \"x\"";
  ASSERT_TRUE(s.Save(path_));
  std::ifstream in2(path_);
  std::string text2((std::istreambuf_iterator<char>(in2)), {});
  EXPECT_NE(text2.find("\"local_only\": true"), std::string::npos);
  EXPECT_EQ(LoadSettings(path_, DefaultSettings()), s);
}

TEST_F(SettingsFile, HotkeysWithoutModifiersSurviveARestart) {
  const Hotkey cases[][3] = {
      // F8 alone to write, the middle button alone for a region.
      {{kHotkeyModifierTap, 163, false, 0}, {kHotkeyMouse, 2, false, 0}, {kHotkeyCombo, 119, false, 0}},
      {{kHotkeyMouse, 3, false, 0}, {kHotkeyCombo, 83, false, kModCtrl}, {kHotkeyModifierTap, 164, false, 0}},
      {{kHotkeyModifierTap, 162, true, 0}, {kHotkeyCombo, 83, false, 0}, {kHotkeyMouse, 4, false, kModAlt}},
  };
  for (const auto& c : cases) {
    Settings s = DefaultSettings();
    s.Hotkey = c[0];
    s.RegionHotkey = c[1];
    s.WriteHotkey = c[2];
    ASSERT_TRUE(s.Save(path_));
    // On failure the saved text is printed with the case.
    EXPECT_EQ(LoadSettings(path_, DefaultSettings()), s) << s.Encode();
  }
}

TEST_F(SettingsFile, SaveCreatesFolders) {
  std::string nested = (dir_ / "a" / "b" / "settings.json").string();
  ASSERT_TRUE(DefaultSettings().Save(nested));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a").c_str(), &st), 0);
  // The created folder is expected at 0755, unlike the 0600 file.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(SettingsFile, FailedRenameLeavesNoTemporaryAndKeepsTarget) {
  // A folder in the target's place makes the rename fail.
  fs::create_directories(dir_ / "target" / "x");
  std::string target = (dir_ / "target").string();
  auto st = writeFileAtomic(target, "data", 0644);
  EXPECT_FALSE(st);
  // Nothing starting with "target." may remain, so the temporary file was removed after the failed
  // rename.
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("target.")) << e.path();
  }
  // The folder in the target's place is left untouched.
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(Hotkey, ConflictsAndValid) {
  Hotkey tap{"modifier_tap", 163, false, 0};
  EXPECT_TRUE(tap.Conflicts(tap));
  // The same type and keycode conflict even when Double and Modifiers differ; a different keycode
  // or a different type does not.
  EXPECT_TRUE(tap.Conflicts({"modifier_tap", 163, true, 2}));
  EXPECT_FALSE(tap.Conflicts({"modifier_tap", 162, false, 0}));
  EXPECT_FALSE(tap.Conflicts({"combo", 163, false, 0}));
  // An empty type is invalid.
  EXPECT_FALSE((Hotkey{"", 1, false, 0}.valid()));
}

TEST(Settings, LLMChoice) {
  Settings s = DefaultSettings();
  EXPECT_EQ(s.LLM(), (LLMChoice{"anthropic", "claude-haiku-5-5", kDefaultAnthropicBaseURL}));
  s.APIFormat = "openai";
  s.OpenAIModel = "gpt";
  // With no OpenAI base URL set by the test, kDefaultOpenAIBaseURL comes from DefaultSettings.
  EXPECT_EQ(s.LLM(), (LLMChoice{"openai", "gpt", kDefaultOpenAIBaseURL}));
  s.APIFormat = "system";
  EXPECT_EQ(s.LLM(), (LLMChoice{"system", "Apple 本机模型", ""}));
}

TEST(MouseButtonName, Names) {
  EXPECT_EQ(MouseButtonName(2), "鼠标中键");
  EXPECT_EQ(MouseButtonName(3), "鼠标侧键（后退）");
  EXPECT_EQ(MouseButtonName(4), "鼠标侧键（前进）");
  // An unnamed button shows as one more than its number: 5 gives 6, and 0 gives 1.
  EXPECT_EQ(MouseButtonName(5), "鼠标按键 6");
  EXPECT_EQ(MouseButtonName(0), "鼠标按键 1");
}

TEST(RectTest, EmptyContainsUnion) {
  Rect r{10, 10, 0, 5};
  EXPECT_TRUE(r.Empty());
  Rect a{10, 10, 20, 10};
  EXPECT_FALSE(a.Empty());
  EXPECT_TRUE(a.Contains(10, 10, 0));
  EXPECT_TRUE(a.Contains(30, 20, 0));
  EXPECT_FALSE(a.Contains(30.5, 20, 0));
  EXPECT_TRUE(a.Contains(31, 21, 1));
  // The expected union runs from 0 to 30 across and from 10 to 35 down (15 + 20), which gives 30
  // and 25 for the last two fields.
  EXPECT_EQ(a.Union({0, 15, 5, 20}), (Rect{0, 10, 30, 25}));
}

}  // namespace
}  // namespace qs::core
