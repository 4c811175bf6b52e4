// Building kit window objects from the screen data file. The console calls install_kit_hooks() once at start-up
// (and open_default_data_file() for raidscrn.dat); from then on the kit's loading constructor
// UIW_WINDOW(name, file, object) and every ReadRecord read through this module, and the buttons and icons that the
// program makes with a picture name take their pictures from kitDefaultDataFile.
//
// Loading a window by screen name (the kit constructor, load_window, CreateStored): the name is looked up as
// read_screen does (records.h): upper-cased without '~', in "~UIW_WINDOW" unless it names a directory that exists.
// While the window and its controls are built, the screen's design ratios replace the display's, and each object's
// stored region is turned into pixels with them (ResolveRegion; without line spacing for the window itself and for
// WOF_NON_FIELD_REGION objects). Afterwards the display's ratios are back as they were, whatever happened.
// The window's default button (Return) is its BTN_OK, its cancel button (Escape) its BTN_CANCEL, else BTN_CLOSE, else
// BTN_OK, as the screens name them; a window without them leaves both keys alone.
//
// Records fill the kit objects field by field: a stored word replaces the class's default (flags, advanced flags,
// button, string, scroll, icon, menu, system-button and date flags, window flags, 3-D depth), texts are set through
// the class's own text setter, a combo box's window flags gain its list's, and the pictures a record names come
// with it. A user-function or user-pointer name is resolved through kitUserFunctionTable (the program's table;
// no table: nothing resolves). A screen that cannot be read whole leaves WOS_READ_ERROR on the window, its parents
// and every object whose record met the fault; the objects built before the fault stay.
//
// GUI thread only: loading changes the data file's current directory and, for its duration, the display's ratios.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kit/kit.h"
#include "raidgui/screenfile/records.h"

// Builds an object of one class from its record at the data object's position: (null, file, object).
using OBJECT_CREATOR = UI_WINDOW_OBJECT* (*)(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object);

// A row of OBJECT_CLASS_TABLE; the table ends with class id -1 and no creator.
struct OBJECT_CLASS_ROW {
  int32_t class_id;
  OBJECT_CREATOR creator;
  const char* name;
  uint16_t used;  // 1 once an object of the class has been built
};

// The classes a screen may hold, in the order of their names, and the end row.
extern OBJECT_CLASS_ROW OBJECT_CLASS_TABLE[21];
extern OBJECT_CLASS_ROW* kitObjectClassTable;  // OBJECT_CLASS_TABLE

// A row of the program's USER_FUNCTION_TABLE: {0, function, name, 0}; the table ends with {-1, null, null, 0}.
struct USER_FUNCTION_ROW {
  int32_t value;
  USER_FUNCTION function;
  const char* name;
  int32_t flags;
};

// The program's table (null: no names resolve). Names are matched without regard to case (ASCII and Latin-1
// letters); the search stops at the first row without a function.
extern const USER_FUNCTION_ROW* kitUserFunctionTable;

namespace screenfile {

// Why a load failed, for the program to report: the screen's name, the reader's fault and data-file error.
struct LoadReport {
  std::string name;
  LoadFailure failure = LoadFailure::none;
  int error = 0;
  int position = -1;
  int class_id = 0;
};
using LoadFailureReporter = void (*)(const LoadReport& report);

// Installs kitRecordReader and kitPictureLoader, the program's user-function table and, optionally, a reporter
// that hears of every screen load that fails (the kit itself says nothing).
void install_kit_hooks(const USER_FUNCTION_ROW* user_functions, LoadFailureReporter reporter = nullptr);
// Takes the hooks out again (kitUserFunctionTable too).
void remove_kit_hooks();

// Opens the screen data file at `path` read-only as kitDefaultDataFile (closing one opened before). 0, or the file's
// error (the errno of the open, 22 for a damaged header); then kitDefaultDataFile is null, so that start-up refuses a
// damaged file the same way as a missing one.
int open_default_data_file(const char* path);
void close_default_data_file();

// Loads the screen `name` into a window that already exists (a derived console window may call it from its own
// constructor, after which its own virtual operations are in force). `file` null: the data file named by the part
// of `name` before its first '~', with the extension ".dat", is opened for the load. False when the window got the
// load-failure mark.
bool load_window(UIW_WINDOW* window, const char* name, UI_DATA_FILE* file);

// With a name and no object: a plain UIW_WINDOW of that screen (null only when the data file is in error; a screen
// that failed gives the marked window). With an object: reads an i16 class id from it and builds the object of that
// class from the record that follows (null for a class id not in kitObjectClassTable).
UI_WINDOW_OBJECT* CreateStored(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object);

// The kit object of a decoded child, built, filled and marked as a load would; null for a class that may not be
// stored.
UI_WINDOW_OBJECT* build_object(const STORED_CHILD& child);

// The function a stored name resolves to through kitUserFunctionTable, or null.
USER_FUNCTION resolve_user_function(const char* name);

}  // namespace screenfile
