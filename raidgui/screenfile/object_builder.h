// Inside the loader: decoded records (records.h) into kit objects. Every function works with the display's ratios as
// they are at the call; the loader installs a screen's own ratios around them.
#pragma once

#include "raidgui/screenfile/loader.h"

namespace screenfile {

// A default kit object of a class a screen may hold (what its loading constructor starts from), or null.
UI_WINDOW_OBJECT* new_default_object(int class_id);

// Fills an object from a record of its class and turns its stored region into pixels (with line spacing when
// `has_parent`, unless the object's flags ask for none). False, with nothing changed, when the record is not one
// the object's class reads.
bool fill_object(UI_WINDOW_OBJECT& object, const STORED_RECORD& record, bool has_parent);

// A window from its WINDOW_RECORD: common record, children added in order, window flags, compare-function name.
void fill_window(UIW_WINDOW& window, const WINDOW_RECORD& record, bool has_parent);

}  // namespace screenfile
