/*
 * Keeps a whole number as the text of a string field: no number is stored, so value(), CheckValue
 * and REQ_GET_VALUE parse the current text each time. HandleEvent filters typing one character at
 * a time and cannot judge the whole number; CheckValue does that against the limits bounds() reads
 * from range. As range is parsed again on each call, a change to it counts at once.
 */
#include "platform/kit/integer_field.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDigits = 20;  // a 64-bit number with its sign

// A whole number making up the whole text.
bool parse(const std::string& text, long long& out) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno but never clears it, so an older error would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end && *end == 0;
}

}  // namespace

UIW_INTEGER::UIW_INTEGER(int left, int top, int width, long long value_in, const char* range_in, WOF_FLAGS flags_in,
                         USER_FUNCTION function)
    : UIW_STRING(left, top, width, nullptr, kDigits, STF_NO_FLAGS, flags_in, function),
      range(range_in ? range_in : "") {
  add_class(ID_INTEGER);
  set_value(value_in);
}

long long UIW_INTEGER::value() const {
  long long v = 0;
  // parse writes v even when it fails (12 for "12a"), hence the explicit 0.
  return parse(text_of(), v) ? v : 0;
}

void UIW_INTEGER::set_value(long long v) {
  SetText(std::to_string(v).c_str());
}

bool UIW_INTEGER::bounds(long long& low, long long& high) const {
  low = LLONG_MIN;
  high = LLONG_MAX;
  if (range.empty()) return true;
  const size_t dots = range.find("..");
  if (dots == std::string::npos) return false;
  // "-5..10" gives "-5" and "10"; "..10" leaves low at LLONG_MIN.
  const std::string from = range.substr(0, dots), to = range.substr(dots + 2);
  if (!from.empty() && !parse(from, low)) return false;
  if (!to.empty() && !parse(to, high)) return false;
  return true;
}

bool UIW_INTEGER::negatives_allowed() const {
  long long low = 0, high = 0;
  // A malformed range lets the sign through; CheckValue then refuses any number.
  return !bounds(low, high) || low < 0;
}

void* UIW_INTEGER::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_GET_VALUE) {
    // 3000000000 is answered as 2147483647 instead of wrapping.
    if (data) *static_cast<int*>(data) = static_cast<int>(std::clamp<long long>(value(), INT_MIN, INT_MAX));
    return data;
  }
  return UIW_STRING::Request(request, data, id);
}

EVENT_TYPE UIW_INTEGER::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_CHAR)) {
    const WPARAM c = event.message.wParam;
    const bool digit = c >= '0' && c <= '9';
    // A sign only in front, once; the field's own editing decides where the caret is.
    const bool sign = c == '-' && negatives_allowed() && caret() == 0 && std::strchr(text_of(), '-') == nullptr;
    if (c >= 0x20 && !digit && !sign) return 0;
  }
  return UIW_STRING::HandleEvent(event);
}

int UIW_INTEGER::CheckValue() {
  long long v = 0, low = 0, high = 0;
  if (!parse(text_of(), v) || !bounds(low, high)) return -1;
  return v >= low && v <= high ? 0 : -1;
}
