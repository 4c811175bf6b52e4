// Case-insensitive text comparison as the kit does it: the suite's Latin-1 rule (platform/win32/text.h), letters A-Z
// and the Latin-1 capitals 0xC0-0xD6 and 0xD8-0xDE folding to their small letters; every other byte compares as it is.
#pragma once

namespace kit_text {
bool equal_no_case(const char* a, const char* b);  // null equals only null
}  // namespace kit_text

// <0, 0 or >0 like strcmp, ignoring case; null reads as "".
int CompareTextNoCase(const char* a, const char* b);
