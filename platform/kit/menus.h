// Menus: UIW_PULL_DOWN_MENU (the menu bar, a support object of its window) holds UIW_PULL_DOWN_ITEMs; each item
// owns a UIW_POP_UP_MENU (made by the item's constructor, reached through `menu`) that drops down when the item is
// clicked; a pop-up menu holds UIW_POP_UP_ITEMs, which own pop-up menus of their own (a sub-menu when it has items).
// Choosing an item (a selectable one without a sub-menu, not a separator) closes the open menus, calls the item's
// user function and delivers its value as an event at the end of the queue. Items are buttons (value, text,
// WOF_NON_SELECTABLE greys them, MNIF_DISABLED makes them unchoosable as they are, WOS_SELECTED checks them);
// REQ_FIND_NAME searches an item's own menu after the item. In an open menu the item under the pointer is highlighted
// (WOS_CURRENT); Up and Down move the highlight, Return chooses it, Right opens its sub-menu, Left closes a sub-menu,
// Escape closes every open menu. In a menu of the menu bar (F10 drops down the first), Left and Right go on to the
// neighbouring menu of the bar where they open or close no sub-menu. Every drop-down (a menu of the bar, a sub-menu,
// a popup) is placed by place_popup inside its window: where it has no room below or to the right of where it opens,
// it opens upward or to the left. A menu is seen by the Win32 menu calls as an HMENU (native.h): a number of its own,
// never reused, so a handle of a menu that is gone is refused rather than taken for another.
#pragma once

#include "platform/kit/button.h"
#include "platform/kit/window.h"

// Where a drop-down opens, in one coordinate system with the bounds it must stay in: its top-left corner when it
// opens the usual way (down and to the right), and the point its bottom-right corner comes to, one past it, when it
// opens the other way (up, to the left).
struct POPUP_ANCHOR {
  UI_POSITION usual;
  UI_POSITION other_end;
};
// The drop-down's region: on each axis the usual way when it fits inside `bounds`, else the other way when that
// fits, else moved inside `bounds` (cut only where it is larger than they are).
UI_REGION place_popup(const UI_REGION& bounds, int width, int height, const POPUP_ANCHOR& anchor);

class UIW_POP_UP_MENU : public UIW_WINDOW {
 public:
  UIW_POP_UP_MENU(int left = 0, int top = 0, WNF_FLAGS window_flags = WNF_NO_FLAGS, WOF_FLAGS flags = WOF_BORDER,
                  WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);
  ~UIW_POP_UP_MENU() override;

  HMENU handle() const { return reinterpret_cast<HMENU>(serial_); }
  static UIW_POP_UP_MENU* from(HMENU menu);  // null for a handle that is not a live kit menu
  // Opens the menu as a drop-down at (x, y) of its parent's client coordinates (nothing highlighted); closes it.
  void open_at(int x, int y);
  // Opens it where place_popup puts it inside its window, the anchor in the coordinates of the window's surface.
  void open_beside(const POPUP_ANCHOR& anchor);
  void close();
  bool is_open() const;
  // Width and height of the open menu, frame included.
  SIZE measure() const;
  // The highlighted item, or null; highlight moves it (null clears).
  UI_WINDOW_OBJECT* highlighted() const;
  void highlight(UI_WINDOW_OBJECT* item);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;  // places the items too, one under the other
  bool place_child(UI_WINDOW_OBJECT*) override { return true; }
  UI_WINDOW_OBJECT* hit_test(int x, int y) override;
  // A menu that a window holds as a child (a stored context menu) shows only while it is open.
  void paint(UI_DRAW_CONTEXT& dc) override;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  COLORREF background() const override { return kColourFace; }
  CHROME chrome() const override;

 private:
  void step(int direction);  // moves the highlight to the next item that can be chosen
  // Left and Right in a menu of the menu bar: the neighbouring menu of the bar drops down instead.
  void to_neighbour(int direction);
  uintptr_t serial_;
  int open_x_ = 0;
  int open_y_ = 0;
};

// A button that owns a pop-up menu (menu items, the system button): the menu is made with the button, deleted with
// it, searched after it by REQ_FIND_NAME / REQ_FIND_NUMBER, and dropped down or closed by toggle_menu.
class MENU_OWNING_BUTTON : public UIW_BUTTON {
 public:
  MENU_OWNING_BUTTON(const char* text, BTF_FLAGS button_flags, WOF_FLAGS flags, USER_FUNCTION user_function, int value,
                     UIW_POP_UP_MENU* menu);
  ~MENU_OWNING_BUTTON() override;

  UIW_POP_UP_MENU* menu;  // owned

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  bool accepts_focus() const override { return false; }

 protected:
  // Closes every open drop-down of the window and, unless this menu was the open one, drops it down below the button.
  void toggle_menu();
};

class UIW_POP_UP_ITEM : public MENU_OWNING_BUTTON {
 public:
  UIW_POP_UP_ITEM(const char* text = nullptr, MNIF_FLAGS menu_flags = MNIF_NO_FLAGS,
                  BTF_FLAGS button_flags = BTF_SEND_MESSAGE | BTF_NO_3D, WOF_FLAGS flags = WOF_NO_FLAGS,
                  USER_FUNCTION user_function = nullptr, int value = 0);

  MNIF_FLAGS menu_flags;  // items added to `menu` make a sub-menu

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  // Chooses the item (what a click does): opens its sub-menu, or closes the menus and reports the choice.
  void choose(const UI_EVENT& trigger = UI_EVENT());
  bool has_sub_menu() const;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
};

class UIW_PULL_DOWN_MENU : public UIW_WINDOW {
 public:
  explicit UIW_PULL_DOWN_MENU(int indentation = 0, WOF_FLAGS flags = WOF_NO_FLAGS,
                              WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);
  int indentation;
  // Drops down the menu of the next item in `direction` from `from` (wrapping; from null: the first) that has items
  // and can be chosen; false when there is none.
  bool drop_down(UI_WINDOW_OBJECT* from, int direction);
  void FitRegion() override;  // places the items too, side by side
  bool place_child(UI_WINDOW_OBJECT*) override { return true; }
  bool covers_region() const override { return true; }  // a raised face over the whole bar

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  CHROME chrome() const override { return {}; }
};

class UIW_PULL_DOWN_ITEM : public MENU_OWNING_BUTTON {
 public:
  UIW_PULL_DOWN_ITEM(const char* text = nullptr, WNF_FLAGS menu_window_flags = WNF_NO_FLAGS,
                     USER_FUNCTION user_function = nullptr, int value = 0);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  // Drops its menu down (the keys' way in; a click toggles it).
  void drop_down();

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
};
