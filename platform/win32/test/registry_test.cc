/*
 * Exercises the registry calls against their text file store. Most tests write through the API and
 * read back through query, while others write the file by hand or inspect its text, which pins
 * down the file format as well as the calls. The scratch fixture gives a test its own store, and
 * registry_file tells where a root key's file lies. Two helper processes writing the same key
 * check that concurrent updates are merged. Errors come back as return codes here, so GetLastError
 * plays no part.
 */
#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/test/child.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;
using Registry = testing::ScratchRoot;

constexpr const char* kConsoleKey = "SOFTWARE\\HelmDesk\\Rivurid";

// Binary mode keeps the bytes as they are, which the comparison with the corrupt texts relies on.
// A file that cannot be opened gives an empty string.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The outcome of one query. When rc is not ERROR_SUCCESS, bytes is empty and has no meaning.
struct Stored {
  LONG rc;
  DWORD type;
  std::string bytes;
};

// Asks twice, as Win32 callers do: first with no buffer to learn the size, then with a buffer of
// exactly that size. An error in the first call is returned at once. For strings the bytes include
// the terminating zero.
Stored query(HKEY key, const char* name) {
  Stored out{0, 0, {}};
  DWORD size = 0;
  out.rc = RegQueryValueExA(key, name, nullptr, &out.type, nullptr, &size);
  if (out.rc != ERROR_SUCCESS) return out;
  std::vector<BYTE> buf(size);
  out.rc = RegQueryValueExA(key, name, nullptr, &out.type, buf.data(), &size);
  out.bytes.assign(buf.begin(), buf.begin() + size);
  return out;
}

// Passes the exact byte count of the view, with no terminator added, so that tests can store
// unterminated strings and DWORDs of a wrong length.
LONG set(HKEY key, const char* name, DWORD type, std::string_view bytes) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

TEST_F(Registry, TypedValuesSurviveTheFileExactly) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kConsoleKey, &key), ERROR_SUCCESS);
  // The written and read columns differ only where REG_SZ is normalised: "abc" goes in as 3 bytes
  // and comes back as 4 with its zero, and "ab\0cd" goes in as 5 bytes and is cut after its first
  // zero to 3. The other types keep their bytes untouched, zeros included. The empty name is the
  // key's default value.
  const struct {
    const char* name;
    DWORD type;
    std::string written;
    std::string read;
  } cases[] = {
      {"Time_Stamp", REG_SZ, std::string("01~02~24~10~11~12~\0", 19), std::string("01~02~24~10~11~12~\0", 19)},
      {"unterminated", REG_SZ, "abc", std::string("abc\0", 4)},
      {"cut at zero", REG_SZ, std::string("ab\0cd", 5), std::string("ab\0", 3)},
      {"quote\"back\\slash\nnew\xE9", REG_SZ, std::string("tab\there \"q\" \\ \x01\x7f\xff\0", 19),
       std::string("tab\there \"q\" \\ \x01\x7f\xff\0", 19)},
      {"DayOfWeek", REG_DWORD, std::string("\x03\x00\x00\x00", 4), std::string("\x03\x00\x00\x00", 4)},
      {"Sense_Data", REG_BINARY, std::string("\x00\xff\x10", 3), std::string("\x00\xff\x10", 3)},
      {"empty", REG_BINARY, "", ""},
      {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)},
      {"", REG_SZ, std::string("default\0", 8), std::string("default\0", 8)},
  };
  for (const auto& c : cases) ASSERT_EQ(set(key, c.name, c.type, c.written), ERROR_SUCCESS) << c.name;
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Opened in another case than it was created in: key names match without regard to case, and so
  // do value names, as the DAYOFWEEK query below shows.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\helmdesk\\RIVURID", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    Stored s = query(key, c.name);
    EXPECT_EQ(s.rc, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(s.type, c.type) << c.name;
    EXPECT_EQ(s.bytes, c.read) << c.name;
  }
  EXPECT_EQ(query(key, "DAYOFWEEK").bytes, std::string("\x03\x00\x00\x00", 4));
  RegCloseKey(key);

  // The file keeps the spelling used at creation, not that of the later open, and a string's final
  // zero is not written out.
  std::string text = file_text(registry_file(HKEY_LOCAL_MACHINE));
  EXPECT_NE(text.find("[SOFTWARE\\HelmDesk\\Rivurid]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"DayOfWeek\"=dword:00000003\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Time_Stamp\"=sz:\"01~02~24~10~11~12~\"\n"), std::string::npos) << text;
}

TEST_F(Registry, QueriesAnswerSizesLikeWin32) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VUZUZararor\\ChkConSchedule", &key), ERROR_SUCCESS);
  // These are 11 characters without a terminator, so the size reported from here on is 12.
  ASSERT_EQ(set(key, "DateOfYear", REG_SZ, "01/02/20244"), ERROR_SUCCESS);

  DWORD type = 99, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "DateOfYear", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  char small[11] = "untouched";
  // At 11 bytes the buffer is one short. The call must report the needed 12 and the type but leave
  // the buffer alone, with no partial copy.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "DateOfYear", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(small, "untouched");
  // For a missing value neither size nor type may be touched; 4 and 99 are markers that would show
  // a stray write.
  size = 4;
  type = 99;
  EXPECT_EQ(RegQueryValueExA(key, "WeekOfMonth", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, 99u);
  // A data buffer without a size pointer is refused, since the call could not know how much room
  // there is.
  EXPECT_EQ(RegQueryValueExA(key, "DateOfYear", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
            ERROR_INVALID_PARAMETER);
  // A REG_DWORD must be exactly 4 bytes; this one has 3.
  EXPECT_EQ(set(key, "DayOfWeek", REG_DWORD, "abc"), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, KeysAreCreatedWithTheirParentsOpenedEnumeratedAndDeleted) {
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  const char* app = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
  DWORD disposition = 0;
  // Only the first pass has to create the whole chain of parents. The disposition speaks of the
  // last key in the path, so it reads as new on each pass.
  for (const char* source : {"Helm-Desk", "Helm Desk", "KestServ.Log"}) {
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(app) + "\\" + source).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
  }
  // The parent was made implicitly by the loop above, so creating it now merely opens it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, app, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  std::vector<std::string> names;
  char name[64];
  DWORD index = 0, size = sizeof name;
  LONG rc;
  while ((rc = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS) {
    names.emplace_back(name, size);
    ++index;
    // The call replaced size with the length of the name, so it must be set back to the full
    // buffer before the next round.
    size = sizeof name;
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  // Names come back sorted, not in order of creation: a space sorts before a hyphen, so "Helm
  // Desk" precedes "Helm-Desk".
  EXPECT_EQ(names, (std::vector<std::string>{"Helm Desk", "Helm-Desk", "KestServ.Log"}));
  // Four bytes cannot hold "Helm Desk" and its zero.
  size = 4;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  HKEY child;
  ASSERT_EQ(RegOpenKeyExA(key, "KestServ.Log", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
  ASSERT_EQ(set(child, "TypesSupported", REG_DWORD, std::string("\x07\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(set(child, "EventMessageFile", REG_SZ, "/usr/bin/kestserv"), ERROR_SUCCESS);
  DWORD type = 0, data_size = 0;
  size = sizeof name;
  // Index 1 is the value set second. Its data size of 18 is the 17 characters of the path plus the
  // terminating zero.
  EXPECT_EQ(RegEnumValueA(child, 1, name, &size, nullptr, &type, nullptr, &data_size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name), "EventMessageFile");
  EXPECT_EQ(data_size, 18u);
  size = sizeof name;
  EXPECT_EQ(RegEnumValueA(child, 2, name, &size, nullptr, &type, nullptr, &data_size), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValueA(child, "typessupported"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(child, "TypesSupported"), ERROR_FILE_NOT_FOUND);

  // A key that still has subkeys cannot be deleted; they have to go first.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(key, "KestServ.Log"), ERROR_SUCCESS);
  // The child handle was opened before the deletion and is still a valid handle, so the answer is
  // ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE. It still has to be closed.
  EXPECT_EQ(query(child, "EventMessageFile").rc, ERROR_KEY_DELETED);
  EXPECT_EQ(set(child, "x", REG_SZ, "y"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyA(key, "KestServ.Log"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(key);
}

TEST_F(Registry, HandlesAreCheckedForValidityAndAccess) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kConsoleKey, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // A closed handle is recognised as stale in a second close as well as in a query.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(query(key, "x").rc, ERROR_INVALID_HANDLE);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConsoleKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // Rights are fixed when the key is opened: KEY_READ does not allow setting a value.
  EXPECT_EQ(set(key, "CDB", REG_SZ, "12 00"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // Values cannot be set directly on a root key, only on keys below it.
  EXPECT_EQ(set(HKEY_LOCAL_MACHINE, "x", REG_SZ, "y"), ERROR_ACCESS_DENIED);
  // The bad paths have an empty part in the middle, at the start or at the end, or contain a line
  // break, which the line-based file could not hold in a key header.
  for (const char* bad : {"a\\\\b", "\\a", "a\\", "a\nb"}) {
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, bad, &key), ERROR_INVALID_PARAMETER) << bad;
  }
}

TEST_F(Registry, AnEditedFileIsRead) {
  std::string error;
  // The folder must exist before the stream below can create the file in it; nothing has used the
  // registry yet in this test.
  ensure_folder(Folder::registry, &error);
  // The text uses what a hand editor may produce: CRLF line ends, a comment line, a dword with one
  // digit instead of eight, and a parent key listed after its child.
  std::ofstream(registry_file(HKEY_LOCAL_MACHINE)) << "KestRAID registry 1\r\n"
                                                      "; schedule set by hand\r\n"
                                                      "[SOFTWARE\\VUZUZararor\\ChkConSchedule]\r\n"
                                                      "\"DayOfWeek\"=dword:3\r\n"
                                                      "\"DateOfYear\"=sz:\"05/01/2024\"\r\n"
                                                      "[SOFTWARE]\r\n";
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VUZUZararor\\ChkConSchedule", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(query(key, "DayOfWeek").bytes, std::string("\x03\0\0\0", 4));
  EXPECT_EQ(query(key, "DateOfYear").bytes, std::string("05/01/2024\0", 11));
  // Edited again in place, to the same length, after it was read: the next query reads the edit.
  std::ofstream(registry_file(HKEY_LOCAL_MACHINE)) << "KestRAID registry 1\r\n"
                                                      "; schedule set by hand\r\n"
                                                      "[SOFTWARE\\VUZUZararor\\ChkConSchedule]\r\n"
                                                      "\"DayOfWeek\"=dword:5\r\n"
                                                      "\"DateOfYear\"=sz:\"06/01/2024\"\r\n"
                                                      "[SOFTWARE]\r\n";
  // The key handle was opened before the edit and stays usable. As the length is unchanged, file
  // size alone could not reveal the edit.
  EXPECT_EQ(query(key, "DayOfWeek").bytes, std::string("\x05\0\0\0", 4));
  EXPECT_EQ(query(key, "DateOfYear").bytes, std::string("06/01/2024\0", 11));
  RegCloseKey(key);
}

TEST_F(Registry, ACorruptFileIsAnErrorAndIsNeverOverwritten) {
  // Each text breaks one rule: an empty file, a wrong header, a value before any key, an unclosed
  // string, a dword of nine digits, one-digit hex bytes, a hex(4) value of one byte, an unknown
  // escape, a value or key repeated in another case, an empty path part, and an unclosed key
  // header.
  const char* corrupt[] = {
      "",
      "garbage\n",
      "KestRAID registry 1\n\"v\"=sz:\"x\"\n",
      "KestRAID registry 1\n[A]\n\"v\"=sz:\"unterminated\n",
      "KestRAID registry 1\n[A]\n\"v\"=dword:123456789\n",
      "KestRAID registry 1\n[A]\n\"v\"=hex:0,1\n",
      "KestRAID registry 1\n[A]\n\"v\"=hex(4):00\n",
      "KestRAID registry 1\n[A]\n\"v\"=sz:\"bad \\q escape\"\n",
      "KestRAID registry 1\n[A]\n\"v\"=hex:00\n\"V\"=hex:01\n",
      "KestRAID registry 1\n[A]\n[a]\n",
      "KestRAID registry 1\n[A\\\\B]\n",
      "KestRAID registry 1\n[A\n",
  };
  std::string error;
  ensure_folder(Folder::registry, &error);
  fs::path file = registry_file(HKEY_LOCAL_MACHINE);
  for (const char* text : corrupt) {
    std::ofstream(file, std::ios::trunc) << text;
    HKEY key = nullptr;
    ::testing::internal::CaptureStderr();
    // Creating a key would normally rewrite the file. On a corrupt one it must stop with
    // ERROR_BADDB, name the file and line on stderr, and leave the text as it was for someone to
    // repair.
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "A", &key), ERROR_BADDB) << text;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_NE(err.find("line "), std::string::npos) << err;
    EXPECT_EQ(file_text(file), text);
  }
  // The other root key has its own file and still works.
  HKEY key;
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "A", &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registry, AnUnwritableStoreFailsTheWriteAndTheProgramGoesOn) {
  std::ofstream(scratch() / "file") << "x";
  // The root now points at a regular file, so no folder can be created under it.
  setenv("KEST_ROOT", (scratch() / "file").c_str(), 1);
  HKEY key;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kConsoleKey, &key), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNoValue) {
  constexpr int kCount = 40;
  // Both children write to the same key, but the prefixes keep their names apart: a0 to a39 and b0
  // to b39. If one process saved from a stale copy of the store, some of the other's 80 values in
  // total would be missing afterwards.
  testing::Child a({"write-registry", kConsoleKey, "a", std::to_string(kCount)});
  testing::Child b({"write-registry", kConsoleKey, "b", std::to_string(kCount)});
  ASSERT_EQ(a.read_line(), "ready");
  ASSERT_EQ(b.read_line(), "ready");
  a.close_stdin();  // closing is the "go": both start at once
  b.close_stdin();
  // The helper exits with 0 even when writes fail, so the count in its "done" line is what proves
  // success.
  EXPECT_EQ(a.read_line(), "done 0");
  EXPECT_EQ(b.read_line(), "done 0");
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConsoleKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      std::string name = prefix + std::to_string(i);
      Stored s = query(key, name.c_str());
      ASSERT_EQ(s.rc, ERROR_SUCCESS) << name;
      DWORD v;
      memcpy(&v, s.bytes.data(), 4);
      EXPECT_EQ(v, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
}

}  // namespace
}  // namespace kest::win32
