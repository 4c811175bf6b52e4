// The helpers the console's dialogs share: the modal wait and the OK / Cancel confirmation screen, the colouring of
// prompts and the busy cursor.
//
// A dialog is an ordinary kit window: loaded by its screen name, centred, its prompts coloured, added to the window
// manager, and made modal by wait_for_event, which keeps handing the kit's events to the window manager (timers and
// request passes go on) until one of the dialog's own codes arrives. The codes listed stop at the wait and reach no
// window; F1 answers EV_HELP (1009) without being passed on; a dialog that left the window manager (its system menu
// closed it) answers -1. GUI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/kit/event_queue.h"
#include "platform/kit/window.h"
#include "raidgui/shell/busy_window_manager.h"

namespace kest::console {

// Prompt colour kinds of set_prompt_colour: kinds 1 and 4 take palette colour 5, kinds 2, 3, 6 and 7 colour 1.
inline constexpr int PROMPT_KIND_RAID = 4;  // the kind colour_raid_prompts gives

// The code that ended the wait, EV_HELP for F1, or -1 when `window` is no longer in the window manager.
int wait_for_event(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, UIW_WINDOW* window, std::span<const int> codes);
// The same wait, which F1 does not end: one of `codes`, or -1 when `window` is gone.
int wait_past_help(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, UIW_WINDOW* window, std::span<const int> codes);

// A stored screen loaded, centred, its prompts coloured and shown modally until OK or Cancel; F1 keeps it waiting.
// True for OK only: closing the window counts as Cancel. The window is gone when it returns.
bool confirm_screen(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, const char* screen);

// Gives a prompt or text object the palette of a colour kind; kind 5 and kinds outside 1-7 change nothing.
void set_prompt_colour(UI_WINDOW_OBJECT* object, int kind);
// Every direct child of the window that is a prompt or a text and whose name holds "RAID_PRM_", "SERVER_ID" or
// "ADAPTER_ID" gets kind 4. Answers the number of direct children.
int colour_raid_prompts(UIW_WINDOW* window);

// The busy cursor on and off: the manager's cursor mode and the mouse devices' pointer image (the kit shows it over
// every window, so no capture is taken; the busy manager swallows the input meanwhile). busy_off when not busy
// changes nothing. Nothing without a queue.
void busy_on(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager);
void busy_off(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager);

// ---- Controls and menu items by name ----
// Enables (clears WOF_NON_SELECTABLE, tells the object and draws it again) or greys (sets it) the object of that
// name in the window; nothing when there is none. A menu item greys the same way: the flag is the one record of its
// state, so a menu built again shows it greyed too.
void enable_item(UIW_WINDOW* window, const char* name, bool enable);

// ---- Lists of a dialog, by name ----
inline constexpr int LIST_CURRENT = 1, LIST_SELECTED = 2, LIST_CURRENT_AND_SELECTED = 3;
// LIST_CURRENT: the index of the current item; LIST_SELECTED: of the first selected item; -1 when none, for a missing
// list and for other modes.
int list_selection(UIW_WINDOW* window, const char* list_name, int mode);
// Clears the current and selected bits of every item; the item at `index` gets the current bit, the selected bit or
// both (`mode`) and is drawn again; every item and the list's parent are told their flags changed.
void set_list_selection(UIW_WINDOW* window, const char* list_name, int index, int mode);
// flags[i] = 1 when item i is selected, for i below `count`; 0, or -1 when the list is missing or shorter.
int read_list_flags(UIW_WINDOW* window, const char* list_name, uint8_t* flags, int count);

// A text field of `window` given the whole `text`: its stored length limit is raised to the text's length first (a
// report or a list read from the adapter must not be cut to the screen's limit). Nothing when the field is missing.
void set_whole_text(UIW_WINDOW* window, const char* field_name, const std::string& text);

}  // namespace kest::console
