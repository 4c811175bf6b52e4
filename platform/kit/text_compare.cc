#include "platform/kit/text_compare.h"

#include "platform/win32/text.h"

namespace kit_text {

bool equal_no_case(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return CompareTextNoCase(a, b) == 0;
}

}  // namespace kit_text

int CompareTextNoCase(const char* a, const char* b) {
  return kest::win32::compare_ignoring_case(a ? a : "", b ? b : "");
}
