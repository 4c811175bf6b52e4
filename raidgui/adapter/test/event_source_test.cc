// The console's two event sources in the registry store, and a store that cannot be written.
#include "raidgui/adapter/event_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace kest::console {
namespace {

// Each test gets its own folder as KEST_ROOT, and the registry store is kept under it. The tests
// therefore start without keys and leave the machine's own store alone.
class EventSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char templ[] = "/tmp/kest-evsrc-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    setenv("KEST_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The last test may have taken away the write permission. Without giving it back, remove_all
    // could not delete what is inside.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root_);
    unsetenv("KEST_ROOT");
  }
  std::filesystem::path root_;
};

TEST_F(EventSources, BothKeysNameTheProgramAndTwoTypes) {
  const auto sources = register_event_sources();
  ASSERT_EQ(sources[0].name, "Helm Desk");
  ASSERT_EQ(sources[1].name, "Helm-Desk");
  // The registered path is cut to 127 characters, so the expected one is cut the same way for
  // programs in deep folders.
  const std::string program = win32::executable_path().string().substr(0, 127);
  for (const auto& s : sources) {
    EXPECT_EQ(s.registered, 1) << s.name;
    HKEY key = nullptr;
    const std::string path = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + s.name;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << s.name;
    char file[256] = {};
    DWORD size = sizeof file, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(file), program);
    DWORD types = 0;
    // The size is both input and output: after the first query it holds the length of the path and
    // must be set again for the DWORD.
    size = sizeof types;
    ASSERT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(types, 2u);
    RegCloseKey(key);
  }
  // The message table renders the console's texts.
  const std::vector<std::string> inserts = {"2", "Fan failed"};
  for (const auto& m : console_message_table()) {
    if (m.id != MSG_ENCLOSURE_ALERT) continue;
    // The inserts fill the message's places in order: "2" becomes the channel and "Fan failed" the
    // message.
    EXPECT_EQ(win32::format_message(m.text, inserts),
              "ZQ Vantor Enclosure Alert\r\n\r\nChannel  : 2\r\n\r\nMessage  : Fan failed\r\n");
  }
}

TEST_F(EventSources, AStartAfterTheFirstLeavesTheStoreAsItIs) {
  register_event_sources();
  const std::filesystem::path file = root_ / "registry" / "HKEY_LOCAL_MACHINE.reg";
  struct stat before {};
  // The file must exist already, or there would be no inode to compare with.
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const auto again = register_event_sources();
  EXPECT_EQ(again[0].registered, 1);
  EXPECT_EQ(again[1].registered, 1);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a write replaces the file
  // A value that differs is written again.
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Helm-Desk", &key),
      ERROR_SUCCESS);
  // Any value other than EVENT_TYPES_SUPPORTED would do; it makes the next registration find a
  // difference in one of the two keys.
  const DWORD wrong = 7;
  ASSERT_EQ(RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wrong), sizeof wrong),
            ERROR_SUCCESS);
  register_event_sources();
  DWORD types = 0, size = sizeof types, type = 0;
  // The key opened before the registration is still used here and shows the value written since.
  ASSERT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(types, EVENT_TYPES_SUPPORTED);
  RegCloseKey(key);
}

TEST_F(EventSources, AStoreThatCannotBeWrittenLeavesThemUnregistered) {
  // Permission bits do not stop root, so the two kinds of user need different obstacles.
  if (geteuid() == 0) {
    // root writes anywhere: a file where the registry folder should be makes the store unwritable for it too.
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / "registry") << "not a folder";
  } else {
    // Read and search permission remain, so the folder can still be looked into but nothing can be
    // created in it.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  ::testing::internal::CaptureStderr();
  const auto sources = register_event_sources();
  ::testing::internal::GetCapturedStderr();
  // The failure is told through `registered`, and the call still returns both sources. The text it
  // prints is captured to keep it out of the test output.
  EXPECT_EQ(sources[0].registered, 0);
  EXPECT_EQ(sources[1].registered, 0);
}

}  // namespace
}  // namespace kest::console
