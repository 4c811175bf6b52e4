// UIW_INTEGER: a UIW_STRING that holds a whole number. It takes only digits (and a leading '-' when its range allows
// negative numbers); value() reads the number (0 for an empty field), set_value writes it, REQ_GET_VALUE answers it
// as an int. Settable: range ("min..max", either end may be left out; empty: any number), and everything of
// UIW_STRING (WOF_VIEW_ONLY makes it read-only). CheckValue answers -1 for a text that is no number or lies outside
// the range.
#pragma once

#include <string>

#include "platform/kit/text_fields.h"

class UIW_INTEGER : public UIW_STRING {
 public:
  UIW_INTEGER(int left = 0, int top = 0, int width = 10, long long value = 0, const char* range = nullptr,
              WOF_FLAGS flags = WOF_BORDER | WOF_AUTO_CLEAR, USER_FUNCTION user_function = nullptr);

  std::string range;

  long long value() const;
  void set_value(long long value);

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int CheckValue() override;

 private:
  bool negatives_allowed() const;
  bool bounds(long long& low, long long& high) const;  // false when the range text is malformed
};
