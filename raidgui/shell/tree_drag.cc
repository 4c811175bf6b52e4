#include "raidgui/shell/tree_drag.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"

namespace {

bool left_button_down() {
  return (GetAsyncKeyState(static_cast<int>(VK_LBUTTON)) & 0x8000) != 0;
}

bool is_pointer_input(const UI_EVENT& event) {
  return event.type == EV_RAW_MESSAGE && event.message.message >= WM_MOUSEMOVE &&
         event.message.message <= WM_RBUTTONDBLCLK;
}

// A drag shape of the program, or the arrow when the program has none (never a hidden pointer).
HCURSOR drag_cursor(HINSTANCE module, unsigned number) {
  HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(number));
  return cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW);
}

// Keeps an event that arrived during the drag; a timer already waiting needs no second tick.
void keep(std::vector<UI_EVENT>& waiting, const UI_EVENT& event) {
  if (event.is_raw(WM_TIMER) && std::any_of(waiting.begin(), waiting.end(), [&](const UI_EVENT& e) {
        return e.is_raw(WM_TIMER) && e.message.hwnd == event.message.hwnd && e.message.wParam == event.message.wParam;
      })) {
    return;
  }
  waiting.push_back(event);
}

// Moves a button release to just above a list, so that the list ends its press there without taking a row.
void release_above(UI_EVENT& release, HWND list) {
  POINT above{0, -1};
  if (!ClientToScreen(list, &above) || !ScreenToClient(release.message.hwnd, &above)) return;
  release.message.lParam = MAKELPARAM(above.x, above.y);
}

}  // namespace

void TREE_DRAG::run(POINT press) {
  HWND list = source_.list_;
  if (!list || !kitEventQueue) return;
  RECT area;
  GetWindowRect(list, &area);
  area.right -= GetSystemMetrics(SM_CXVSCROLL);
  area.top += source_.cell_;
  if (!PtInRect(&area, press) || !source_.can_start_drag()) return;
  dragged_ = source_.selected_leaf_ids().size();
  if (dragged_ == 0) return;

  POINT at = press;
  ScreenToClient(list, &at);
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  refuse_ = LoadCursorA(nullptr, IDC_NO);
  one_ = drag_cursor(module_, TREE_CURSOR_ONE);
  several_ = drag_cursor(module_, TREE_CURSOR_SEVERAL);
  SetCapture(source_.parent_);
  accepted_ = false;
  last_ = press;

  std::vector<UI_EVENT> waiting;
  std::optional<UI_EVENT> release;
  std::optional<UI_EVENT> last_move;
  while (left_button_down()) {
    UI_EVENT event;
    kitEventQueue->GetEvent(event);
    if (event.type == EV_EXIT) {
      // The program is asked to end: the drag ends without a drop.
      waiting.push_back(event);
      accepted_ = false;
      break;
    }
    if (is_pointer_input(event)) {
      if (event.is_raw(WM_LBUTTONUP)) release = event;
      if (event.is_raw(WM_MOUSEMOVE)) last_move = event;
    } else {
      keep(waiting, event);
    }
    if (!left_button_down()) break;
    pass();
  }

  if (shape_changed_) SetCursor(before_ ? before_ : LoadCursorA(nullptr, IDC_ARROW));
  ReleaseCapture();
  for (HCURSOR cursor : {refuse_, one_, several_}) {
    if (cursor) DestroyCursor(cursor);
  }
  if (accepted_ && target_) target_->on_drop(&source_);

  // The source list takes the press after this (its host hears of a press first); the release follows it. After a
  // drag away from the source it only ends the press; a drag that stayed on the source is what the list would have
  // made of the press, the pointer's last move and the release without it.
  if (left_source_ && !release) {
    UI_EVENT waiting_release;
    if (kitEventQueue->find([](const UI_EVENT& e) { return e.is_raw(WM_LBUTTONUP); }, waiting_release, true)) {
      release = waiting_release;
    }
  }
  if (release) {
    if (left_source_) release_above(*release, list);
    kitEventQueue->PutEvent(*release, Q_BEGIN);
  }
  if (!left_source_ && last_move) kitEventQueue->PutEvent(*last_move, Q_BEGIN);
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
    if (it->is_raw(WM_TIMER) && kitEventQueue->contains(*it)) continue;
    kitEventQueue->PutEvent(*it, Q_BEGIN);
  }
}

void TREE_DRAG::pass() {
  POINT cursor;
  GetCursorPos(&cursor);
  if (cursor.x == last_.x && cursor.y == last_.y) return;
  last_ = cursor;
  TREE_LIST_BOX* tree = tree_at(cursor);
  if (tree != &source_) left_source_ = true;
  if (!tree || tree == &source_ || tree->error_ || !tree->list_) {
    // The source is no target of its own drag: its rows stay as they are.
    if (!tree) source_.drag_left_ = 1;
    accepted_ = false;
    target_ = nullptr;
    target_node_ = nullptr;
    show(refuse_);
    return;
  }
  HWND list = tree->list_;
  if (tree == target_ && target_node_) {
    // Still on the row already answered for: nothing changes.
    const int row = tree->row_of(target_node_);
    RECT r;
    RECT outer;
    if (row >= 0 &&
        SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) != LB_ERR &&
        GetWindowRect(list, &outer)) {
      POINT top{0, r.top};
      POINT bottom{0, r.bottom};
      ClientToScreen(list, &top);
      ClientToScreen(list, &bottom);
      const RECT on_screen{outer.left, top.y, outer.right, bottom.y};
      if (PtInRect(&on_screen, cursor)) return;
    }
  }
  POINT at = cursor;
  ScreenToClient(list, &at);
  click(list, at);
  TREE_NODE* node = tree->node_under(at);
  click(list, at);
  dispatch_pending(list);
  target_ = tree;
  target_node_ = node;
  if (node && tree->accept_drop(&source_, node->id)) {
    accepted_ = true;
    show(dragged_ == 1 ? one_ : several_);
    return;
  }
  if (node) {
    node->selected = 0;
    tree->repaint_row(tree->row_of(node));
    dispatch_pending(list);
  }
  accepted_ = false;
  show(refuse_);
}

void TREE_DRAG::show(HCURSOR cursor) {
  HCURSOR previous = SetCursor(cursor);
  if (!shape_changed_) {
    before_ = previous;
    shape_changed_ = true;
  }
}

TREE_LIST_BOX* TREE_DRAG::tree_at(POINT screen_point) const {
  return reinterpret_cast<TREE_LIST_BOX*>(
      SendMessageA(source_.parent_, TREE_MSG_TREE_AT, 0, MAKELPARAM(screen_point.x, screen_point.y)));
}

void TREE_DRAG::click(HWND list, POINT client_point) {
  const LPARAM at = MAKELPARAM(client_point.x, client_point.y);
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(list, WM_LBUTTONUP, 0, at);
}

void TREE_DRAG::dispatch_pending(HWND list) {
  MSG message;
  while (PeekMessageA(&message, list, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
