// Screens decoded from the screen data file, one plain struct per stored record kind.
//
// A screen object ("~UIW_WINDOW~NAME") holds four 32-bit design ratios and then the WINDOW_RECORD of the window;
// each child is stored as its i16 class id followed by the record of that class, and the records follow one another
// without gaps. Every struct below lists its fields in stored order. Texts are 8-bit (Latin-1) as stored; a text that
// can be absent is a std::optional (absent and empty differ). User-function, user-pointer and compare-function names
// are kept as read (class_tables.h resolves them), regions stay in stored units (the loader converts them), and the
// pictures that buttons and icons name are read from "~UI_BITMAP" and "~UI_ICON" as they are met, which leaves that
// directory current.
//
// Reading stops at the first fault; the record that met it and every record around it up to the screen get
// `load_failed`, which the loader turns into the load-failure status of those objects. Faults: a child whose class id
// may not be stored (in a window or in a text control), a text longer than its limit (32 for string ids, the maximum
// length for string, date and text controls), a record cut by the end of the object or by a block that cannot be
// read, a design ratio with a zero denominator, nesting deeper than kMaxNesting. Records read before the fault stay.
// A picture that is missing or damaged is no load failure: its record keeps the error code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "raidgui/screenfile/data_file.h"
#include "raidgui/screenfile/stored_image.h"

namespace screenfile {

// left, top, right, bottom as stored (i16, sign-extended).
struct Region {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Region&) const = default;
};

enum class LoadFailure {
  none,
  no_screen,      // the screen object could not be opened; STORED_SCREEN::error says why
  zero_ratio,     // a design ratio with a zero denominator
  unknown_class,  // a child class id that may not be stored
  text_too_long,  // a text over its limit
  truncated,      // a record cut by the end of the object
  unreadable,     // a block of the object could not be read; STORED_SCREEN::error says why
  too_deep,       // windows nested deeper than kMaxNesting
};
const char* load_failure_name(LoadFailure failure);

inline constexpr int kMaxNesting = 32;

}  // namespace screenfile

struct DESIGN_RATIOS {
  int32_t x_numerator = 1;
  int32_t x_denominator = 10;
  int32_t y_numerator = 1;
  int32_t y_denominator = 10;
  bool operator==(const DESIGN_RATIOS&) const = default;
};

// The record every window object but a title and a system button starts with.
struct WINDOW_OBJECT_RECORD {
  uint16_t number_id = 0;
  std::string string_id;  // the object's name, at most 32 characters
  uint16_t flags = 0;     // 0x40: region in mini-cells; 0x200: region without line spacing
  uint16_t advanced_flags = 0;
  screenfile::Region region;  // cells or mini-cells; negative values count from the right or bottom edge
  int help_context = 0;
  uint16_t user_word1 = 0;
  uint16_t user_word2 = 0;
  std::optional<std::string> user_pointer_name;
  std::optional<std::string> user_function_name;
  bool operator==(const WINDOW_OBJECT_RECORD&) const = default;
};

struct STORED_CHILD;

// A window, and the embedded window of a menu item, a system button or a combo box's list. Design ratios are not
// part of it (they start a screen object only).
struct WINDOW_RECORD {
  WINDOW_OBJECT_RECORD object;
  std::vector<STORED_CHILD> children;  // in stored order; the count precedes them as an i16
  uint16_t window_flags = 0;
  std::optional<std::string> compare_function_name;
  bool load_failed = false;
  bool operator==(const WINDOW_RECORD&) const;
};

// UIW_BORDER, UIW_MAXIMIZE_BUTTON and UIW_MINIMIZE_BUTTON store nothing but their class id.
struct EMPTY_RECORD {
  bool operator==(const EMPTY_RECORD&) const = default;
};

struct BUTTON_RECORD {
  WINDOW_OBJECT_RECORD object;
  uint16_t button_flags = 0;  // 0x400: keep the pixel array after the bitmap is made
  int value = 0;              // the number the button stands for (an event code)
  int depth = 0;              // 3-D depth
  std::optional<std::string> text;
  std::optional<std::string> picture_name;  // in "~UI_BITMAP"
  std::optional<STORED_IMAGE> picture;      // read when the name is there and the picture is sound
  int picture_error = 0;                    // why a named picture was not read (2 missing, 22 damaged)
  bool operator==(const BUTTON_RECORD&) const = default;
};

struct STRING_RECORD {
  WINDOW_OBJECT_RECORD object;
  uint16_t string_flags = 0;
  int max_length = 0;
  std::string text;  // at most max_length characters
  bool operator==(const STRING_RECORD&) const = default;
};

struct DATE_RECORD {
  STRING_RECORD string;
  uint16_t date_flags = 0;  // 0x4000 selects the other text conversion
  std::optional<std::string> range;
  bool operator==(const DATE_RECORD&) const = default;
};

struct ICON_RECORD {
  WINDOW_OBJECT_RECORD object;
  uint16_t icon_flags = 0;
  std::optional<std::string> title;
  std::optional<std::string> icon_name;  // in "~UI_ICON"
  std::optional<STORED_IMAGE> icon;
  int icon_error = 0;
  bool operator==(const ICON_RECORD&) const = default;
};

struct PROMPT_RECORD {
  WINDOW_OBJECT_RECORD object;
  std::optional<std::string> text;
  bool operator==(const PROMPT_RECORD&) const = default;
};

struct TEXT_RECORD {
  WINDOW_OBJECT_RECORD object;
  int max_length = 0;
  std::string text;  // at most max_length characters
  std::vector<STORED_CHILD> children;
  uint16_t window_flags = 0;
  bool operator==(const TEXT_RECORD&) const;
};

struct TITLE_RECORD {
  std::optional<std::string> text;
  bool operator==(const TITLE_RECORD&) const = default;
};

struct POP_UP_ITEM_RECORD {
  BUTTON_RECORD button;
  uint16_t menu_flags = 0;
  WINDOW_RECORD menu;  // always stored, possibly without children
  bool operator==(const POP_UP_ITEM_RECORD&) const = default;
};

struct PULL_DOWN_ITEM_RECORD {
  BUTTON_RECORD button;
  WINDOW_RECORD menu;  // always stored
  bool operator==(const PULL_DOWN_ITEM_RECORD&) const = default;
};

struct GROUP_RECORD {
  WINDOW_RECORD window;
  std::optional<std::string> text;
  bool operator==(const GROUP_RECORD&) const = default;
};

struct SCROLL_BAR_RECORD {
  WINDOW_OBJECT_RECORD object;
  uint16_t scroll_flags = 0;
  int minimum = 0;
  int maximum = 0;
  int current = 0;
  bool operator==(const SCROLL_BAR_RECORD&) const = default;
};

struct SYSTEM_BUTTON_RECORD {
  uint16_t system_flags = 0;          // bit 0 set: no menu is stored
  std::optional<WINDOW_RECORD> menu;  // present exactly when bit 0 is clear
  bool operator==(const SYSTEM_BUTTON_RECORD&) const = default;
};

// The combo box's own list; the built combo box ors the list's window flags into its own.
struct COMBO_BOX_RECORD {
  WINDOW_OBJECT_RECORD object;
  WINDOW_RECORD list;
  bool operator==(const COMBO_BOX_RECORD&) const = default;
};

// The record of a child, by class id: EMPTY_RECORD (1, 7, 8), BUTTON_RECORD (2), DATE_RECORD (3), ICON_RECORD (5),
// PROMPT_RECORD (11), STRING_RECORD (13), TEXT_RECORD (15), TITLE_RECORD (17), POP_UP_ITEM_RECORD (19),
// GROUP_RECORD (23), WINDOW_RECORD (1002 pop-up menu, 1004 pull-down menu, 1007 window, 1010 list),
// PULL_DOWN_ITEM_RECORD (1003), SCROLL_BAR_RECORD (1005), SYSTEM_BUTTON_RECORD (1006), COMBO_BOX_RECORD (1008).
using STORED_RECORD = std::variant<EMPTY_RECORD, BUTTON_RECORD, DATE_RECORD, ICON_RECORD, PROMPT_RECORD, STRING_RECORD,
                                   TEXT_RECORD, TITLE_RECORD, POP_UP_ITEM_RECORD, GROUP_RECORD, WINDOW_RECORD,
                                   PULL_DOWN_ITEM_RECORD, SCROLL_BAR_RECORD, SYSTEM_BUTTON_RECORD, COMBO_BOX_RECORD>;

struct STORED_CHILD {
  int16_t class_id = 0;
  bool load_failed = false;
  STORED_RECORD record;
  bool operator==(const STORED_CHILD&) const = default;
};

struct STORED_SCREEN {
  int error = 0;  // data-file error behind LoadFailure::no_screen or ::unreadable
  DESIGN_RATIOS ratios;
  WINDOW_RECORD window;
  screenfile::LoadFailure failure = screenfile::LoadFailure::none;
  int failure_position = -1;  // byte of the screen object where the fault was met
  int failure_class_id = 0;   // the class id of LoadFailure::unknown_class
};

namespace screenfile {

// Loads the screen `name` as the console does: a name without '~' is upper-cased and looked up in "~UIW_WINDOW";
// "~DIR~X" looks X up in the directory ~DIR, or in "~UIW_WINDOW" when ~DIR does not exist. A screen that cannot be
// opened comes back with failure no_screen, error set and window.load_failed.
STORED_SCREEN read_screen(UI_DATA_FILE& file, const char* name);

// Reads a screen from an object already open at its start.
STORED_SCREEN read_screen_object(UI_DATA_FILE& file, UI_DATA_OBJECT& object);

// Reads the record of one object of the class at the object's position, with no class id before it (the window
// classes read a nested WINDOW_RECORD, without design ratios). `child` gets the class id, the record and
// load_failed; the answer is the fault met (unknown_class for a class id that may not be stored, nothing read).
LoadFailure read_record(UI_DATA_FILE& file, UI_DATA_OBJECT& object, int class_id, STORED_CHILD& child);

// Calls fn(child, depth) for every child under `window`, depth first in stored order: the window's own children at
// depth 0, and below each child the children of its embedded window (a nested window, menu or list, a group, an
// item's menu, a system button's menu, a combo box's list) or of its text control.
void for_each_child(const WINDOW_RECORD& window, const std::function<void(const STORED_CHILD&, int depth)>& fn);

// The common record of a child, or null for the classes that store none (border, maximize and minimize buttons,
// title, system button).
const WINDOW_OBJECT_RECORD* object_record_of(const STORED_CHILD& child);

// The record struct that holds a child of the class (the index into STORED_RECORD); -1 for a class id that may not be
// stored.
int record_index_of_class(int class_id);

}  // namespace screenfile
