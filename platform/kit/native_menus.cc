// The Win32 menu calls on kit menus (UIW_POP_UP_MENU), and TrackPopupMenu.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/chrome.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/menus.h"
#include "platform/kit/native_internal.h"
#include "platform/kit/task_manager.h"

namespace {

// One TrackPopupMenu in progress (they nest when a handler inside one opens another).
struct TRACKING {
  UIW_POP_UP_MENU* menu;
  int choice = 0;
};

std::vector<TRACKING>& tracking() {
  static auto* stack = new std::vector<TRACKING>;
  return *stack;
}

// The user function of the items AppendMenuA makes: the choice of the innermost tracked menu that holds the item.
EVENT_TYPE remember_choice(UI_WINDOW_OBJECT* item, UI_EVENT&, EVENT_TYPE call_code) {
  int value = 0;
  item->Request(REQ_GET_VALUE, &value);
  for (auto it = tracking().rbegin(); it != tracking().rend(); ++it) {
    if (holds(it->menu, item)) {
      it->choice = value;
      break;
    }
  }
  return call_code;
}

// Menu texts mark a key with '&', which is not shown; "&&" shows one '&'.
std::string shown_text(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '&' && p[1] != '&') continue;
    if (*p == '&') ++p;
    out += *p;
  }
  return out;
}

UIW_POP_UP_ITEM* item_at(UIW_POP_UP_MENU* menu, UINT item, UINT flags, UIW_POP_UP_MENU** holder = nullptr) {
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (holder) *holder = menu;
    return dynamic_cast<UIW_POP_UP_ITEM*>(menu->child(static_cast<int>(item)));
  }
  // By command: the item with that value, in the menu and in its sub-menus.
  for (auto* o = menu->First(); o; o = o->Next()) {
    auto* candidate = dynamic_cast<UIW_POP_UP_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o));
    if (!candidate) continue;
    if (!candidate->has_sub_menu() && !(candidate->menu_flags & MNIF_SEPARATOR) &&
        static_cast<UINT>(candidate->value) == item) {
      if (holder) *holder = menu;
      return candidate;
    }
    if (UIW_POP_UP_ITEM* inner = item_at(candidate->menu, item, flags, holder)) return inner;
  }
  return nullptr;
}

// A menu that belongs to a button (an item's sub-menu, a system menu) is handed back before it goes: its owner gets
// an empty one in its place.
void release_from_owner(UIW_POP_UP_MENU* menu) {
  if (auto* owner = dynamic_cast<MENU_OWNING_BUTTON*>(menu->parent); owner && owner->menu == menu) {
    if (UIW_WINDOW* top = owner->top_window()) top->forget(menu);
    owner->menu = new UIW_POP_UP_MENU;
    owner->menu->parent = owner;
  }
  menu->parent = nullptr;
}

}  // namespace

HMENU CreatePopupMenu() {
  return (new UIW_POP_UP_MENU)->handle();
}

BOOL AppendMenuA(HMENU handle, UINT flags, uintptr_t id, const char* text) {
  UIW_POP_UP_MENU* menu = UIW_POP_UP_MENU::from(handle);
  if (!menu) return FALSE;
  if (flags & MF_SEPARATOR) {
    menu->AddChild(new UIW_POP_UP_ITEM(nullptr, MNIF_SEPARATOR));
    return TRUE;
  }
  UIW_POP_UP_MENU* sub = nullptr;
  if (flags & MF_POPUP) {
    sub = UIW_POP_UP_MENU::from(reinterpret_cast<HMENU>(id));
    // A menu shows in one place only, and never inside itself.
    if (!sub || sub->parent || sub == menu || holds(sub, menu)) return FALSE;
  }
  const std::string shown = shown_text(text);
  auto* item = new UIW_POP_UP_ITEM(shown.c_str(), MNIF_NO_FLAGS, BTF_NO_3D, WOF_NO_FLAGS, remember_choice,
                                   sub ? 0 : static_cast<int>(id));
  if (sub) {
    delete item->menu;
    item->menu = sub;
    sub->parent = item;
  }
  // Greyed items are drawn grey; merely disabled ones (a popup's title) as they are, but neither can be chosen.
  if (flags & MF_GRAYED) item->flags |= WOF_NON_SELECTABLE;
  if ((flags & MF_DISABLED) && !(flags & MF_GRAYED)) item->menu_flags |= MNIF_DISABLED;
  if (flags & MF_CHECKED) item->status |= WOS_SELECTED;
  menu->AddChild(item);
  return TRUE;
}

BOOL DeleteMenu(HMENU handle, UINT item, UINT flags) {
  UIW_POP_UP_MENU* holder = nullptr;
  UIW_POP_UP_ITEM* found = item_at(UIW_POP_UP_MENU::from(handle), item, flags, &holder);
  if (!found) return FALSE;
  holder->RemoveChild(found);
  delete found;  // with its sub-menu
  return TRUE;
}

BOOL DestroyMenu(HMENU handle) {
  UIW_POP_UP_MENU* menu = UIW_POP_UP_MENU::from(handle);
  if (!menu) return FALSE;
  menu->close();
  release_from_owner(menu);
  for (TRACKING& t : tracking()) {
    if (t.menu == menu) t.menu = nullptr;
  }
  delete menu;
  return TRUE;
}

int GetMenuItemCount(HMENU handle) {
  UIW_POP_UP_MENU* menu = UIW_POP_UP_MENU::from(handle);
  return menu ? menu->Count() : -1;
}

UINT GetMenuItemID(HMENU handle, int position) {
  UIW_POP_UP_ITEM* item = item_at(UIW_POP_UP_MENU::from(handle), static_cast<UINT>(position), MF_BYPOSITION);
  if (!item || item->has_sub_menu()) return static_cast<UINT>(-1);
  return (item->menu_flags & MNIF_SEPARATOR) ? 0 : static_cast<UINT>(item->value);
}

HMENU GetSubMenu(HMENU handle, int position) {
  UIW_POP_UP_ITEM* item = item_at(UIW_POP_UP_MENU::from(handle), static_cast<UINT>(position), MF_BYPOSITION);
  return item && item->has_sub_menu() ? item->menu->handle() : nullptr;
}

UINT GetMenuState(HMENU handle, UINT id, UINT flags) {
  UIW_POP_UP_ITEM* item = item_at(UIW_POP_UP_MENU::from(handle), id, flags);
  if (!item) return static_cast<UINT>(-1);
  UINT state = 0;
  if (!item->selectable()) state |= MF_GRAYED | MF_DISABLED;
  if (item->menu_flags & MNIF_DISABLED) state |= MF_DISABLED;
  if (item->status & WOS_SELECTED) state |= MF_CHECKED;
  if (item->menu_flags & MNIF_SEPARATOR) state |= MF_SEPARATOR;
  if (item->has_sub_menu()) state |= MF_POPUP | (static_cast<UINT>(item->menu->Count()) << 8);
  return state;
}

int GetMenuStringA(HMENU handle, UINT id, char* buffer, int size, UINT flags) {
  UIW_POP_UP_ITEM* item = item_at(UIW_POP_UP_MENU::from(handle), id, flags);
  if (!item) return 0;
  const std::string text = item->text_of();
  if (!buffer || size <= 0) return static_cast<int>(text.size());
  const int n = std::min<int>(size - 1, static_cast<int>(text.size()));
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

DWORD CheckMenuItem(HMENU handle, UINT id, UINT flags) {
  UIW_POP_UP_ITEM* item = item_at(UIW_POP_UP_MENU::from(handle), id, flags);
  if (!item) return static_cast<DWORD>(-1);
  const DWORD previous = (item->status & WOS_SELECTED) ? MF_CHECKED : MF_UNCHECKED;
  if (flags & MF_CHECKED) {
    item->status |= WOS_SELECTED;
  } else {
    item->status &= ~WOS_SELECTED;
  }
  item->redisplay();
  return previous;
}

BOOL EnableMenuItem(HMENU handle, UINT item, UINT flags) {
  UIW_POP_UP_MENU* menu = UIW_POP_UP_MENU::from(handle);
  if (!menu) return -1;
  UI_WINDOW_OBJECT* target = nullptr;
  if (flags & MF_BYPOSITION) {
    target = menu->child(static_cast<int>(item));
  } else {
    target = item_at(menu, item, flags);
  }
  if (!target) return -1;
  const BOOL previous = target->selectable() ? MF_ENABLED : MF_GRAYED;
  if (flags & (MF_GRAYED | MF_DISABLED)) {
    target->flags |= WOF_NON_SELECTABLE;
  } else {
    target->flags &= ~WOF_NON_SELECTABLE;
  }
  target->Request(REQ_FLAGS_CHANGED);
  return previous;
}

HMENU GetSystemMenu(HWND hwnd, BOOL) {
  auto* w = dynamic_cast<UIW_WINDOW*>(kit_native::object(hwnd));
  if (!w) return nullptr;
  for (auto* o = w->support.First(); o; o = o->Next()) {
    if (auto* button = dynamic_cast<UIW_SYSTEM_BUTTON*>(static_cast<UI_WINDOW_OBJECT*>(o))) {
      return button->menu->handle();
    }
  }
  return nullptr;
}

BOOL TrackPopupMenu(HMENU handle, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  UIW_POP_UP_MENU* menu = UIW_POP_UP_MENU::from(handle);
  UIW_WINDOW* top = kit_native::top_window_of(owner);
  if (!menu || !menu->First() || menu->parent || !top || !top->on_screen() || !kitEventQueue || !kitTaskManager) {
    return FALSE;
  }
  // The menu opens as a drop-down of the owner's window, placed by the flags and kept inside the window: where it
  // does not fit, it opens the other way from the point (upward, to the left).
  menu->parent = top;
  const SIZE size = menu->measure();
  const int at_x = x - top->screen_region().left, at_y = y - top->screen_region().top;  // on the window's surface
  int left = at_x, upper = at_y;
  if (flags & TPM_CENTERALIGN) left -= size.cx / 2;
  if (flags & TPM_RIGHTALIGN) left -= size.cx;
  if (flags & TPM_VCENTERALIGN) upper -= size.cy / 2;
  if (flags & TPM_BOTTOMALIGN) upper -= size.cy;
  menu->open_beside({{left, upper}, {2 * at_x - left, 2 * at_y - upper}});
  tracking().push_back({menu});
  const size_t level = tracking().size() - 1;
  const HWND top_handle = top->screen_id;
  const auto window_gone = [&] { return kit_native::object(top_handle) != top || !kitTaskManager->holds_window(top); };
  // A nested loop until the menu closes: a choice, Escape, a press anywhere else (which it takes), or the window
  // going away. Everything else goes on meanwhile.
  for (;;) {
    UIW_POP_UP_MENU* tracked = tracking()[level].menu;
    if (!tracked || window_gone() || !tracked->is_open()) break;
    UI_EVENT event;
    kitEventQueue->GetEvent(event);
    const UINT m = event.type == EV_RAW_MESSAGE ? event.message.message : 0;
    const bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
    if (press) {
      UIW_WINDOW* window = kit_native::top_window_of(event.message.hwnd);
      UI_WINDOW_OBJECT* hit = nullptr;
      if (window == top) {
        const UI_POSITION co = top->client_origin();
        hit = top->object_at(GET_X_LPARAM(event.message.lParam) + co.column,
                             GET_Y_LPARAM(event.message.lParam) + co.line);
      }
      if (!hit || !holds(tracked, hit)) {
        tracked->close();
        continue;
      }
    }
    kitTaskManager->HandleEvent(event);
  }
  const TRACKING done = tracking()[level];
  tracking().resize(level);
  if (done.menu) {
    // A window that went away took the menu off the screen with it.
    if (kit_native::object(top_handle) == top) done.menu->close();
    done.menu->parent = nullptr;
  }
  if (flags & TPM_RETURNCMD) return done.choice;
  if (done.choice && kit_native::valid(owner)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(done.choice, 0), 0);
  return TRUE;
}

namespace kit_native {

UIW_POP_UP_MENU* tracked_menu() {
  for (auto it = tracking().rbegin(); it != tracking().rend(); ++it) {
    if (it->menu && it->menu->is_open()) return it->menu;
  }
  return nullptr;
}

bool choose_menu_item(const std::string& which) {
  UIW_POP_UP_MENU* menu = tracked_menu();
  if (!menu) return false;
  // The menu's loop waits for an event before it looks again at whether its menu is open: a closed menu wakes it.
  struct WAKE {
    UIW_POP_UP_MENU* menu;
    ~WAKE() {
      if (!menu->is_open()) PostMessageA(nullptr, WM_NULL, 0, 0);
    }
  } wake{menu};
  if (which == "-") {
    menu->close();
    return true;
  }
  // The deepest open sub-menu first, then the menus it opened from.
  std::vector<UIW_POP_UP_MENU*> open{menu};
  for (size_t i = 0; i < open.size(); ++i) {
    for (auto* o = open[i]->First(); o; o = o->Next()) {
      auto* item = dynamic_cast<UIW_POP_UP_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o));
      if (item && item->has_sub_menu() && item->menu->is_open()) open.push_back(item->menu);
    }
  }
  char* end = nullptr;
  const long number = std::strtol(which.c_str(), &end, 10);
  const bool by_number = end && *end == 0 && !which.empty();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    for (auto* o = (*it)->First(); o; o = o->Next()) {
      auto* item = dynamic_cast<UIW_POP_UP_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o));
      if (!item || (item->menu_flags & MNIF_SEPARATOR)) continue;
      const bool match = by_number ? (!item->has_sub_menu() && item->value == number) : which == item->text_of();
      if (!match) continue;
      item->choose();
      return true;
    }
  }
  return false;
}

}  // namespace kit_native
