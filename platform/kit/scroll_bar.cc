/*
 * Keeps a position within a range and shows it as a thumb on a track between two arrow buttons.
 * One calculation, parts(), lays out the pieces for both drawing and hit testing, so the two
 * agree. Mouse and keyboard input becomes a wanted position passed to user_move or user_drag,
 * which a derived class may override; here both end in move, which clamps, redraws and reports.
 * set_range and a silent set_current change the same fields without reporting.
 */
#include "platform/kit/scroll_bar.h"

#include "platform/kit/draw.h"
#include "platform/kit/style_painter.h"

UIW_SCROLL_BAR::UIW_SCROLL_BAR(int left, int top, int width, int height, SBF_FLAGS sflags, WOF_FLAGS flags_in)
    : UI_WINDOW_OBJECT(left, top, width, height, flags_in), scroll_flags(sflags) {
  add_class(ID_SCROLL_BAR);
}

bool UIW_SCROLL_BAR::horizontal() const {
  if (scroll_flags & SBF_HORIZONTAL) return true;
  if (scroll_flags & SBF_VERTICAL) return false;
  // With neither flag the longer side decides; a square bar counts as vertical.
  return true_region.Width() > true_region.Height();
}

void UIW_SCROLL_BAR::set_range(int min_in, int max_in, int page, int line) {
  minimum = min_in;
  // A maximum below the minimum collapses the range to the minimum, because std::clamp needs
  // ordered bounds.
  maximum = std::max(min_in, max_in);
  // A page of at least 1 also keeps the divisor range + page_step in parts() above zero.
  page_step = std::max(1, page);
  line_step = std::max(1, line);
  current = std::clamp(current, minimum, maximum);
  redisplay();
}

void UIW_SCROLL_BAR::set_current(int value, bool notify) {
  if (notify) {
    move(EV_SCROLL_DRAG_END, value);
    return;
  }
  current = std::clamp(value, minimum, maximum);
  redisplay();
}

void UIW_SCROLL_BAR::move(EVENT_TYPE type, int position) {
  // The new position is stored before anyone is told, so handlers that read current see it. A step
  // at the end of the range is still reported, with the position unchanged.
  current = std::clamp(position, minimum, maximum);
  redisplay();
  UI_EVENT event(type);
  event.data[0] = current;
  event.windowObject = this;
  call_user_function(event);
  if ((flags & WOF_SUPPORT_OBJECT) && parent) parent->HandleEvent(event);
}

UIW_SCROLL_BAR::PARTS UIW_SCROLL_BAR::parts() const {
  const UI_REGION r = true_region;
  const bool h = horizontal();
  const int thick = h ? r.Height() : r.Width();
  const int span = h ? r.Width() : r.Height();
  // On a short bar the arrows share the length: 20 long and 16 thick gives two arrows of 10 and no
  // track.
  const int arrow = std::min(thick, span / 2);
  PARTS p;
  if (h) {
    p.before = {r.left, r.top, r.left + arrow - 1, r.bottom};
    p.after = {r.right - arrow + 1, r.top, r.right, r.bottom};
    p.track = {r.left + arrow, r.top, r.right - arrow, r.bottom};
  } else {
    p.before = {r.left, r.top, r.right, r.top + arrow - 1};
    p.after = {r.left, r.bottom - arrow + 1, r.right, r.bottom};
    p.track = {r.left, r.top + arrow, r.right, r.bottom - arrow};
  }
  const int track = std::max(0, span - 2 * arrow);
  const int range = maximum - minimum;
  // The thumb takes the page's share of the track: 168 pixels, range 100 and page 10 give 168 * 10
  // / 110 = 15, leaving 153 to travel. With no range it fills the track.
  int thumb = range > 0 ? static_cast<int>(static_cast<long long>(track) * page_step / (range + page_step)) : track;
  thumb = std::clamp(thumb, std::min(track, 8), track);
  p.length = track - thumb;
  const int shown = std::clamp(shown_position(), minimum, maximum);
  const int offset = range > 0 ? static_cast<int>(static_cast<long long>(p.length) * (shown - minimum) / range) : 0;
  if (h) {
    p.thumb = {p.track.left + offset, r.top, p.track.left + offset + thumb - 1, r.bottom};
  } else {
    p.thumb = {r.left, p.track.top + offset, r.right, p.track.top + offset + thumb - 1};
  }
  return p;
}

void UIW_SCROLL_BAR::user_move(EVENT_TYPE type, int position) {
  move(type, position);
}

void UIW_SCROLL_BAR::user_drag(int position, bool) {
  // Each changed position is reported during the drag, not just the last one.
  if (position != current) move(EV_SCROLL_DRAG_END, position);
}

EVENT_TYPE UIW_SCROLL_BAR::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_SCROLL_SET) {
    // Set first, so that set_range clamps it to the new range, not the old one.
    current = static_cast<int>(event.data[0]);
    set_range(static_cast<int>(event.data[1]), static_cast<int>(event.data[2]), static_cast<int>(event.data[3]),
              static_cast<int>(event.data[4]));
    return event.type;
  }
  if (event.type != EV_RAW_MESSAGE) return UI_WINDOW_OBJECT::HandleEvent(event);
  // Points arrive relative to the bar's corner; the parts are in the coordinates of the true region.
  const int x = GET_X_LPARAM(event.message.lParam) + true_region.left;
  const int y = GET_Y_LPARAM(event.message.lParam) + true_region.top;
  const PARTS p = parts();
  const bool h = horizontal();
  switch (event.message.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!selectable()) return 0;
      if (p.before.Contains(x, y)) {
        user_move(EV_SCROLL_LINE_UP, current - line_step);
      } else if (p.after.Contains(x, y)) {
        user_move(EV_SCROLL_LINE_DOWN, current + line_step);
      } else if (p.thumb.Contains(x, y)) {
        // Tested before the track, which contains the thumb. The grab offset keeps the same point
        // of the thumb under the pointer.
        dragging_ = h ? x - p.thumb.left : y - p.thumb.top;
      } else if (p.track.Contains(x, y)) {
        const bool before_thumb = h ? x < p.thumb.left : y < p.thumb.top;
        if (before_thumb) {
          user_move(EV_SCROLL_PAGE_UP, current - page_step);
        } else {
          user_move(EV_SCROLL_PAGE_DOWN, current + page_step);
        }
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      const bool up = event.message.message == WM_LBUTTONUP;
      if (dragging_ >= 0) {
        const int start = h ? p.track.left : p.track.top;
        // Undoes the layout of parts(): a thumb 77 of 153 pixels along a range of 0 to 100 is at
        // 50. Beyond either end the result is clamped below.
        const int at = (h ? x : y) - dragging_ - start;
        const int range = maximum - minimum;
        const int position =
            p.length > 0 ? minimum + static_cast<int>(static_cast<long long>(at) * range / p.length) : current;
        // Cleared before the report, so dragging() is already false while the final user_drag
        // runs.
        if (up) dragging_ = -1;
        user_drag(std::clamp(position, minimum, maximum), up);
      }
      if (up) user_release();
      return 0;
    }
    case WM_KEYDOWN:
      switch (event.message.wParam) {
        case VK_UP:
        case VK_LEFT:
          user_move(EV_SCROLL_LINE_UP, current - line_step);
          return 0;
        case VK_DOWN:
        case VK_RIGHT:
          user_move(EV_SCROLL_LINE_DOWN, current + line_step);
          return 0;
        case VK_PRIOR:
          user_move(EV_SCROLL_PAGE_UP, current - page_step);
          return 0;
        case VK_NEXT:
          user_move(EV_SCROLL_PAGE_DOWN, current + page_step);
          return 0;
        default:
          return EV_UNKNOWN;
      }
    default:
      return UI_WINDOW_OBJECT::HandleEvent(event);
  }
}

void UIW_SCROLL_BAR::DrawItem(UI_DRAW_CONTEXT& dc) {
  const PARTS p = parts();
  const bool h = horizontal();
  // The track is left out under the thumb, which fills its own part.
  const bool thumb = !p.thumb.Empty() && maximum > minimum;
  // The empty region overlaps nothing, so the track stays whole when no thumb is drawn.
  for (const UI_REGION& part : subtract({p.track}, thumb ? p.thumb : UI_REGION{0, 0, -1, -1}))
    kit_style::paint_scroll_track(dc, part);
  const COLORREF arrow = selectable() ? kColourText : kColourGreyText;
  kit_style::paint_button(dc, p.before, false);
  kit_style::paint_arrow(dc, p.before, h ? kit_style::ARROW_LEFT : kit_style::ARROW_UP, arrow);
  kit_style::paint_button(dc, p.after, false);
  kit_style::paint_arrow(dc, p.after, h ? kit_style::ARROW_RIGHT : kit_style::ARROW_DOWN, arrow);
  if (thumb) kit_style::paint_button(dc, p.thumb, false);
}
