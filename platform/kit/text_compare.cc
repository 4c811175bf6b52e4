#include "platform/kit/text_compare.h"

#include "platform/win32/text.h"

namespace kit_text {

bool equal_no_case(const char* a, const char* b) {
  if (!a || !b) return a == b;
  // Byte by byte up to the first difference, without measuring either text first: a search by name compares the
  // name with every object's, and most differ in their first bytes.
  for (;; ++a, ++b) {
    if (kest::win32::lower_latin1(*a) != kest::win32::lower_latin1(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace kit_text

int CompareTextNoCase(const char* a, const char* b) {
  return kest::win32::compare_ignoring_case(a ? a : "", b ? b : "");
}
