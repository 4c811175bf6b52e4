/*
 * Implements the rebuild rate window and the about box, which both report their end through the
 * event queue instead of a return value. An ending event posts EV_CLOSE for the window and then a
 * result event, and closing_ keeps a second click from posting the pair again. The rate window
 * works on its own copy, current_rate, and writes the caller's integer only on OK. The about box
 * builds its version line once, on construction.
 */
#include "raidgui/windows/rate_and_about.h"

#include <algorithm>
#include <cstdio>

#include "platform/kit/event_queue.h"
#include "platform/kit/gdi.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/drawing.h"

namespace kest::console {
namespace {

// The frame around the rate's controls: this far inside the window's left and top and right edge, this tall.
constexpr int kFrameInset = 10, kFrameRightInset = 15, kFrameHeight = 80;
constexpr COLORREF kRateBackground = RGB(192, 192, 192);
constexpr COLORREF kRateColour = RGB(0, 0, 255);
constexpr char kRateWipe[] = "1000000";  // wider than any value: drawn in the background colour first
constexpr int kWipeShift = 2;
constexpr int kValuePromptColour = 2;

// The console's version as the about box shows it: major (hexadecimal digit), minor, the edition letter.
constexpr int kVersionMajor = 4, kVersionMinor = 0;
constexpr char kEdition = 'l';
constexpr char kVersionMark[] = "0.00";
constexpr char kEditionSuffix[] = " (M) (Standard)";

// Events join the end of the queue, so they are taken in the order posted. Without a queue they
// are dropped.
void post(UI_EVENT event) {
  if (kitEventQueue) kitEventQueue->PutEvent(event, Q_END);
}

}  // namespace

// ---- REBUILD_RATE_WINDOW ----

REBUILD_RATE_WINDOW::REBUILD_RATE_WINDOW(int* holder, const char* screen)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), holder_(holder) {
  status |= WOS_OWNERDRAW;
  // A stored rate outside the range is pulled to the nearest limit, and a null holder starts at
  // RATE_MIN. The scroll bar below is set from the clamped value, so its position stays within its
  // limits.
  current_rate = std::clamp(holder_ ? *holder_ : RATE_MIN, RATE_MIN, RATE_MAX);
  if (UI_WINDOW_OBJECT* bar = Find(RATE_SCROLL_BAR)) {
    UI_EVENT set(EV_SCROLL_SET);
    set.data[0] = current_rate, set.data[1] = RATE_MIN, set.data[2] = RATE_MAX;
    set.data[3] = RATE_PAGE_STEP, set.data[4] = RATE_LINE_STEP;
    bar->HandleEvent(set);
  }
  colour_raid_prompts(this);
  set_prompt_colour(Find(RATE_PROMPT), kValuePromptColour);
}

// The close goes in ahead of the result. ANSWER_CANCEL accompanies both results, so a receiver
// must tell them apart by event type.
void REBUILD_RATE_WINDOW::close_with(EVENT_TYPE result) {
  closing_ = true;
  UI_EVENT close(EV_CLOSE, WINDOW_CLOSE_CODE);
  close.windowObject = this;
  post(close);
  post(UI_EVENT(result, ANSWER_CANCEL));
}

EVENT_TYPE REBUILD_RATE_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case ANSWER_OK:
      if (!closing_) {
        // Written before the result is posted, so whoever receives REBUILD_RATE_CHOSEN finds the
        // new rate in place. The holder must therefore outlive the window.
        if (holder_) *holder_ = std::clamp(current_rate, RATE_MIN, RATE_MAX);
        close_with(REBUILD_RATE_CHOSEN);
      }
      return event.type;
    case ANSWER_CANCEL:
      if (!closing_) close_with(REBUILD_RATE_CANCELLED);
      return event.type;
    case EV_HELP:
      WinHelpA(kitTaskManager ? kitTaskManager->screen_id : nullptr, RATE_HELP_FILE, HELP_CONTEXT,
               static_cast<uintptr_t>(RATE_HELP_CONTEXT));
      return event.type;
    default:
      break;
  }
  // The close box and the system menu's Close end as Cancel does.
  if (event.is_raw(WM_CLOSE) && event.message.hwnd == screen_id && screen_id) {
    if (!closing_) close_with(REBUILD_RATE_CANCELLED);
    return 0;
  }
  return UIW_WINDOW::HandleEvent(event);
}

int REBUILD_RATE_WINDOW::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  char value[30];
  std::snprintf(value, sizeof value, " %d ", current_rate);
  // The base class draws first; the frame and the value then go on top of its output.
  UIW_WINDOW::OwnerDraw(event, code);
  HDC dc = GetDC(screen_id);
  draw_3d_frame(dc, frame(), false);
  if (UI_WINDOW_OBJECT* prompt = Find(RATE_PROMPT)) {
    const int x = prompt->true_region.left, y = prompt->true_region.top;
    // Text and background share one colour, so the wipe string paints a plain block over the
    // previous value. Otherwise going from 100 to 5 would leave old digits showing.
    SetBkColor(dc, kRateBackground);
    SetTextColor(dc, kRateBackground);
    TextOutA(dc, x - kWipeShift, y, kRateWipe, static_cast<int>(sizeof kRateWipe - 1));
    SetTextColor(dc, kRateColour);
    TextOutA(dc, x, y, value, static_cast<int>(std::char_traits<char>::length(value)));
  }
  ReleaseDC(screen_id, dc);
  return 1;
}

// A client area with left 0, top 0 and right 300 gives a frame from (10, 10) to (285, 90).
RECT REBUILD_RATE_WINDOW::frame() const {
  const UI_REGION area = client_area();
  return RECT{area.left + kFrameInset, area.top + kFrameInset, area.right - kFrameRightInset,
              area.top + kFrameInset + kFrameHeight};
}

// ---- ABOUT_BOX ----

std::string about_version_text(const std::string& stored) {
  // Keeps what stands before the mark: "Ver 0.00" becomes "Ver  T4.00o -l (M) (Standard)". Without
  // the mark, find gives npos and the whole text is kept. The result is cut at ABOUT_TEXT_MAX
  // characters.
  const std::string kept = stored.substr(0, stored.find(kVersionMark));
  char text[ABOUT_TEXT_MAX + 1];
  std::snprintf(text, sizeof text, "%s T%x.%02xo -%c%s", kept.c_str(), kVersionMajor, kVersionMinor, kEdition,
                kEditionSuffix);
  return text;
}

ABOUT_BOX::ABOUT_BOX(const char* screen) : UIW_WINDOW(screen, kitDefaultDataFile, nullptr) {
  if (UI_WINDOW_OBJECT* info = Find(ABOUT_TEXT)) {
    const char* stored = static_cast<const char*>(info->Request(REQ_GET_TEXT));
    const std::string text = about_version_text(stored ? stored : "");
    info->Request(REQ_SET_TEXT, const_cast<char*>(text.c_str()));
  }
  status |= WOS_OWNERDRAW;
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
  colour_raid_prompts(this);
  press_count = 0;
}

EVENT_TYPE ABOUT_BOX::HandleEvent(const UI_EVENT& event) {
  if (event.type == ANSWER_OK) {
    if (!closing_) {
      closing_ = true;
      UI_EVENT close(EV_CLOSE, WINDOW_CLOSE_CODE);
      close.windowObject = this;
      post(close);
      post(UI_EVENT(ABOUT_BOX_CLOSED));
    }
    return event.type;
  }
  // Consumed here, so the base class does not see it.
  if (event.type == EV_ABOUT_FOURTH_PRESS) return event.type;
  return UIW_WINDOW::HandleEvent(event);
}

}  // namespace kest::console
