/*
 * Shows a prompt text below a tool bar button while the mouse rests on it. Mouse moves over a
 * TOOL_BUTTON reach HELP_PROMPT::prompt_hover through the button's owner; it notes the button and
 * text and captures the mouse, and prompt_tick then counts towards showing and later hiding the
 * tip. prompt_hide resets the count and the text, and prompt_cancel also gives up the capture. A
 * timed hide keeps both the capture and current_, so further moves on the same button do not start
 * the count again.
 */
#include "raidgui/shell/tool_bar.h"

#include "platform/kit/display.h"
#include "platform/kit/input.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"

namespace kest::console {
namespace {

constexpr BTF_FLAGS kToolButtonFlags = BTF_SEND_MESSAGE | BTF_AUTO_SIZE;
constexpr WOF_FLAGS kToolButtonObjectFlags = WOF_MINICELL | WOF_JUSTIFY_CENTER;
// The tip: its window as first made, and where it goes below the button.
constexpr int kTipWidth = 150, kTipHeight = 20;
constexpr int kTipBelowButton = 3, kTipShift = 10, kTipExtraWidth = 50;
constexpr int kShowTick = 1, kHideTick = 6;

}  // namespace

TOOL_BUTTON::TOOL_BUTTON(int left, int top, int width, int value_in, const char* bitmap, const char* name,
                         const char* prompt, TOOL_BUTTON_OWNER& owner)
    : UIW_BUTTON(left, top, width, nullptr, kToolButtonFlags, kToolButtonObjectFlags, nullptr, value_in, bitmap),
      owner_(owner),
      prompt_(std::string(prompt ? prompt : "").substr(0, PROMPT_TEXT_MAX)) {
  if (name) ObjectName(name);
  if (value_in == 0) flags |= WOF_NON_SELECTABLE;
}

EVENT_TYPE TOOL_BUTTON::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_MOUSEMOVE)) {
    if (HELP_PROMPT* help = owner_.prompt_help()) help->prompt_hover(this, prompt_.c_str());
  } else if (event.is_raw(WM_LBUTTONDOWN)) {
    owner_.hide_prompt_help();
  }
  return UIW_BUTTON::HandleEvent(event);
}

HELP_PROMPT::HELP_PROMPT(UIW_WINDOW& owner, UI_TASK_MANAGER& manager) : owner_(owner), manager_(manager) {}

HELP_PROMPT::~HELP_PROMPT() {
  prompt_cancel();
  if (tip_) DestroyWindow(tip_);
}

bool HELP_PROMPT::may_show() const {
  // GetActiveWindow answers for this thread's windows only, so it is null while another program is
  // active.
  return GetActiveWindow() != nullptr && manager_.front() == &owner_;
}

bool HELP_PROMPT::cursor_in(UIW_BUTTON* button) const {
  if (!button || !button->screen_id) return false;
  RECT r;
  POINT p;
  return GetWindowRect(button->screen_id, &r) && GetCursorPos(&p) && PtInRect(&r, p);
}

void HELP_PROMPT::prompt_hover(UIW_BUTTON* button, const char* text) {
  if (!may_show() || !button) return;
  const bool captured = button->screen_id && GetCapture() == button->screen_id;
  if (button == current_ && captured) {
    if (!cursor_in(button)) prompt_cancel();
    return;
  }
  current_ = button;
  text_ = text ? text : "";
  // A flag of its own, because an empty text starts the count too.
  has_text_ = true;
  if (captured && !cursor_in(button)) {
    prompt_cancel();
  } else if (button->screen_id) {
    SetCapture(button->screen_id);
  }
}

// From 0, the first tick counts to 1, the second shows the tip and leaves 2, four more reach 6 and
// the next one hides it. Without a pending text the count stands still.
void HELP_PROMPT::prompt_tick() {
  if (!tip_ && owner_.screen_id)
    tip_ = CreateWindowExA(0, "Static", "PromptHelp", WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, kTipWidth, kTipHeight,
                           owner_.screen_id, nullptr, nullptr, nullptr);
  if (!has_text_) return;
  if (tick_count_ == kShowTick) {
    // The count moves on before prompt_show, which may cancel and set it to 0; the other way round
    // that reset would be overwritten.
    tick_count_ = kShowTick + 1;
    prompt_show();
  } else if (tick_count_ == kHideTick) {
    prompt_hide();
  } else {
    ++tick_count_;
  }
}

void HELP_PROMPT::prompt_show() {
  if (!cursor_in(current_) || !may_show()) {
    prompt_cancel();
    return;
  }
  const UI_SCREEN_DISPLAY* display = manager_.display;
  const int width = display ? display->MeasureTextWidth(text_) : 0;
  const int height = display ? display->MeasureTextHeight(text_) : 0;
  // The button's edges in the owner's client coordinates, however deep it sits (a tool bar is in the frame).
  RECT button;
  GetWindowRect(current_->screen_id, &button);
  POINT top_left{button.left, button.bottom};
  ScreenToClient(owner_.screen_id, &top_left);
  tip_rect_.left = top_left.x - 1;
  tip_rect_.top = top_left.y + kTipBelowButton;
  tip_rect_.right = tip_rect_.left + width + 1;
  tip_rect_.bottom = tip_rect_.top + height + 1;
  POINT cursor;
  GetCursorPos(&cursor);
  RECT owner_rect;
  GetWindowRect(owner_.screen_id, &owner_rect);
  // Cursor and owner edge are screen coordinates while the rectangle is in client ones, so only
  // the overhang is carried over: cursor 950, width 100 and edge 1000 move it 50 left.
  if (cursor.x + width > owner_rect.right) {
    tip_rect_.right -= cursor.x + width - owner_rect.right;
    tip_rect_.left = tip_rect_.right - width - 1;
  }
  if (!tip_) return;
  SetWindowTextA(tip_, text_.c_str());
  // tip_rect_ is the base for the position, not the window's own rectangle: the window starts at
  // its bottom edge, 10 to the right, and is 50 wider than the text.
  MoveWindow(tip_, tip_rect_.left + kTipShift, tip_rect_.bottom, width + kTipExtraWidth, kTipHeight, TRUE);
  ShowWindow(tip_, SW_SHOW);
  shown_ = 1;
}

void HELP_PROMPT::prompt_hide() {
  tick_count_ = 0;
  if (shown_) {
    if (tip_) {
      SetWindowTextA(tip_, "");
      ShowWindow(tip_, SW_HIDE);
    }
    shown_ = 0;
  }
  text_.clear();
  has_text_ = false;
}

void HELP_PROMPT::prompt_release_capture() {
  if (GetCapture()) ReleaseCapture();
}

void HELP_PROMPT::prompt_cancel() {
  prompt_hide();
  prompt_release_capture();
}

}  // namespace kest::console
