// The GUI kit: the window classes, event queue, window manager and devices the console is written against, the
// Win32 windowing and GDI subset it calls directly, drawn with cairo on a headless or an X11 display.
//
// A program makes, in this order, a UI_SCREEN_DISPLAY (KEST_DISPLAY picks headless or x11), a UI_EVENT_QUEUE on it,
// a UI_TASK_MANAGER on both and its input devices (added to the queue); the first of each becomes the kit-wide
// kitDisplay, kitEventQueue and kitTaskManager. Windows are built from the classes below (in code, or by the
// screen-file loader through the same public properties), shown with UI_TASK_MANAGER::AddWindow, and driven by a
// loop that takes events with GetEvent and hands them to the window manager. Handlers may run such loops of their
// own at any depth (modal waits, message boxes, popup menus, dialogs); timers and posted events go on inside every
// one.
#pragma once

#include "platform/kit/button.h"
#include "platform/kit/chrome.h"
#include "platform/kit/codes.h"
#include "platform/kit/common_dialogs.h"
#include "platform/kit/containers.h"
#include "platform/kit/controls.h"
#include "platform/kit/devices.h"
#include "platform/kit/display.h"
#include "platform/kit/end_session.h"
#include "platform/kit/event.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/format_text.h"
#include "platform/kit/gdi.h"
#include "platform/kit/help.h"
#include "platform/kit/input.h"
#include "platform/kit/integer_field.h"
#include "platform/kit/list.h"
#include "platform/kit/list_box.h"
#include "platform/kit/mdi.h"
#include "platform/kit/menus.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/scroll_bar_control.h"
#include "platform/kit/static_control.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/text_compare.h"
#include "platform/kit/text_fields.h"
#include "platform/kit/window.h"
#include "platform/kit/window_object.h"
