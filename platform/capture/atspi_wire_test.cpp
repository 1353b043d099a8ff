/*
 * Checks that captures and points survive encoding and decoding, and that cut or padded bodies are
 * refused. Also checks that frames cross a real socket pair intact, both one larger than a single
 * send and an empty one, and that reads and writes fail once the peer is gone.
 */
#include "platform/capture/atspi_wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace qs::platform {
namespace {

core::Capture Sample() {
  core::Capture c;
  c.Token = "中文";
  c.Line = "读中文\n的行";
  // The explicit length of 13 keeps the embedded NUL, showing that strings travel by length and do
  // not stop at a zero byte.
  c.Sentence = std::string("with a \0 byte", 13);
  c.Paragraph = "段落";
  c.Method = "UIA";
  c.AppName = "gedit";
  c.Lang = "zh";
  c.Clipped = true;
  return c;
}

TEST(AtspiWire, CapturesGoThroughWhole) {
  // The cases cover a box with a negative left edge, a capture without a box, an empty capture,
  // and a failure.
  const ReaderCapture cases[] = {
      {Sample(), PxRect{-20, 5, 40, 30}},
      {Sample(), std::nullopt},
      {core::Capture{}, std::nullopt},
      {core::Fail("光标不在文字上"), std::nullopt},
  };
  for (const ReaderCapture& c : cases) {
    std::optional<ReaderCapture> back = DecodeCapture(EncodeCapture(c));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Capture.has_value(), c.Capture.has_value());
    if (c.Capture)
      EXPECT_EQ(*back->Capture, *c.Capture);
    else
      EXPECT_EQ(back->Capture.error().Message(), c.Capture.error().Message());
    EXPECT_EQ(back->WordPx, c.WordPx);
  }
}

TEST(AtspiWire, CutOrLongerBodiesAreRefused) {
  const std::string whole = EncodeCapture({Sample(), PxRect{1, 2, 3, 4}});
  // Every proper prefix, the empty one included, must be refused.
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(DecodeCapture(whole.substr(0, n))) << n;
  EXPECT_FALSE(DecodeCapture(whole + "x"));
  EXPECT_FALSE(DecodePoint(EncodePoint({3, 4}) + "x"));
  EXPECT_EQ(DecodePoint(EncodePoint({-3, 4})), (PxPoint{-3, 4}));
}

TEST(AtspiWire, FramesOverASocket) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string big(100000, 'a');  // more than the socket holds at once
  std::thread writer([&] {
    WriteFrame(sv[0], kIsWord, "词");
    WriteFrame(sv[0], kCaptured, big);
    WriteFrame(sv[0], kReaderReady);
  });
  Frame f;
  // The frames come back in the order written, since the socket is one stream.
  ASSERT_TRUE(ReadFrame(sv[1], f, 5000));
  EXPECT_EQ(f.Type, kIsWord);
  EXPECT_EQ(f.Body, "词");
  ASSERT_TRUE(ReadFrame(sv[1], f, 5000));
  EXPECT_EQ(f.Type, kCaptured);
  EXPECT_EQ(f.Body, big);
  ASSERT_TRUE(ReadFrame(sv[1], f, 5000));
  EXPECT_EQ(f.Type, kReaderReady);
  EXPECT_TRUE(f.Body.empty());
  writer.join();
  // Nothing more within the limit, then the other side goes: no frame either way, and writing to
  // a closed peer does not stop the process.
  EXPECT_FALSE(ReadFrame(sv[1], f, 50));
  ::close(sv[0]);
  // After the peer closes, recv returns 0, so this returns false without waiting out the 5000 ms.
  EXPECT_FALSE(ReadFrame(sv[1], f, 5000));
  EXPECT_FALSE(WriteFrame(sv[1], kCaptureAt, EncodePoint({1, 1})));
  ::close(sv[1]);
}

}  // namespace
}  // namespace qs::platform
