#include "platform/kit/text_compare.h"

namespace kit_text {

unsigned char fold(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return c + 0x20;
  return c;
}

bool equal_no_case(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return CompareTextNoCase(a, b) == 0;
}

}  // namespace kit_text

int CompareTextNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    const int ca = kit_text::fold(static_cast<unsigned char>(*a));
    const int cb = kit_text::fold(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}
