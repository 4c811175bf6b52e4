// MessageBoxA as a kit window run modally on the kit's event queue.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kit/button.h"
#include "platform/kit/chrome.h"
#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/text_fields.h"

namespace {

// Values of the box's buttons; they only count when the event's window object is one of the box's buttons.
constexpr EVENT_TYPE kAnswerOk = -30001;
constexpr EVENT_TYPE kAnswerCancel = -30002;

class BOX_ICON : public UI_WINDOW_OBJECT {
 public:
  // Keeps only the icon bits of the MessageBoxA type: MB_ICONWARNING with MB_YESNO is 0x34 and
  // leaves 0x30.
  explicit BOX_ICON(UINT kind) : kind_(kind & 0xF0) {}

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override { kit_style::paint_message_icon(dc, true_region, kind_); }

 private:
  UINT kind_;
};

// Pixel regions for objects placed by the box itself.
void place(UI_WINDOW_OBJECT* o, int left, int top, int width, int height) {
  // Regions include their last pixel, so 32 by 32 at (12, 12) becomes 12 to 43 on both axes.
  o->relative = {left, top, left + width - 1, top + height - 1};
  o->status |= WOS_CONVERTED;
}

// The pointers are borrowed: MessageBoxA owns the window and takes the entry out before deleting
// it. cancel is null in a box with a single button.
struct OPEN_BOX {
  UIW_WINDOW* window;
  UIW_BUTTON* ok;
  UIW_BUTTON* cancel;
};

// A stack, since an event handled in one box's loop may open another; the last entry is the
// innermost box.
std::vector<OPEN_BOX>& open_boxes() {
  static auto* boxes = new std::vector<OPEN_BOX>;
  return *boxes;
}

// Splits at newlines and drops a carriage return before them. Blank lines inside the text are
// kept, a final newline adds none, and null or empty text gives one empty line, so callers can
// count on at least one.
std::vector<std::string> split_lines(const char* text) {
  std::vector<std::string> lines;
  std::stringstream in(text ? text : "");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

namespace kit_native {

UI_WINDOW_OBJECT* open_message_box() {
  return open_boxes().empty() ? nullptr : open_boxes().back().window;
}

// Takes IDOK and IDCANCEL even for a Yes/No box, where they press Yes and No. It only presses the
// button; the box goes away when its own loop receives the event.
bool answer_message_box(int id) {
  if (open_boxes().empty()) return false;
  const OPEN_BOX& box = open_boxes().back();
  UIW_BUTTON* button = id == IDOK ? box.ok : id == IDCANCEL ? box.cancel : nullptr;
  if (!button) return false;
  button->press();
  return true;
}

}  // namespace kit_native

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
  // A Yes/No box is an OK/Cancel box with other words on its buttons and other answers.
  const bool yes_no = (type & 0x0F) == MB_YESNO;
  const bool ok_cancel = (type & 0x0F) == MB_OKCANCEL || yes_no;
  const int default_answer = (ok_cancel && (type & MB_DEFBUTTON2)) ? IDCANCEL : IDOK;
  // The code below works with IDOK and IDCANCEL throughout; this turns them into IDYES and IDNO on
  // the way out.
  auto answered = [yes_no](int id) { return !yes_no ? id : id == IDOK ? IDYES : IDNO; };
  // Without a task manager and a queue no loop could run, so the text goes to stderr and the
  // default answer comes back at once.
  if (!kitTaskManager || !kitEventQueue) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return answered(default_answer);
  }
  const std::vector<std::string> lines = split_lines(text);
  const UI_FONT& f = kit_font(FNT_DIALOG_FONT);
  const bool has_icon = (type & 0xF0) != 0;
  int text_width = 0;
  for (const std::string& line : lines) text_width = std::max(text_width, f.text_width(line));
  const int line_height = f.height + 2;
  const int icon = has_icon ? 32 : 0;
  const int button_w = 75, button_h = f.height + 10, gap = 8;
  const int buttons_w = ok_cancel ? 2 * button_w + gap : button_w;
  const int caption_w = kit_font(FNT_SYSTEM_FONT).text_width(caption ? caption : "") + 60;
  // Margins of 12 stand on both sides and, with an icon, between icon and text: a text 200 wide
  // needs 224, or 268 with the icon. Buttons, caption and the 180 minimum can widen it.
  const int client_w = std::max({text_width + icon + (has_icon ? 3 : 2) * 12, buttons_w + 24, caption_w, 180});
  const int text_h = std::max(icon, static_cast<int>(lines.size()) * line_height);
  const int client_h = 12 + text_h + 14 + button_h + 10;

  auto* box = new UIW_WINDOW(0, 0, 0, 0, WOF_NO_FLAGS, WOAF_MODAL | WOAF_NO_DESTROY);
  box->ObjectName("KIT_MESSAGE_BOX");
  box->AddChild(new UIW_BORDER);
  box->AddChild(new UIW_TITLE(caption ? caption : "", WOF_NO_FLAGS));
  box->AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
  const int frame = 3, title = kit_font(FNT_SYSTEM_FONT).height + 5;
  place(box, 0, 0, client_w + 2 * frame, client_h + 2 * frame + title);
  if (has_icon) {
    auto* symbol = new BOX_ICON(type);
    place(symbol, 12, 12, 32, 32);
    box->AddChild(symbol);
  }
  int y = 12 + (text_h - static_cast<int>(lines.size()) * line_height) / 2;
  for (const std::string& line : lines) {
    auto* prompt = new UIW_PROMPT(0, 0, line.c_str());
    place(prompt, has_icon ? 12 + icon + 12 : 12, y, text_width + 4, line_height);
    box->AddChild(prompt);
    y += line_height;
  }
  const int buttons_top = client_h - 10 - button_h;
  int x = (client_w - buttons_w) / 2;
  auto* ok = new UIW_BUTTON(0, 0, 0, yes_no ? "Yes" : "OK", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kAnswerOk);
  ok->ObjectName("IDOK");
  place(ok, x, buttons_top, button_w, button_h);
  box->AddChild(ok);
  UIW_BUTTON* cancel = nullptr;
  if (ok_cancel) {
    cancel =
        new UIW_BUTTON(0, 0, 0, yes_no ? "No" : "Cancel", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kAnswerCancel);
    cancel->ObjectName("IDCANCEL");
    place(cancel, x + button_w + gap, buttons_top, button_w, button_h);
    box->AddChild(cancel);
  }

  // Return presses the button that has the focus, at first the default one; Escape is Cancel, or OK when alone.
  box->default_button = ok->ObjectName();
  box->cancel_button = (cancel ? cancel : ok)->ObjectName();
  kitTaskManager->CenterWindow(box);
  kitTaskManager->AddWindow(box);
  box->set_focus(default_answer == IDCANCEL && cancel ? cancel : ok);
  open_boxes().push_back({box, ok, cancel});

  // The answer when the box goes away without a button: IDCANCEL, which a Yes/No box returns as
  // IDNO, or IDOK when that is the only button.
  const int closed_answer = ok_cancel ? IDCANCEL : IDOK;
  int answer = closed_answer;
  for (;;) {
    UI_EVENT event;
    kitEventQueue->GetEvent(event);
    // The value alone is not enough, since another window's object could send the same number; the
    // sender must be inside this box.
    if ((event.type == kAnswerOk || event.type == kAnswerCancel) && event.windowObject &&
        holds(box, event.windowObject)) {
      answer = event.type == kAnswerOk ? IDOK : IDCANCEL;
      break;
    }
    if (event.type == EV_CLOSE && event.windowObject == box) break;
    kitTaskManager->HandleEvent(event);
    // An event may have taken the box out of the task manager, and then no button of it could end
    // the loop.
    if (!kitTaskManager->holds_window(box)) break;
  }
  // The entry goes first so that open_message_box cannot hand out a window about to be deleted;
  // the window leaves the task manager before its memory is freed.
  open_boxes().pop_back();
  kitTaskManager->RemoveWindow(box);
  delete box;
  return answered(answer);
}
