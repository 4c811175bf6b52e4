// TREE_DRAG: dragging a tree's selected leaves onto another tree of the same host window, from a left press on the
// source's list box until the button goes up.
//  - It starts only on a press inside the list (not on its vertical bar, not on its top row) when the source's
//    can_start_drag agrees and something is selected; otherwise the press goes on as a plain click.
//  - Meanwhile it runs a loop of its own on the kit's queue with the mouse captured for the host: pointer input
//    drives it; everything else that arrives waits and is put back in order when the drag ends (timer ticks
//    coalesced), so nothing else runs while trees are being pointed at.
//  - Each time the pointer moves, the host names the tree under it (TREE_MSG_TREE_AT). Over another tree the row
//    under the pointer is made current (pressed and released twice, so that its selected flag ends as it was) and
//    that tree's accept_drop decides: the pointer shows the one-drive or several-drives shape, or the refusal shape,
//    and a refused row is left unselected. Over no tree, or over the source itself, the refusal shape shows and
//    nothing is touched; over no tree the source's drag-left flag is set.
//  - When the button goes up the pointer's shape and the capture are given back, and on_drop of the tree that
//    accepted last runs. A drag that reached another tree or left the source ends the source list's press without
//    counting as a click on it.
#pragma once

#include "platform/kit/event.h"
#include "platform/kit/input.h"
#include "raidgui/shell/tree_list_box.h"

// Cursor resources of the program: a drag of one leaf, of several.
inline constexpr unsigned TREE_CURSOR_ONE = 101;
inline constexpr unsigned TREE_CURSOR_SEVERAL = 102;

class TREE_DRAG {
 public:
  TREE_DRAG(TREE_LIST_BOX& source, HINSTANCE module) : source_(source), module_(module) {}

  // A left press at a screen point on the source's list.
  void run(POINT press);

 private:
  void pass();
  void show(HCURSOR cursor);
  TREE_LIST_BOX* tree_at(POINT screen_point) const;
  // A press and release of the left button sent to a list at a point of its client area.
  static void click(HWND list, POINT client_point);
  // Dispatches the messages waiting for a list.
  static void dispatch_pending(HWND list);

  TREE_LIST_BOX& source_;
  HINSTANCE module_;
  size_t dragged_ = 0;  // leaves selected when the drag began
  HCURSOR refuse_ = nullptr;
  HCURSOR one_ = nullptr;
  HCURSOR several_ = nullptr;
  HCURSOR before_ = nullptr;  // the shape in effect before the drag changed it
  bool shape_changed_ = false;
  bool accepted_ = false;
  bool left_source_ = false;          // the pointer was over another tree or over none
  TREE_LIST_BOX* target_ = nullptr;   // the tree that answered accept_drop last
  TREE_NODE* target_node_ = nullptr;  // and its row's node
  POINT last_{0, 0};
};
