// Writes the whole screen of $DISPLAY to a PNG file: screenshot <path>.
#include <cstdio>

#include "app/testing/harness.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
    return 2;
  }
  return qs::app::testing::Screenshot(0, argv[1]) ? 0 : 1;
}
