// FormatText: printf-style formatting into a buffer of the caller's, always ended and never overrun (a longer result
// is cut). Answers the length written.
#pragma once

#include <cstddef>

int FormatText(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
