// UIW_WINDOW: a window holding children (its UI_LINKED_LIST part, in the order they were added) and support objects
// (border, title, system, minimise and maximise buttons, pull-down menu, tool bar, scroll bars; kept in `support`
// and placed by the window itself). Settable: window_flags, compare_function / compare_function_name (child order),
// the title (REQ_SET_TEXT or set_title, shown by a UIW_TITLE), default_button and cancel_button, and everything of
// UI_WINDOW_OBJECT.
// A window without a parent is a top-level window: the window manager shows it, its stored region is its place on
// the screen, its true region is its own client area (left and top 0) and it owns the image surface it is painted
// on. Top-level windows route mouse messages to the object under the pointer (which keeps them until the button
// goes up), keyboard messages to their focus object, and keep the open drop-downs (menus, combo lists) drawn above
// everything else. Keys the focus object leaves alone are the window's: Tab and Shift+Tab move the focus forward and
// back, Return presses the default button, Escape closes the open drop-downs or else presses the cancel button,
// F10 drops down the first menu of the menu bar (or closes the open menus), F1 asks for help.
// Finding (REQ_FIND_NAME, REQ_FIND_NUMBER): the window itself, then its support objects, then its children in
// order, each asked the same way before the next; the first match wins.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/kit/window_object.h"

class UIW_WINDOW : public UI_WINDOW_OBJECT, public UI_LINKED_LIST {
 public:
  UIW_WINDOW(int left = 0, int top = 0, int width = 0, int height = 0, WOF_FLAGS flags = WOF_NO_FLAGS,
             WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS, int help_context = 0);
  // Loads the window by screen name (or from a stored record) through ReadRecord; the display's design ratios are
  // the same afterwards as before. A window that failed to load carries WOS_READ_ERROR and has no children.
  UIW_WINDOW(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object);
  ~UIW_WINDOW() override;

  WNF_FLAGS window_flags = WNF_NO_FLAGS;
  std::string compare_function_name;
  // The buttons Return and Escape press, by name (as Find finds them): a dialog's default button and its Cancel or
  // Close. Empty, or no such button: the key does nothing.
  std::string default_button;
  std::string cancel_button;
  UI_LINKED_LIST support;

  // Adds in order (support objects to `support`); a window already on the screen creates and places the new
  // object (EV_INITIALIZE, EV_CREATE, EV_REPAINT).
  virtual UI_WINDOW_OBJECT* AddChild(UI_WINDOW_OBJECT* object);
  // Takes a child or support object out without deleting it.
  virtual UI_WINDOW_OBJECT* RemoveChild(UI_WINDOW_OBJECT* object);
  UI_WINDOW_OBJECT* child(int index) const { return static_cast<UI_WINDOW_OBJECT*>(At(index)); }

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;
  void FitRegion() override;

  const char* title() const;
  void set_title(const char* text);
  const char* text_of() const override { return title(); }
  UIW_WINDOW* as_window() override { return this; }

  // ---- Top-level windows ----
  bool on_screen() const { return surface_ != nullptr; }
  const UI_REGION& screen_region() const { return screen_region_; }
  void move_to(int screen_left, int screen_top);
  cairo_surface_t* surface() const { return surface_; }
  void make_surface();  // (re)made at the window's size; the display calls it when it shows the window
  void drop_surface();
  void invalidate(const UI_REGION& surface_area);
  std::vector<UI_REGION> take_invalid();
  UI_WINDOW_OBJECT* focus() const { return focus_; }
  void set_focus(UI_WINDOW_OBJECT* object);
  void open_overlay(UI_WINDOW_OBJECT* object);  // a drop-down drawn above the window's contents
  void close_overlay(UI_WINDOW_OBJECT* object);
  void close_overlays();
  const std::vector<UI_WINDOW_OBJECT*>& overlays() const { return overlays_; }
  // The object under a point of the surface (open drop-downs first), or null.
  UI_WINDOW_OBJECT* object_at(int surface_x, int surface_y);
  // Drops every reference to the object and what it holds (it is going away or leaving the window).
  void forget(UI_WINDOW_OBJECT* object);
  // Minimise, maximise, restore (EV_MINIMIZE, EV_MAXIMIZE, EV_RESTORE, ShowWindow): a top-level window on the
  // screen, a child frame of a multiple-document container inside the container (mdi.h). A minimised top-level
  // window is never lost: the window manager iconifies it, or it shows as the kit's own icon (display.h); a press
  // on a minimised window restores it.
  void show_state(int sw_command);
  // The kit's own icon of a minimised window: a captioned bar at `icon` on the screen; none shows the window as
  // itself again. Its layout is kept meanwhile.
  void show_as_icon(std::optional<UI_REGION> icon);
  bool as_icon() const { return icon_.has_value(); }
  // Where the window is on the screen now: its region, or its icon's.
  const UI_REGION& shown_region() const { return icon_ ? *icon_ : screen_region_; }

  // ---- Geometry and painting ----
  UI_REGION outer_region() const override;
  UI_POSITION client_offset() const override;
  UI_REGION client_area() const override;
  UI_WINDOW_OBJECT* hit_test(int x, int y) override;
  void paint(UI_DRAW_CONTEXT& dc) override;
  void create_on_screen() override;
  void relayout() override;  // EV_REPAINT through HandleEvent: the window and everything in it placed again
  void place_support(UI_WINDOW_OBJECT* object) override;
  // Paints the invalid areas of a top-level window; the display calls it.
  void paint_top_level(const std::vector<UI_REGION>& clip);
  // Background of the client area (also what shows where a top-level window's native window is larger than it).
  virtual COLORREF background() const;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  // The parts of `area` (in the parent's coordinates) that no visible support object or child covering its own region
  // paints over: where a background fill is not painted over at once.
  std::vector<UI_REGION> background_parts(const UI_REGION& area);
  UI_POSITION root_origin() const override;
  // Sizes of the frame around the client area: border, title, menu bar, tool bar, vertical and horizontal bars.
  struct CHROME {
    int border = 0, title = 0, menu = 0, tool_bar = 0, vertical = 0, horizontal = 0;
    int top() const { return border + title + menu + tool_bar; }
  };
  virtual CHROME chrome() const;
  int outer_width() const;
  int outer_height() const;
  EVENT_TYPE route_mouse(const UI_EVENT& event);
  EVENT_TYPE route_key(const UI_EVENT& event);
  void move_focus(bool forward);
  void relayout_contents();
  // Tells the window its client size (WM_SIZE) when it changed since it last heard it.
  void report_size();
  void frame_state(int sw_command);  // show_state of a child frame
  UI_WINDOW_OBJECT* find_support(int class_id) const;

 private:
  cairo_surface_t* surface_ = nullptr;
  UI_REGION screen_region_;
  std::optional<UI_REGION> icon_;
  UI_REGION restore_region_;
  std::vector<UI_REGION> invalid_;
  std::vector<UI_WINDOW_OBJECT*> overlays_;
  UI_WINDOW_OBJECT* focus_ = nullptr;
  UI_WINDOW_OBJECT* capture_ = nullptr;
  std::optional<SIZE> reported_size_;
  std::string title_;
};

// True when `object` is `ancestor` or lies inside it (children, support objects, owned menus and lists).
bool holds(const UI_WINDOW_OBJECT* ancestor, const UI_WINDOW_OBJECT* object);
