/*
 * Exercises Net loading and Extractor runs end to end: small .param texts built inline and weight
 * files assembled with put_tagged and put_raw are loaded, fed and extracted, and outputs are
 * checked against hand-computed values. The failure tests check that each malformed param or
 * weight file yields a non-zero code rather than a crash. The memory tests read heap figures
 * (mallinfo2) or blocks::live_bytes around a run. They compare a run whose caller keeps its input
 * with one where the caller drops its handle (in = Mat()), to see that the extractor reuses the
 * dropped input's block. The last tests check thread counts under a pinned affinity and ParamDict
 * parsing.
 */
#include "ncnn/net.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ncnn/half.h"
#include "ncnn/layer/layer_test_util.h"

namespace ncnn {
namespace {

using testing::put_raw;
using testing::put_tagged;

// in0 -> conv 1x1 (2 -> 2) -> out0, with weights [[1, 2], [3, 4]] and bias [0.5, -0.5].
const char* kConvParam =
    "7767517\n3 4\n"
    "Input in0 0 1 in0\n"
    "Split sp 1 2 in0 a b\n"
    "Convolution conv 1 1 a out0 0=2 1=1 5=1 6=4\n";

// The four weights go in with put_tagged and the two biases with put_raw after them; with weights
// [[1, 2], [3, 4]], output channel o is w[o][0] * in0[0] + w[o][1] * in0[1] + bias[o].
std::vector<unsigned char> conv_bin() {
  std::vector<unsigned char> bin;
  put_tagged(bin, {1, 2, 3, 4});
  put_raw(bin, {0.5f, -0.5f});
  return bin;
}

TEST(NetTest, RunsGraphsWithAndWithoutSplit) {
  const char* no_split =
      "7767517\n3 3\n"
      "Input in0 0 1 in0\n"
      "Convolution conv 1 1 in0 c 0=2 1=1 5=1 6=4\n"
      "BinaryOp add 2 1 c in0 out0 0=0\n";
  // Both graphs load the same weights: kConvParam reaches out0 through one Split output, while
  // no_split also feeds in0 straight into a BinaryOp sum with the convolution's result.
  for (const char* text : {kConvParam, no_split}) {
    Net net;
    ASSERT_EQ(net.load_param_text(text), 0) << text;
    auto bin = conv_bin();
    ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
    Mat in = Mat::create3(1, 1, 2);
    in.channel(0)[0] = 1;
    in.channel(1)[0] = 10;
    Extractor ex(net);
    ASSERT_EQ(ex.input("in0", in), 0);
    Mat out;
    ASSERT_EQ(ex.extract("out0", out), 0);
    ASSERT_EQ(out.c, 2);
    // For in = (1, 10), channel 0 is 1*1 + 2*10 + 0.5 = 21.5 and channel 1 is 3*1 + 4*10 - 0.5 =
    // 42.5; the no_split sum adds in0 again, giving 22.5 and 52.5.
    float extra0 = text == no_split ? 1 : 0, extra1 = text == no_split ? 10 : 0;
    EXPECT_FLOAT_EQ(out.channel(0)[0], 21.5f + extra0);
    EXPECT_FLOAT_EQ(out.channel(1)[0], 42.5f + extra1);
    EXPECT_EQ(in.channel(0)[0], 1);  // the caller's input is never overwritten
  }
}

TEST(NetTest, ParamFailuresAreCodesNotCrashes) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text fails for one reason: the magic, the layer or blob counts in the second line, an
  // unknown type, a bottom never produced, a top produced twice, a short or non-numeric name list,
  // a bottom count the layer refuses, or a value ParamDict or the layer rejects.
  const Case cases[] = {
      {"bad magic", "7767518\n1 1\nInput in0 0 1 in0\n"},
      {"empty", ""},
      {"layer count", "7767517\n2 1\nInput in0 0 1 in0\n"},
      {"blob count", "7767517\n1 2\nInput in0 0 1 in0\n"},
      {"unknown type", "7767517\n2 2\nInput in0 0 1 in0\nFrobnicate f 1 1 in0 out0\n"},
      {"missing blob", "7767517\n2 2\nInput in0 0 1 in0\nSigmoid s 1 1 nope out0\n"},
      {"blob made twice", "7767517\n2 1\nInput in0 0 1 in0\nSigmoid s 1 1 in0 in0\n"},
      {"too few names", "7767517\n2 2\nInput in0 0 1 in0\nSigmoid s 1 1 in0\n"},
      {"bad count", "7767517\n2 2\nInput in0 0 1 in0\nSigmoid s x 1 in0 out0\n"},
      {"wrong bottoms", "7767517\n2 2\nInput in0 0 1 in0\nConcat c 0 1 out0\n"},
      {"bad param", "7767517\n2 2\nInput in0 0 1 in0\nSoftmax s 1 1 in0 out0 0=zz\n"},
      {"bad array", "7767517\n2 2\nInput in0 0 1 in0\nSoftmax s 1 1 in0 out0 -23300=3,1\n"},
      {"bad layer param", "7767517\n2 2\nInput in0 0 1 in0\nConvolution c 1 1 in0 out0 0=0\n"},
  };
  for (const auto& c : cases) {
    Net net;
    EXPECT_NE(net.load_param_text(c.text), 0) << c.what;
    // A failed load leaves no nodes behind, so a half-parsed graph can never be run.
    EXPECT_TRUE(net.nodes.empty()) << c.what;
  }
}

TEST(NetTest, ModelFailuresAreCodes) {
  auto good = conv_bin();
  // Four bad weight files against the same param: one float short, four zero bytes too many, a
  // changed first byte, and nothing at all.
  std::vector<unsigned char> short_bin(good.begin(), good.end() - 4);
  std::vector<unsigned char> long_bin = good;
  long_bin.insert(long_bin.end(), 4, 0);
  std::vector<unsigned char> bad_tag = good;
  bad_tag[0] = 0x42;
  std::vector<unsigned char> empty;
  for (const auto* bin : {&short_bin, &long_bin, &bad_tag, &empty}) {
    Net net;
    ASSERT_EQ(net.load_param_text(kConvParam), 0);
    EXPECT_NE(net.load_model_memory(bin->data(), bin->size()), 0);
    Extractor ex(net);
    Mat in = Mat::create3(1, 1, 2);
    // Feeding still succeeds on a net whose weights failed; only extraction reports the failure.
    ASSERT_EQ(ex.input("in0", in), 0);
    Mat out;
    EXPECT_NE(ex.extract("out0", out), 0);  // a net whose weights failed does not run
  }
  Net none;
  EXPECT_NE(none.load_model_memory(good.data(), good.size()), 0);  // no param loaded
}

TEST(NetTest, ReadsHalfPrecisionWeights) {
  // 1.0, 2.0, 3.0, 4.0 as IEEE halves, then two padding bytes are not needed (8 bytes).
  std::vector<unsigned char> bin = {0x47, 0x6B, 0x30, 0x01, 0x00, 0x3C, 0x00, 0x40, 0x00, 0x42, 0x00, 0x44};
  // The bias follows as float32, read the same way as in conv_bin, so the expected 42.5 equals the
  // float32 result.
  put_raw(bin, {0.5f, -0.5f});
  Net net;
  ASSERT_EQ(net.load_param_text(kConvParam), 0);
  ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
  Extractor ex(net);
  Mat in = Mat::create3(1, 1, 2);
  in.channel(0)[0] = 1;
  in.channel(1)[0] = 10;
  ASSERT_EQ(ex.input("in0", in), 0);
  Mat out;
  ASSERT_EQ(ex.extract("out0", out), 0);
  EXPECT_FLOAT_EQ(out.channel(1)[0], 42.5f);
}

// With use_fp16_storage the weights a net holds for its products take half the bytes of
// float32, and the net gives what it gives on the rounded weights.
TEST(NetTest, HalfStorageHalvesTheWeightsHeld) {
  // Without F16C the net keeps float32 weights, so the halved figure could not be met.
  if (!has_f16c()) GTEST_SKIP() << "no F16C: weights stay float32";
  {
    // Heap figures come from the C library's allocator; a sanitiser's own allocator hides them.
    const size_t was = mallinfo2().uordblks + mallinfo2().hblkhd;
    // The pointer is volatile so the 1 MiB allocation is not dropped; if the heap figures do not
    // grow by it, mallinfo2 is not seeing this process's allocations and the byte checks below
    // would mean nothing.
    void* volatile probe = std::malloc(size_t{1} << 20);
    const bool seen = mallinfo2().uordblks + mallinfo2().hblkhd >= was + (size_t{1} << 20);
    std::free(probe);
    if (!seen) GTEST_SKIP() << "the allocator's figures are not the C library's";
  }
  // A 1x1 convolution from 256 channels to 256, then an inner product to 1024 outputs; the weight
  // file holds only the two tagged weight blocks.
  const int in = 256, out = 1024;
  const std::string param =
      "7767517\n3 3\nInput in0 0 1 in0\n"
      "Convolution conv 1 1 in0 mid 0=" +
      std::to_string(in) + " 1=1 5=0 6=" + std::to_string(in * in) +
      "\nInnerProduct fc 1 1 mid out0 0=" + std::to_string(out) + " 1=0 2=" + std::to_string(in * out) + "\n";
  auto wc = testing::random_vec(static_cast<size_t>(in) * in, 1, 0.1f);
  auto wf = testing::random_vec(static_cast<size_t>(in) * out, 2, 0.1f);
  std::vector<unsigned char> bin;
  put_tagged(bin, wc);
  put_tagged(bin, wf);
  // 256 * 256 + 256 * 1024 = 327680 weights, 1310720 bytes as float32: the yardstick for both byte
  // checks.
  const double weights = (wc.size() + wf.size()) * 4.0;
  // Measures only what load_model_memory adds to the heap, then runs the net once; it reads bin by
  // reference, so the reassignment below changes what the third call loads.
  auto held = [&](bool half, Mat& result) {
    auto net = std::make_unique<Net>();
    net->opt.use_fp16_storage = half;
    EXPECT_EQ(net->load_param_text(param.c_str()), 0);
    const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    EXPECT_EQ(net->load_model_memory(bin.data(), bin.size()), 0);
    const double bytes = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) - before;
    Extractor ex(*net);
    Mat x = Mat::create3(1, 1, in);
    for (int i = 0; i < in; i++) x.channel(i)[0] = static_cast<float>(i % 7) - 3;
    EXPECT_EQ(ex.input("in0", x), 0);
    EXPECT_EQ(ex.extract("out0", result), 0);
    // The net and extractor are destroyed when the lambda returns, so the output is cloned before
    // that.
    result = result.clone();
    return bytes;
  };
  Mat full, half;
  const double full_bytes = held(false, full), half_bytes = held(true, half);
  // Float32 storage must hold nearly all the weight bytes, and half storage at most a little over
  // half of them, leaving room for bookkeeping.
  EXPECT_GT(full_bytes, 0.95 * weights);
  EXPECT_LT(half_bytes, 0.55 * weights) << "float32 held " << full_bytes;
  // The same net on the rounded weights in float32.
  std::vector<unsigned char> rounded;
  put_tagged(rounded, testing::rounded_to_half(wc));
  put_tagged(rounded, testing::rounded_to_half(wf));
  bin = rounded;
  Mat want;
  held(false, want);
  // A relative tolerance: 1e-4 of each reference value, plus 1e-4 absolute near zero.
  ASSERT_EQ(half.w, out);
  for (int o = 0; o < out; o++)
    ASSERT_NEAR(half.data[o], want.data[o], 1e-4f * (1 + std::fabs(want.data[o])));
}

TEST(NetTest, UnknownBlobsAndUnfedInputsFail) {
  Net net;
  ASSERT_EQ(net.load_param_text(kConvParam), 0);
  auto bin = conv_bin();
  ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
  Extractor ex(net);
  Mat in = Mat::create3(1, 1, 2);
  // An unknown input name fails without spoiling later feeding of the real one.
  EXPECT_NE(ex.input("nope", in), 0);
  Mat out;
  EXPECT_NE(ex.extract("out0", out), 0);  // in0 not fed
  ASSERT_EQ(ex.input("in0", in), 0);
  EXPECT_NE(ex.extract("nope", out), 0);
  EXPECT_EQ(ex.extract("out0", out), 0);
  EXPECT_EQ(ex.extract("b", out), 0);  // an unused Split output is still reachable
}

// in0 -> sigmoid -> sigmoid -> out0.
TEST(NetTest, AnInputItsCallerGaveUpIsFreedAfterItsLastUseAndOneItKeptIsLeftAlone) {
  Net net;
  ASSERT_EQ(net.load_param_text("7767517\n3 3\nInput in0 0 1 in0\nSigmoid s1 1 1 in0 a\n"
                                "Sigmoid s2 1 1 a out0\n"),
            0);
  // 256 * 256 * 4 floats: 1 MiB, the size of the input and of each blob after it.
  const size_t blob = 256 * 256 * 4 * sizeof(float);
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "given up");
    Extractor ex(net);
    Mat in = Mat::create3(256, 256, 4);
    for (size_t i = 0; i < in.total(); i++) in.data[i] = 0;
    ASSERT_EQ(ex.input("in0", in), 0);
    // After this the caller holds no handle, so the extractor may free or reuse the input's block.
    if (!kept) in = Mat();
    // Measured after feeding, so the input's block is already counted in before.
    const size_t before = blocks::live_bytes();
    Mat out;
    ASSERT_EQ(ex.extract("out0", out), 0);
    // Sigmoid of zero is 0.5, so the second sigmoid gives 1 / (1 + e^-0.5).
    EXPECT_NEAR(out.data[0], 1 / (1 + std::exp(-0.5f)), 1e-5);
    if (kept) {
      EXPECT_EQ(in.data[0], 0.0f) << "a kept input is never written";
      // The kept input stays and the output is one new 1 MiB block beside it; the intermediate a
      // is gone by then.
      EXPECT_EQ(blocks::live_bytes(), before + blob);
    } else {
      EXPECT_EQ(blocks::live_bytes(), before) << "the output took the input's place";
    }
  }
}

// Threads past the processors the process may run on are not started: they would only take
// turns with the others, and every layer would wait for one that is not running.
TEST(NetTest, ThreadsAtMostTheUsableProcessors) {
  cpu_set_t was;
  // Remembers the allowed processors, then pins the process to the first of them so only one is
  // usable.
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  // first is the lowest-numbered processor in the allowed set.
  int first = 0;
  while (!CPU_ISSET(first, &was)) first++;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Net net;
  // Both an explicit 4 and 0 (automatic) must come out as one thread while pinned.
  const int on_one = net.pool(4)->threads();
  const int automatic = net.pool(0)->threads();
  // Affinity is restored before any EXPECT, so a failed check does not leave later tests on one
  // processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
  EXPECT_EQ(on_one, 1);
  EXPECT_EQ(automatic, 1);
  // Needs at least two processors back in the set; the pool must then follow the restored set and
  // the requested count.
  if (CPU_COUNT(&was) >= 2) {
    EXPECT_EQ(net.pool(2)->threads(), 2);
  }
}

// in0 -> split (a, b); out0 = b + a * sc, sc one value per channel: a squeeze-excitation's end.
TEST(NetTest, AScaledSumOfASplitInputIsComputedInItsStorageWithTheLayersValues) {
  // sc is fed through a second Input; m multiplies a by sc channel by channel and p adds b, so
  // out0 = b + a * sc.
  Net net;
  ASSERT_EQ(net.load_param_text("7767517\n5 6\nInput in0 0 1 in0\nInput in1 0 1 sc\n"
                                "Split sp 1 2 in0 a b\nBinaryOp m 2 1 a sc t 0=2\n"
                                "BinaryOp p 2 1 b t out0 0=0\n"),
            0);
  const int w = 64, h = 64, c = 4;
  // 64 * 64 * 4 floats: 64 KiB.
  const size_t blob = static_cast<size_t>(w) * h * c * sizeof(float);
  std::vector<float> expected;
  // The kept run goes first: its two separate layers give the expected values for the given-up
  // run.
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept: the two layers" : "given up: in place");
    Extractor ex(net);
    Mat in = Mat::create3(w, h, c);
    for (size_t i = 0; i < in.total(); i++) in.data[i] = 0.1f * static_cast<float>(i % 97) - 3.3f;
    Mat sc = Mat::create1(c);
    for (int q = 0; q < c; q++) sc.data[q] = 0.37f * static_cast<float>(q + 1) + 1e-3f;
    ASSERT_EQ(ex.input("in0", in), 0);
    ASSERT_EQ(ex.input("sc", sc), 0);
    const size_t before = blocks::live_bytes();
    // Given up, the input's own block is all the run may hold: a product beside it is refused.
    if (!kept) {
      in = Mat();
      // A limit half a blob above what is live refuses any new product the size of in0, so the run
      // can succeed only by writing the sum into in0's own block.
      blocks::set_live_limit(before + blob / 2);
    }
    Mat out;
    const int r = ex.extract("out0", out);
    // The limit is cleared before any ASSERT can return, so a failure does not carry it into later
    // tests.
    blocks::set_live_limit(0);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(out.total(), static_cast<size_t>(w) * h * c);
    if (kept) {
      EXPECT_EQ(in.data[5], 0.1f * 5 - 3.3f) << "a kept input is never written";
      expected.assign(out.data, out.data + out.total());
    } else {
      // Bitwise equality: the in-place path must give the same bits as the separate multiply and
      // add.
      EXPECT_EQ(std::memcmp(out.data, expected.data(), blob), 0) << "same values as the layers";
    }
  }
}

// out0 = in1 + in0 upsampled twice (or the other way round): a feature pyramid's step.
TEST(NetTest, AnUpsampledSumIsAddedOntoTheOtherOperandWithTheLayersValues) {
  struct Case {
    const char* name;
    int type;       // Interp's resize type
    bool up_first;  // the upsampled blob the sum's first operand
  };
  // Nearest is tried in both operand orders, bilinear in one.
  const Case cases[] = {{"nearest", 1, false}, {"nearest, other order", 1, true}, {"bilinear", 2, false}};
  const int w = 32, h = 24, c = 3;
  // 64 * 48 * 3 floats: 36864 bytes, the size of in1, u and out0.
  const size_t big = static_cast<size_t>(2 * w) * (2 * h) * c * sizeof(float);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string param =
        "7767517\n4 4\nInput in0 0 1 in0\nInput in1 0 1 in1\n"
        "Interp up 1 1 in0 u 0=" +
        std::to_string(k.type) + " 1=2.0 2=2.0\n" +
        (k.up_first ? "BinaryOp p 2 1 u in1 out0 0=0\n" : "BinaryOp p 2 1 in1 u out0 0=0\n");
    Net net;
    ASSERT_EQ(net.load_param_text(param), 0);
    std::vector<float> expected;
    for (bool kept : {true, false}) {
      SCOPED_TRACE(kept ? "kept: the two layers" : "given up: in place");
      Extractor ex(net);
      Mat small = Mat::create3(w, h, c);
      for (size_t i = 0; i < small.total(); i++) small.data[i] = 0.3f * static_cast<float>(i % 89) - 7.1f;
      Mat in = Mat::create3(2 * w, 2 * h, c);
      for (size_t i = 0; i < in.total(); i++) in.data[i] = 0.01f * static_cast<float>(i % 113) + 0.7f;
      ASSERT_EQ(ex.input("in0", small), 0);
      ASSERT_EQ(ex.input("in1", in), 0);
      const size_t before = blocks::live_bytes();
      // Given up, the other operand's block is all the run may hold: an upsampled top is refused.
      if (!kept) {
        in = Mat();
        // Half a blob above what is live: u cannot be made as a block of its own, so the sum must
        // be added onto in1's block.
        blocks::set_live_limit(before + big / 2);
      }
      Mat out;
      const int r = ex.extract("out0", out);
      blocks::set_live_limit(0);
      ASSERT_EQ(r, 0);
      ASSERT_EQ(out.w, 2 * w);
      ASSERT_EQ(out.h, 2 * h);
      ASSERT_EQ(out.c, c);
      std::vector<float> values;
      // Copied plane by plane, so any gap between channels stays out of the comparison.
      for (int q = 0; q < c; q++) values.insert(values.end(), out.channel(q), out.channel(q) + out.plane());
      if (kept) {
        EXPECT_EQ(in.data[5], 0.01f * 5 + 0.7f) << "a kept operand is never written";
        expected = values;
      } else {
        EXPECT_EQ(values, expected) << "same values as the layers";
      }
    }
  }
}

// A 3x3 convolution of an input given up pads it while its pages go, group by group of
// channels: the same values as of an input its caller kept, which is left as it was.
TEST(NetTest, APaddedConvolutionOfAGivenUpInputReadsEveryChannelBeforeItsPagesGo) {
  // Larger than the next test's input, which fills a single group of channels.
  const int w = 512, h = 512, c = 8;
  Net net;
  ASSERT_EQ(net.load_param_text("7767517\n2 2\nInput in0 0 1 in0\n"
                                "Convolution conv 1 1 in0 out0 0=2 1=3 4=1 5=1 6=144\n"),
            0);
  // 144 weights: 2 outputs * 8 channels * 3 * 3.
  std::vector<float> weights(144);
  for (size_t i = 0; i < weights.size(); i++) weights[i] = 0.05f * static_cast<float>(i % 13) - 0.3f;
  std::vector<unsigned char> bin;
  put_tagged(bin, weights);
  put_raw(bin, {0.25f, -0.5f});
  ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
  std::vector<float> expected;
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "given up");
    Extractor ex(net);
    Mat in = Mat::create3(w, h, c);
    for (size_t i = 0; i < in.total(); i++) in.data[i] = 0.02f * static_cast<float>(i % 101) - 1.0f;
    ASSERT_EQ(ex.input("in0", in), 0);
    if (!kept) in = Mat();
    Mat out;
    ASSERT_EQ(ex.extract("out0", out), 0);
    ASSERT_EQ(out.w, w);
    ASSERT_EQ(out.c, 2);
    std::vector<float> values;
    for (int q = 0; q < out.c; q++) values.insert(values.end(), out.channel(q), out.channel(q) + out.plane());
    if (kept) {
      // Element 7 of the last channel is checked against the fill formula at its flat index cstep
      // * (c - 1) + 7: padding a kept input for the convolution must not touch it.
      EXPECT_EQ(in.channel(c - 1)[7], 0.02f * static_cast<float>((in.cstep * (c - 1) + 7) % 101) - 1.0f);
      expected = values;
    } else {
      EXPECT_EQ(values, expected);
    }
  }
}

// An input given up to a padded convolution whose channels make one group keeps its pages: its
// block goes whole right after, and the next run's blobs reuse it without faulting it in again.
TEST(NetTest, APaddedConvolutionKeepsTheLastGroupsPagesForTheNextRun) {
  const int w = 256, h = 256, c = 4;  // 1 MB, one group
  Net net;
  ASSERT_EQ(net.load_param_text("7767517\n2 2\nInput in0 0 1 in0\n"
                                "Convolution conv 1 1 in0 out0 0=2 1=3 4=1 5=1 6=72\n"),
            0);
  std::vector<unsigned char> bin;
  // Every weight is 0.125; 72 = 2 outputs * 4 channels * 3 * 3.
  put_tagged(bin, std::vector<float>(72, 0.125f));
  put_raw(bin, {0.25f, -0.5f});
  ASSERT_EQ(net.load_model_memory(bin.data(), bin.size()), 0);
  auto run = [&] {
    Extractor ex(net);
    Mat in = Mat::create3(w, h, c);
    std::fill_n(in.data, in.total(), 1.0f);
    ASSERT_EQ(ex.input("in0", in), 0);
    in = Mat();
    Mat out;
    ASSERT_EQ(ex.extract("out0", out), 0);
    // Element w + 1 is row 1, column 1, where all nine taps lie inside the image: 9 * 4 channels *
    // 1.0 * 0.125 + 0.25 = 4.75.
    EXPECT_FLOAT_EQ(out.channel(0)[w + 1], 9 * 4 * 0.125f + 0.25f);
  };
  // Two warm-up runs let the allocator settle on blocks the later runs can reuse before faults are
  // counted.
  for (int i = 0; i < 2; i++) run();
  auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  };
  const long before = faults();
  for (int i = 0; i < 2; i++) run();
  // 1 MiB in 4096-byte pages is 256, so the two measured runs together must take fewer than 64
  // minor faults.
  const long pages = static_cast<long>(size_t{w} * h * c * sizeof(float) / 4096);
  EXPECT_LT(faults() - before, pages / 4);
}

TEST(ParamDictTest, ReadsIntsFloatsAndArrays) {
  ParamDict pd;
  // Each parse call adds one key=value pair to the same dict.
  ASSERT_TRUE(pd.parse("0=3"));
  ASSERT_TRUE(pd.parse("1=1e-5"));
  ASSERT_TRUE(pd.parse("2=2.5"));
  // Key -23310 carries array 10; its first value, 3, is the count of values after it.
  ASSERT_TRUE(pd.parse("-23310=3,1,2.5,-3"));
  EXPECT_EQ(pd.get(0, 0), 3);
  EXPECT_FLOAT_EQ(pd.get(1, 0.0f), 1e-5f);
  EXPECT_FLOAT_EQ(pd.get(2, 0.0f), 2.5f);
  EXPECT_EQ(pd.get_array(10), (std::vector<float>{1, 2.5f, -3}));
  // A key never set returns the given default.
  EXPECT_EQ(pd.get(5, 7), 7);
  // Rejected: a non-numeric key, an empty or trailing-junk value, key 99, array counts that
  // disagree with the values given, and an empty key.
  for (const char* bad : {"x=1", "1=", "1=2x", "99=1", "-23310=2,1", "-23310=1,1,2", "=3"})
    EXPECT_FALSE(ParamDict().parse(bad)) << bad;
}

}  // namespace
}  // namespace ncnn
