/*
 * Checks that the one-shot and piecewise paths agree, with an empty Update between pieces, and
 * checks the expected digest of empty input.
 */
#include "core/base/digest.h"

#include <gtest/gtest.h>

namespace qs::core {
namespace {

TEST(Digest, Sha256OfKnownTextWholeAndInPieces) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Sha256Hex("abc"), abc);
  Sha256 s;
  s.Update("a");
  s.Update("");
  s.Update("bc");
  EXPECT_EQ(s.HexDigest(), abc);
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace qs::core
