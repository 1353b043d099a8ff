// Renders a test window and compares it with a committed picture (a path in the source tree),
// allowing a little antialiasing slack. QS_UPDATE_GOLDENS=1 writes the pictures anew (look at
// them before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/testing/test_window.h"

namespace qs::app {

inline void expectGolden(const ui::TestWindow& w, const std::string& path) {
  const char* src = std::getenv("QS_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "QS_SOURCE_DIR unset";
  const std::string golden = std::string(src) + "/" + path;
  if (std::getenv("QS_UPDATE_GOLDENS")) {
    ASSERT_TRUE(w.renderPng(golden).has_value());
    return;
  }
  const std::string out =
      (std::filesystem::temp_directory_path() / ("qs-" + std::filesystem::path(path).filename().string()))
          .string();
  auto diff = w.differingPixels(golden, out, 40);
  ASSERT_TRUE(diff.has_value()) << diff.error().Message();
  // A missing icon or shadow changes far more than antialiasing does.
  const ui::Size size = w.size();
  EXPECT_LE(*diff, int(size.w * size.h) / 500) << "picture: " << out << " golden: " << golden;
}

}  // namespace qs::app
