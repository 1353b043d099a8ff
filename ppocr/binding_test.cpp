// The binding and the engine's error paths against stand-in libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/testing/test_dir.h"
#include "ppocr/engine.h"
#include "ppocr/ncnn_binding.h"

namespace qs::ppocr {
namespace {

namespace fs = std::filesystem;
// Drives the ncnn binding and Engine against libraries in QS_PPOCR_FAKE_DIR. LoadFake opens
// fake-whole and looks up its hooks, which set what later runs output and count live objects,
// threads and releases. Before each test, ModelDir writes one-byte model files and a three-key
// dict.json into a fresh directory, so Engine::Open gets as far as its model checks. Tests compare
// the live count before and after a call to show that every path, failing or not, destroys what it
// created.
const std::string kFakeDir = QS_PPOCR_FAKE_DIR;

// Every function pointer stays null when dlsym finds no symbol of that name, and the test calling
// it would then crash.
struct Fake {
  void* lib;
  void (*setOutput)(int, int, int, const float*, int, int);
  int (*live)();
  int (*threads)();
  void (*setDetOutput)(int, int, int);
  int (*releases)();
};

Fake LoadFake() {
  auto lib = OpenLibrary(kFakeDir + "/fake-whole");
  EXPECT_TRUE(lib) << lib.error().Message();
  Fake f{*lib, nullptr, nullptr, nullptr, nullptr, nullptr};
  f.setOutput = reinterpret_cast<decltype(f.setOutput)>(dlsym(f.lib, "fake_ncnn_set_output"));
  f.live = reinterpret_cast<decltype(f.live)>(dlsym(f.lib, "fake_ncnn_live"));
  f.threads = reinterpret_cast<decltype(f.threads)>(dlsym(f.lib, "fake_ncnn_threads"));
  f.setDetOutput = reinterpret_cast<decltype(f.setDetOutput)>(dlsym(f.lib, "fake_ncnn_set_det_output"));
  f.releases = reinterpret_cast<decltype(f.releases)>(dlsym(f.lib, "fake_ncnn_releases"));
  return f;
}

class ModelDir : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"det.param", "det.bin", "rec.param", "rec.bin"}) std::ofstream(dir_ / f) << "x";
    std::ofstream(dir_ / "dict.json") << R"(["a","b","c"])";
  }
  // An engine on the fake library, its recogniser giving dict.json's 3 keys, blank and space.
  std::unique_ptr<Engine> openEngine(const Fake& f) const {
    // Five scores per step match dict.json's three keys plus blank and space, so the class-count
    // check passes.
    std::vector<float> scores(5, 0.f);
    f.setOutput(5, 1, 1, scores.data(), 0, 0);
    auto e = Engine::Open(kFakeDir + "/fake-whole", dir_.string());
    EXPECT_TRUE(e) << e.error().Message();
    return e ? std::move(*e) : nullptr;
  }
  testing::TestDir dir_{"ppocr"};
};

// The fake-nocstep library lacks ncnn_mat_get_cstep, and LoadAPI fails as a whole, naming the
// missing symbol.
TEST(Binding, MissingSymbolFailsTheWholeBinding) {
  auto lib = OpenLibrary(kFakeDir + "/fake-nocstep");
  ASSERT_TRUE(lib);
  auto api = LoadAPI(*lib);
  ASSERT_FALSE(api);
  EXPECT_TRUE(api.error().Message().starts_with("ncnn 缺少接口：")) << api.error().Message();
  EXPECT_NE(api.error().Message().find("ncnn_mat_get_cstep"), std::string::npos);
}

TEST(Binding, LibraryNotFound) {
  auto e = Engine::Open("/nonexistent-dir", "/nonexistent-dir");
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().Message().starts_with("加载 ncnn：")) << e.error().Message();
  // The load error keeps the dynamic loader's failure as its cause.
  ASSERT_NE(e.error().Cause(), nullptr);
}

TEST_F(ModelDir, MissingWeightsLeaveNothingBehind) {
  Fake f = LoadFake();
  auto api = LoadAPI(f.lib);
  ASSERT_TRUE(api);
  int before = f.live();
  std::string model = (dir_ / "none.bin").string();
  auto net = Net::Load(*api, (dir_ / "det.param").string(), model, 2);
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error().Message(), "加载 " + model + " 失败（-3）");
  // A failed weight load leaves the live count where it was, so the half-built net was destroyed.
  EXPECT_EQ(f.live(), before);
}

TEST_F(ModelDir, RunErrors) {
  Fake f = LoadFake();
  auto api = LoadAPI(f.lib);
  ASSERT_TRUE(api);
  auto net = Net::Load(*api, (dir_ / "det.param").string(), (dir_ / "det.bin").string(), 2);
  ASSERT_TRUE(net);
  float data[6] = {1, 2, 3, 4, 5, 6};
  int before = f.live();
  // With a zero code and a final argument of 1, the run still fails, and the message carries the
  // code 0.
  f.setOutput(3, 2, 1, data, 0, 1);
  auto r = net->Run(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "推理失败（0）");
  f.setOutput(3, 2, 1, data, -7, 0);
  EXPECT_EQ(net->Run(nullptr).error().Message(), "推理失败（-7）");
  f.setOutput(3, 1, 2, data, 0, 0);
  // A 3x1 map with two channels is refused, unlike the 3x2 single-channel map below.
  EXPECT_FALSE(net->Run(nullptr));  // two channels: the wrong model
  f.setOutput(3, 2, 1, data, 0, 0);
  {
    auto ok = net->Run(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->W, 3);
    EXPECT_EQ(std::vector<float>(ok->Data, ok->Data + 6), std::vector<float>(data, data + 6));
    // While the output is held, one object stays alive, because its data is read in place.
    EXPECT_EQ(f.live(), before + 1);  // the output is read in place until it goes
    NetOutput moved = std::move(*ok);
    EXPECT_EQ(moved.H, 2);
    // Moving the output neither frees nor duplicates the object; only the destruction at the end
    // of the scope releases it.
    EXPECT_EQ(f.live(), before + 1);
  }
  EXPECT_EQ(f.live(), before);  // extractors and outputs destroyed on every way out
}

TEST_F(ModelDir, OpenChecksClassCountAndDict) {
  Fake f = LoadFake();
  std::vector<float> scores(5, 0.f);
  f.setOutput(5, 1, 1, scores.data(), 0, 0);  // 3 keys + blank + space
  auto e = Engine::Open(kFakeDir + "/fake-whole", dir_.string());
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(f.threads(), Engine::ThreadCount());
  std::vector<float> wide(6, 0.f);
  // Six scores against three keys plus blank and space: a count off by one fails Open.
  f.setOutput(6, 1, 1, wide.data(), 0, 0);  // a dictionary one key short of the model
  EXPECT_FALSE(Engine::Open(kFakeDir + "/fake-whole", dir_.string()));

  // A JSON object instead of an array fails while dict.json is parsed; with the file removed, Open
  // fails as well.
  std::ofstream(dir_ / "dict.json") << R"({"a": 1})";
  auto bad = Engine::Open(kFakeDir + "/fake-whole", dir_.string());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("解析 dict.json："));
  fs::remove(dir_ / "dict.json");
  EXPECT_FALSE(Engine::Open(kFakeDir + "/fake-whole", dir_.string()));
}

TEST_F(ModelDir, OpenChecksDetectionOutputShape) {
  Fake f = LoadFake();
  std::vector<float> scores(5, 0.f);
  f.setOutput(5, 1, 1, scores.data(), 0, 0);
  struct Case {
    int w, h, c;
    bool opens;
  } cases[] = {
      {0, 0, 0, true},     // one probability per input pixel
      {5, 1, 1, false},    // the recognition model in the detector's place
      {16, 16, 1, false},  // a map at a quarter of the input
      {32, 32, 2, false},  // two maps
  };
  for (const Case& c : cases) {
    f.setDetOutput(c.w, c.h, c.c);
    auto e = Engine::Open(kFakeDir + "/fake-whole", dir_.string());
    EXPECT_EQ(static_cast<bool>(e), c.opens) << c.w << "x" << c.h << "x" << c.c;
    // Only the single-channel cases are checked for the detection-shape message.
    if (!e && c.c == 1) {
      EXPECT_TRUE(e.error().Message().starts_with("检测模型输出")) << e.error().Message();
    }
  }
  // The detector output is reset so that later tests get the fake's default map back.
  f.setDetOutput(0, 0, 0);
}

TEST(Engine, ThreadCountFollowsAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int have = CPU_COUNT(&saved);
  std::vector<int> cpus;
  // Collects the first `have` processors the thread may run on, so the sets below use only allowed
  // CPUs.
  for (int i = 0; i < CPU_SETSIZE && static_cast<int>(cpus.size()) < have; ++i) {
    if (CPU_ISSET(i, &saved)) cpus.push_back(i);
  }
  // Half the processors this thread may use, 1 to 4, whatever the machine has.
  for (int n : {1, 2, 3, 4, 8, 10}) {
    if (n > have) continue;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < n; ++i) CPU_SET(cpus[i], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    // For example, 1 processor gives 0, which clamps to 1; 3 gives 1; 8 gives 4; 10 gives 5, which
    // clamps to 4.
    EXPECT_EQ(Engine::ThreadCount(), std::clamp(n / 2, 1, 4)) << n << " processors";
  }
  // The saved affinity is restored, so later tests in this process run on all their processors
  // again.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST_F(ModelDir, RecognitionGivesTheKeptBlocksBack) {
  Fake f = LoadFake();
  auto e = openEngine(f);
  ASSERT_TRUE(e);
  const int before = f.releases(), live = f.live();
  std::vector<uint8_t> pix(64 * 64 * 4, 255);
  Image img{pix.data(), pix.size(), 64, 64, 256, Format::BGRA};
  auto lines = e->Recognize(img);
  ASSERT_TRUE(lines) << lines.error().Message();
  EXPECT_TRUE(lines->empty());  // the fake detector's map is empty
  // One release per Recognize: the block the detector kept goes back once the run ends, even
  // though no line was found.
  EXPECT_EQ(f.releases(), before + 1);
  EXPECT_EQ(f.live(), live);  // the map read in place went with its run
}

TEST_F(ModelDir, RecognizeRejectsSmallImages) {
  Fake f = LoadFake();
  auto e = openEngine(f);
  ASSERT_TRUE(e);
  std::vector<uint8_t> pix(100 * 7 * 4);
  // Seven pixels wide is below the accepted size.
  Image img{pix.data(), pix.size(), 7, 100, 28, Format::BGRA};
  EXPECT_EQ(e->Recognize(img).error().Message(), "图片太小");
  // The 8x8 image with a stride of 32 needs 256 bytes but is given 10, and this too is reported as
  // too small.
  Image short_{pix.data(), 10, 8, 8, 32, Format::BGRA};
  EXPECT_EQ(e->Recognize(short_).error().Message(), "图片太小");
}

}  // namespace
}  // namespace qs::ppocr
