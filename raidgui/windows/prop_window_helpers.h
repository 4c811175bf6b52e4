// Small drawing and control helpers the property windows and dialogs share: greying a control by the kit's
// non-selectable flag, the sunken frame of an owner-drawn panel, and the texts they all show. GUI thread only.
#pragma once

#include "platform/kit/display.h"
#include "platform/kit/window_object.h"

namespace kest::console {

inline constexpr UINT TEXT_SIZE_IN_MB = 239;  // "%d MB"

// Grey (false) or enable (true) a control and draw it again; nothing for a missing control.
inline void set_selectable(UI_WINDOW_OBJECT* object, bool selectable) {
  if (!object) return;
  const WOF_FLAGS before = object->flags;
  if (selectable) {
    object->flags = static_cast<WOF_FLAGS>(object->flags & ~WOF_NON_SELECTABLE);
  } else {
    object->flags = static_cast<WOF_FLAGS>(object->flags | WOF_NON_SELECTABLE);
  }
  if (object->flags != before) object->Request(REQ_FLAGS_CHANGED);
}

// A sunken frame inside the drawing begun with kitDisplay->BeginDrawing: dark on the top and left edges, light on the
// bottom and right.
inline constexpr UI_PALETTE FRAME_DARK{0, 255}, FRAME_LIGHT{15, 255};
inline void draw_sunken_panel(int left, int top, int right, int bottom) {
  kitDisplay->line(left, top, right, top, FRAME_DARK);
  kitDisplay->line(left, top, left, bottom, FRAME_DARK);
  kitDisplay->line(left, bottom, right, bottom, FRAME_LIGHT);
  kitDisplay->line(right, top, right, bottom, FRAME_LIGHT);
}

}  // namespace kest::console
