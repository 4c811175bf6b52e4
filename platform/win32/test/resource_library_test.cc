/*
 * Checks string lookup in loaded libraries, the counting of module handles, and the parser and
 * build tool behind the string tables. The library tests load test_strings.so from the folder of
 * the test program, which the fixture sets as KEST_HOME. The StringTable tests need no such
 * fixture: they call parse_string_table directly or run make_string_library as a child process.
 * Failures are judged by the error code and also by the message, which must name the file or line
 * at fault.
 */
#include "platform/win32/resource_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/process.h"
#include "platform/win32/string_table.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

class ResourceLibrary : public testing::ScratchRoot {
 protected:
  void SetUp() override {
    ScratchRoot::SetUp();
    // Bare library names are looked up in this folder, so it must be set before a test calls
    // LoadLibraryA.
    setenv("KEST_HOME", build_dir().c_str(), 1);
  }
  static fs::path build_dir() { return executable_path().parent_path(); }
};

TEST_F(ResourceLibrary, TextsComeBackByNumberWithEveryEscapeDecoded) {
  HMODULE lib = LoadLibraryA("test_strings.so");
  ASSERT_NE(lib, nullptr);
  // The cases cover an empty text, decoded escapes, bytes above 0x7f, a zero inside the text, a
  // length above 255 and the highest number, 65535.
  const struct {
    UINT id;
    std::string text;
  } cases[] = {
      {1, "Hello world"},
      {2, ""},
      {7, "tab\there\nnew line \"quoted\" back\\slash AA \xe9\xff what?"},
      {8, std::string("before\0after", 12)},
      {300, std::string(300, 'x')},
      {65535, "last"},
  };
  for (const auto& c : cases) {
    char buf[512];
    // Filling with '#' proves that the terminator was written by the call and was not already
    // there. The returned length leaves that zero out, and is needed for text 8, whose 12 bytes
    // include a zero.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(LoadStringA(lib, c.id, buf, sizeof buf), static_cast<int>(c.text.size())) << c.id;
    EXPECT_EQ(std::string(buf, c.text.size()), c.text) << c.id;
    EXPECT_EQ(buf[c.text.size()], '\0') << c.id;
  }
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(ResourceLibrary, AMissingNumberAnswersNothingAndTheBufferLimitHolds) {
  HMODULE lib = LoadLibraryA("test_strings.so");
  ASSERT_NE(lib, nullptr);
  char buf[16] = "untouched";
  EXPECT_EQ(LoadStringA(lib, 3, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // The return value 0 is not enough to tell a missing text, because text 2 exists and is empty;
  // the error code makes the difference.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  char small[6] = {'#', '#', '#', '#', '#', '#'};
  // The limit counts the terminator: 5 leaves room for the 4 characters "Hell" and a zero. By the
  // same rule a limit of 1 gives just the empty string.
  EXPECT_EQ(LoadStringA(lib, 1, small, 5), 4);
  EXPECT_STREQ(small, "Hell");
  EXPECT_EQ(small[5], '#') << "nothing written past the limit";
  EXPECT_EQ(LoadStringA(lib, 1, small, 1), 0);
  EXPECT_STREQ(small, "");
  // With a limit of 0 there is no room even for the zero, and a null buffer likewise gives 0.
  EXPECT_EQ(LoadStringA(lib, 1, small, 0), 0);
  EXPECT_EQ(LoadStringA(lib, 1, nullptr, 10), 0);
  FreeLibrary(lib);
}

TEST_F(ResourceLibrary, ModulesAreCountedFoundByNameAndFreed) {
  HMODULE a = LoadLibraryA("test_strings.so");
  // The full path leads to the same module as the bare name, so this adds a second reference to
  // the same handle and two FreeLibrary calls are needed.
  HMODULE b = LoadLibraryA((build_dir() / "test_strings.so").c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetModuleHandleA("test_strings.so"), a);
  char path[512];
  DWORD n = GetModuleFileNameA(a, path, sizeof path);
  EXPECT_EQ(std::string(path, n), (build_dir() / "test_strings.so").string());
  // When the path is cut, the return value is the buffer size itself, 5, and the buffer holds 4
  // characters and a zero.
  EXPECT_EQ(GetModuleFileNameA(a, path, 5), 5u);
  EXPECT_EQ(std::string(path), (build_dir() / "test_strings.so").string().substr(0, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  n = GetModuleFileNameA(nullptr, path, sizeof path);
  EXPECT_EQ(std::string(path, n), executable_path().string());

  char buf[32];
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(LoadStringA(b, 1, buf, sizeof buf), 11) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(b));
  // With the last reference gone the handle value is stale, and it must be refused rather than
  // followed.
  EXPECT_EQ(LoadStringA(b, 1, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(b));
  EXPECT_EQ(GetModuleHandleA("test_strings.so"), nullptr);
}

TEST_F(ResourceLibrary, AMissingOrBrokenLibraryIsAnErrorWithItsReason) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLibraryA("language.so"), nullptr) << "only the program folder is searched";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find((build_dir() / "language.so").string()), std::string::npos) << err;

  fs::path fake = scratch() / "fake.so";
  // This file exists but is not a loadable library, so the failure comes from loading, not from
  // the search.
  std::ofstream(fake) << "not a library";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLibraryA(fake.c_str()), nullptr);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fake.so"), std::string::npos) << err;
  EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST(StringTable, MalformedLinesAreRefusedWithTheirNumber) {
  // Numbers must be plain decimal from 0 to 65535 and may appear only once. "\400" is octal for
  // 256, which does not fit in a byte.
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"1\tok\nno tab here\n", "line 2: expected"},     {"x1\ttext\n", "line 1: the number"},
      {"65536\ttext\n", "line 1: the number"},          {"-1\ttext\n", "line 1: the number"},
      {"1\ta\n1\tb\n", "line 2: number listed twice"},  {"1\tbad \\q escape\n", "line 1: malformed escape"},
      {"1\ttrailing \\\n", "line 1: malformed escape"}, {"1\t\\x\n", "line 1: malformed escape"},
      {"1\t\\400\n", "line 1: malformed escape"},
  };
  for (const auto& c : cases) {
    std::map<uint32_t, std::string> texts;
    std::string error;
    EXPECT_FALSE(parse_string_table(c.source, &texts, &error)) << c.source;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the message is free to change.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.source << " -> " << error;
  }
  std::map<uint32_t, std::string> texts;
  std::string error;
  // Comments, blank lines and CRLF are accepted. Octal escapes take at most three digits: "\1234"
  // is "\123", the letter S, followed by a plain 4, which gives "JKS4".
  ASSERT_TRUE(parse_string_table("# comment\r\n\r\n5\tfive\r\n6\t\\x4a\\x4B\\1234\n", &texts, &error)) << error;
  EXPECT_EQ(texts, (std::map<uint32_t, std::string>{{5, "five"}, {6, "JKS4"}}));
}

TEST(StringTable, TheBuildToolRefusesABadTableWithAClearError) {
  char templ[] = "/tmp/kest-strings-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  fs::path dir = templ;
  std::ofstream(dir / "bad.txt") << "1\tfine\n2 missing tab\n";
  std::string tool = (executable_path().parent_path() / "make_string_library").string();
  ::testing::internal::CaptureStderr();
  int rc = run_program(tool, {(dir / "bad.txt").string(), (dir / "out.c").string()});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("bad.txt: line 2: expected <number><TAB><text>"), std::string::npos) << err;
  // A refused table must leave no output file, or a later build step could pick up a partial one.
  EXPECT_FALSE(fs::exists(dir / "out.c"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kest::win32
