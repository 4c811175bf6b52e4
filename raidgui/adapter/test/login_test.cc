// The scrambler, the login record and the password file, and the local server's login answered from that file.
#include "raidgui/adapter/login.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/win32/files.h"
#include "raidgui/adapter/test/sim_fixture.h"

namespace kest::console {
namespace {

// The default permutation written out by hand: bit i of the scrambled byte is bit kSource[i] of the plain one.
constexpr int kSource[8] = {5, 2, 7, 0, 6, 1, 4, 3};

// Recomputes the permutation one bit at a time, so the scrambler is compared with a second
// calculation. For 0x41, bits 0 and 6 are set; kSource holds 0 at index 3 and 6 at index 4, so the
// result is 0x18.
uint8_t by_hand(uint8_t plain) {
  unsigned out = 0;
  for (int i = 0; i < 8; ++i) out |= ((plain >> kSource[i]) & 1u) << i;
  return static_cast<uint8_t>(out);
}

class PasswordFile : public testing::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    unsetenv("KEST_SCRAMBLER");  // the fixture's hooks keep the default login check: the password file
  }
  void TearDown() override {
    unsetenv("KEST_SCRAMBLER");
    SimTest::TearDown();
  }
  // The folder has to exist before the file is put in it. The bytes go in unaltered, so a test can
  // also plant a short or unterminated image. A failed ASSERT leaves only this helper, and the
  // calling test goes on. The 0600 default keeps the tests here from using up the once-per-process
  // warning about readable files.
  void write_file(const std::string& bytes, mode_t mode = 0600) {
    std::string error;
    ASSERT_FALSE(win32::ensure_folder(win32::Folder::etc, &error).empty()) << error;
    ASSERT_TRUE(win32::replace_file(password_file_path(), bytes, mode, &error)) << error;
  }
  // Takes plain passwords, while the image holds them scrambled; that is why the tests hand
  // scrambled text to check_password_file.
  void write_passwords(const char* full, const char* view) {
    PASSWORD_FILE image;
    std::string error;
    ASSERT_TRUE(make_password_file(full, view, image, &error)) << error;
    write_file(std::string(image.begin(), image.end()));
  }
  static std::vector<uint8_t> record_of(const char* password) {
    LOGIN_RECORD r;
    EXPECT_TRUE(make_login_record(password, r));
    return {r.begin(), r.end()};
  }
};

TEST_F(PasswordFile, TheScramblerIsABijectionThatKeepsZeroAndFollowsItsSetting) {
  std::set<int> images;
  // Zero is left out because it is the terminator: a text that starts with it is empty.
  for (int b = 1; b < 256; ++b) {
    char text[2] = {static_cast<char>(b), 0};
    ASSERT_TRUE(scramble_password(text));
    EXPECT_NE(text[0], 0) << b;
    EXPECT_EQ(static_cast<uint8_t>(text[0]), by_hand(static_cast<uint8_t>(b))) << b;
    images.insert(static_cast<uint8_t>(text[0]));
  }
  // 255 distinct images from 255 inputs, none of them zero, make the mapping one-to-one on 1 to
  // 255.
  EXPECT_EQ(images.size(), 255u);

  char text[] = "Secret";
  ASSERT_TRUE(scramble_password(text));
  EXPECT_EQ(std::strlen(text), 6u);

  setenv("KEST_SCRAMBLER", "01234567", 1);  // the identity
  EXPECT_EQ(scrambled("Secret"), "Secret");
  // In turn: one digit short, 6 twice with 7 missing, 8 outside the range 0 to 7, no digits, and
  // one character too many.
  for (const char* bad : {"0123456", "01234566", "01234568", "abcdefgh", "012345670"}) {
    setenv("KEST_SCRAMBLER", bad, 1);
    char untouched[] = "Secret";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(scramble_password(untouched)) << bad;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("KEST_SCRAMBLER"), std::string::npos);
    EXPECT_STREQ(untouched, "Secret");
  }
}

TEST_F(PasswordFile, TheLoginRecordHoldsTheUserAndTheScrambledPassword) {
  LOGIN_RECORD r;
  ASSERT_TRUE(make_login_record("Fu11!", r));
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data()), "RAIDADMIN");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 64)), *scrambled("Fu11!"));
  // The record still holds the previous password, so the zero at offset 64 shows that a null
  // password overwrites the field's start.
  ASSERT_TRUE(make_login_record(nullptr, r));
  EXPECT_EQ(r[64], 0);
  const std::string long_one(80, 'x');
  ASSERT_TRUE(make_login_record(long_one.c_str(), r));
  // The 80 characters are cut to 63, which leaves room for the terminator strlen needs.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(r.data() + 64)), 63u);
}

TEST_F(PasswordFile, LoginsAreCheckedInTheSlotOfTheirAccessMode) {
  write_passwords("Fu11!", "View");
  struct Case {
    uint32_t mode;
    const char* password;
    uint32_t status;
  } cases[] = {
      {0, "Fu11!", KR_SUCCESS},      {0, "fu11!", KR_LOGIN_REFUSED}, {0, "View", KR_LOGIN_REFUSED},
      {2, "Fu11!", KR_SUCCESS},      {2, "View", KR_LOGIN_REFUSED},  // mode 2 opens full access: slot 0
      {1, "View", KR_SUCCESS},       {1, "Fu11!", KR_LOGIN_REFUSED}, {0, "", KR_LOGIN_REFUSED},
      {0, "Fu11", KR_LOGIN_REFUSED},
  };
  // One session serves all the cases, so a refused login must not block a later correct one, nor a
  // successful login let a wrong password through afterwards.
  ASSERT_EQ(open_session(0), KR_SUCCESS);
  for (const auto& c : cases)
    EXPECT_EQ(call(SRV_LOGIN, 0, c.mode, 0, 0, record_of(c.password)).status, c.status) << c.mode << " " << c.password;
}

TEST_F(PasswordFile, AShortFileReadsZeroFilledAndAMissingOneRefusesEveryLogin) {
  // The result has three values: -1 without a file, 0 for a mismatch and 1 for a match.
  EXPECT_EQ(check_password_file("", 0), -1);  // no file at all
  write_passwords("Fu11!", "");
  const std::string image = [] {
    std::ifstream in(password_file_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // The first 40 bytes are exactly the full-access slot; the view-only slot, which starts at
  // offset 40, is cut off and reads as zeros.
  write_file(image.substr(0, 40));
  EXPECT_EQ(check_password_file(scrambled("Fu11!")->c_str(), 0), 1);
  EXPECT_EQ(check_password_file("", 1), 1);  // the empty view-only slot matches only an empty password
  EXPECT_EQ(check_password_file(scrambled("x")->c_str(), 1), 0);
  EXPECT_EQ(check_password_file("", 0), 0);
  // A slot without its terminator is compared only within the slot.
  write_file(std::string(40, 'A') + "B");
  // B sits at offset 40, the first byte of slot 1. A comparison that ran past slot 0 would see 41
  // characters and fail.
  EXPECT_EQ(check_password_file(std::string(40, 'A').c_str(), 0), 1);
  EXPECT_EQ(check_password_file("B", 1), 1);
}

TEST_F(PasswordFile, AFileOthersMayReadIsUsedWithAWarning) {
  write_passwords("Fu11!", "View");
  std::filesystem::permissions(password_file_path(), std::filesystem::perms(0644));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(check_password_file(scrambled("Fu11!")->c_str(), 0), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("may be read by other users"), std::string::npos);
  ::testing::internal::CaptureStderr();  // once per process
  EXPECT_EQ(check_password_file(scrambled("Fu11!")->c_str(), 0), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PasswordFile, PasswordsTooLongForTheirSlotsAreRefused) {
  PASSWORD_FILE image;
  std::string error;
  // 39 and 59 characters are the longest accepted, as a terminator must still fit; one more is
  // refused in either slot.
  EXPECT_TRUE(make_password_file(std::string(39, 'a'), std::string(59, 'b'), image, &error));
  EXPECT_FALSE(make_password_file(std::string(40, 'a'), "", image, &error));
  EXPECT_NE(error.find("full-access"), std::string::npos);
  EXPECT_FALSE(make_password_file("", std::string(60, 'b'), image, &error));
  EXPECT_NE(error.find("view-only"), std::string::npos);
}

}  // namespace
}  // namespace kest::console
