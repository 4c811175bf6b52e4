// kestremote's tests' machine folder: a fresh KEST_ROOT of the test's own holding raidpass.val with the full-access
// password "Fu11!" and the view-only password "View"; removed (and KEST_ROOT unset) by the destructor.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win32/files.h"
#include "raidgui/adapter/login.h"

namespace kest::remote {

class MachineRoot {
 public:
  // Call with ASSERT_NO_FATAL_FAILURE.
  void make() {
    char templ[] = "/tmp/kest-remote-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    path_ = templ;
    setenv("KEST_ROOT", templ, 1);
    console::PASSWORD_FILE image;
    std::string error;
    ASSERT_TRUE(console::make_password_file("Fu11!", "View", image, &error)) << error;
    ASSERT_FALSE(win32::ensure_folder(win32::Folder::etc, &error).empty());
    ASSERT_TRUE(
        win32::replace_file(console::password_file_path(), std::string(image.begin(), image.end()), 0600, &error));
  }
  ~MachineRoot() {
    unsetenv("KEST_ROOT");
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kest::remote
