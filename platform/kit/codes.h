// The kit's numbers: event codes, request codes, class ids and the bits of its flag and status words. The console
// and the screen data file are written against these values, so they never change. Bits without a listed meaning
// are kept as stored and otherwise ignored.
#pragma once

#include <cstdint>

using EVENT_TYPE = int;

// ---- Event codes (UI_EVENT_RECORD::type) ----
inline constexpr EVENT_TYPE EV_RAW_MESSAGE = 1;          // a native message: message, wParam, lParam, window handle
inline constexpr EVENT_TYPE EV_UNKNOWN = -2;             // "not handled here" answer of an event handler
inline constexpr EVENT_TYPE EV_TERMINATE = -3;           // the window manager has no window left
inline constexpr EVENT_TYPE EV_MINIMIZE = -4;            // minimise a window
inline constexpr EVENT_TYPE EV_MAXIMIZE = -5;            // maximise a window
inline constexpr EVENT_TYPE EV_RESTORE = -6;             // restore a minimised or maximised window
inline constexpr EVENT_TYPE EV_NO_OPERATION = -7;        // nothing; modal waits append it so a read never blocks
inline constexpr EVENT_TYPE EV_INITIALIZE = -9;          // the object is being initialised
inline constexpr EVENT_TYPE EV_CREATE = -10;             // the object is being placed and created
inline constexpr EVENT_TYPE EV_CLOSE = -11;              // close the front window (or the event's window object)
inline constexpr EVENT_TYPE EV_LOSE_CURRENT = -13;       // the window stopped being the front window
inline constexpr EVENT_TYPE EV_REDISPLAY = -17;          // draw the object again
inline constexpr EVENT_TYPE EV_DEINITIALIZE = -20;       // the object is taken off the screen
inline constexpr EVENT_TYPE EV_REPAINT = -200;           // place the object again and draw it
inline constexpr EVENT_TYPE EV_SHOW_REFRESH = -202;      // show and draw the region carried in the data area
inline constexpr EVENT_TYPE EV_BECOME_CURRENT = -204;    // the window became the front window
inline constexpr EVENT_TYPE EV_SCROLL_SET = -303;        // scroll bar values in the data area: position, min, max,
                                                         // page step, line step
inline constexpr EVENT_TYPE EV_EXIT = 1000;              // exit request; the window manager's answer "may end"
inline constexpr EVENT_TYPE EV_SELECTED = 1002;          // call code of a user function: the object was chosen
inline constexpr EVENT_TYPE EV_SCROLL_DRAG_END = 1005;   // scroll bar: the thumb was dragged to a new place
inline constexpr EVENT_TYPE EV_HELP = 1009;              // help asked for (F1)
inline constexpr EVENT_TYPE EV_SCROLL_LINE_UP = 1050;    // scroll bar: one line up or left
inline constexpr EVENT_TYPE EV_SCROLL_LINE_DOWN = 1051;  // scroll bar: one line down or right
inline constexpr EVENT_TYPE EV_NEXT_FIELD = 1056;        // move the focus to the next field
inline constexpr EVENT_TYPE EV_SCROLL_PAGE_UP = 1058;    // scroll bar: one page up or left
inline constexpr EVENT_TYPE EV_SCROLL_PAGE_DOWN = 1059;  // scroll bar: one page down or right

// ---- Request codes (UI_WINDOW_OBJECT::Request) ----
using REQUEST_CODE = int;
inline constexpr REQUEST_CODE REQ_FIND_NUMBER = 1;      // data: const uint16_t* number id; answer: the object or null
inline constexpr REQUEST_CODE REQ_FIND_NAME = 2;        // data: const char* name; answer: the object or null
inline constexpr REQUEST_CODE REQ_FLAGS_CHANGED = 6;    // flags or status changed: apply them and draw again
inline constexpr REQUEST_CODE REQ_SET_FLAGS = 7;        // data: const uint16_t* bits or-ed into the object flags
inline constexpr REQUEST_CODE REQ_STATUS_CHANGED = 10;  // status bits changed: apply them and draw again
inline constexpr REQUEST_CODE REQ_GET_TEXT = 11;        // answer: const char* text (a window: its title)
inline constexpr REQUEST_CODE REQ_SET_TEXT = 12;        // data: const char* new text (a window: its title)
inline constexpr REQUEST_CODE REQ_GET_VALUE = 257;      // data: int* receives the value (button)
inline constexpr REQUEST_CODE REQ_SET_IMAGE = 264;      // data: const uint8_t* colour indices of the present size
inline constexpr REQUEST_CODE REQ_GET_CLIENT_WINDOW = 270;  // data: HWND* receives the window's MDI client (mdi.h)

// ---- Class ids (UI_WINDOW_OBJECT::class_id; the stored class ids of the screen data file) ----
inline constexpr int ID_WINDOW_OBJECT = 0;
inline constexpr int ID_BORDER = 1;
inline constexpr int ID_BUTTON = 2;
inline constexpr int ID_DATE = 3;
inline constexpr int ID_ICON = 5;
inline constexpr int ID_INTEGER = 9;  // made in code only; screens do not hold it
inline constexpr int ID_MAXIMIZE_BUTTON = 7;
inline constexpr int ID_MINIMIZE_BUTTON = 8;
inline constexpr int ID_PROMPT = 11;
inline constexpr int ID_STRING = 13;
inline constexpr int ID_TEXT = 15;
inline constexpr int ID_TITLE = 17;
inline constexpr int ID_POP_UP_ITEM = 19;
inline constexpr int ID_GROUP = 23;
inline constexpr int ID_POP_UP_MENU = 1002;
inline constexpr int ID_PULL_DOWN_ITEM = 1003;
inline constexpr int ID_PULL_DOWN_MENU = 1004;
inline constexpr int ID_SCROLL_BAR = 1005;
inline constexpr int ID_SYSTEM_BUTTON = 1006;
inline constexpr int ID_WINDOW = 1007;
inline constexpr int ID_COMBO_BOX = 1008;
inline constexpr int ID_TOOL_BAR = 1009;
inline constexpr int ID_VT_LIST = 1010;

// ---- Window-object flags (UI_WINDOW_OBJECT::flags) ----
using WOF_FLAGS = uint16_t;
inline constexpr WOF_FLAGS WOF_NO_FLAGS = 0x0000;
inline constexpr WOF_FLAGS WOF_JUSTIFY_CENTER = 0x0001;    // text centred
inline constexpr WOF_FLAGS WOF_JUSTIFY_RIGHT = 0x0002;     // text right-aligned
inline constexpr WOF_FLAGS WOF_BORDER = 0x0004;            // drawn with a sunken frame
inline constexpr WOF_FLAGS WOF_VIEW_ONLY = 0x0010;         // shows its value, the user cannot edit it
inline constexpr WOF_FLAGS WOF_SUPPORT_OBJECT = 0x0020;    // kept in the parent's support list (chrome, list bars)
inline constexpr WOF_FLAGS WOF_MINICELL = 0x0040;          // region in mini-cells
inline constexpr WOF_FLAGS WOF_NON_FIELD_REGION = 0x0200;  // region without line spacing; an empty region fills
                                                           // the parent's client area
inline constexpr WOF_FLAGS WOF_NON_SELECTABLE = 0x0400;    // greyed: cannot be chosen or edited
inline constexpr WOF_FLAGS WOF_AUTO_CLEAR = 0x0800;        // typing into a freshly entered field replaces its text
inline constexpr WOF_FLAGS WOF_MDIOBJECT = 0x4000;         // child of a multiple-document container

// ---- Advanced flags (UI_WINDOW_OBJECT::advanced_flags) ----
using WOAF_FLAGS = uint16_t;
inline constexpr WOAF_FLAGS WOAF_NO_FLAGS = 0x0000;
inline constexpr WOAF_FLAGS WOAF_NON_CURRENT = 0x0002;  // never becomes the current (focus) object
inline constexpr WOAF_FLAGS WOAF_MODAL = 0x0008;        // while in front, input to other windows is refused
inline constexpr WOAF_FLAGS WOAF_NO_DESTROY = 0x0010;   // EV_CLOSE takes the window off the manager, its creator
                                                        // deletes it (dialogs run by a modal wait)

// ---- Status bits (UI_WINDOW_OBJECT::status) ----
using WOS_STATUS = uint16_t;
inline constexpr WOS_STATUS WOS_NO_STATUS = 0x0000;
inline constexpr WOS_STATUS WOS_CURRENT = 0x0002;     // the current item of its list or the focus of its window
inline constexpr WOS_STATUS WOS_SELECTED = 0x0008;    // selected: radio and check buttons, list items
inline constexpr WOS_STATUS WOS_MAXIMIZED = 0x0040;   // window maximised
inline constexpr WOS_STATUS WOS_MINIMIZED = 0x0080;   // window minimised
inline constexpr WOS_STATUS WOS_READ_ERROR = 0x0200;  // the screen was not read completely (load failure mark)
inline constexpr WOS_STATUS WOS_CONVERTED = 0x0800;   // the stored region has been turned into pixels
inline constexpr WOS_STATUS WOS_OWNERDRAW = 0x1000;   // the kit calls OwnerDraw whenever it paints the object

// ---- Window flags (UIW_WINDOW::window_flags) ----
using WNF_FLAGS = uint16_t;
inline constexpr WNF_FLAGS WNF_NO_FLAGS = 0x0000;
inline constexpr WNF_FLAGS WNF_NO_SCROLL = 0x0001;        // the list never scrolls sideways
inline constexpr WNF_FLAGS WNF_SELECT_MULTIPLE = 0x0002;  // a list whose items are selected independently
inline constexpr WNF_FLAGS WNF_BITMAP_CHILDREN = 0x0004;  // the children show pictures
inline constexpr WNF_FLAGS WNF_NO_WRAP = 0x0200;          // tool bar buttons, text field lines: one row each

// ---- Button flags (UIW_BUTTON::button_flags) ----
using BTF_FLAGS = uint16_t;
inline constexpr BTF_FLAGS BTF_NO_FLAGS = 0x0000;
inline constexpr BTF_FLAGS BTF_NO_TOGGLE = 0x0001;     // pressing never changes the selected status
inline constexpr BTF_FLAGS BTF_AUTO_SIZE = 0x0020;     // height taken from the picture or the text
inline constexpr BTF_FLAGS BTF_NO_3D = 0x0040;         // flat: a list item, highlighted when current
inline constexpr BTF_FLAGS BTF_CHECK_BOX = 0x0080;     // a check box: pressing toggles WOS_SELECTED
inline constexpr BTF_FLAGS BTF_RADIO_BUTTON = 0x0100;  // a radio button: pressing selects it, deselects siblings
inline constexpr BTF_FLAGS BTF_SEND_MESSAGE = 0x0200;  // pressing delivers the button's value as an event
inline constexpr BTF_FLAGS BTF_KEEP_IMAGE = 0x0400;    // the screen loader keeps the picture's colour indices

// ---- Other class flags ----
using STF_FLAGS = uint16_t;  // UIW_STRING
inline constexpr STF_FLAGS STF_NO_FLAGS = 0x0000;
inline constexpr STF_FLAGS STF_PASSWORD = 0x0008;  // characters shown as '*'
using DTF_FLAGS = uint16_t;                        // UIW_DATE
inline constexpr DTF_FLAGS DTF_NO_FLAGS = 0x0000;
inline constexpr DTF_FLAGS DTF_ISO_FORMAT = 0x4000;  // "year-month-day" instead of "month/day/year"
using SBF_FLAGS = uint16_t;                          // UIW_SCROLL_BAR
inline constexpr SBF_FLAGS SBF_NO_FLAGS = 0x0000;
inline constexpr SBF_FLAGS SBF_VERTICAL = 0x0002;
inline constexpr SBF_FLAGS SBF_HORIZONTAL = 0x0004;
using SYF_FLAGS = uint16_t;  // UIW_SYSTEM_BUTTON
inline constexpr SYF_FLAGS SYF_NO_FLAGS = 0x0000;
inline constexpr SYF_FLAGS SYF_GENERIC = 0x0001;  // the kit's own menu (Close); no stored menu
using MNIF_FLAGS = uint16_t;                      // UIW_POP_UP_ITEM
inline constexpr MNIF_FLAGS MNIF_NO_FLAGS = 0x0000;
inline constexpr MNIF_FLAGS MNIF_SEPARATOR = 0x0001;  // a dividing line, never chosen
inline constexpr MNIF_FLAGS MNIF_DISABLED = 0x0002;   // never chosen, but drawn as it is (a popup's title)
using ICF_FLAGS = uint16_t;                           // UIW_ICON (stored, no meaning of their own)

// ---- Input devices (UI_INPUT_DEVICE::kind, ::state) ----
inline constexpr int E_KEY = 10;
inline constexpr int E_CURSOR = 20;
inline constexpr int E_MOUSE = 30;
inline constexpr int D_OFF = -1000;    // initial state of the text cursor device
inline constexpr int D_ON = -1001;     // initial state of keyboard, mouse and request pump devices
inline constexpr int DM_VIEW = -1100;  // pointer image: normal (idle)
inline constexpr int DM_WAIT = -1102;  // pointer image: wait (busy)

// ---- UI_EVENT_QUEUE::PutEvent placement and GetEvent flags ----
inline constexpr int Q_BEGIN = 0;     // PutEvent: at the front
inline constexpr int Q_END = 2;       // PutEvent: at the end
inline constexpr int Q_NORMAL = 0;    // GetEvent: poll devices and native input, wait when empty
inline constexpr int Q_NO_BLOCK = 1;  // GetEvent: report an empty queue instead of waiting
inline constexpr int Q_NO_POLL = 4;   // GetEvent: take only what is queued; no devices, native input or timers
inline constexpr int Q_EMPTY = -1;    // GetEvent answer: nothing was queued (with Q_NO_BLOCK)
