// Screens as JSON, one screen per file:
//
//   {"name": "ABOUT_WINDOW", "ratios": [1, 10, 1, 10], "region": [0, 0, 40, 12], "flags": "0x0040",
//    "children": [{"class": "UIW_TITLE", "text": "About"},
//                 {"class": "UIW_BUTTON", "id": "BTN_OK", "region": [15, 9, 24, 10], "value": 14001,
//                  "button_flags": "0x0220", "text": "OK", "picture": "ok"}]}
//
// The top level is the screen's window: "name" (upper case; the string id defaults to it) and optional "ratios",
// then window keys. Every object takes the common keys "id", "number", "flags", "advanced_flags", "region"
// [left, top, right, bottom], "help", "user_words" [a, b], "user_pointer", "user_function"; a child names its
// "class" (UIW_BUTTON ... UIW_WINDOW) and takes its class's keys:
//   windows, menus, lists (UIW_WINDOW, UIW_POP_UP_MENU, UIW_PULL_DOWN_MENU, UIW_VT_LIST): "children",
//     "window_flags", "compare_function"; UIW_GROUP adds "text"
//   UIW_BUTTON: "button_flags", "value", "depth", "text", "picture"; the items UIW_PULL_DOWN_ITEM and
//     UIW_POP_UP_ITEM add "menu" (window keys; an empty menu when left out) and the pop-up item "menu_flags"
//   UIW_STRING: "string_flags", "max_length" (default: the text's length), "text"; UIW_DATE adds "date_flags",
//     "range"
//   UIW_TEXT: "max_length", "text", "children", "window_flags"
//   UIW_PROMPT: "text"; UIW_TITLE: "text" only; UIW_ICON: "icon_flags", "title", "icon"
//   UIW_SCROLL_BAR: "scroll_flags", "minimum", "maximum", "current"
//   UIW_SYSTEM_BUTTON: "system_flags" and, unless its bit 0x0001 is set, "menu" (empty when left out)
//   UIW_COMBO_BOX: common keys and "list" (window keys)
//   UIW_BORDER, UIW_MAXIMIZE_BUTTON, UIW_MINIMIZE_BUTTON: nothing
// Numbers are JSON integers or "0x" strings. Texts are UTF-8 strings of Latin-1 characters; a text left out or null
// is stored absent, "" is stored empty. Unknown keys are errors, so that a misspelt key is not silently dropped.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "raidgui/screenfile/records.h"

namespace screenc {

struct ScreenSource {
  std::string name;
  DESIGN_RATIOS ratios;
  WINDOW_RECORD window;
};

std::optional<ScreenSource> screen_from_json(const nlohmann::json& json, std::string& error);

// UTF-8 to the file's 8-bit Latin-1 texts; nullopt for a character outside Latin-1 or bad UTF-8.
std::optional<std::string> utf8_to_latin1(const std::string& utf8);

}  // namespace screenc
