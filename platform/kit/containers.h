// Windows that arrange what they hold:
//  UIW_VT_LIST   - a vertical list of items (buttons, strings), one per row, scrolled by its vertical scroll bar
//                  (a support object) or the keys. Clicking an item makes it the current item (WOS_CURRENT) and
//                  selects it (WOS_SELECTED; with WNF_SELECT_MULTIPLE the click toggles it instead), then chooses
//                  it: a button item is pressed (user function, value), a string item's user function is called.
//  UIW_COMBO_BOX - a field showing the current item of its own list (`list`, made by its constructor; AddChild
//                  and RemoveChild on the combo box work on that list). Opening it (click) first hands the combo
//                  box a raw WM_COMMAND with CBN_DROPDOWN, whose default handling drops the list down; choosing an
//                  item closes the list and delivers the item's value to the combo box's own HandleEvent. The list
//                  opens on list_height rows (fewer where the window ends), scrolled to its first item unless that
//                  hides the current one, with a scroll bar when the items do not all fit.
//  UIW_GROUP     - a framed group with a caption; radio buttons in it exclude one another.
//  UIW_TOOL_BAR  - a support object along the top of its window holding buttons side by side; an item with value
//                  0, no text and no picture is a separator.
#pragma once

#include <string>

#include "platform/kit/button.h"
#include "platform/kit/window.h"

class UIW_VT_LIST : public UIW_WINDOW {
 public:
  UIW_VT_LIST(int left = 0, int top = 0, int width = 10, int height = 5, COMPARE_FUNCTION compare = nullptr,
              WNF_FLAGS window_flags = WNF_NO_FLAGS, WOF_FLAGS flags = WOF_BORDER,
              WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);

  UI_WINDOW_OBJECT* current() const;
  int current_index() const;  // -1 when no item is current
  // Makes the item current (and, in a single-selection list, the only selected item); null clears.
  void set_current(UI_WINDOW_OBJECT* item);
  // Chooses an item as a click does.
  void choose(UI_WINDOW_OBJECT* item, const UI_EVENT& trigger = UI_EVENT());
  void delete_items();
  int row_height() const;
  int top_index() const { return top_index_; }
  void scroll_to(int index);
  // Scrolls as little as shows the item at `index`.
  void reveal(int index);
  int visible_rows() const;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;
  // Places an item in its row (an item added while the list is shown, too).
  bool place_child(UI_WINDOW_OBJECT* child) override;
  UI_WINDOW_OBJECT* hit_test(int x, int y) override;
  bool accepts_focus() const override { return true; }

 protected:
  COLORREF background() const override { return kColourWindow; }
  CHROME chrome() const override;
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  void sync_scroll_bar();

 private:
  int top_index_ = 0;
};

class UIW_COMBO_BOX : public UIW_WINDOW {
 public:
  // Cells: the field is one line high, the list shows list_height rows.
  UIW_COMBO_BOX(int left = 0, int top = 0, int width = 10, int list_height = 4, COMPARE_FUNCTION compare = nullptr,
                WNF_FLAGS window_flags = WNF_NO_FLAGS, WOF_FLAGS flags = WOF_NO_FLAGS,
                WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);
  ~UIW_COMBO_BOX() override;

  UIW_VT_LIST* list;  // owned
  int list_height;

  UI_WINDOW_OBJECT* AddChild(UI_WINDOW_OBJECT* object) override;
  UI_WINDOW_OBJECT* RemoveChild(UI_WINDOW_OBJECT* object) override;
  UI_WINDOW_OBJECT* current() const { return list->current(); }
  int current_index() const { return list->current_index(); }
  void set_current(int index);  // outside the items: no current item
  const char* current_text() const;
  void delete_items() { list->delete_items(); }
  void open_list();
  void close_list();
  bool list_open() const;

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;
  bool place_child(UI_WINDOW_OBJECT* child) override;
  UI_WINDOW_OBJECT* hit_test(int x, int y) override;
  bool accepts_focus() const override { return true; }
  const char* text_of() const override { return current_text(); }

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  CHROME chrome() const override { return {}; }

 private:
  int open_rows() const;             // rows of the open list: list_height, fewer when the window ends before
  std::string text_;                 // shown when no item is current (REQ_SET_TEXT)
  UI_WINDOW_OBJECT* bar_ = nullptr;  // the scroll bar the combo box gave its list (the list owns it)
};

class UIW_GROUP : public UIW_WINDOW {
 public:
  UIW_GROUP(int left = 0, int top = 0, int width = 10, int height = 3, const char* text = nullptr,
            WNF_FLAGS window_flags = WNF_NO_FLAGS, WOF_FLAGS flags = WOF_NO_FLAGS);

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  const char* text_of() const override { return text_.c_str(); }

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  CHROME chrome() const override;

 private:
  std::string text_;
};

class UIW_TOOL_BAR : public UIW_WINDOW {
 public:
  UIW_TOOL_BAR(int left = 0, int top = 0, int width = 0, int height = 0, WNF_FLAGS window_flags = WNF_NO_FLAGS,
               WOF_FLAGS flags = WOF_BORDER, WOAF_FLAGS advanced_flags = WOAF_NO_FLAGS);

  // Works out the bar's height from its buttons (its window calls it before placing its frame).
  void measure();
  void FitRegion() override;
  bool place_child(UI_WINDOW_OBJECT*) override { return true; }
  bool covers_region() const override { return true; }  // a raised face over the whole bar

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  CHROME chrome() const override { return {}; }
};
