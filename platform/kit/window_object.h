// UI_WINDOW_OBJECT: the base of every kit object. It carries the properties a stored record or the program sets
// (all public, so that the screen-file loader outside the kit can fill any object, also one of a derived class after
// its own construction):
//   class_id (and the class list IsA answers), number_id, ObjectName (string id, at most 32 characters), flags,
//   advanced_flags, status, relative (the stored region: cells, mini-cells with WOF_MINICELL, or pixels once
//   WOS_CONVERTED is set), help_context, user_words, user_object / user_object_name, user_function /
//   user_function_name, palette, font.
// The kit keeps true_region (pixels in the parent's client coordinates; for a top-level window its own client area),
// parent, and screen_id (the object's native window, made when the object is created on the screen).
// Every class handles the events it knows in HandleEvent and passes the rest to its base class; the base answers
// EV_UNKNOWN for what nobody knew. Requests (Request) work the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/kit/codes.h"
#include "platform/kit/display.h"
#include "platform/kit/event.h"
#include "platform/kit/list.h"
#include "platform/kit/region.h"

class UI_DATA_FILE;    // the screen data file (outside the kit)
class UI_DATA_OBJECT;  // one object of it
class UIW_WINDOW;
class UIW_SCROLL_BAR;
class UI_DRAW_CONTEXT;

// A user function: the kit calls it with call code EV_SELECTED when its object is chosen.
using USER_FUNCTION = EVENT_TYPE (*)(UI_WINDOW_OBJECT* object, UI_EVENT& event, EVENT_TYPE call_code);

// Reads a stored record into an object (installed by the screen-file loader; see ReadRecord).
using RECORD_READER = bool (*)(UI_WINDOW_OBJECT* object, const char* name, UI_DATA_FILE* file,
                               UI_DATA_OBJECT* data_object);
extern RECORD_READER kitRecordReader;
extern UI_DATA_FILE* kitDefaultDataFile;

class UI_WINDOW_OBJECT : public UI_LIST_LINK {
 public:
  // Region in cells (or mini-cells with WOF_MINICELL): right = left + width - 1, bottom = top + height - 1.
  UI_WINDOW_OBJECT(int left = 0, int top = 0, int width = 0, int height = 0, WOF_FLAGS flags = WOF_NO_FLAGS,
                   WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);
  ~UI_WINDOW_OBJECT() override;

  // ---- Properties ----
  int class_id = ID_WINDOW_OBJECT;
  uint16_t number_id = 0;
  WOF_FLAGS flags;
  WOAF_FLAGS advanced_flags;
  WOS_STATUS status = WOS_NO_STATUS;
  UI_REGION relative;
  UI_REGION true_region;
  int help_context = 0;
  uint16_t user_words[2] = {0, 0};
  void* user_object = nullptr;
  std::string user_object_name;
  USER_FUNCTION user_function = nullptr;
  std::string user_function_name;
  const UI_PALETTE* palette = nullptr;  // not owned; null: the class's colours
  int font = 0;                         // kit font number (font.h)
  UI_WINDOW_OBJECT* parent = nullptr;
  HWND screen_id = nullptr;

  const char* ObjectName() const { return string_id_; }
  void ObjectName(const char* name);  // the string id; longer names are cut to 32 characters
  // True when the object's class or one of its base classes has this class id.
  bool IsA(int id) const;

  // ---- Virtual operations ----
  virtual void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0);
  virtual EVENT_TYPE HandleEvent(const UI_EVENT& event);
  // 0 when the object's value is acceptable.
  virtual int CheckValue();
  // Reads the object's stored record through kitRecordReader (the screen-file loader installs it); without a
  // reader, or when it fails, the object gets the load-failure mark.
  virtual void ReadRecord(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object);
  // Called on every paint of an object with WOS_OWNERDRAW (after the kit drew the object itself); draws through
  // kitDisplay->BeginDrawing or GetDC. The base draws nothing and answers 0.
  virtual int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code);
  // Places the object in its parent's client area: resolves the stored region (ResolveRegion) and gives a
  // non-field region of zero size (WOF_NON_FIELD_REGION) the whole client area of the parent.
  virtual void FitRegion();

  // Turns a stored region into pixels with the display's cell size, spacing and design ratios.
  void ResolveRegion(UI_REGION& region, int no_spacing);
  // Ors code into the status of the object and of every parent.
  static void MarkLoadFailed(UI_WINDOW_OBJECT* object, WOS_STATUS code);
  // Makes the object's native window with a class name of its own (registered on a system class).
  HWND CreateControl(const char* class_name, const char* system_class_name);

  // ---- Kit services ----
  UI_WINDOW_OBJECT* Find(const char* name) {
    return static_cast<UI_WINDOW_OBJECT*>(Request(REQ_FIND_NAME, const_cast<char*>(name)));
  }
  // The top-level window that holds the object (the object itself for a top-level window; null when unplaced).
  UIW_WINDOW* top_window();
  // Marks the object's area for painting when the queue falls idle.
  void redisplay();
  bool selectable() const { return !(flags & WOF_NON_SELECTABLE); }
  // Shown (the default) or hidden (ShowWindow): a hidden object is neither painted nor hit, but still found by name.
  bool visible() const { return !hidden_; }
  void set_visible(bool shown);
  // Places the object at a pixel region of its parent's client area (MoveWindow; for a top-level window, of the
  // screen), which it keeps from then on whatever its stored region said.
  void place_at(const UI_REGION& pixels);
  // A Win32 control (controls.h) has its parent told of a button press on it before it gets the press itself
  // (WM_PARENTNOTIFY).
  virtual bool notifies_parent() const { return false; }
  // Absolute surface position of the origin of the object's client coordinates, and of the coordinates its
  // true region is given in.
  UI_POSITION client_origin() const;
  UI_POSITION drawing_origin() const;
  // The object's outer rectangle in the coordinates of its true region (a top-level window: frame included).
  virtual UI_REGION outer_region() const { return true_region; }
  // Offset of the client coordinates within those of the true region.
  virtual UI_POSITION client_offset() const { return {true_region.left, true_region.top}; }
  // The client area in client coordinates (left and top 0).
  virtual UI_REGION client_area() const;
  // The deepest object under a point given in the coordinates of the true region, or null.
  virtual UI_WINDOW_OBJECT* hit_test(int x, int y);
  // Paints the object (and what it holds) onto a context whose origin is that of its true region's coordinates.
  virtual void paint(UI_DRAW_CONTEXT& dc);
  // True when painting the object sets every pixel of its outer region whatever was there before: its parent then
  // leaves its background out there instead of filling pixels that are painted over at once.
  virtual bool covers_region() const { return false; }
  // Places a child when this object lays out its children itself (menus, lists, tool bars); false: the child
  // places itself from its stored region.
  virtual bool place_child(UI_WINDOW_OBJECT* /*child*/) { return false; }
  // Places a support object of this object (chrome, a list's scroll bar); the base leaves it where it is.
  virtual void place_support(UI_WINDOW_OBJECT* /*object*/) {}
  // True for objects that take keyboard input when clicked (fields, buttons, lists).
  virtual bool accepts_focus() const { return false; }
  // Kit placement of a newly shown object: EV_INITIALIZE, EV_CREATE (FitRegion), the native window and WM_CREATE.
  virtual void create_on_screen();
  // Sends EV_REPAINT (placement again) to the object and what it holds.
  virtual void relayout();
  // Calls the user function with call code EV_SELECTED.
  EVENT_TYPE call_user_function(const UI_EVENT& event);
  // The text the object shows (REQ_GET_TEXT); null when it has none.
  virtual const char* text_of() const { return nullptr; }
  // The object as a window or a scroll bar, else null: what a dynamic_cast finds, asked where objects are looked at
  // by the thousand (a window's frame, every object's top window), for far less.
  virtual UIW_WINDOW* as_window() { return nullptr; }
  virtual const UIW_SCROLL_BAR* as_scroll_bar() const { return nullptr; }

 protected:
  // The kit's own drawing of the object, in the coordinates of its true region.
  virtual void DrawItem(UI_DRAW_CONTEXT& dc);
  void add_class(int id);
  // Where a parentless object's drawing coordinates start on its surface.
  virtual UI_POSITION root_origin() const { return {0, 0}; }
  // The colours of the object's text: its palette's foreground, else `fallback`; greyed when not selectable.
  COLORREF text_colour(COLORREF fallback = 0) const;
  bool created_ = false;
  bool fills_parent_ = false;  // a non-field region of zero size: the whole client area of the parent
  bool hidden_ = false;
  bool fixed_pixels_ = false;  // placed in pixels by the program (place_at): the region is used as it stands
  bool redraw_off_ = false;    // WM_SETREDRAW FALSE: changes do not ask for a paint until it is turned on again

 private:
  char string_id_[33] = {};
  std::array<int, 4> classes_ = {ID_WINDOW_OBJECT, -1, -1, -1};
};

// The window object holding screen_id, or null.
UI_WINDOW_OBJECT* object_of(HWND hwnd);
