// The registry: keys of values under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, kept in one text file per root key,
// KEST_ROOT/registry/<ROOT>.reg. Key and value names compare without regard to case, as in Win32.
//
// Every call reads the file afresh, so changes by other processes are seen at once. Every change is made under an
// exclusive flock on <ROOT>.lock as read, change, write a temporary file, rename: two processes writing values of one
// key lose neither, and a reader sees the file before or after a change, never half of one.
//
// Value types: REG_SZ is kept as text (the bytes before the first zero; a query answers the text and one terminating
// zero), REG_DWORD as exactly 4 bytes, every other type as its raw bytes. The file format, which an administrator may
// also edit, is described in README.md. A file that does not parse is never replaced: every call on that root key
// answers ERROR_BADDB and writes one line naming the file and line to stderr. A change that cannot be written answers
// ERROR_ACCESS_DENIED (with a line on stderr); a handle opened without KEY_SET_VALUE cannot change values.
#pragma once

#include <filesystem>

#include "platform/win32/types.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the key, creating it and any missing keys above it; all access.
LONG RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegCloseKey(HKEY key);

// With data null and size given: the size only. A buffer too small: ERROR_MORE_DATA, *size the size needed.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// A key that still has keys below it is not deleted (ERROR_ACCESS_DENIED).
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);

// Keys below key in name order; values in the order they were first set. ERROR_NO_MORE_ITEMS past the last.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR class_name,
                   LPDWORD class_size, void* last_write_time);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD data_size);

namespace kest::win32 {
// The file that holds a root key (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER); empty for any other handle.
std::filesystem::path registry_file(HKEY root);
}  // namespace kest::win32
