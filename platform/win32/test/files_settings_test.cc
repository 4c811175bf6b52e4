#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "platform/win32/event_log.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "platform/win32/service_host.h"
#include "platform/win32/settings.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;
using FilesTest = testing::ScratchRoot;

TEST_F(FilesTest, FoldersAreMadeBelowTheRootOnFirstUse) {
  const struct {
    Folder folder;
    const char* relative;
  } cases[] = {{Folder::root, ""},
               {Folder::etc, "System32/drivers/etc"},
               {Folder::registry, "registry"},
               {Folder::eventlog, "eventlog"},
               {Folder::run, "run"}};
  for (const auto& c : cases) {
    // root() / "" would end in a separator and compare unequal to root(), so the empty case takes
    // the root as it is.
    fs::path want = *c.relative ? root() / c.relative : root();
    // Apart from the root, no folder may exist before it is asked for, so making one must not make
    // its neighbours.
    EXPECT_FALSE(fs::exists(want) && c.folder != Folder::root) << c.relative;
    std::string error;
    fs::path got = ensure_folder(c.folder, &error);
    EXPECT_EQ(got, want) << error;
    EXPECT_TRUE(fs::is_directory(want)) << c.relative;
  }
}

TEST_F(FilesTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  std::ofstream(scratch() / "plainfile") << "x";
  setenv("KEST_ROOT", (scratch() / "plainfile").c_str(), 1);
  std::string error;
  // Failure shows as an empty path, which a caller has to test before it appends a file name.
  EXPECT_TRUE(ensure_folder(Folder::run, &error).empty());
  EXPECT_NE(error.find("plainfile"), std::string::npos) << error;
}

TEST_F(FilesTest, HomeIsTheSettingOrTheExecutableFolder) {
  EXPECT_EQ(home_folder(), scratch() / "home");
  unsetenv("KEST_HOME");
  EXPECT_EQ(home_folder(), executable_path().parent_path());
  EXPECT_EQ(executable_path().filename(), "win32_test");
}

TEST_F(FilesTest, ReplaceFileSwapsContentsWithTheGivenModeAndLeavesNoTemporary) {
  std::string error;
  fs::path dir = ensure_folder(Folder::etc, &error);
  fs::path file = dir / "raidpass.val";
  ASSERT_TRUE(replace_file(file, "old", 0644, &error)) << error;
  // The length 8 keeps the zero byte and what follows it. The mode changes from 0644 to 0600 to
  // show that the new file's mode is the one given, not the one of the file it replaces.
  ASSERT_TRUE(replace_file(file, std::string("new\0data", 8), 0600, &error)) << error;
  std::string bytes;
  ASSERT_TRUE(read_file(file, &bytes, &error)) << error;
  EXPECT_EQ(bytes, std::string("new\0data", 8));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry means that neither replacement left its temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // replace_file does not make the folder it writes into; callers use ensure_folder first.
  EXPECT_FALSE(replace_file(root() / "missing" / "f", "x", 0644, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  bool missing = false;
  // The missing flag lets a caller tell a file that is not there from one that cannot be read.
  EXPECT_FALSE(read_file(root() / "nothing", &bytes, &error, &missing));
  EXPECT_TRUE(missing);
}

// Bytes read at an offset are all there or the read fails: the file's end gives error 0, a failed read its errno.
TEST_F(FilesTest, ReadAtGivesExactlyTheBytesAskedForOrFails) {
  std::string error;
  const fs::path file = ensure_folder(Folder::run, &error) / "ten";
  ASSERT_TRUE(replace_file(file, "0123456789", 0644, &error)) << error;
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char out[8] = {};
  int error_number = -1;
  // Four bytes from offset 6 end exactly at the file's tenth byte. Five would need an eleventh, so
  // the next call fails although four could be read.
  ASSERT_TRUE(read_at(fd, out, 4, 6, &error_number));
  EXPECT_EQ(std::string(out, 4), "6789");
  EXPECT_FALSE(read_at(fd, out, 5, 6, &error_number));
  EXPECT_EQ(error_number, 0);
  ::close(fd);
  EXPECT_FALSE(read_at(fd, out, 1, 0, &error_number));
  EXPECT_EQ(error_number, EBADF);
}

// Service main for the umask test: reporting a status makes the status file, and returning at once
// lets the dispatcher call come back.
void report_running(DWORD, LPSTR*) {
  SERVICE_STATUS_HANDLE h = RegisterServiceCtrlHandlerA("KestServ", [](DWORD) {});
  SERVICE_STATUS s{SERVICE_WIN32, SERVICE_RUNNING, 7, 0, 0, 0, 0};
  EXPECT_TRUE(SetServiceStatus(h, &s));
}

// Every file the stand-ins make gets its mode less the umask, whichever way it is written; a secret never gets more
// than the owner's access.
TEST_F(FilesTest, FilesFollowTheUmaskAndSecretsStayPrivate) {
  // umask can only be read by setting it, so this call fetches the old mask for the end of the
  // test; each round then sets its own.
  const mode_t saved = ::umask(0);
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
    ::umask(mask);
    EXPECT_EQ(process_umask(), mask);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Umask", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    HANDLE source = RegisterEventSourceA(nullptr, "Umask");
    ASSERT_TRUE(ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    DeregisterEventSource(source);
    SERVICE_TABLE_ENTRYA table[] = {{"KestServ", report_running}, {nullptr, nullptr}};
    ASSERT_TRUE(StartServiceCtrlDispatcherA(table));
    std::string error;
    const fs::path secret = ensure_folder(Folder::etc, &error) / "raidpass.val";
    ASSERT_TRUE(replace_file(secret, "x", kSecretFileMode, &error)) << error;

    // None of the three masks touches the owner's bits, so the secret stays 0600 throughout. The
    // shared files lose more each round: 022 takes writing from group and others, 027 also takes
    // all access from others, and 077 leaves the owner alone.
    const struct {
      fs::path file;
      mode_t mode;
    } files[] = {
        {registry_file(HKEY_LOCAL_MACHINE), kSharedFileMode & ~mask},
        {service_status_file("KestServ"), kSharedFileMode & ~mask},
        {event_log_file(), kSharedFileMode & ~mask},
        {root() / "run" / "kestserv.lock", kSharedFileMode & ~mask},
        {secret, 0600},
    };
    for (const auto& f : files) {
      struct stat st {};
      ASSERT_EQ(::stat(f.file.c_str(), &st), 0) << f.file;
      EXPECT_EQ(st.st_mode & 0777, f.mode) << f.file;
    }
    fs::remove_all(root());  // each mode from a fresh file
  }
  ::umask(saved);
}

TEST_F(FilesTest, AFileLockExcludesAnotherHolderUntilReleased) {
  std::string error;
  fs::path path = ensure_folder(Folder::run, &error) / "x.lock";
  // Both locks are held in one process and must still exclude each other, so a lock has to belong
  // to its FileLock. POSIX record locks, which belong to the process, would let the second one in.
  FileLock first, second;
  ASSERT_TRUE(first.lock(path, FileLock::Mode::shared, &error)) << error;
  bool busy = false;
  EXPECT_TRUE(second.try_lock(path, FileLock::Mode::shared, &busy, &error));
  second.unlock();
  // Shared holders coexist, but an exclusive one is refused while first still holds its share. The
  // busy flag marks this as a lock in use and not as a failure.
  EXPECT_FALSE(second.try_lock(path, FileLock::Mode::exclusive, &busy, &error));
  EXPECT_TRUE(busy);
  first.unlock();
  EXPECT_TRUE(second.try_lock(path, FileLock::Mode::exclusive, &busy, &error));
}

TEST(Settings, UnsetOrEmptyGivesTheDefault) {
  unsetenv("KEST_TCP_PORT");
  EXPECT_EQ(setting(KEST_TCP_PORT), "1047");
  setenv("KEST_TCP_PORT", "", 1);
  EXPECT_EQ(setting_number(KEST_TCP_PORT), 1047u);
  setenv("KEST_TCP_PORT", "2047", 1);
  EXPECT_EQ(setting_number(KEST_TCP_PORT), 2047u);
  unsetenv("KEST_TCP_PORT");
  unsetenv("KEST_ROOT");
  EXPECT_EQ(setting(KEST_ROOT), "/var/lib/kestraid");
  EXPECT_EQ(setting_number(KEST_EVENTLOG_MAX), 16u * 1024 * 1024);
}

TEST(Settings, AMalformedNumberIsRefusedNotDefaulted) {
  // "0" and "65536" are numbers just outside the port range; the others do not parse as a whole,
  // be it for letters, a sign or a leading blank.
  for (const char* bad : {"abc", "12x", "0", "65536", "-1", " 80"}) {
    setenv("KEST_TCP_PORT", bad, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(setting_number(KEST_TCP_PORT).has_value()) << bad;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("KEST_TCP_PORT"), std::string::npos) << bad;
  }
  unsetenv("KEST_TCP_PORT");
}

// A program that changes folder keeps the paths it was given meaning what they meant where it started: a relative
// path (also behind KEST_DRIVER's sim: and socket:) becomes absolute, and nothing else is touched.
TEST_F(FilesTest, RelativePathSettingsAreAnchoredToTheStartingFolder) {
  const fs::path here = scratch();
  const fs::path was = fs::current_path();
  fs::current_path(here);
  const struct {
    std::string_view name;
    std::string value, expected;
  } cases[] = {
      {KEST_ROOT, "root", (here / "root").string()},
      {KEST_HOME, "/opt/console", "/opt/console"},
      {KEST_SCREENSHOT, "shots/console.png", (here / "shots/console.png").string()},
      {KEST_HEADLESS_SCRIPT, "script.txt", (here / "script.txt").string()},
      {KEST_DRIVER, "sim:setups/large.json", "sim:" + (here / "setups/large.json").string()},
      {KEST_DRIVER, "socket:kestsim", "socket:" + (here / "kestsim").string()},
      {KEST_DRIVER, "sim", "sim"},
      {KEST_DRIVER, "socket:/run/kestsim", "socket:/run/kestsim"},
      {KEST_DRIVER, "sim:", "sim:"},
      {KEST_TCP_PORT, "1047", "1047"},
      {KEST_DISPLAY, "headless", "headless"},
  };
  for (const auto& c : cases) {
    const std::string name(c.name);
    setenv(name.c_str(), c.value.c_str(), 1);
    anchor_relative_paths();
    EXPECT_EQ(setting(c.name), c.expected) << name << "=" << c.value;
    unsetenv(name.c_str());
  }
  // An empty value means unset, so it must not become a path either.
  setenv("KEST_SCREENSHOT", "", 1);
  anchor_relative_paths();
  EXPECT_EQ(setting(KEST_SCREENSHOT), "");
  unsetenv("KEST_SCREENSHOT");
  fs::current_path(was);
}

TEST(Settings, EveryNameIsInTheTableAndUnknownNamesAreRefused) {
  for (const auto& s : all_settings()) {
    EXPECT_EQ(s.name.substr(0, 5), "KEST_");
    // Comparing addresses shows that the lookup returns the table's own entry. It also catches a
    // name listed twice, as the lookup can return only one of the two.
    EXPECT_EQ(&setting_info(s.name), &s);
  }
  EXPECT_THROW(setting("KEST_NO_SUCH"), std::invalid_argument);
  // KEST_DISPLAY is a text setting without a range, so asking for its number is a programming
  // error and throws, unlike a malformed value, which gives nullopt.
  EXPECT_THROW(setting_number(KEST_DISPLAY), std::invalid_argument);
}

}  // namespace
}  // namespace kest::win32
