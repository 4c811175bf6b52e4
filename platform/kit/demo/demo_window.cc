/*
 * Builds one top-level window with a sample of the kit's objects and leaves showing it to the
 * caller. Its objects report in two ways: buttons and menu items carry DEMO_ values that they
 * send, while the combo box and the horizontal scroll bar call the report function directly. The
 * combo box keeps its own copy of that function; the scroll bar's callback has no parameter for
 * it, so it reads a file-level pointer that make_demo_window sets before it creates any object.
 * The pictures of the tool buttons and the icon are computed pixel by pixel.
 */
#include "platform/kit/demo/demo_window.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Little 16-colour pictures drawn in code: a disc, a frame and a diamond on a transparent ground.
UI_PICTURE picture(int shape, int colour) {
  const int n = 16;
  std::vector<uint8_t> pixels(n * n, kTransparentIndex);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The centre lies between pixels 7 and 8, which keeps the shapes symmetric: x = 0 gives dx =
      // -7.5 and x = 15 gives 7.5.
      const double dx = x - 7.5, dy = y - 7.5;
      bool inside = false;
      bool edge = false;
      if (shape == 0) {
        const double d = std::sqrt(dx * dx + dy * dy);
        inside = d < 7;
        // The outline is a ring about one pixel wide. On row y = 7, x = 1 gives d = 6.52 and is
        // edge, x = 2 gives 5.52 and is filled, and x = 0 falls outside.
        edge = d >= 5.8 && d < 7;
      } else if (shape == 1) {
        inside = x >= 1 && x <= 14 && y >= 3 && y <= 12;
        edge = inside && (x == 1 || x == 14 || y == 3 || y == 12);
      } else {
        inside = std::abs(dx) + std::abs(dy) < 8;
        // Both offsets end in .5, so their sum is a whole number: 7 is the edge, 1 to 6 are
        // filled, and 8 or more stays transparent.
        edge = inside && std::abs(dx) + std::abs(dy) >= 6.5;
      }
      if (inside) pixels[y * n + x] = edge ? 0 : static_cast<uint8_t>(colour);
    }
  }
  return UI_PICTURE(n, n, pixels);
}

// Takes the value its items send before the base class sees it, reports the text current at that
// moment and ends the handling there; other events go on to the base class.
class DEMO_COMBO : public UIW_COMBO_BOX {
 public:
  DEMO_COMBO(DEMO_REPORT report) : UIW_COMBO_BOX(40, 3, 22, 3), report_(std::move(report)) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == DEMO_COMBO_VALUE) {
      if (report_) report_("combo", event.type, current_text());
      return event.type;
    }
    return UIW_COMBO_BOX::HandleEvent(event);
  }

 private:
  DEMO_REPORT report_;
};

// Null until the first make_demo_window, then the address of that function's static copy, which
// lives as long as the program.
DEMO_REPORT* g_report = nullptr;

// Reports only EV_SELECTED and returns the code unchanged in every case. The function is tested as
// well as the pointer, because a window made without a report stores an empty one.
EVENT_TYPE scroll_moved(UI_WINDOW_OBJECT* object, UI_EVENT& event, EVENT_TYPE call_code) {
  if (call_code == EV_SELECTED && g_report && *g_report) {
    (*g_report)("scroll", static_cast<int>(event.data[0]), object->ObjectName());
  }
  return call_code;
}

// Returns the object with its own type, so that it can be named in the middle of an AddChild call.
template <typename T>
T* named(T* object, const char* name) {
  object->ObjectName(name);
  return object;
}

}  // namespace

UIW_WINDOW* make_demo_window(DEMO_REPORT report) {
  static DEMO_REPORT stored;
  // There is one stored report for all windows: a second call changes what the scroll bars of
  // earlier windows call, while their combo boxes keep the copy they were built with.
  stored = report;
  g_report = &stored;

  auto* w = new UIW_WINDOW(2, 1, 64, 17);
  w->ObjectName("KIT_DEMO");
  w->AddChild(new UIW_BORDER);
  w->AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
  w->AddChild(new UIW_TITLE("Kit demonstration"));
  w->AddChild(new UIW_MINIMIZE_BUTTON);
  w->AddChild(new UIW_MAXIMIZE_BUTTON);

  auto* menu_bar = new UIW_PULL_DOWN_MENU;
  auto* file = named(new UIW_PULL_DOWN_ITEM("File"), "FILE_MENU");
  file->menu->AddChild(named(new UIW_POP_UP_ITEM("Open...", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS,
                                                 nullptr, DEMO_OPEN_VALUE),
                             "OPEN_ITEM"));
  file->menu->AddChild(new UIW_POP_UP_ITEM(nullptr, MNIF_SEPARATOR));
  file->menu->AddChild(named(
      new UIW_POP_UP_ITEM("Exit", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, DEMO_EXIT_VALUE),
      "EXIT_ITEM"));
  auto* view = named(new UIW_PULL_DOWN_ITEM("View"), "VIEW_MENU");
  auto* more = named(new UIW_POP_UP_ITEM("More"), "MORE_ITEM");
  more->menu->AddChild(named(new UIW_POP_UP_ITEM("Details"), "DETAILS_ITEM"));
  view->menu->AddChild(more);
  auto* greyed = named(new UIW_POP_UP_ITEM("Unavailable"), "GREY_ITEM");
  greyed->flags |= WOF_NON_SELECTABLE;
  view->menu->AddChild(greyed);
  menu_bar->AddChild(file);
  menu_bar->AddChild(view);
  w->AddChild(menu_bar);

  auto* tools = new UIW_TOOL_BAR(0, 0, 0, 0, WNF_NO_WRAP | WNF_BITMAP_CHILDREN);
  const char* tool_names[] = {"TOOL_EYE", "TOOL_PRINT", "TOOL_HELP"};
  for (int i = 0; i < 3; ++i) {
    // A narrower button without text, picture or value sets the third tool apart from the first
    // two.
    if (i == 2) tools->AddChild(new UIW_BUTTON(0, 0, 2, nullptr, BTF_SEND_MESSAGE | BTF_AUTO_SIZE));
    // The values count up from DEMO_TOOL_VALUE: 20031, 20032 and 20033.
    auto* b = named(new UIW_BUTTON(0, 0, 4, nullptr, BTF_SEND_MESSAGE | BTF_AUTO_SIZE, WOF_JUSTIFY_CENTER, nullptr,
                                   DEMO_TOOL_VALUE + i),
                    tool_names[i]);
    b->picture = picture(i, i == 0 ? 9 : i == 1 ? 8 : 14);
    tools->AddChild(b);
  }
  w->AddChild(tools);

  w->AddChild(new UIW_PROMPT(1, 0, "Name:"));
  w->AddChild(named(new UIW_STRING(8, 0, 18, "Kestrel", 32), "DEMO_STRING"));
  w->AddChild(new UIW_PROMPT(28, 0, "Date:"));
  w->AddChild(named(new UIW_DATE(34, 0, 12, "12/16/2026"), "DEMO_DATE"));
  w->AddChild(
      named(new UIW_BUTTON(1, 1, 14, "Press me", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, DEMO_BUTTON_VALUE),
            "DEMO_BUTTON"));
  w->AddChild(named(new UIW_BUTTON(17, 1, 16, "Check me", BTF_CHECK_BOX, WOF_NO_FLAGS), "DEMO_CHECK"));
  auto* icon = named(new UIW_ICON(52, 0, nullptr, "Icon"), "DEMO_ICON");
  icon->picture = picture(2, 12);
  w->AddChild(icon);

  auto* group = named(new UIW_GROUP(1, 2, 30, 4, "Choice"), "DEMO_GROUP");
  auto* first = named(new UIW_BUTTON(1, 0, 14, "First", BTF_RADIO_BUTTON, WOF_NO_FLAGS), "RADIO_FIRST");
  first->status |= WOS_SELECTED;
  group->AddChild(first);
  group->AddChild(named(new UIW_BUTTON(1, 1, 14, "Second", BTF_RADIO_BUTTON, WOF_NO_FLAGS), "RADIO_SECOND"));
  w->AddChild(group);

  auto* combo = named(new DEMO_COMBO(report), "DEMO_COMBO");
  combo->list->ObjectName("DEMO_COMBO_LIST");
  const char* colours[] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; ++i) {
    // The three items share one value, so the event does not tell which was chosen; DEMO_COMBO
    // reads current_text() for that.
    auto* item =
        new UIW_BUTTON(0, 0, 10, colours[i], BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, DEMO_COMBO_VALUE);
    item->ObjectName(colours[i]);
    combo->AddChild(item);
  }
  combo->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
  // Comes after the loop, so that index 0 already exists and the box starts on "Red".
  combo->set_current(0);
  w->AddChild(combo);

  auto* list = named(new UIW_VT_LIST(33, 5, 29, 5, nullptr, WNF_SELECT_MULTIPLE), "DEMO_LIST");
  for (int i = 0; i < 8; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "Logical drive %d", i);
    list->AddChild(
        new UIW_BUTTON(0, 0, 10, text, BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr, DEMO_LIST_VALUE));
  }
  list->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
  w->AddChild(list);

  auto* text = named(new UIW_TEXT(1, 6, 30, 5,
                                  "A text object holds many lines.\r\nThis is the second.\r\nAnd a third,\r\n"
                                  "a fourth,\r\na fifth\r\nand a sixth, which needs scrolling."),
                     "DEMO_TEXT");
  text->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
  w->AddChild(text);

  auto* scroll =
      named(new UIW_SCROLL_BAR(1, 12, 30, 1, SBF_HORIZONTAL, WOF_BORDER | WOF_NON_FIELD_REGION), "DEMO_SCROLL");
  scroll->set_range(0, 100, 10, 1);
  scroll->current = 30;
  scroll->user_function = scroll_moved;
  w->AddChild(scroll);
  w->AddChild(new UIW_PROMPT(33, 11, "Every class of the kit.", WOF_NO_FLAGS));
  return w;
}
