/*
 * Turns scrolling input into WM_HSCROLL or WM_VSCROLL messages and leaves the position for the
 * parent to set. Mouse presses go through the base class, which calls the user_ overrides here;
 * keys are translated directly in HandleEvent. During a drag the thumb is drawn from track_,
 * otherwise from current.
 */
#include "platform/kit/scroll_bar_control.h"

SCROLL_BAR_CONTROL::SCROLL_BAR_CONTROL(const CONTROL_LINK& link_in)
    : UIW_SCROLL_BAR(0, 0, 0, 0, (link_in.style & SBS_VERT) ? SBF_VERTICAL : SBF_HORIZONTAL, WOF_NO_FLAGS),
      link(link_in) {}

void SCROLL_BAR_CONTROL::tell(WORD code, int position) {
  link.notify(horizontal() ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(screen_id));
}

void SCROLL_BAR_CONTROL::user_move(EVENT_TYPE type, int) {
  switch (type) {
    case EV_SCROLL_LINE_UP:
      tell(SB_LINEUP);
      break;
    case EV_SCROLL_LINE_DOWN:
      tell(SB_LINEDOWN);
      break;
    case EV_SCROLL_PAGE_UP:
      tell(SB_PAGEUP);
      break;
    case EV_SCROLL_PAGE_DOWN:
      tell(SB_PAGEDOWN);
      break;
    default:
      break;
  }
}

void SCROLL_BAR_CONTROL::user_drag(int position, bool final) {
  // Repeated positions are dropped, but the final one is sent even if unchanged. The base class
  // has ended the drag by then, so the thumb is drawn from current again.
  if (position != track_ || final) {
    track_ = position;
    redisplay();
    tell(final ? SB_THUMBPOSITION : SB_THUMBTRACK, position);
  }
}

void SCROLL_BAR_CONTROL::user_release() {
  tell(SB_ENDSCROLL);
}

EVENT_TYPE SCROLL_BAR_CONTROL::HandleEvent(const UI_EVENT& event) {
  // Starts track_ at the present position, so a press on the thumb does not make it jump.
  if (event.is_raw(WM_LBUTTONDOWN) || event.is_raw(WM_LBUTTONDBLCLK)) track_ = current;
  if (event.is_raw(WM_KEYDOWN) && event.message.hwnd == screen_id) {
    WORD code = 0;
    switch (event.message.wParam) {
      case VK_HOME:
        code = SB_LEFT;
        break;
      case VK_END:
        code = SB_RIGHT;
        break;
      case VK_UP:
      case VK_LEFT:
        code = SB_LINELEFT;
        break;
      case VK_DOWN:
      case VK_RIGHT:
        code = SB_LINERIGHT;
        break;
      case VK_PRIOR:
        code = SB_PAGELEFT;
        break;
      case VK_NEXT:
        code = SB_PAGERIGHT;
        break;
      default:
        return EV_UNKNOWN;
    }
    tell(code);
    // A key has no button release to call user_release, so the end is told here.
    tell(SB_ENDSCROLL);
    return 0;
  }
  if (event.is_raw(WM_CREATE) || event.is_raw(WM_DESTROY)) return 0;
  return UIW_SCROLL_BAR::HandleEvent(event);
}
