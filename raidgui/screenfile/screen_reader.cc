// Decoding of the stored window-object records (records.h).
#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"

// Written out rather than defaulted in the header: the records nest through the variant, and some compilers recurse
// without end when they meet the defaulted forms there.
bool WINDOW_RECORD::operator==(const WINDOW_RECORD& o) const {
  // Children compare in stored order, so the same children in another order make unequal windows.
  // load_failed counts too: a record cut off by a fault differs from a whole one with the same
  // fields.
  return object == o.object && children == o.children && window_flags == o.window_flags &&
         compare_function_name == o.compare_function_name && load_failed == o.load_failed;
}

bool TEXT_RECORD::operator==(const TEXT_RECORD& o) const {
  return object == o.object && max_length == o.max_length && text == o.text && children == o.children &&
         window_flags == o.window_flags;
}

namespace screenfile {

const char* load_failure_name(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::none:
      return "none";
    case LoadFailure::no_screen:
      return "no screen";
    case LoadFailure::zero_ratio:
      return "zero design-ratio denominator";
    case LoadFailure::unknown_class:
      return "unknown class id";
    case LoadFailure::text_too_long:
      return "text longer than its limit";
    case LoadFailure::truncated:
      return "record cut by the end of the object";
    case LoadFailure::unreadable:
      return "unreadable block";
    case LoadFailure::too_deep:
      return "nesting too deep";
  }
  // Reached only by a value that is none of the enumerators handled above.
  return "?";
}

// Several classes share an index because their stored form is the same. The -1 is the gate for
// children() and read_record(): child_record() takes an id it has no case for as an empty record,
// so a class added here that stores fields needs a case there too, or the bytes after it are
// misread.
int record_index_of_class(int class_id) {
  switch (class_id) {
    case class_id::border:
    case class_id::maximize_button:
    case class_id::minimize_button:
      return 0;
    case class_id::button:
      return 1;
    case class_id::date:
      return 2;
    case class_id::icon:
      return 3;
    case class_id::prompt:
      return 4;
    case class_id::string:
      return 5;
    case class_id::text:
      return 6;
    case class_id::title:
      return 7;
    case class_id::pop_up_item:
      return 8;
    case class_id::group:
      return 9;
    case class_id::pop_up_menu:
    case class_id::pull_down_menu:
    case class_id::window:
    case class_id::vt_list:
      return 10;
    case class_id::pull_down_item:
      return 11;
    case class_id::scroll_bar:
      return 12;
    case class_id::system_button:
      return 13;
    case class_id::combo_box:
      return 14;
    default:
      return -1;
  }
}

namespace {

// Visits in preorder: fn sees a child before anything below it, and siblings in stored order. The
// variant holds one alternative at a time, so at most one of the tests sets `below`; a record
// without children leaves it null and ends the descent.
void walk_children(const std::vector<STORED_CHILD>& children, int depth,
                   const std::function<void(const STORED_CHILD&, int)>& fn) {
  for (const STORED_CHILD& child : children) {
    fn(child, depth);
    const std::vector<STORED_CHILD>* below = nullptr;
    if (const auto* w = std::get_if<WINDOW_RECORD>(&child.record)) below = &w->children;
    if (const auto* g = std::get_if<GROUP_RECORD>(&child.record)) below = &g->window.children;
    if (const auto* p = std::get_if<POP_UP_ITEM_RECORD>(&child.record)) below = &p->menu.children;
    if (const auto* p = std::get_if<PULL_DOWN_ITEM_RECORD>(&child.record)) below = &p->menu.children;
    // A system button may have been stored without a menu, so the optional is tested before it is
    // used.
    if (const auto* s = std::get_if<SYSTEM_BUTTON_RECORD>(&child.record); s && s->menu) below = &s->menu->children;
    if (const auto* c = std::get_if<COMBO_BOX_RECORD>(&child.record)) below = &c->list.children;
    if (const auto* t = std::get_if<TEXT_RECORD>(&child.record)) below = &t->children;
    if (below) walk_children(*below, depth + 1, fn);
  }
}

}  // namespace

// Finds the object record by the shape of the alternative: its own `object` first, then the one
// inside its button, window or string. A combo box therefore gives its own object, not its list's,
// and an item gives its button's, not its menu's. Null means the record has none of these. The
// pointer leads into `child` and is good only while that record stays in place.
const WINDOW_OBJECT_RECORD* object_record_of(const STORED_CHILD& child) {
  return std::visit(
      [](const auto& r) -> const WINDOW_OBJECT_RECORD* {
        if constexpr (requires { r.object; }) return &r.object;
        if constexpr (requires { r.button.object; }) return &r.button.object;
        if constexpr (requires { r.window.object; }) return &r.window.object;
        if constexpr (requires { r.string.object; }) return &r.string.object;
        return nullptr;
      },
      child.record);
}

// The window itself is not passed to fn; its direct children come at depth 0.
void for_each_child(const WINDOW_RECORD& window, const std::function<void(const STORED_CHILD&, int depth)>& fn) {
  walk_children(window.children, 0, fn);
}

namespace {

// Reads the fields of one screen object in order. After the first fault every read gives its default without
// touching the object, so each record reader simply checks ok() where it would go on to something costly.
class RecordReader {
 public:
  RecordReader(UI_DATA_FILE& file, UI_DATA_OBJECT& object, STORED_SCREEN& screen)
      : file_(file), object_(object), screen_(screen) {}

  bool ok() const { return screen_.failure == LoadFailure::none; }

  // Only the first fault is kept. Callers go on calling after a fault, and those later calls must
  // not overwrite the position and class id that tell where the trouble began. The object's error
  // code is copied for unreadable alone, the one failure that comes from it.
  void fail(LoadFailure failure, int position, int class_id = 0) {
    if (!ok()) return;
    screen_.failure = failure;
    screen_.failure_position = position;
    screen_.failure_class_id = class_id;
    if (failure == LoadFailure::unreadable) screen_.error = object_.error;
  }

  uint16_t u16() {
    uint16_t v = 0;
    if (ok()) check(object_.ReadU16(v), 2);
    // A short read can leave one byte in v, so the value is dropped and 0 returned instead of half
    // a number.
    return ok() ? v : 0;
  }
  // The cast carries the sign: stored 0xFFFF becomes -1, which regions need for coordinates
  // counted from the far edge.
  int i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() {
    uint32_t v = 0;
    if (ok()) check(object_.ReadU32(v), 4);
    return ok() ? static_cast<int32_t>(v) : 0;
  }

  // An absent string and a failed read both come back as nullopt; ok() tells them apart. The fault
  // is placed at the start of the string, so the position is taken before reading.
  std::optional<std::string> text() {
    std::optional<std::string> t;
    if (!ok()) return t;
    bool complete = false;
    const int at = object_.position();
    const int got = object_.ReadString(t, &complete);
    if (got < 0 || !complete) fail(object_.error != 0 ? LoadFailure::unreadable : LoadFailure::truncated, at);
    return ok() ? t : std::nullopt;
  }

  std::string limited_text(int limit) {
    std::string t;
    if (!ok()) return t;
    bool complete = false;
    const int at = object_.position();
    const int got = object_.ReadStringInto(t, limit, &complete);
    // A negative result without an object error means the text exceeds the limit. This has to be
    // tested first, because the next branch also takes negative results and would report the text
    // as truncated.
    if (got < 0 && object_.error == 0)
      fail(LoadFailure::text_too_long, at);
    else if (got < 0 || !complete)
      fail(object_.error != 0 ? LoadFailure::unreadable : LoadFailure::truncated, at);
    return ok() ? t : std::string();
  }

  // The order of these reads is the stored layout. Each one advances the object's position, so
  // moving, adding or leaving out a field shifts everything read after it.
  void object_record(WINDOW_OBJECT_RECORD& r) {
    r.number_id = u16();
    r.string_id = limited_text(kMaxStringId);
    r.flags = u16();
    r.advanced_flags = u16();
    r.region.left = i16();
    r.region.top = i16();
    r.region.right = i16();
    r.region.bottom = i16();
    r.help_context = i16();
    r.user_word1 = u16();
    r.user_word2 = u16();
    r.user_pointer_name = text();
    r.user_function_name = text();
  }

  void window_record(WINDOW_RECORD& w, int depth) {
    // Windows nest through their children and menus, and each level uses more stack, so the depth
    // is bounded before any field is read.
    if (depth > kMaxNesting) {
      fail(LoadFailure::too_deep, object_.position());
    } else {
      object_record(w.object);
      const int count = i16();
      children(w.children, count, depth);
      w.window_flags = u16();
      w.compare_function_name = text();
    }
    // A fault stays set, so every window still being read around the faulty place is marked as the
    // recursion returns.
    if (!ok()) w.load_failed = true;
  }

  // A zero or negative count gives no children. A child in which a fault occurs is still appended,
  // marked as failed, so what was read before the fault remains in the tree; the loop then ends
  // because ok() is false.
  void children(std::vector<STORED_CHILD>& out, int count, int depth) {
    for (int i = 0; i < count && ok(); ++i) {
      const int at = object_.position();
      const int id = i16();
      // A cut id reads as 0, which must not be looked up as a class.
      if (!ok()) break;
      if (record_index_of_class(id) < 0) {
        fail(LoadFailure::unknown_class, at, id);
        break;
      }
      STORED_CHILD child;
      child.class_id = static_cast<int16_t>(id);
      child_record(child, depth + 1);
      child.load_failed = !ok();
      out.push_back(std::move(child));
    }
  }

  void button_record(BUTTON_RECORD& b) {
    object_record(b.object);
    b.button_flags = u16();
    b.value = i16();
    b.depth = i16();
    b.text = text();
    b.picture_name = text();
    // The name must be read without a fault before another object is opened for it.
    if (ok() && b.picture_name)
      load_picture(kBitmapDirectory, *b.picture_name, kBitmapObjectId, b.picture, b.picture_error);
  }

  void string_record(STRING_RECORD& s) {
    object_record(s.object);
    s.string_flags = u16();
    s.max_length = i16();
    // The limit is itself a stored field, so max_length has to be read before the text.
    s.text = limited_text(s.max_length);
  }

  // Reads what follows the class id, building each record locally and moving it into the variant
  // once its fields are done, even after a fault. `depth` is that of the child: a pop-up item
  // directly in the screen's window is at 1, its menu at 2 and the items in that menu at 3.
  void child_record(STORED_CHILD& child, int depth) {
    switch (child.class_id) {
      case class_id::button: {
        BUTTON_RECORD b;
        button_record(b);
        child.record = std::move(b);
        break;
      }
      case class_id::date: {
        DATE_RECORD d;
        string_record(d.string);
        d.date_flags = u16();
        d.range = text();
        child.record = std::move(d);
        break;
      }
      case class_id::icon: {
        ICON_RECORD c;
        object_record(c.object);
        c.icon_flags = u16();
        c.title = text();
        c.icon_name = text();
        if (ok() && c.icon_name) load_picture(kIconDirectory, *c.icon_name, kIconObjectId, c.icon, c.icon_error);
        child.record = std::move(c);
        break;
      }
      case class_id::prompt: {
        PROMPT_RECORD p;
        object_record(p.object);
        p.text = text();
        child.record = std::move(p);
        break;
      }
      case class_id::string: {
        STRING_RECORD s;
        string_record(s);
        child.record = std::move(s);
        break;
      }
      case class_id::text: {
        TEXT_RECORD t;
        // Text holds children without going through window_record(), so it needs the depth check
        // of its own.
        if (depth > kMaxNesting) {
          fail(LoadFailure::too_deep, object_.position());
        } else {
          object_record(t.object);
          t.max_length = i16();
          t.text = limited_text(t.max_length);
          const int count = i16();
          children(t.children, count, depth);
          t.window_flags = u16();
        }
        child.record = std::move(t);
        break;
      }
      case class_id::title:
        child.record = TITLE_RECORD{text()};
        break;
      case class_id::pop_up_item: {
        POP_UP_ITEM_RECORD p;
        button_record(p.button);
        p.menu_flags = u16();
        window_record(p.menu, depth + 1);
        child.record = std::move(p);
        break;
      }
      case class_id::group: {
        GROUP_RECORD g;
        // The group is itself the window, so it passes its own depth; the records that carry a
        // separate menu or list pass one more.
        window_record(g.window, depth);
        g.text = text();
        child.record = std::move(g);
        break;
      }
      case class_id::pull_down_item: {
        PULL_DOWN_ITEM_RECORD p;
        button_record(p.button);
        window_record(p.menu, depth + 1);
        child.record = std::move(p);
        break;
      }
      case class_id::scroll_bar: {
        SCROLL_BAR_RECORD s;
        object_record(s.object);
        s.scroll_flags = u16();
        s.minimum = i16();
        s.maximum = i16();
        s.current = i16();
        child.record = std::move(s);
        break;
      }
      case class_id::system_button: {
        SYSTEM_BUTTON_RECORD s;
        s.system_flags = u16();
        // Bit 0 of the flags says that no menu is stored. A failed read gives flags of 0, which
        // would look like a menu being present, hence ok() first. emplace() makes the menu and the
        // fields are read straight into it.
        if (ok() && !(s.system_flags & 1)) window_record(s.menu.emplace(), depth + 1);
        child.record = std::move(s);
        break;
      }
      case class_id::combo_box: {
        COMBO_BOX_RECORD c;
        object_record(c.object);
        window_record(c.list, depth + 1);
        child.record = std::move(c);
        break;
      }
      case class_id::pop_up_menu:
      case class_id::pull_down_menu:
      case class_id::window:
      case class_id::vt_list: {
        // These four classes differ only in class_id, which the child keeps; the stored fields are
        // the same.
        WINDOW_RECORD w;
        window_record(w, depth);
        child.record = std::move(w);
        break;
      }
      default:  // border, maximize and minimize buttons store nothing more
        child.record = EMPTY_RECORD{};
        break;
    }
  }

  // A picture that cannot be read leaves its code in `error` and the picture empty, but does not
  // fail the screen, so the remaining fields are still read. It opens a second object while
  // object_ is half read, and leaves the picture directory current in file_.
  void load_picture(const char* directory, const std::string& name, uint16_t object_id,
                    std::optional<STORED_IMAGE>& picture, int& error) {
    STORED_IMAGE image;
    error = read_stored_image(file_, directory, name, object_id, image);
    if (error == 0) picture = std::move(image);
  }

 private:
  // A count of 1 where 2 were wanted is a fault at the value's first byte: with the position now
  // at 42, 41 is reported.
  void check(int got, int wanted) {
    if (got == wanted) return;
    // The value started `got` bytes back when some of it was read.
    const int at = object_.position() - (got > 0 ? got : 0);
    fail(object_.error != 0 ? LoadFailure::unreadable : LoadFailure::truncated, at);
  }

  UI_DATA_FILE& file_;
  UI_DATA_OBJECT& object_;
  STORED_SCREEN& screen_;
};

}  // namespace

STORED_SCREEN read_screen_object(UI_DATA_FILE& file, UI_DATA_OBJECT& object) {
  STORED_SCREEN screen;
  // The reader keeps a reference to `screen`: faults are recorded there while the same screen's
  // window is being filled.
  RecordReader reader(file, object, screen);
  screen.ratios.x_numerator = reader.i32();
  screen.ratios.x_denominator = reader.i32();
  screen.ratios.y_numerator = reader.i32();
  screen.ratios.y_denominator = reader.i32();
  // Checked here because resolve_region() divides by these. A cut ratio also reads as 0 but keeps
  // its own failure, since ok() is tested first.
  if (reader.ok() && (screen.ratios.x_denominator == 0 || screen.ratios.y_denominator == 0))
    reader.fail(LoadFailure::zero_ratio, 0);
  if (reader.ok())
    reader.window_record(screen.window, 0);
  else
    screen.window.load_failed = true;
  return screen;
}

// Reads one record on its own, starting after the class id, which the caller supplies. Only the
// kind of failure is returned; the position and error code gathered in `status` are dropped.
LoadFailure read_record(UI_DATA_FILE& file, UI_DATA_OBJECT& object, int class_id, STORED_CHILD& child) {
  child = STORED_CHILD{};
  child.class_id = static_cast<int16_t>(class_id);
  if (record_index_of_class(class_id) < 0) {
    child.load_failed = true;
    return LoadFailure::unknown_class;
  }
  STORED_SCREEN status;
  RecordReader reader(file, object, status);
  // Depth 1 is what a direct child of a screen's window gets, so the nesting limit falls at the
  // same place.
  reader.child_record(child, 1);
  child.load_failed = !reader.ok();
  return status.failure;
}

STORED_SCREEN read_screen(UI_DATA_FILE& file, const char* name) {
  std::string file_part, object_name, directory_part;
  UI_DATA_FILE::SplitName(name ? name : "", nullptr, &file_part, &object_name, &directory_part);
  int error = file.error;
  // The directory given in the name is tried first; without one, or when it cannot be entered, the
  // screen directory is used.
  if (error == 0 && (directory_part.empty() || file.SetDirectory(directory_part.c_str()) != 0)) {
    // Looking the name up in whatever directory happened to be current would find some other object.
    if (file.SetDirectory(kScreenDirectory) != 0) error = kErrNotFound;
  }
  // A bare name such as MAIN_RAID_WINDOW_ZQ has no tilde, so SplitName() returns it as the file
  // part, in upper case, and leaves the object name empty.
  if (object_name.empty()) object_name = file_part;
  if (error == 0) {
    UI_DATA_OBJECT object(&file, object_name.c_str(), kScreenObjectId, kModeRead);
    // Once the object is open, faults inside it are reported by read_screen_object(); no_screen
    // below covers only a screen that could not be opened.
    if (object.error == 0) return read_screen_object(file, object);
    error = object.error;
  }
  STORED_SCREEN screen;
  screen.error = error;
  screen.failure = LoadFailure::no_screen;
  screen.window.load_failed = true;
  return screen;
}

}  // namespace screenfile
