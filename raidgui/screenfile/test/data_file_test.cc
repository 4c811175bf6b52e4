/*
 * Exercises the data file reader on whole files built in memory, written to a scratch folder and
 * opened through UI_DATA_FILE and UI_DATA_OBJECT. Layouts start with a root directory at inode 0,
 * whose entries lead to the inodes where the objects are placed, so an entry and its object must
 * use the same number. The damage tests change a sound layout in one place, then check the error
 * code and that the rest of the file can still be read.
 */
#include "raidgui/screenfile/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "raidgui/screenfile/test/golden_file.h"
#include "raidgui/screenfile/test/hand_file.h"

using namespace screenfile;

namespace {

// Reads size() bytes from the current position, so it needs an object from which nothing has been
// read. The check is an EXPECT because a fatal assertion cannot be used in a function that returns
// a value.
std::vector<uint8_t> object_bytes(UI_DATA_OBJECT& object) {
  std::vector<uint8_t> out(object.size());
  EXPECT_EQ(object.ReadArray(out.data(), 1, static_cast<int>(out.size())), static_cast<int>(out.size()));
  return out;
}

// A root directory holding plain objects at the given inode numbers, each with its own content.
struct ObjectsAt {
  hand::File file;
  explicit ObjectsAt(const std::vector<std::pair<std::string, uint32_t>>& objects) {
    golden::Bytes root;
    root.entry(0, 0, ".").entry(0, 0, "..");
    for (const auto& [name, inode] : objects) {
      // The inode field of an entry has 16 bits and 0xFFFF in it announces a 32-bit number, so
      // 0xFFFF itself and anything larger, such as 70,000, must be written in the long form.
      if (inode >= 0xFFFF)
        root.u16(0xFFFF).u32(inode).u16(0).u16(0).u16(0).str(name);
      else
        root.entry(static_cast<uint16_t>(inode), 99, name);
    }
    file.directory(0, root, 0x8002);
    // Numbers at or past the limit get a directory entry but no inode, since the tables have no
    // place for one.
    for (const auto& [name, inode] : objects)
      if (inode < kInodeLimit) file.object(inode, std::vector<uint8_t>(name.begin(), name.end()));
  }
};

TEST(DataFile, GoldenFileOpensWithItsHeaderAndTree) {
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("raidscrn.dat", golden::tiny_file()).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(file.header().major_version, 3);
  EXPECT_EQ(file.header().minor_version, 2);
  EXPECT_EQ(file.header().create_time, golden::kTime);
  EXPECT_EQ(file.header().open_count, 1);  // counted in memory at every open
  EXPECT_EQ(file.file_part(), "raidscrn.dat");
  EXPECT_EQ(file.path_part(), scratch.dir());

  std::vector<DATA_DIRECTORY_ENTRY> root;
  ASSERT_EQ(list_directory(file, "~", root), 0);
  // The entries "." and ".." come first, so named entries start at index 2.
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[2].name, "UIW_WINDOW");
  EXPECT_EQ(root[2].inode_number, 1u);
  EXPECT_EQ(root[3].name, "UI_BITMAP");

  UI_DATA_OBJECT dot(&file, "~UI_BITMAP~dot", kBitmapObjectId, kModeRead);
  ASSERT_EQ(dot.error, 0);
  EXPECT_EQ(dot.object_id(), kBitmapObjectId);
  EXPECT_EQ(dot.inode_number(), 4u);
  EXPECT_EQ(object_bytes(dot), golden::tiny_picture().b);

  UI_DATA_OBJECT screen(&file, "~UIW_WINDOW~TINY", kScreenObjectId, kModeRead);
  ASSERT_EQ(screen.error, 0);
  EXPECT_EQ(object_bytes(screen), golden::tiny_screen().b);
}

// The file as opened is what is read: one renamed over it later (as an installation replaces files) changes nothing
// for the open file, one cut short in place gives errors for the blocks that went, and a file that cannot be read at
// an offset (a pipe) is read whole instead.
TEST(DataFile, ReplacedCutOrPipedFiles) {
  hand::Scratch scratch;
  const std::string path = scratch.write("raidscrn.dat", golden::tiny_file());
  UI_DATA_FILE file(path.c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  std::vector<uint8_t> other = golden::tiny_file();
  // The 256 header bytes are kept and everything after them spoiled: the replacement would still
  // look like a data file, but a reader going back to the path would get wrong bytes.
  std::fill(other.begin() + 256, other.end(), uint8_t{0xEE});
  // The rename gives the path to the new file, while the descriptor already open keeps referring
  // to the old one.
  ASSERT_EQ(std::rename(scratch.write("new.dat", other).c_str(), path.c_str()), 0);
  UI_DATA_OBJECT dot(&file, "~UI_BITMAP~dot", kBitmapObjectId, kModeRead);
  ASSERT_EQ(dot.error, 0);
  EXPECT_EQ(object_bytes(dot), golden::tiny_picture().b);

  const std::string cut_path = scratch.write("cut.dat", golden::tiny_file());
  UI_DATA_FILE cut(cut_path.c_str(), kModeRead);
  ASSERT_EQ(cut.error, 0);
  ASSERT_EQ(truncate(cut_path.c_str(), 256), 0);  // the header alone is left
  UI_DATA_OBJECT gone(&cut, "~UI_BITMAP~dot", kBitmapObjectId, kModeRead);
  EXPECT_EQ(gone.error, kErrInvalid);

  const std::string pipe = scratch.dir() + "/piped.dat";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe waits for the other end, so the writing has to happen in another thread while
  // the constructor below reads.
  std::thread writer([&] { scratch.write("piped.dat", golden::tiny_file()); });
  UI_DATA_FILE piped(pipe.c_str(), kModeRead);
  writer.join();
  ASSERT_EQ(piped.error, 0);
  UI_DATA_OBJECT screen(&piped, "~UIW_WINDOW~TINY", kScreenObjectId, kModeRead);
  ASSERT_EQ(screen.error, 0);
  EXPECT_EQ(object_bytes(screen), golden::tiny_screen().b);
}

TEST(DataFile, HeaderAcceptance) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int error;
  };
  // Each change is made to a fresh copy of the sound file. The signature text is not checked,
  // while the magic, the major version and the length are. The last case clears byte 61 of the
  // first inode, which starts right after the 256-byte header: the high byte of the word at 60,
  // where the directory mark is.
  const Case cases[] = {
      {"another signature", [](auto& f) { f[0] = 'X', f[26] = 0; }, 0},
      {"major version 2", [](auto& f) { f[64] = 2; }, kErrInvalid},
      {"major version 4", [](auto& f) { f[64] = 4; }, 0},
      {"wrong magic", [](auto& f) { f[66] = 0xAE; }, kErrInvalid},
      {"100 bytes", [](auto& f) { f.resize(100); }, kErrInvalid},
      {"root is no directory", [](auto& f) { f[256 + 61] = 0; }, kErrInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hand::Scratch scratch;
    std::vector<uint8_t> bytes = golden::tiny_file();
    c.change(bytes);
    UI_DATA_FILE file(scratch.write("f.dat", bytes).c_str(), kModeRead);
    EXPECT_EQ(file.error, c.error);
    if (c.error != 0) {
      // A file that did not open refuses a directory change, and objects made on it take over its
      // error.
      EXPECT_EQ(file.SetDirectory("~UIW_WINDOW"), -1);
      UI_DATA_OBJECT object(&file, "~UIW_WINDOW~TINY", kScreenObjectId, kModeRead);
      EXPECT_EQ(object.error, c.error);
      uint8_t b = 0;
      // The result is -1 and not 0, because 0 means the end of the object.
      EXPECT_EQ(object.ReadU8(b), -1);
    }
  }
}

TEST(DataFile, A30HeaderIsTakenAs32WithWord80Zero) {
  hand::Scratch scratch;
  std::vector<uint8_t> bytes = golden::tiny_file();
  // Byte 65 is the minor version. With 0 there the header is reported as 3.2, and the word at 80
  // is ignored even though it is filled in here.
  bytes[65] = 0;
  // The low byte comes first, so the word is 0x1234, the value expected for the second file.
  bytes[80] = 0x34, bytes[81] = 0x12;
  UI_DATA_FILE file(scratch.write("f.dat", bytes).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(file.header().minor_version, 2);
  EXPECT_EQ(file.header().free_inode_high, 0);
  UI_DATA_OBJECT screen(&file, "~UIW_WINDOW~TINY", 0, kModeRead);
  EXPECT_EQ(screen.error, 0);

  // A 3.2 header keeps the word.
  bytes[65] = 2;
  UI_DATA_FILE other(scratch.write("g.dat", bytes).c_str(), kModeRead);
  EXPECT_EQ(other.header().free_inode_high, 0x1234);
}

TEST(DataFile, MissingFileAndAccessChecks) {
  hand::Scratch scratch;
  const std::string missing = scratch.dir() + "/raidscrn.dat";
  UI_DATA_FILE file(missing.c_str(), kModeRead);
  EXPECT_EQ(file.error, kErrNotFound);
  // With 0 the question is whether the file can be read, with 1 whether it can be written.
  EXPECT_EQ(UI_DATA_FILE::CheckAccess(missing.c_str(), 0), 0);
  EXPECT_EQ(UI_DATA_FILE::CheckAccess(missing.c_str(), 1), 1);  // it could be made
  // Asking about write access must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string present = scratch.write("raidscrn.dat", golden::tiny_file());
  EXPECT_EQ(UI_DATA_FILE::CheckAccess(present.c_str(), 0), 1);
  EXPECT_EQ(UI_DATA_FILE::CheckAccess(present.c_str(), 1), 1);

  // Write access is refused to the reader as a whole.
  UI_DATA_FILE writable(present.c_str(), kModeReadWrite);
  EXPECT_EQ(writable.error, kErrAccess);
  UI_DATA_FILE readable(present.c_str(), kModeRead);
  // The mode is refused before the missing name matters: the error is one of access, not of a name
  // that was not found.
  UI_DATA_OBJECT creating(&readable, "~UIW_WINDOW~NEW", kScreenObjectId, kModeOpenCreate);
  EXPECT_EQ(creating.error, kErrAccess);
  UI_DATA_OBJECT screen(&readable, "~UIW_WINDOW~TINY", kScreenObjectId, kModeRead);
  uint8_t b = 1;
  // Mode 1 is refused without marking the object, whereas 7 sets its error. The order counts,
  // since the error would otherwise already be set when it is compared with 0.
  EXPECT_EQ(screen.TransferBytes(&b, 1, 1), -1);
  EXPECT_EQ(screen.error, 0);
  EXPECT_EQ(screen.TransferBytes(&b, 1, 7), -1);
  EXPECT_EQ(screen.error, kErrInvalid);
}

TEST(DataFile, ReadOnlyFileIsReadableNotWritable) {
  hand::Scratch scratch;
  const std::string path = scratch.write("raidscrn.dat", golden::tiny_file());
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // The child process below runs as another user, who has to be able to pass through the folder to
  // reach the file.
  ASSERT_EQ(chmod(scratch.dir().c_str(), 0755), 0);
  auto readable_not_writable = [&] {
    return UI_DATA_FILE::CheckAccess(path.c_str(), 0) == 1 && UI_DATA_FILE::CheckAccess(path.c_str(), 1) == 0;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(readable_not_writable());
    return;
  }
  // Permissions do not bind root: look at the file as an ordinary user, in a child process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, because after setuid() the process no longer has the right to
    // change it. Exit code 2 separates a failed switch from a wrong answer, which gives 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit() ends the child without running the exit handlers and buffer flushes it inherited
    // from the test program.
    _exit(readable_not_writable() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this is settled before the code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DataFile, RelativePathsAreTakenFromTheWorkingFolder) {
  hand::Scratch scratch;
  scratch.write("raidscrn.dat", golden::tiny_file());
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(scratch.dir());
  UI_DATA_FILE file("raidscrn.dat", kModeRead);
  // The working folder belongs to the whole process, so it is put back before any check and before
  // the scratch folder goes away.
  std::filesystem::current_path(saved);
  EXPECT_EQ(file.error, 0);
  // The relative name was completed at opening, so the path part stays right after the folder has
  // changed.
  EXPECT_EQ(file.path_part(), scratch.dir());
}

TEST(DataFile, SplitName) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;
    const char* object;
    const char* directory;
  };
  // The path and file parts come back in upper case, the object and directory parts as written.
  // The last component after a tilde is the object and those before it are the directory, so "~X"
  // has an object and no directory. In the last case the single byte 0xE9 becomes 0xC9, so letters
  // beyond ASCII are raised too.
  const Case cases[] = {
      {"MAIN_RAID_WINDOW_ZQ", "", "MAIN_RAID_WINDOW_ZQ", "", ""},
      {"rebuildrate", "", "REBUILDRATE", "", ""},
      {"~UIW_WINDOW~Name", "", "", "Name", "~UIW_WINDOW"},
      {"~OTHER~Sub~x", "", "", "x", "~OTHER~Sub"},
      {"~X", "", "", "X", ""},
      {"/opt/kest/raidscrn.dat", "/OPT/KEST", "RAIDSCRN.DAT", "", ""},
      {"/raidscrn.dat~UI_ICON~eye", "/", "RAIDSCRN.DAT", "eye", "~UI_ICON"},
      {"dir/f\xe9.dat", "DIR", "F\xc9.DAT", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path, file, object, directory;
    UI_DATA_FILE::SplitName(c.name, &path, &file, &object, &directory);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(object, c.object);
    EXPECT_EQ(directory, c.directory);
    // Each output may be null, for callers that want only some of the parts.
    UI_DATA_FILE::SplitName(c.name, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST(DataFile, InodesAreFoundAtEveryLevelOfTheTables) {
  // Inode 16 starts inode block 1 (header entry at offset 90); 1,311 and 1,312 straddle the header and the
  // first-level table; 9,503 and 9,504 the first and second level; 17,695 is the last inode there can be.
  ObjectsAt layout({{"I15", 15},
                    {"I16", 16},
                    {"I1311", 1311},
                    {"I1312", 1312},
                    {"I9503", 9503},
                    {"I9504", 9504},
                    {"I17695", 17695},
                    {"I17696", 17696},
                    {"I70000", 70000}});
  // Sixteen inodes share a block, so inode 16 needs block 1. With its entry at 90 and two bytes
  // for each, block b has its entry at 88 + 2b.
  EXPECT_NE(layout.file.get16(90), 0);
  // The header holds blocks 0 to 81, since 1,312 / 16 = 82, and 88 + 2 × 82 = 252. The words at
  // 252 and 254 therefore follow the last direct entry and lead to the first-level and
  // second-level tables.
  EXPECT_NE(layout.file.get16(252), 0);
  EXPECT_NE(layout.file.get16(254), 0);
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.file.f).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  for (const char* name : {"I15", "I16", "I1311", "I1312", "I9503", "I9504", "I17695"}) {
    SCOPED_TRACE(name);
    UI_DATA_OBJECT object(&file, name, 0, kModeRead);
    ASSERT_EQ(object.error, 0);
    EXPECT_EQ(object.object_id(), 99);  // the stored id, whatever was asked
    std::vector<uint8_t> content = object_bytes(object);
    // Each object contains its own name, so an inode looked up in the wrong slot shows up as
    // another name.
    EXPECT_EQ(std::string(content.begin(), content.end()), name);
  }
  // The entries themselves are sound, so these are found by name and fail only when the inode
  // number is past the limit.
  for (const char* name : {"I17696", "I70000"}) {
    UI_DATA_OBJECT object(&file, name, 0, kModeRead);
    EXPECT_EQ(object.error, kErrInvalid) << name;
  }
  EXPECT_EQ(file.error, 0);  // a bad entry spoils only its own object
  std::vector<DATA_DIRECTORY_ENTRY> root;
  ASSERT_EQ(list_directory(file, "~", root), 0);
  EXPECT_EQ(root.back().name, "I70000");
  EXPECT_EQ(root.back().inode_number, 70000u);  // through the 0xFFFF escape
}

TEST(DataFile, ObjectBlocksThroughDirectSingleAndDoubleIndirect) {
  // 151 blocks: bytes 5,376 (block 21) and 38,144 (block 149) are the first past the direct and single-indirect
  // blocks.
  std::vector<uint8_t> content(151 * 256);
  // Multiples of 7 alone would repeat every 256 bytes and make all blocks alike. Adding i / 256,
  // which stays below 151, gives each block other bytes, so a swapped block is noticed.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "BIG"));
  layout.object(1, content);
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  UI_DATA_OBJECT big(&file, "BIG", 0, kModeRead);
  ASSERT_EQ(big.error, 0);
  // Makes sure the layout really uses both kinds of indirect block; otherwise the comparison below
  // would prove nothing about them.
  EXPECT_EQ(big.inode()->single_indirect != 0 && big.inode()->double_indirect != 0, true);
  EXPECT_EQ(object_bytes(big), content);

  // A second object on the same inode has a position of its own and starts at 0.
  UI_DATA_OBJECT bytewise(&file, "BIG", 0, kModeRead);
  for (size_t i = 0; i < content.size(); ++i) {
    uint8_t b = 0;
    ASSERT_EQ(bytewise.ReadU8(b), 1);
    ASSERT_EQ(b, content[i]) << "byte " << i;
  }
  uint8_t past = 0x5A;
  // Reading at the end returns 0 and leaves the destination as it was.
  EXPECT_EQ(bytewise.ReadU8(past), 0);
  EXPECT_EQ(past, 0x5A);
}

TEST(DataFile, ReadingInSmallStepsTouchesEachBlockOnce) {
  // Of the 40 blocks, 21 are reached directly and 19 through the single-indirect block, which
  // accounts for the one extra read counted below.
  std::vector<uint8_t> content(40 * 256);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + i / 256);
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "FORTY"));
  layout.object(1, content);
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  UI_DATA_OBJECT object(&file, "FORTY", 0, kModeRead);
  ASSERT_EQ(object.error, 0);
  // Taken after opening, so that the reads for the directory and the inode are not counted.
  const long before = file.disk_reads();
  std::vector<uint8_t> bytes;
  for (;;) {
    uint16_t v = 0;
    if (object.ReadU16(v) != 2) break;
    bytes.push_back(static_cast<uint8_t>(v)), bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  EXPECT_EQ(file.disk_reads() - before, 40 + 1);  // one read per block, and the single-indirect block once
  EXPECT_EQ(bytes, content);
  // No read may leave a slot held: a block that stays held could not be replaced later.
  for (const CACHE_SLOT& slot : file.cache_slots()) EXPECT_EQ(slot.held, 0);

  UI_DATA_OBJECT again(&file, "FORTY", 0, kModeRead);
  std::vector<uint8_t> first(256);
  // One item of 256 bytes is the first block exactly, read from the start although the other
  // object is at its end.
  EXPECT_EQ(again.ReadArray(first.data(), 256, 1), 256);
  EXPECT_EQ(first, std::vector<uint8_t>(content.begin(), content.begin() + 256));
}

TEST(DataFile, AnObjectReadBetweenAnothersFieldsLeavesItsBytesAlone) {
  // Each object has more blocks than the cache, so reading one whole takes every cache slot, the other's included.
  const size_t blocks = static_cast<size_t>(kitCacheBlocks) + 8;
  std::vector<uint8_t> first(blocks * 256), second(blocks * 256);
  for (size_t i = 0; i < first.size(); ++i) {
    first[i] = static_cast<uint8_t>(i * 5 + 1);
    second[i] = static_cast<uint8_t>(i * 11 + 2);
  }
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "ONE").entry(2, 0, "TWO"));
  layout.object(1, first);
  layout.object(2, second);
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  UI_DATA_OBJECT one(&file, "ONE", 0, kModeRead), two(&file, "TWO", 0, kModeRead);
  ASSERT_EQ(one.error, 0);
  ASSERT_EQ(two.error, 0);
  uint16_t v = 0;
  // Leaves `one` in the middle of its first block, with that block still in the cache.
  ASSERT_EQ(one.ReadU16(v), 2);
  EXPECT_EQ(v, first[0] | first[1] << 8);
  EXPECT_EQ(object_bytes(two), second);
  // This has to continue at byte 2 of ONE: 11 and 16, which make 0x100B. If the slot's new
  // contents were used without checking whose they are, the bytes could come from TWO, which has
  // 24 and 35 there.
  ASSERT_EQ(one.ReadU16(v), 2);
  EXPECT_EQ(v, first[2] | first[3] << 8);
}

TEST(DataFile, TypedReadsAtTheEndOfAnObject) {
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "THREE"));
  layout.object(1, {0x11, 0x22, 0x33});
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  UI_DATA_OBJECT object(&file, "THREE", 0, kModeRead);
  uint16_t v = 0;
  ASSERT_EQ(object.ReadU16(v), 2);
  // The low byte is stored first.
  EXPECT_EQ(v, 0x2211);
  // The high byte is preset so that the next read shows which half was written: only the low one
  // becomes 0x33.
  v = 0xABCD;
  EXPECT_EQ(object.ReadU16(v), 1);  // the last byte only
  EXPECT_EQ(v, 0xAB33);
  EXPECT_EQ(object.ReadU16(v), 0);
  EXPECT_EQ(v, 0xAB33);
  uint32_t w = 7;
  EXPECT_EQ(object.ReadU32(w), 0);
  EXPECT_EQ(w, 7u);
}

TEST(DataFile, StoredStrings) {
  golden::Bytes texts;
  // The top bit of the length marks characters of two bytes, and the other bits give the count, 3.
  // Only the low byte of each is kept, so the 0x01 after C is lost.
  texts.u16(0x8003).u8(0x41).u8(0x00).u8(0x42).u8(0x00).u8(0x43).u8(0x01);  // wide: low bytes A, B, C
  texts.absent().empty().str(std::string(33, 'x')).str(std::string(32, 'y')).u16(5).u8('a');
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "TEXTS"));
  layout.object(1, texts.b);
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  UI_DATA_OBJECT object(&file, "TEXTS", 0, kModeRead);

  std::optional<std::string> text;
  bool complete = false;
  // The result counts the bytes used, length word included: 2 + 3 × 2 = 8. An absent and an empty
  // string each take just the 2 bytes of that word.
  EXPECT_EQ(object.ReadString(text, &complete), 8);
  EXPECT_EQ(text, "ABC");
  EXPECT_TRUE(complete);
  EXPECT_EQ(object.ReadString(text), 2);
  EXPECT_EQ(text, std::nullopt);
  EXPECT_EQ(object.ReadString(text), 2);
  EXPECT_EQ(text, "");

  // Filled beforehand to show that a refused text clears the target.
  std::string limited = "old";
  const int at = object.position();
  // The string has 33 characters. A refusal leaves the position at its start, so the same string
  // can be read again with a larger limit, giving 2 + 33 = 35.
  EXPECT_EQ(object.ReadStringInto(limited, 32), -1);
  EXPECT_EQ(object.position(), at);
  EXPECT_EQ(limited, "");
  EXPECT_EQ(object.ReadStringInto(limited, 33), 35);
  EXPECT_EQ(limited, std::string(33, 'x'));
  // A text exactly as long as the limit is accepted.
  EXPECT_EQ(object.ReadStringInto(limited, 32), 34);
  EXPECT_EQ(limited, std::string(32, 'y'));

  // Five characters announced, one there.
  EXPECT_EQ(object.ReadString(text, &complete), 3);
  EXPECT_EQ(text, "a");
  EXPECT_FALSE(complete);
}

TEST(DataFile, LookupsAndDirectories) {
  hand::File layout;
  layout.directory(0, golden::Bytes()
                          .entry(0, 0, ".")
                          .entry(0, 0, "..")
                          .entry(1, 0, "UIW_WINDOW")
                          .entry(2, 0, "PLAIN")
                          .entry(3, 0, "SHARED"));
  // Inode 1 is the directory that the root calls UIW_WINDOW; its ".." leads back to inode 0.
  layout.directory(1, golden::Bytes().entry(1, 0, ".").entry(0, 0, "..").entry(4, 1007, "SCREEN"));
  layout.object(2, {'p'});
  layout.object(3, {'r'});
  layout.object(4, {'s'});
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);

  EXPECT_EQ(UI_DATA_OBJECT(&file, "~UIW_WINDOW~screen", 0, kModeRead).error, kErrNotFound);  // case counts
  EXPECT_EQ(UI_DATA_OBJECT(&file, "~UIW_WINDOW~SCREEN", 0, kModeRead).error, 0);
  EXPECT_EQ(UI_DATA_OBJECT(&file, nullptr, 0, kModeRead).error, kErrInvalid);

  // A directory part that names a plain object means the current directory (the root here).
  UI_DATA_OBJECT shared(&file, "~PLAIN~SHARED", 0, kModeRead);
  EXPECT_EQ(shared.error, 0);
  // The search falls back to the root, which has no SCREEN; the one in UIW_WINDOW must not be
  // found.
  EXPECT_EQ(UI_DATA_OBJECT(&file, "~PLAIN~SCREEN", 0, kModeRead).error, kErrNotFound);

  ASSERT_EQ(file.SetDirectory("~UIW_WINDOW"), 0);
  EXPECT_EQ(file.current_directory()->inode_number(), 1u);
  EXPECT_EQ(UI_DATA_OBJECT(&file, "SCREEN", 0, kModeRead).error, 0);  // relative to the current directory
  // A missing name, a plain object and an empty name are all refused, and the directory set before
  // stays current, as the two checks after them show.
  EXPECT_EQ(file.SetDirectory("~MISSING"), -1);
  EXPECT_EQ(file.SetDirectory("~PLAIN"), -1);
  EXPECT_EQ(file.SetDirectory(""), -1);
  EXPECT_EQ(file.current_directory()->inode_number(), 1u);
  EXPECT_EQ(UI_DATA_OBJECT(&file, "SCREEN", 0, kModeRead).error, 0);
  ASSERT_EQ(file.SetDirectory(".."), 0);  // a relative step
  EXPECT_EQ(file.current_directory()->inode_number(), 0u);
  ASSERT_EQ(file.SetDirectory("~"), 0);
  EXPECT_EQ(file.current_directory()->inode_number(), 0u);

  // Objects of the same inode share one open-inode entry; the table grows by five and entries are reused.
  {
    std::vector<std::unique_ptr<UI_DATA_OBJECT>> open;
    // Odd numbers open PLAIN and even ones SHARED. With the five SCREEN objects below, twelve
    // objects are open on three inodes.
    for (int i = 0; i < 7; ++i)
      open.push_back(std::make_unique<UI_DATA_OBJECT>(&file, i % 2 ? "PLAIN" : "SHARED", 0, kModeRead));
    for (int i = 0; i < 5; ++i)
      open.push_back(std::make_unique<UI_DATA_OBJECT>(&file, "~UIW_WINDOW~SCREEN", 0, kModeRead));
    int in_use = 0;
    for (int i = 0; i < file.open_inode_count(); ++i) in_use += file.open_inode(i).use_count > 0;
    EXPECT_EQ(in_use, 4);  // the root and three objects
    // Four entries fit in the first five, so the table must not have grown a second time.
    EXPECT_EQ(file.open_inode_count(), 5);
  }
  int in_use = 0;
  for (int i = 0; i < file.open_inode_count(); ++i) in_use += file.open_inode(i).use_count > 0;
  EXPECT_EQ(in_use, 2);  // the root and SHARED, still held above
}

TEST(DataFile, DamagedFilesGiveErrorsNotCrashes) {
  // Each case breaks a sound file in one place; the object named must report the error and the file stay usable.
  struct Case {
    const char* what;
    std::function<void(hand::File&, const std::vector<uint16_t>& blocks, size_t inode_at)> change;
    const char* name;
    int open_error;  // the error of opening the object
    int read_error;  // the error of reading it whole, when it opened
  };
  // An inode has its size at 0 and 16-bit block numbers from 12 on, so 12 + 2 is block 1 and 12 +
  // 4 is block 2. The 21 direct numbers end at 12 + 42 = 54, where the single-indirect one is; the
  // word at 60 is 0 for a free inode. Damage to the size or to the inode itself shows at opening,
  // damage to a block only when it is read.
  const Case cases[] = {
      {"block past the end", [](auto& f, auto&, size_t at) { f.set16(at + 12 + 2, 0xFFF0); }, "OBJ", 0, kErrInvalid},
      {"hole inside the size", [](auto& f, auto&, size_t at) { f.set16(at + 12 + 4, 0); }, "OBJ", 0, kErrInvalid},
      {"missing single-indirect", [](auto& f, auto&, size_t at) { f.set16(at + 54, 0); }, "OBJ", 0, kErrInvalid},
      {"size past the format", [](auto& f, auto&, size_t at) { f.set32(at, 0x7FFFFFFF); }, "OBJ", kErrInvalid, 0},
      {"free inode", [](auto& f, auto&, size_t at) { f.set16(at + 60, 0); }, "OBJ", kErrNotFound, 0},
      {"inode block never made", [](auto&, auto&, size_t) {}, "GHOST", kErrInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hand::File layout;
    golden::Bytes root;
    // GHOST names inode 640, which belongs to inode block 40. Inodes 0 to 2 all lie in block 0, so
    // block 40 does not exist.
    root.entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "OBJ").entry(16 * 40, 0, "GHOST").entry(2, 0, "OK");
    layout.directory(0, root);
    // Thirty blocks go past the 21 direct ones, so the case without a single-indirect block has
    // something to miss.
    std::vector<uint8_t> content(30 * 256, 0x61);
    const auto blocks = layout.object(1, content);
    layout.object(2, {'k'});
    c.change(layout, blocks, layout.inode_offset(1));
    hand::Scratch scratch;
    UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
    ASSERT_EQ(file.error, 0);
    UI_DATA_OBJECT object(&file, c.name, 0, kModeRead);
    EXPECT_EQ(object.error, c.open_error);
    if (c.open_error == 0) {
      std::vector<uint8_t> all(content.size());
      const int got = object.ReadArray(all.data(), 1, static_cast<int>(all.size()));
      // One bad block fails the whole read with -1, even where the blocks before it were good.
      EXPECT_EQ(got, c.read_error ? -1 : static_cast<int>(all.size()));
      EXPECT_EQ(object.error, c.read_error);
      if (c.read_error) {
        // The position goes back to where the read began, not to the place of the fault.
        EXPECT_EQ(object.position(), 0);
      }
    }
    EXPECT_EQ(file.error, 0);
    // The damage must stay with its own object: another one in the same directory opens and reads
    // normally.
    UI_DATA_OBJECT ok(&file, "OK", 0, kModeRead);
    uint8_t b = 0;
    EXPECT_EQ(ok.ReadU8(b), 1);
    EXPECT_EQ(b, 'k');
  }
}

TEST(DataFile, DamagedDirectoriesStopTheSearch) {
  struct Case {
    const char* what;
    golden::Bytes tail;  // after "." and ".."
    int error;
  };
  // In the first case a sound OBJ entry follows the overlong name, and it must not be reached. The
  // others end in the middle of an entry: before the name length, inside the name, and inside the
  // 32-bit inode number.
  const Case cases[] = {
      {"name over 64", golden::Bytes().entry(1, 0, std::string(65, 'n')).entry(1, 0, "OBJ"), kErrInvalid},
      {"cut entry", golden::Bytes().u16(1).u16(0).u16(0), kErrInvalid},
      {"cut name", golden::Bytes().u16(1).u16(0).u16(0).u16(0).u16(9).u8('O'), kErrInvalid},
      {"cut escape", golden::Bytes().u16(0xFFFF).u16(1), kErrInvalid},
      {"sound", golden::Bytes().entry(1, 0, "OBJ"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hand::File layout;
    layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").add(c.tail));
    layout.object(1, {'o'});
    hand::Scratch scratch;
    UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
    ASSERT_EQ(file.error, 0);
    EXPECT_EQ(UI_DATA_OBJECT(&file, "OBJ", 0, kModeRead).error, c.error);
    // FindEntry() returns 1 for a hit, 0 for a miss and -1 when damage stops the search, so damage
    // is not mistaken for a name that is absent.
    EXPECT_EQ(file.current_directory()->FindEntry("OBJ"), c.error ? -1 : 1);
    EXPECT_EQ(file.current_directory()->FindEntry(".."), 1);  // an entry before the damage is still found
    std::vector<DATA_DIRECTORY_ENTRY> entries;
    EXPECT_EQ(list_directory(file, "~", entries), c.error);
    EXPECT_EQ(entries.size(), c.error ? 2u : 3u);  // "." and ".." stay
  }
}

TEST(DataFile, RepeatedLookupsFindTheFirstOfEqualNamesByteForByte) {
  hand::File layout;
  layout.directory(
      0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "A").entry(2, 5, "B").entry(3, 6, "A"));
  layout.object(1, {'1'});
  layout.object(2, {'2'});
  layout.object(3, {'3'});
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  ASSERT_EQ(file.error, 0);
  UI_DATA_OBJECT* root = file.current_directory();
  // The second round starts with the position at the end, where the misses of the first left it,
  // and meets anything remembered from that round. The answers must be the same.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DATA_DIRECTORY_ENTRY entry;
    ASSERT_EQ(root->FindEntry("A"), 1);
    // FindEntry() leaves the position on the entry it found, so ReadEntry() gives that entry.
    // Inode 1 means the first A was taken; the second would give 3.
    ASSERT_GT(root->ReadEntry(entry), 0);
    EXPECT_EQ(entry.inode_number, 1u);
    ASSERT_EQ(root->FindEntry("B"), 1);
    ASSERT_GT(root->ReadEntry(entry), 0);
    EXPECT_EQ(entry.object_id, 5);
    // Names are compared with their case, so "a" is a miss although "A" is there.
    EXPECT_EQ(root->FindEntry("a"), 0);
    EXPECT_EQ(root->FindEntry("C"), 0);
    EXPECT_EQ(root->ReadEntry(entry), 0);  // a miss leaves the position at the end
    // Opening by name must choose the same A as FindEntry(), shown by the content '1' and not '3'.
    UI_DATA_OBJECT a(&file, "A", 0, kModeRead);
    uint8_t b = 0;
    EXPECT_EQ(a.ReadU8(b), 1);
    EXPECT_EQ(b, '1');
  }
}

TEST(DataFile, DirectoryCyclesDoNotTrapPathWalks) {
  hand::File layout;
  layout.directory(0, golden::Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "A"), 0x8004);
  // LOOP leads back to the root, so the directories form a ring: the root holds A, and A holds the
  // root.
  layout.directory(1, golden::Bytes().entry(1, 0, ".").entry(0, 0, "..").entry(0, 0, "LOOP").entry(2, 0, "X"));
  layout.object(2, {'x'});
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", layout.f).c_str(), kModeRead);
  // A walk takes one step for each component of the name, so the ring is passed through twice and
  // the walk still ends, at X in inode 1.
  EXPECT_EQ(UI_DATA_OBJECT(&file, "~A~LOOP~A~LOOP~A~X", 0, kModeRead).error, 0);
  // Without a leading tilde the walk starts at the current directory, still the root here, and
  // ends in A, inode 1.
  EXPECT_EQ(file.SetDirectory("A~LOOP~A"), 0);
  EXPECT_EQ(file.current_directory()->inode_number(), 1u);
}

}  // namespace
