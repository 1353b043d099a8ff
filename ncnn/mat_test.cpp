#include "ncnn/mat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ncnn/net.h"

namespace ncnn {
namespace {

// in0 -> sigmoid -> sigmoid -> out0: the first sigmoid's blob is freed during the run.
const char* kTwoSigmoids =
    "7767517\n3 3\n"
    "Input in0 0 1 in0\n"
    "Sigmoid s1 1 1 in0 a\n"
    "Sigmoid s2 1 1 a out0\n";

int run(Net& net, const Mat& in, Mat& out) {
  Extractor ex(net);
  if (ex.input("in0", in) != 0) return -1;
  return ex.extract("out0", out);
}

TEST(BlockCacheTest, KeepsWhatTheNextRunOfTheSameShapeNeedsAndNothingElse) {
  ASSERT_EQ(blocks::cached_bytes(), 0u);
  { Mat loose = Mat::create3(256, 256, 4); }
  EXPECT_EQ(blocks::cached_bytes(), 0u) << "a blob freed outside any run is released";
  {
    Net net;
    ASSERT_EQ(net.load_param_text(kTwoSigmoids), 0);
    size_t after_first = 0;
    for (int i = 0; i < 3; i++) {
      Mat in = Mat::create3(256, 256, 4);
      Mat out;
      ASSERT_EQ(run(net, in, out), 0);
      in = Mat();
      out = Mat();
      // The blocks of one run, no more however many runs there are.
      if (i == 0) after_first = blocks::cached_bytes();
      EXPECT_GT(blocks::cached_bytes(), 0u);
      EXPECT_EQ(blocks::cached_bytes(), after_first);
      EXPECT_LE(blocks::cached_bytes(), 3u * 256 * 256 * 4 * 4 * 5 / 4);
    }
    // One large run (two blobs of the bound each): it keeps no more than the bound.
    Mat big = Mat::create1(static_cast<int>(blocks::kMaxReserveBytes / 4));
    Mat out;
    ASSERT_EQ(run(net, big, out), 0);
    big = Mat();
    out = Mat();
    EXPECT_LE(blocks::cached_bytes(), blocks::kMaxReserveBytes);
    Mat in = Mat::create3(256, 256, 4);
    ASSERT_EQ(run(net, in, out), 0);
  }
  EXPECT_EQ(blocks::cached_bytes(), 0u) << "a net that goes releases its blocks";
}

// in0 -> four transposes -> out0: each makes a blob of its own, freed after the next is made.
const char* kFourTransposes =
    "7767517\n5 5\n"
    "Input in0 0 1 in0\n"
    "Permute p1 1 1 in0 a 0=1\n"
    "Permute p2 1 1 a b 0=1\n"
    "Permute p3 1 1 b c 0=1\n"
    "Permute p4 1 1 c out0 0=1\n";

// A run of a shape the last run did not have (a line of another width) takes the blocks its own
// earlier blobs freed instead of mapping one per blob.
TEST(BlockCacheTest, ARunOfANewShapeReusesItsFreedBlocks) {
  Net net;
  ASSERT_EQ(net.load_param_text(kFourTransposes), 0);
  for (int w : {200, 256}) {
    Mat in = Mat::create3(w, w, 4);
    Mat out;
    const size_t before = blocks::maps();
    ASSERT_EQ(run(net, in, out), 0);
    // a and b mapped; c takes a's block, out0 b's.
    EXPECT_EQ(blocks::maps() - before, 2u) << "width " << w;
  }
  blocks::release_free();
}

// A large image's run has blobs of dozens of sizes, each freed once the next layer has run: the
// freed blocks it keeps for its later blobs are down to kMaxSpareBytes whenever it maps a new
// one, instead of adding up to several times what it ever holds at once.
TEST(BlockCacheTest, ARunOfManySizesKeepsFewFreedBlocks) {
  const int owner = 0;
  blocks::begin_run();
  Mat previous;
  size_t most = 0;
  for (size_t bytes = size_t{4} << 20; bytes < (size_t{96} << 20); bytes = bytes * 5 / 4) {
    Mat next = Mat::create1(static_cast<int>(bytes / 4));
    most = std::max(most, blocks::cached_bytes());
    previous = next;
  }
  previous = Mat();
  blocks::end_run(&owner);
  EXPECT_LE(most, blocks::kMaxSpareBytes);
  blocks::forget_runs(&owner);
  EXPECT_EQ(blocks::cached_bytes(), 0u);
}

// A blob takes a freed block of up to twice its size rather than a fresh one: a run's blobs come
// in dozens of near sizes.
TEST(BlockCacheTest, ABlobTakesAFreedBlockUpToTwiceItsSize) {
  const int owner = 0;
  const int floats = 1 << 18;  // a megabyte
  struct Case {
    int floats;
    size_t maps;
  };
  const Case cases[] = {{floats, 0}, {floats * 3 / 4, 0}, {floats / 2 + 1024, 0}, {floats / 3, 1}};
  for (const auto& c : cases) {
    blocks::begin_run();
    { Mat first = Mat::create1(floats); }
    const size_t before = blocks::maps();
    {
      Mat next = Mat::create1(c.floats);
      EXPECT_EQ(blocks::maps() - before, c.maps) << c.floats << " floats";
    }
    blocks::end_run(&owner);
    blocks::forget_runs(&owner);
    EXPECT_EQ(blocks::cached_bytes(), 0u);
  }
}

// A run that held more than the bound keeps the sizes it took most often per block held: the
// next run of the same shape maps only the others.
TEST(BlockCacheTest, ARunOverTheBoundKeepsItsMostReusedBlocks) {
  const int owner = 0;
  const int once = static_cast<int>(blocks::kMaxReserveBytes * 3 / 4 / 4);  // held once
  const int often = static_cast<int>(blocks::kMaxReserveBytes / 3 / 4);     // taken four times
  auto one_run = [&] {
    blocks::begin_run();
    { Mat big = Mat::create1(once); }
    for (int i = 0; i < 4; i++) Mat small = Mat::create1(often);
    blocks::end_run(&owner);
  };
  one_run();
  const size_t kept = blocks::cached_bytes();
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, blocks::kMaxReserveBytes);
  EXPECT_LT(kept, static_cast<size_t>(once) * 4) << "the block taken once is not the one kept";
  const size_t before = blocks::maps();
  one_run();
  EXPECT_EQ(blocks::maps() - before, 1u) << "only the block taken once is mapped again";
  EXPECT_EQ(blocks::cached_bytes(), kept);
  blocks::forget_runs(&owner);
  EXPECT_EQ(blocks::cached_bytes(), 0u);
}

TEST(BlockCacheTest, ReleaseFreeLetsAnIdleCallerHoldNothing) {
  Net net;
  ASSERT_EQ(net.load_param_text(kTwoSigmoids), 0);
  for (int i = 0; i < 2; i++) {
    Mat in = Mat::create3(256, 256, 4);
    Mat out;
    ASSERT_EQ(run(net, in, out), 0);
    in = Mat();
    out = Mat();
    EXPECT_GT(blocks::cached_bytes(), 0u);
    blocks::release_free();
    EXPECT_EQ(blocks::cached_bytes(), 0u);  // and the next run keeps its blocks again
  }
}

TEST(BlockCacheTest, WeightsNeverEnterTheCache) {
  // A convolution's weights are repacked at load; neither copy is a reusable block.
  std::string param = "7767517\n2 2\nInput in0 0 1 in0\nConvolution c 1 1 in0 out0 0=64 1=3 6=36864\n";
  std::vector<unsigned char> bin(4 + 36864 * 4, 0);
  Net net;
  ASSERT_EQ(net.load_param_text(param), 0);
  ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
  EXPECT_EQ(blocks::cached_bytes(), 0u);
  EXPECT_EQ(blocks::live_bytes(), 0u);
}

TEST(BlockCacheTest, LiveLimitFailsTheRunNotTheProcess) {
  const char* upscale =
      "7767517\n2 2\n"
      "Input in0 0 1 in0\n"
      "Interp up 1 1 in0 out0 0=1 1=64.0 2=64.0\n";
  Net net;
  ASSERT_EQ(net.load_param_text(upscale), 0);
  Mat in = Mat::create3(64, 64, 2);
  Mat out;
  blocks::set_live_limit(size_t{16} << 20);
  EXPECT_NE(run(net, in, out), 0);  // 128 MB asked for
  blocks::set_live_limit(0);
  ASSERT_EQ(run(net, in, out), 0);
  EXPECT_EQ(out.w, 4096);
}

}  // namespace
}  // namespace ncnn
