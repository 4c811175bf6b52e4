/*
 * Turns the length vsnprintf wanted into the length stored: ten characters into a buffer of 8
 * answer 7, and a failure leaves an empty text.
 */
#include "platform/kit/format_text.h"

#include <cstdarg>
#include <cstdio>

int FormatText(char* buffer, size_t size, const char* format, ...) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!format) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int wanted = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  if (wanted < 0) {
    buffer[0] = 0;
    return 0;
  }
  return wanted < static_cast<int>(size) ? wanted : static_cast<int>(size) - 1;
}
