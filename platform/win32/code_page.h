// The code page of the suite's texts: language texts, screen texts, RAID.LOG, RAID.CON and what adapters and drives
// report are 8-bit Windows-1252 (the Windows ANSI code page of Western Europe). What needs Unicode (cairo's text
// drawing and measuring, a PDF) converts them here, once, to UTF-8; what comes as UTF-8 and is shown as the suite's
// texts (names from the file system) converts back here.
#pragma once

#include <string>
#include <string_view>

namespace kest::win32 {

// UTF-8 of Windows-1252 text. Bytes below 0x80 stay as they are (control characters included); the five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become '?'.
std::string ansi_to_utf8(std::string_view text);

// The Unicode character of one Windows-1252 byte, as ansi_to_utf8 converts it ('?' for the five undefined bytes).
char32_t ansi_to_unicode(char c);

// Windows-1252 of UTF-8 text (names from the file system, for showing): each character the code page has becomes
// its byte, each one it lacks '?' (so do C1 controls, as the undefined bytes do the other way). Text that is not
// valid UTF-8 (overlong forms, surrogates, cut sequences, stray continuation bytes) is taken to be Windows-1252
// already and comes back as it is.
std::string utf8_to_ansi(std::string_view text);

}  // namespace kest::win32
