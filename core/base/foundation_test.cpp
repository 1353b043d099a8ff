/*
 * Checks the base helpers one by one: UTF-8 decoding with replacement of invalid bytes, Unicode
 * script and case tables, error wrapping, Context cancellation and deadlines, and log formatting
 * through a replaceable sink. The context tests cross threads and compare error kinds instead of
 * message text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace qs::core {
namespace {

// Every invalid case turns each offending byte into one replacement rune, so a decoded string can
// be longer than the valid text it came from.
TEST(Utf8, DecodeAndEncode) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"abc", U"abc"},
      {"中文ä", U"中文ä"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xE4\xB8", U"\uFFFD\uFFFD"},            // truncated sequence: one U+FFFD per byte
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToRunes(c.in), c.want) << c.in;
    // RuneCount must agree with ToRunes, replacements included, so it cannot count only valid
    // sequences.
    EXPECT_EQ(RuneCount(c.in), c.want.size());
  }
  EXPECT_EQ(FromRunes(U"中文\U0001F600"), "中文\xF0\x9F\x98\x80");
  EXPECT_TRUE(ValidUtf8("中文"));
  EXPECT_FALSE(ValidUtf8("a\xFF"));
}

TEST(Unicode, ClassesAndCase) {
  EXPECT_EQ(ScriptOf(U'中'), Script::Han);
  EXPECT_EQ(ScriptOf(U'か'), Script::Hiragana);
  EXPECT_EQ(ScriptOf(U'Д'), Script::Cyrillic);
  EXPECT_EQ(ScriptOf(U'한'), Script::Hangul);
  EXPECT_EQ(ScriptOf(U'a'), Script::Latin);
  EXPECT_TRUE(IsKana(0x30FC));
  EXPECT_TRUE(IsLetter(U'é'));
  EXPECT_FALSE(IsLetter(U'1'));
  EXPECT_TRUE(IsSpace(0x3000));
  EXPECT_TRUE(IsPunct(U'。'));
  EXPECT_EQ(ToLower(U"ÄBC"), U"äbc");
  EXPECT_EQ(ToUpper(U"ß"), U"ß");  // simple mapping keeps the length
  EXPECT_EQ(SimpleFold(U'K'), U'k');
}

TEST(ErrorTest, WrapKeepsCauseRecognisable) {
  Error cause(kCanceledText, ErrorKind::Canceled);
  Error e = Error::Wrap("请求 https://x：", cause);
  // The prefix is joined directly to the cause's message, with no separator added.
  EXPECT_EQ(e.Message(), "请求 https://x：请求已取消");
  EXPECT_TRUE(e.Is(ErrorKind::Canceled));
  EXPECT_FALSE(e.Is(ErrorKind::DeadlineExceeded));
  // Is matches only the exact kind carried along the chain; a Timeout is not treated as a
  // Transport error.
  EXPECT_FALSE(Error("x", ErrorKind::Timeout).Is(ErrorKind::Transport));
}

// The cancel comes from another thread, so WaitFor must wake on it. The callback runs once even
// after cancelChild, and one registered after cancellation runs at once, before OnCancel returns.
TEST(ContextTest, CancelPropagatesToChildren) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, cancelChild] = Context::WithTimeout(parent, std::chrono::hours(1));
  int calls = 0;
  child->OnCancel([&] { ++calls; });
  EXPECT_FALSE(child->Done());
  std::thread t([c = cancel] { c(); });
  EXPECT_TRUE(child->WaitFor(std::chrono::seconds(5)));
  t.join();
  ASSERT_TRUE(child->Err());
  EXPECT_TRUE(child->Err()->Is(ErrorKind::Canceled));
  EXPECT_EQ(calls, 1);
  cancelChild();
  EXPECT_EQ(calls, 1);
  int late = 0;
  child->OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

// A context made between two others and let go by its maker still passes a cancel down.
TEST(ContextTest, CancelReachesAGrandchildWhoseParentWasLetGo) {
  auto [top, cancel] = Context::WithCancel(Context::Background());
  ContextPtr grandchild;
  {
    auto [middle, cancelMiddle] = Context::WithCancel(top);
    grandchild = Context::WithCancel(middle).first;
  }
  // The middle context's handles are gone by now, yet the cancel still has to reach the
  // grandchild.
  cancel();
  ASSERT_TRUE(grandchild->Done());
  EXPECT_TRUE(grandchild->Err()->Is(ErrorKind::Canceled));
}

// A 20 ms timeout must end with DeadlineExceeded, which is a different kind from Canceled.
TEST(ContextTest, DeadlineIsNotCancellation) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(20));
  EXPECT_TRUE(ctx->WaitFor(std::chrono::seconds(5)));
  ASSERT_TRUE(ctx->Err());
  EXPECT_TRUE(ctx->Err()->Is(ErrorKind::DeadlineExceeded));
  EXPECT_FALSE(ctx->Err()->Is(ErrorKind::Canceled));
  // The child of a context inherits the earlier deadline.
  auto [child, c2] = Context::WithTimeout(ctx, std::chrono::hours(1));
  // The parent has already expired, so a child asking for an hour is done at once.
  EXPECT_TRUE(child->Done());
  EXPECT_FALSE(Context::Background()->Done());
}

TEST(LogTest, WarningAndTagLines) {
  std::vector<std::string> lines;
  // The old sink is handed back and restored afterwards, so later tests log as before.
  auto old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Warn("钩子安装失败：{}", "x");
  Tagged("[框选]", "开始 {}", 1);
  // The {:.0f} format rounds, not truncates: 10.4 gives 10 and 20.6 gives 21.
  Log("触发取词 ({:.0f}, {:.0f}) 第 {} 下", 10.4, 20.6, 2);
  SetLogSink(old);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "⚠️  钩子安装失败：x");
  EXPECT_EQ(lines[1], "[框选] 开始 1");
  EXPECT_EQ(lines[2], "触发取词 (10, 21) 第 2 下");
}

}  // namespace
}  // namespace qs::core
