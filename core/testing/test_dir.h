// A fresh, empty folder for the running test under the system's temporary folder, named
// "qs-<prefix>-<pid>-<test>" so parallel test programs never share one, and removed with the
// object. A fixture holds one as a member; it is a path. Tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qs::testing {

class TestDir : public std::filesystem::path {
 public:
  explicit TestDir(std::string_view prefix)
      : path(std::filesystem::temp_directory_path() /
             ("qs-" + std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(*this);
    std::filesystem::create_directories(*this);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(*this, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
};

}  // namespace qs::testing
