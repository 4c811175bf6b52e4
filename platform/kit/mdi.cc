#include "platform/kit/mdi.h"

#include <cmath>
#include <vector>

#include "platform/kit/native.h"
#include "platform/kit/style_painter.h"

namespace kit_mdi {

namespace {

constexpr int kIconGap = 2;

// The container's frames in drawing order (the front one last).
std::vector<UIW_WINDOW*> frames(const UIW_WINDOW& container) {
  std::vector<UIW_WINDOW*> out;
  for (auto* o = container.First(); o; o = o->Next()) {
    auto* w = dynamic_cast<UIW_WINDOW*>(static_cast<UI_WINDOW_OBJECT*>(o));
    if (w && is_frame(w) && w->visible()) out.push_back(w);
  }
  return out;
}

// The client area less the row of icons, when there are minimised frames.
UI_REGION area_for_windows(const UIW_WINDOW& container) {
  UI_REGION area = whole_client_area(container);
  for (UIW_WINDOW* f : frames(container)) {
    if (f->status & WOS_MINIMIZED) {
      area.bottom -= icon_height() + kIconGap;
      break;
    }
  }
  return area;
}

void place(UIW_WINDOW* frame, int left, int top, int width, int height) {
  frame->place_at({left, top, left + std::max(1, width) - 1, top + std::max(1, height) - 1});
}

}  // namespace

UI_REGION whole_client_area(const UI_WINDOW_OBJECT& container) {
  const UI_REGION c = container.client_area();
  return {0, 0, c.Width() - 1, c.Height() - 1};
}

int icon_height() {
  return kit_font(FNT_SYSTEM_FONT).height + 5 + 2 * kit_style::kWindowBorder;
}

bool is_frame(const UI_WINDOW_OBJECT* object) {
  return object && (object->flags & WOF_MDIOBJECT) && object->parent && dynamic_cast<const UIW_WINDOW*>(object);
}

UIW_WINDOW* frame_of(UI_WINDOW_OBJECT* object) {
  for (UI_WINDOW_OBJECT* o = object; o; o = o->parent) {
    if (is_frame(o)) return static_cast<UIW_WINDOW*>(o);
  }
  return nullptr;
}

UIW_WINDOW* active(const UIW_WINDOW& container) {
  const std::vector<UIW_WINDOW*> all = frames(container);
  return all.empty() ? nullptr : all.back();
}

void activate(UIW_WINDOW* frame) {
  if (!is_frame(frame)) return;
  auto* container = dynamic_cast<UIW_WINDOW*>(frame->parent);
  UIW_WINDOW* previous = active(*container);
  if (previous == frame) return;
  // The front frame is the last child, so that it is drawn last and hit first.
  container->Subtract(frame);
  container->Add(frame);
  frame->redisplay();
  if (previous) previous->redisplay();
}

void tile(UIW_WINDOW& container, bool one_above_the_other) {
  std::vector<UIW_WINDOW*> open;
  for (UIW_WINDOW* f : frames(container)) {
    if (!(f->status & WOS_MINIMIZED)) open.push_back(f);
  }
  if (open.empty()) return;
  // A grid of as many rows as the square root allows; the last column takes what is left over.
  const int n = static_cast<int>(open.size());
  int rows = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
  int columns = n / rows;
  const UI_REGION area = area_for_windows(container);
  int placed = 0;
  for (int c = 0; c < columns; ++c) {
    const int in_column = c == columns - 1 ? n - placed : rows;
    for (int r = 0; r < in_column; ++r, ++placed) {
      UIW_WINDOW* f = open[static_cast<size_t>(n - 1 - placed)];  // the front frame first
      f->status &= ~WOS_MAXIMIZED;
      if (one_above_the_other) {
        const int height = area.Height() / columns, width = area.Width() / in_column;
        place(f, area.left + r * width, area.top + c * height, width, height);
      } else {
        const int width = area.Width() / columns, height = area.Height() / in_column;
        place(f, area.left + c * width, area.top + r * height, width, height);
      }
    }
  }
}

void cascade(UIW_WINDOW& container) {
  std::vector<UIW_WINDOW*> open;
  for (UIW_WINDOW* f : frames(container)) {
    if (!(f->status & WOS_MINIMIZED)) open.push_back(f);
  }
  const UI_REGION area = area_for_windows(container);
  const int step = kit_font(FNT_SYSTEM_FONT).height + 5 + kit_style::kWindowBorder;
  const int width = std::max(step * 4, area.Width() * 3 / 4), height = std::max(step * 4, area.Height() * 3 / 4);
  // The frame at the back first, so that the front one ends up lowest and rightmost; past the bottom it starts over.
  const int room = std::max(1, std::min(area.Width() - width, area.Height() - height) / step + 1);
  for (size_t i = 0; i < open.size(); ++i) {
    const int k = static_cast<int>(i) % room;
    open[i]->status &= ~WOS_MAXIMIZED;
    place(open[i], area.left + k * step, area.top + k * step, width, height);
  }
}

void arrange_icons(UIW_WINDOW& container) {
  const UI_REGION client = whole_client_area(container);
  const int per_row = std::max(1, (client.Width() + kIconGap) / (kIconWidth + kIconGap));
  int index = 0;
  for (UIW_WINDOW* f : frames(container)) {
    if (!(f->status & WOS_MINIMIZED)) continue;
    const int column = index % per_row, row = index / per_row;
    place(f, client.left + column * (kIconWidth + kIconGap), client.bottom + 1 - (row + 1) * (icon_height() + kIconGap),
          kIconWidth, icon_height());
    ++index;
  }
}

}  // namespace kit_mdi
