// The login of a full-access console: the LOGIN_RECORD it sends with server command 0xD1, the password scrambler,
// and the password file raidpass.val that a server (the local one, kestremote) checks a login against.
//
// The scrambler moves the bits of every byte by one fixed permutation, the setting KEST_SCRAMBLER (eight distinct
// digits; digit i names the bit that becomes bit i). It is obfuscation only: whoever reads the file or the wire can
// undo it. It only moves bits, so 0 stays 0, no other byte becomes 0 and a scrambled text keeps its length. A
// malformed setting scrambles nothing: the call fails and says so on stderr, and every login then fails.
//
// raidpass.val (KEST_ROOT/System32/drivers/etc) holds 100 bytes: slot 0 (bytes 0-39) the scrambled full-access
// password, slot 1 (40-99) the view-only one, each ended by a zero inside its slot; a shorter file reads as if
// zero-filled. The console only reads it; tools/raidpass writes it with mode 0600. The reader warns on stderr, once per
// process, when the file may be read by other users.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kest::console {

inline constexpr size_t LOGIN_RECORD_SIZE = 128;
inline constexpr size_t LOGIN_FIELD_SIZE = 64;  // user name at 0, scrambled password at 64, each ending in a zero
inline constexpr const char* LOGIN_USER_NAME = "RAIDADMIN";
inline constexpr size_t PASSWORD_FILE_SIZE = 100;
inline constexpr size_t PASSWORD_SLOT_OFFSET[2] = {0, 40};
inline constexpr size_t PASSWORD_SLOT_SIZE[2] = {40, 60};
inline constexpr const char* PASSWORD_FILE_NAME = "raidpass.val";

using LOGIN_RECORD = std::array<uint8_t, LOGIN_RECORD_SIZE>;
using PASSWORD_FILE = std::array<uint8_t, PASSWORD_FILE_SIZE>;

// The permutation of KEST_SCRAMBLER: bit i of a scrambled byte is bit source[i] of the plain one. nullopt (and a line
// on stderr) when the setting is not eight distinct digits 0-7.
std::optional<std::array<uint8_t, 8>> scrambler_permutation();

// Scrambles a NUL-terminated text in place; false (text untouched) when the setting is malformed.
bool scramble_password(char* text);
// The scrambled form of a text (bytes after a zero in it are dropped); nullopt when the setting is malformed.
std::optional<std::string> scrambled(std::string_view plain);

// The record of a login with `password` (null or empty: no password), scrambled; the password is cut to the 63
// characters its field holds. False when the scrambler setting is malformed (the record is then all zeros).
bool make_login_record(const char* password, LOGIN_RECORD& record);

// KEST_ROOT/System32/drivers/etc/raidpass.val.
std::filesystem::path password_file_path();

// 1 when the scrambled password equals the text of the slot (selector 0: slot 0, any other: slot 1), 0 when it
// differs, -1 when the file cannot be read. Exact and case-sensitive; never reads beyond a slot.
int check_password_file(const char* scrambled_password, int slot_selector);

// The image of a password file holding the two passwords scrambled. False with *error when a password is too long
// for its slot (39 and 59 characters) or the scrambler setting is malformed.
bool make_password_file(std::string_view full_access, std::string_view view_only, PASSWORD_FILE& image,
                        std::string* error);

// Overwrites a secret's bytes before the memory is given back.
void wipe(std::string& secret);

}  // namespace kest::console
