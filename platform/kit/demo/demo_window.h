// The demonstration window of the kit: one object of every class, for eyes (kitdemo) and for the tests (golden
// screenshot, scripted and real clicks).
#pragma once

#include <functional>

#include "platform/kit/kit.h"

// Values the demonstration sends.
inline constexpr int DEMO_BUTTON_VALUE = 20001;  // "DEMO_BUTTON" pressed (an event at the end of the queue)
inline constexpr int DEMO_COMBO_VALUE = 20011;   // an item of "DEMO_COMBO" chosen (to the combo box itself)
inline constexpr int DEMO_LIST_VALUE = 20012;    // an item of "DEMO_LIST" chosen
inline constexpr int DEMO_OPEN_VALUE = 20021;    // menu item "OPEN_ITEM"
inline constexpr int DEMO_EXIT_VALUE = 20022;    // menu item "EXIT_ITEM"
inline constexpr int DEMO_TOOL_VALUE = 20031;    // first tool button "TOOL_EYE" (the next ones count up)

// What the demonstration's own handlers saw: the combo box's choices and the scroll bar's moves.
using DEMO_REPORT = std::function<void(const char* what, int value, const char* text)>;

// The window (not yet shown); the caller adds it to the window manager, which then owns it.
UIW_WINDOW* make_demo_window(DEMO_REPORT report = nullptr);
