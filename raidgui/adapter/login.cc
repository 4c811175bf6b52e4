/*
 * Turns plain passwords into the scrambled form used in login records and in the password file,
 * and checks a scrambled login against that file. Both writers end in scramble_password, which
 * asks scrambler_permutation for the setting at each call and fails without touching the text when
 * it is malformed. check_password_file does no scrambling itself, so its caller has to pass text
 * that already went through the same permutation as the file.
 */
#include "raidgui/adapter/login.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/win32/files.h"
#include "platform/win32/settings.h"

namespace kest::console {
namespace {

// Either bit alone triggers the warning: mode 0640 warns, 0600 does not.
constexpr mode_t kOthersMayRead = S_IRGRP | S_IROTH;

// The text of a slot: its bytes up to the first zero, never beyond the slot.
std::string_view slot_text(const PASSWORD_FILE& image, int slot) {
  const auto* begin = reinterpret_cast<const char*>(image.data()) + PASSWORD_SLOT_OFFSET[slot];
  // A slot with no zero in it yields its full 40 or 60 bytes; the search does not run on from slot
  // 0 into slot 1.
  const auto* end = std::find(begin, begin + PASSWORD_SLOT_SIZE[slot], '\0');
  return {begin, static_cast<size_t>(end - begin)};
}

void warn_if_others_may_read(int fd, const std::filesystem::path& path) {
  static std::atomic<bool> warned{false};
  struct stat st {};
  // The exchange stands last so that the flag is used up only by a file that really has a read
  // bit; a failed fstat or a 0600 file leaves the warning available for a later call.
  if (fstat(fd, &st) != 0 || (st.st_mode & kOthersMayRead) == 0 || warned.exchange(true)) return;
  char line[512];
  std::snprintf(line, sizeof line, "%s may be read by other users (mode %04o); it should be 0600", path.c_str(),
                static_cast<unsigned>(st.st_mode & 07777));
  win32::print_error(line);
}

}  // namespace

std::optional<std::array<uint8_t, 8>> scrambler_permutation() {
  const std::string text = win32::setting(win32::KEST_SCRAMBLER);
  std::array<uint8_t, 8> source{};
  unsigned seen = 0;
  bool ok = text.size() == source.size();
  for (size_t i = 0; ok && i < source.size(); ++i) {
    const char c = text[i];
    // Eight digits from 0 to 7 without a repeat must be a permutation, so the bit set of digits
    // already seen is the only check needed besides the length.
    ok = c >= '0' && c <= '7' && !(seen & (1u << (c - '0')));
    if (ok) {
      seen |= 1u << (c - '0');
      source[i] = static_cast<uint8_t>(c - '0');
    }
  }
  if (!ok) {
    win32::print_error("setting KEST_SCRAMBLER=\"" + text + "\" is not eight distinct digits from 0 to 7");
    return std::nullopt;
  }
  return source;
}

bool scramble_password(char* text) {
  const auto source = scrambler_permutation();
  // The setting is fetched before the null test, so a malformed one is reported even when there is
  // no text.
  if (!source || text == nullptr) return false;
  for (char* p = text; *p != '\0'; ++p) {
    const auto plain = static_cast<uint8_t>(*p);
    unsigned out = 0;
    // With the setting "10325476", 'A' (0x41, bits 0 and 6) becomes 0x82: source[1] is 0 and
    // source[7] is 6, so bits 1 and 7 are set.
    for (unsigned bit = 0; bit < 8; ++bit) out |= ((plain >> (*source)[bit]) & 1u) << bit;
    *p = static_cast<char>(out);
  }
  return true;
}

std::optional<std::string> scrambled(std::string_view plain) {
  // The copy is needed for its terminating zero: scramble_password walks to one, and a string_view
  // need not have it.
  std::string text(plain.substr(0, plain.find('\0')));
  if (!scramble_password(text.data())) {
    // On failure the copy still holds the plain password.
    wipe(text);
    return std::nullopt;
  }
  return text;
}

bool make_login_record(const char* password, LOGIN_RECORD& record) {
  record.fill(0);
  std::memcpy(record.data(), LOGIN_USER_NAME, std::strlen(LOGIN_USER_NAME));
  char* field = reinterpret_cast<char*>(record.data() + LOGIN_FIELD_SIZE);
  // At most 63 bytes are copied, so the last byte of the field stays 0 from the fill and
  // scramble_password stops inside the record. A null password leaves an empty text, which still
  // needs a well-formed setting to succeed.
  if (password != nullptr) std::memcpy(field, password, strnlen(password, LOGIN_FIELD_SIZE - 1));
  if (scramble_password(field)) return true;
  // The field holds the unscrambled password at this point, so the record is cleared rather than
  // handed back half made.
  record.fill(0);
  return false;
}

std::filesystem::path password_file_path() {
  return win32::folder_path(win32::Folder::etc) / PASSWORD_FILE_NAME;
}

int check_password_file(const char* scrambled_password, int slot_selector) {
  const std::filesystem::path path = password_file_path();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  warn_if_others_may_read(fd, path);
  PASSWORD_FILE image{};
  size_t have = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the image is full or
  // the file ends; bytes past the first 100 are ignored.
  while (have < image.size()) {
    const ssize_t n = ::read(fd, image.data() + have, image.size() - have);
    if (n < 0) {
      ::close(fd);
      explicit_bzero(image.data(), image.size());
      return -1;
    }
    if (n == 0) break;  // a short file reads as zero-filled
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  const std::string_view stored = slot_text(image, slot_selector == 0 ? 0 : 1);
  // A null password equals nothing and answers 0, but only once the file has been read; an
  // unreadable file has already answered -1.
  const bool equal = scrambled_password != nullptr && stored == std::string_view(scrambled_password);
  // `stored` is a view into the image, so the comparison must be finished before the bytes are
  // overwritten.
  explicit_bzero(image.data(), image.size());
  return equal ? 1 : 0;
}

bool make_password_file(std::string_view full_access, std::string_view view_only, PASSWORD_FILE& image,
                        std::string* error) {
  image.fill(0);
  const std::string_view plain[2] = {full_access, view_only};
  for (int slot = 0; slot < 2; ++slot) {
    // One byte of each slot is kept for the closing zero: 39 characters fit slot 0, 40 are
    // refused. An inner zero is refused because scrambled() would cut the password there without
    // notice.
    if (plain[slot].size() >= PASSWORD_SLOT_SIZE[slot] || plain[slot].find('\0') != std::string_view::npos) {
      if (error)
        *error = (slot == 0 ? "the full-access password" : "the view-only password") +
                 std::string(" may have at most ") + std::to_string(PASSWORD_SLOT_SIZE[slot] - 1) +
                 " characters and no zero byte";
      return false;
    }
    std::optional<std::string> text = scrambled(plain[slot]);
    if (!text) {
      if (error) *error = "the scrambler setting KEST_SCRAMBLER is malformed";
      image.fill(0);
      return false;
    }
    // No terminator is copied; the zero after the text comes from the fill at the start.
    std::memcpy(image.data() + PASSWORD_SLOT_OFFSET[slot], text->data(), text->size());
    wipe(*text);
  }
  return true;
}

void wipe(std::string& secret) {
  // The overwrite has to precede clear(), after which size() is 0 and nothing would be
  // overwritten.
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace kest::console
