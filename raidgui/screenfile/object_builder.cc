/*
 * Turns decoded screen records into live kit objects. build_object checks a child's class against
 * the kit's class table, creates a default object and hands it to fill_object, which picks the
 * fill overload for the record's type. That overload copies the stored fields and, where the
 * record has a region, usually turns it into pixels as its last step. Windows, menus, lists and
 * text controls lead back through fill_children to build_object, so a whole screen is built depth
 * first. A fault leaves WOS_READ_ERROR on the object concerned and keeps what was already built.
 */
#include "raidgui/screenfile/object_builder.h"

#include <algorithm>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/text_case.h"

namespace screenfile {

// The caller owns the new object. A class must appear both here and in kitObjectClassTable before
// build_object can produce it, so a new class needs an entry in each.
UI_WINDOW_OBJECT* new_default_object(int id) {
  switch (id) {
    case class_id::border:
      return new UIW_BORDER;
    case class_id::button:
      return new UIW_BUTTON;
    case class_id::date:
      return new UIW_DATE;
    case class_id::icon:
      return new UIW_ICON;
    case class_id::maximize_button:
      return new UIW_MAXIMIZE_BUTTON;
    case class_id::minimize_button:
      return new UIW_MINIMIZE_BUTTON;
    case class_id::prompt:
      // A width of its own: a stored prompt keeps its stored width instead of following its text.
      return new UIW_PROMPT(0, 0, nullptr, WOF_NO_FLAGS, 1);
    case class_id::string:
      return new UIW_STRING;
    case class_id::text:
      return new UIW_TEXT;
    case class_id::title:
      return new UIW_TITLE;
    case class_id::pop_up_item:
      return new UIW_POP_UP_ITEM;
    case class_id::group:
      return new UIW_GROUP;
    case class_id::pop_up_menu:
      return new UIW_POP_UP_MENU;
    case class_id::pull_down_item:
      return new UIW_PULL_DOWN_ITEM;
    case class_id::pull_down_menu:
      return new UIW_PULL_DOWN_MENU;
    case class_id::scroll_bar:
      return new UIW_SCROLL_BAR;
    case class_id::system_button:
      return new UIW_SYSTEM_BUTTON;
    case class_id::window:
      return new UIW_WINDOW;
    case class_id::combo_box:
      return new UIW_COMBO_BOX;
    case class_id::vt_list:
      return new UIW_VT_LIST;
    default:
      return nullptr;
  }
}

USER_FUNCTION resolve_user_function(const char* name) {
  if (!name) return nullptr;
  // A row without a function ends the search even if rows follow it, while a row that only lacks a
  // name is skipped. With duplicate names the first row wins.
  for (const USER_FUNCTION_ROW* row = kitUserFunctionTable; row && row->function; ++row) {
    if (row->name && equal_ignoring_case(name, row->name)) return row->function;
  }
  return nullptr;
}

namespace {

const char* text_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// An absent text is sent as an empty string, so absent and empty end up the same here, unlike the
// SetText calls that pass null for an absent text.
void set_text(UI_WINDOW_OBJECT& object, const std::optional<std::string>& text) {
  object.Request(REQ_SET_TEXT, const_cast<char*>(text ? text->c_str() : ""));
}

void fill_common(UI_WINDOW_OBJECT& o, const WINDOW_OBJECT_RECORD& r) {
  // The kit places its support objects (the menu bar) in the window's frame; a stored word must not turn one into an
  // ordinary child.
  const WOF_FLAGS placement =
      (o.flags & WOF_SUPPORT_OBJECT) ? (o.flags & (WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION)) : WOF_NO_FLAGS;
  o.number_id = r.number_id;
  o.ObjectName(r.string_id.c_str());
  // The placement bits were saved before this assignment because it overwrites the whole word. For
  // an ordinary object they are zero and the stored flags stand alone.
  o.flags = r.flags | placement;
  o.advanced_flags = r.advanced_flags;
  o.relative = {r.region.left, r.region.top, r.region.right, r.region.bottom};
  o.true_region = o.relative;
  // The region just copied is still in stored units, so the converted mark must go; fit_combo_list
  // relies on it to tell pixels from cells.
  o.status &= ~WOS_CONVERTED;
  o.help_context = r.help_context;
  o.user_words[0] = r.user_word1;
  o.user_words[1] = r.user_word2;
  o.user_object_name = r.user_pointer_name.value_or("");
  // The table holds functions only, so a user pointer can only be one of them.
  const USER_FUNCTION pointer = resolve_user_function(text_or_null(r.user_pointer_name));
  o.user_object = pointer ? reinterpret_cast<void*>(pointer) : nullptr;
  o.user_function_name = r.user_function_name.value_or("");
  o.user_function = resolve_user_function(text_or_null(r.user_function_name));
}

// Needs the flags and region that fill_common sets, so it has to run after it. The last
// ResolveRegion argument is 0 for a child that takes line spacing and 1 for a top window or a
// non-field region.
void place_stored_region(UI_WINDOW_OBJECT& o, bool has_parent) {
  const UI_REGION& r = o.relative;
  // A non-field region of no size fills its parent's client area; the kit works that out when it places the object.
  if ((o.flags & WOF_NON_FIELD_REGION) && r.right <= r.left && r.bottom <= r.top) return;
  o.ResolveRegion(o.relative, (has_parent && !(o.flags & WOF_NON_FIELD_REGION)) ? 0 : 1);
  o.true_region = o.relative;
}

void fill_children(UIW_WINDOW& window, const std::vector<STORED_CHILD>& children) {
  for (const STORED_CHILD& child : children) {
    UI_WINDOW_OBJECT* object = build_object(child);
    if (!object) {
      // A class that cannot be built ends the list: children added earlier stay, later ones are
      // dropped. A child that was built but marked as failed is still added, and the loop goes on.
      window.status |= WOS_READ_ERROR;
      return;
    }
    window.AddChild(object);
  }
}

// Shared by plain buttons and both kinds of menu item. It leaves the region alone, so each caller
// must call place_stored_region itself.
void fill_button(UIW_BUTTON& b, const BUTTON_RECORD& r) {
  fill_common(b, r.object);
  b.button_flags = r.button_flags;
  b.value = r.value;
  b.depth = r.depth;
  b.SetText(text_or_null(r.text));
  b.bitmap_name = r.picture_name.value_or("");
  // The kit draws from the colour indices every time, so they are kept whatever BTF_KEEP_IMAGE says.
  if (r.picture) {
    b.picture.set(r.picture->width, r.picture->height, r.picture->pixels);
  } else {
    // The name stays even when no picture was read, but the picture itself is reset to an empty
    // one.
    b.picture = UI_PICTURE();
  }
}

// The text is left to the callers, because a date needs its date flags in place before its text is
// set.
void fill_string(UIW_STRING& s, const STRING_RECORD& r) {
  fill_common(s, r.object);
  s.string_flags = r.string_flags;
  s.max_length = r.max_length;
}

// A stored combo box's region reaches down over its dropped list; the kit's field is one line high and shows
// list_height rows below it.
void fit_combo_list(UIW_COMBO_BOX& c) {
  // An unconverted region is not in pixels and cannot be compared with a line height.
  if (!(c.status & WOS_CONVERTED)) return;
  const UI_DISPLAY_METRICS& d = display_metrics();
  const int line = d.cell_height - d.pre_space - d.post_space;
  if (line <= 0 || c.relative.Height() <= line) return;
  // With a line of 16, a region 100 high and rows of 14, (100 - 16) / 14 gives 6 rows, and the
  // field then ends at top + 15. The inner max prevents a division by zero; the outer one keeps at
  // least one row.
  c.list_height = std::max(1, (c.relative.Height() - line) / std::max(1, c.list->row_height()));
  c.relative.bottom = c.relative.top + line - 1;
  c.true_region = c.relative;
}

template <typename T>
T* as(UI_WINDOW_OBJECT& o) {
  return dynamic_cast<T*>(&o);
}

bool fill(UI_WINDOW_OBJECT&, const EMPTY_RECORD&, bool) {
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const BUTTON_RECORD& r, bool has_parent) {
  // The cast comes before any write, so a false return leaves the object untouched. The overloads
  // below follow the same pattern.
  auto* b = as<UIW_BUTTON>(o);
  if (!b) return false;
  fill_button(*b, r);
  place_stored_region(*b, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const DATE_RECORD& r, bool has_parent) {
  auto* d = as<UIW_DATE>(o);
  if (!d) return false;
  fill_string(*d, r.string);
  d->date_flags = r.date_flags;
  d->range = r.range.value_or("");
  d->SetText(r.string.text.c_str());  // after the flags: they choose how the text becomes a date
  place_stored_region(*d, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const ICON_RECORD& r, bool has_parent) {
  auto* i = as<UIW_ICON>(o);
  if (!i) return false;
  fill_common(*i, r.object);
  i->icon_flags = r.icon_flags;
  i->title = r.title.value_or("");
  i->icon_name = r.icon_name.value_or("");
  if (r.icon) {
    i->picture.set(r.icon->width, r.icon->height, r.icon->pixels);
  } else {
    i->picture = UI_PICTURE();
  }
  place_stored_region(*i, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const PROMPT_RECORD& r, bool has_parent) {
  auto* p = as<UIW_PROMPT>(o);
  if (!p) return false;
  fill_common(*p, r.object);
  p->SetText(text_or_null(r.text));
  place_stored_region(*p, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const STRING_RECORD& r, bool has_parent) {
  auto* s = as<UIW_STRING>(o);
  if (!s) return false;
  fill_string(*s, r);
  s->SetText(r.text.c_str());
  place_stored_region(*s, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const TEXT_RECORD& r, bool has_parent) {
  auto* t = as<UIW_TEXT>(o);
  if (!t) return false;
  fill_common(*t, r.object);
  t->max_length = r.max_length;
  t->SetText(r.text.c_str());
  fill_children(*t, r.children);
  // Assigned after the children are added, so the stored word stands whatever AddChild does to the
  // flags.
  t->window_flags = r.window_flags;
  place_stored_region(*t, has_parent);
  return true;
}

// A title record carries only a text, so flags and region keep the defaults of the new object.
bool fill(UI_WINDOW_OBJECT& o, const TITLE_RECORD& r, bool) {
  auto* t = as<UIW_TITLE>(o);
  if (!t) return false;
  set_text(*t, r.text);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const POP_UP_ITEM_RECORD& r, bool has_parent) {
  auto* item = as<UIW_POP_UP_ITEM>(o);
  if (!item) return false;
  fill_button(*item, r.button);
  item->menu_flags = r.menu_flags;
  // The item already has its menu, which is filled in place. It counts as having a parent, so its
  // region takes line spacing unless its flags say otherwise.
  fill_window(*item->menu, r.menu, true);
  place_stored_region(*item, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const GROUP_RECORD& r, bool has_parent) {
  auto* g = as<UIW_GROUP>(o);
  if (!g) return false;
  // fill_window also places the region, so no separate place_stored_region call follows.
  fill_window(*g, r.window, has_parent);
  set_text(*g, r.text);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const WINDOW_RECORD& r, bool has_parent) {
  auto* w = as<UIW_WINDOW>(o);
  if (!w) return false;
  fill_window(*w, r, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const PULL_DOWN_ITEM_RECORD& r, bool has_parent) {
  auto* item = as<UIW_PULL_DOWN_ITEM>(o);
  if (!item) return false;
  fill_button(*item, r.button);
  fill_window(*item->menu, r.menu, true);
  place_stored_region(*item, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const SCROLL_BAR_RECORD& r, bool has_parent) {
  auto* s = as<UIW_SCROLL_BAR>(o);
  if (!s) return false;
  fill_common(*s, r.object);
  s->scroll_flags = r.scroll_flags;
  // The record holds no step sizes, so the bar's present ones are passed back unchanged. The range
  // goes in first so that the current value is set with the stored limits in force.
  s->set_range(r.minimum, r.maximum, s->page_step, s->line_step);
  s->set_current(r.current, false);
  place_stored_region(*s, has_parent);
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const SYSTEM_BUTTON_RECORD& r, bool) {
  auto* s = as<UIW_SYSTEM_BUTTON>(o);
  if (!s) return false;
  s->system_flags = r.system_flags;
  if (!(r.system_flags & SYF_GENERIC)) {
    // The stored menu stands instead of the kit's own Close item.
    while (auto* item = static_cast<UI_WINDOW_OBJECT*>(s->menu->First())) {
      s->menu->RemoveChild(item);
      delete item;
    }
    if (r.menu) fill_window(*s->menu, *r.menu, true);
  }
  return true;
}

bool fill(UI_WINDOW_OBJECT& o, const COMBO_BOX_RECORD& r, bool has_parent) {
  auto* c = as<UIW_COMBO_BOX>(o);
  if (!c) return false;
  fill_common(*c, r.object);
  fill_window(*c->list, r.list, true);
  c->window_flags |= r.list.window_flags;
  place_stored_region(*c, has_parent);
  // Must follow the placing, since it measures in pixels, and the filling of the list, whose row
  // height it uses.
  fit_combo_list(*c);
  return true;
}

}  // namespace

void fill_window(UIW_WINDOW& window, const WINDOW_RECORD& r, bool has_parent) {
  fill_common(window, r.object);
  fill_children(window, r.children);
  window.window_flags = r.window_flags;
  window.compare_function_name = r.compare_function_name.value_or("");
  // Only ever adds the mark, so one set by fill_children for a child that could not be built is
  // kept.
  if (r.load_failed) window.status |= WOS_READ_ERROR;
  place_stored_region(window, has_parent);
}

bool fill_object(UI_WINDOW_OBJECT& object, const STORED_RECORD& record, bool has_parent) {
  // The record's type alone selects the overload; whether the object suits it is checked by the
  // cast inside.
  return std::visit([&object, has_parent](const auto& r) { return fill(object, r, has_parent); }, record);
}

UI_WINDOW_OBJECT* build_object(const STORED_CHILD& child) {
  // The walk tests the creator before the id, so a stored id of -1 stops at the end row and gives
  // null rather than matching it. The creator only marks a valid row here; new_default_object
  // makes the object.
  OBJECT_CLASS_ROW* row = kitObjectClassTable;
  while (row && row->creator && row->class_id != child.class_id) ++row;
  if (!row || !row->creator) return nullptr;
  UI_WINDOW_OBJECT* object = new_default_object(child.class_id);
  if (!object) return nullptr;
  row->used = 1;
  // fill_object stands first so that a child whose record was cut short still receives the fields
  // that were read. With the operands swapped, a failed child would skip filling and keep its
  // defaults.
  if (!fill_object(*object, child.record, true) || child.load_failed) object->status |= WOS_READ_ERROR;
  return object;
}

}  // namespace screenfile
