/*
 * Ties the kit's loading hooks to the screen-file reader, so that stored records and pictures
 * become kit objects. Once install_kit_hooks has run, record_reader gets each request: an open
 * object is read as a nested record, while a name goes to load_window. CreateStored picks a class
 * by its stored id, and that row's creator comes back through the same hook to fill the new
 * object. Hooks, class table, reporter and default data file are process-wide, so they must be set
 * up before the first load.
 */
#include "raidgui/screenfile/loader.h"

#include <memory>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/object_builder.h"

namespace {

// A loading constructor: the class's default object reads its own record (through kitRecordReader).
template <int ID>
UI_WINDOW_OBJECT* create(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object) {
  // CreateStored passes a null `name`, so the record comes from `object` at its present position,
  // just after the class id.
  UI_WINDOW_OBJECT* created = screenfile::new_default_object(ID);
  created->ReadRecord(name, file, object);
  return created;
}

// The buttons of the console's screens that Return and Escape press: OK is the default button; the way out is
// Cancel, else Close, else OK where it is the only one (an about box, a property window).
constexpr const char* kDefaultButton = "BTN_OK";
constexpr const char* kCancelButtons[] = {"BTN_CANCEL", "BTN_CLOSE", "BTN_OK"};

// Needs a window that already has its children, since the names are looked up in it. The first
// match in kCancelButtons wins; with no match the field keeps its value.
void name_dialog_buttons(UIW_WINDOW& window) {
  if (window.Find(kDefaultButton)) window.default_button = kDefaultButton;
  for (const char* name : kCancelButtons) {
    if (window.Find(name)) {
      window.cancel_button = name;
      break;
    }
  }
}

screenfile::LoadFailureReporter g_reporter = nullptr;
UI_DATA_FILE* g_opened_file = nullptr;  // the kitDefaultDataFile that open_default_data_file made

}  // namespace

using namespace screenfile;

// The last row ends the search by its null creator, not by its id. CreateStored sets the fourth
// field to 1 in a row it uses.
OBJECT_CLASS_ROW OBJECT_CLASS_TABLE[21] = {
    {class_id::border, create<class_id::border>, "UIW_BORDER", 0},
    {class_id::button, create<class_id::button>, "UIW_BUTTON", 0},
    {class_id::combo_box, create<class_id::combo_box>, "UIW_COMBO_BOX", 0},
    {class_id::date, create<class_id::date>, "UIW_DATE", 0},
    {class_id::group, create<class_id::group>, "UIW_GROUP", 0},
    {class_id::icon, create<class_id::icon>, "UIW_ICON", 0},
    {class_id::maximize_button, create<class_id::maximize_button>, "UIW_MAXIMIZE_BUTTON", 0},
    {class_id::minimize_button, create<class_id::minimize_button>, "UIW_MINIMIZE_BUTTON", 0},
    {class_id::pop_up_item, create<class_id::pop_up_item>, "UIW_POP_UP_ITEM", 0},
    {class_id::pop_up_menu, create<class_id::pop_up_menu>, "UIW_POP_UP_MENU", 0},
    {class_id::prompt, create<class_id::prompt>, "UIW_PROMPT", 0},
    {class_id::pull_down_item, create<class_id::pull_down_item>, "UIW_PULL_DOWN_ITEM", 0},
    {class_id::pull_down_menu, create<class_id::pull_down_menu>, "UIW_PULL_DOWN_MENU", 0},
    {class_id::scroll_bar, create<class_id::scroll_bar>, "UIW_SCROLL_BAR", 0},
    {class_id::string, create<class_id::string>, "UIW_STRING", 0},
    {class_id::system_button, create<class_id::system_button>, "UIW_SYSTEM_BUTTON", 0},
    {class_id::text, create<class_id::text>, "UIW_TEXT", 0},
    {class_id::title, create<class_id::title>, "UIW_TITLE", 0},
    {class_id::vt_list, create<class_id::vt_list>, "UIW_VT_LIST", 0},
    {class_id::window, create<class_id::window>, "UIW_WINDOW", 0},
    {-1, nullptr, nullptr, 0},
};
OBJECT_CLASS_ROW* kitObjectClassTable = OBJECT_CLASS_TABLE;
const USER_FUNCTION_ROW* kitUserFunctionTable = nullptr;

namespace screenfile {

namespace {

void report(LoadReport r) {
  if (g_reporter) g_reporter(r);
}

// The data file a name brings along when no file is given: the part before its first '~', its extension replaced by
// ".dat". The folder and file names keep their case (Linux file names are case-sensitive).
std::unique_ptr<UI_DATA_FILE> open_named_file(const char* name) {
  // "/a.b/main.scr~UIW_WINDOW~X" is cut to "/a.b/main.scr", then "/a.b/main", and opens
  // "/a.b/main.dat".
  std::string path(name);
  path = path.substr(0, path.find('~'));
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/main" has no extension and must not
  // shrink to "/a".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  // A name that starts with '~' has no file part, so there is nothing to open.
  if (path.empty() || path.back() == '/') return nullptr;
  return std::make_unique<UI_DATA_FILE>((path + ".dat").c_str(), kModeRead);
}

// The record of an object that has just been made, read from the screen object being loaded.
bool read_nested(UI_WINDOW_OBJECT& object, UI_DATA_FILE* file, UI_DATA_OBJECT& data) {
  if (!file) return false;
  STORED_CHILD child;
  const LoadFailure failure = read_record(*file, data, object.class_id, child);
  // A record that failed for another reason than its class is still put into the object before the
  // failure is reported. An unknown class, or false from fill_object, ends here without a report.
  if (failure == LoadFailure::unknown_class || !fill_object(object, child.record, true)) return false;
  if (failure == LoadFailure::none) return true;
  report({data.name(), failure, data.error, data.position(), 0});
  return false;
}

bool record_reader(UI_WINDOW_OBJECT* object, const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* data) {
  if (!object) return false;
  // An open object takes precedence over a name; only a UIW_WINDOW can be loaded by name alone.
  if (data) return read_nested(*object, file, *data);
  auto* window = dynamic_cast<UIW_WINDOW*>(object);
  return window && name && load_window(window, name, file);
}

bool picture_loader(const char* name, bool icon, UI_PICTURE& picture) {
  // Pictures come from the default data file alone, even while a screen is being loaded from
  // another file.
  if (!kitDefaultDataFile || !name) return false;
  STORED_IMAGE image;
  if (read_stored_image(*kitDefaultDataFile, icon ? kIconDirectory : kBitmapDirectory, name,
                        icon ? kIconObjectId : kBitmapObjectId, image) != 0) {
    return false;
  }
  picture.set(image.width, image.height, std::move(image.pixels));
  return true;
}

}  // namespace

// The table is kept by pointer, not copied, so it must stay valid until remove_kit_hooks or
// another install.
void install_kit_hooks(const USER_FUNCTION_ROW* user_functions, LoadFailureReporter reporter) {
  kitRecordReader = record_reader;
  kitPictureLoader = picture_loader;
  kitUserFunctionTable = user_functions;
  g_reporter = reporter;
}

void remove_kit_hooks() {
  kitRecordReader = nullptr;
  kitPictureLoader = nullptr;
  kitUserFunctionTable = nullptr;
  g_reporter = nullptr;
}

int open_default_data_file(const char* path) {
  // The earlier file is closed before the new one is tried, so a failed open does not bring it
  // back.
  close_default_data_file();
  if (!path) return kErrInvalid;
  auto file = std::make_unique<UI_DATA_FILE>(path, kModeRead);
  if (file->error != 0) return file->error;
  g_opened_file = kitDefaultDataFile = file.release();
  return 0;
}

void close_default_data_file() {
  if (!g_opened_file) return;
  // kitDefaultDataFile may have been pointed at another file since; that one is neither cleared
  // nor deleted here.
  if (kitDefaultDataFile == g_opened_file) kitDefaultDataFile = nullptr;
  delete g_opened_file;
  g_opened_file = nullptr;
}

bool load_window(UIW_WINDOW* window, const char* name, UI_DATA_FILE* file) {
  if (!window) return false;
  UI_DISPLAY_METRICS& d = display_metrics();
  // The display ratios are global and fill_window must run under the screen's own, so the present
  // ones are saved here and put back below whether or not the load worked.
  const int ratios[4] = {d.x_numerator, d.x_denominator, d.y_numerator, d.y_denominator};
  std::unique_ptr<UI_DATA_FILE> own;
  if (!file && name) {
    own = open_named_file(name);
    file = own.get();
  }
  // Starts out as a failure, so a null name or a file that could not be named falls through to the
  // marking and report below.
  LoadReport r{name ? name : "", LoadFailure::no_screen, kErrNotFound, -1, 0};
  if (name && file && file->error != 0) r.error = file->error;
  if (name && file && file->error == 0) {
    const STORED_SCREEN s = read_screen(*file, name);
    r = {r.name, s.failure, s.error, s.failure_position, s.failure_class_id};
    // These two failures leave the window unfilled, and a zero ratio never reaches the display
    // metrics. After other failures the window is still filled from what read_screen returned,
    // then marked as failed.
    if (s.failure != LoadFailure::no_screen && s.failure != LoadFailure::zero_ratio) {
      d.x_numerator = s.ratios.x_numerator;
      d.x_denominator = s.ratios.x_denominator;
      d.y_numerator = s.ratios.y_numerator;
      d.y_denominator = s.ratios.y_denominator;
      fill_window(*window, s.window, window->parent != nullptr);
      name_dialog_buttons(*window);
    }
  }
  d.x_numerator = ratios[0];
  d.x_denominator = ratios[1];
  d.y_numerator = ratios[2];
  d.y_denominator = ratios[3];
  if (r.failure == LoadFailure::none) return true;
  UI_WINDOW_OBJECT::MarkLoadFailed(window, WOS_READ_ERROR);
  report(r);
  return false;
}

UI_WINDOW_OBJECT* CreateStored(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object) {
  if (object) {
    uint16_t stored = 0;
    if (object->ReadU16(stored) != 2) return nullptr;
    // The id is signed: a stored 0xFFFF becomes -1, yet cannot match the end row, because the loop
    // stops there first.
    const int id = static_cast<int16_t>(stored);
    for (OBJECT_CLASS_ROW* row = kitObjectClassTable; row && row->creator; ++row) {
      if (row->class_id != id) continue;
      row->used = 1;
      return row->creator(nullptr, file, object);
    }
    return nullptr;
  }
  if (!name) return nullptr;
  std::unique_ptr<UI_DATA_FILE> own;
  if (!file) {
    own = open_named_file(name);
    file = own.get();
  }
  if (!file || file->error != 0) return nullptr;
  auto* window = new UIW_WINDOW;
  // The result is not looked at: a screen that fails to load still comes back as a window marked
  // WOS_READ_ERROR, so the caller, who owns it, has to check its status.
  load_window(window, name, file);
  if (file->error != 0) {
    delete window;
    return nullptr;
  }
  return window;
}

}  // namespace screenfile
