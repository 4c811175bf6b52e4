// Test fixture: points KEST_ROOT (and KEST_HOME) at a fresh scratch folder for one test and removes it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kest::win32::testing {

class ScratchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kest-win32-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("KEST_ROOT", (dir_ / "root").c_str(), 1);
    setenv("KEST_HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("KEST_ROOT");
    unsetenv("KEST_HOME");
  }
  std::filesystem::path root() const { return dir_ / "root"; }
  std::filesystem::path scratch() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace kest::win32::testing
