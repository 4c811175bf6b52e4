/*
 * Runs modal dialogs as event loops nested in the program's own. run() puts the dialog on the
 * screen and on a stack of running dialogs, then reads events until OK is accepted, Cancel is
 * pressed or the window is closed; what is not the dialog's own goes through the task manager.
 * answer_dialog presses a button of the dialog on top of the stack.
 */
#include "platform/kit/dialog.h"

#include <vector>

#include "platform/kit/chrome.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"

namespace {

// Values of the dialogs' own buttons; they count only when the event's object is a button of the dialog.
constexpr EVENT_TYPE kOk = -30011;
constexpr EVENT_TYPE kCancel = -30012;
constexpr int kButtonWidth = 75;
constexpr int kMargin = 10;

// The vector is never freed, so a dialog destroyed while the program exits can still take itself
// off it.
std::vector<KIT_DIALOG*>& running() {
  static auto* stack = new std::vector<KIT_DIALOG*>;
  return *stack;
}

}  // namespace

KIT_DIALOG::KIT_DIALOG(const char* title, int width, int height)
    : UIW_WINDOW(0, 0, 0, 0, WOF_NO_FLAGS, WOAF_MODAL | WOAF_NO_DESTROY) {
  AddChild(new UIW_BORDER);
  AddChild(new UIW_TITLE(title, WOF_NO_FLAGS));
  AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
  const int frame = kit_style::kWindowBorder, caption = kit_font(FNT_SYSTEM_FONT).height + 5;
  // Regions include their last pixel, hence the -1: a client width of 300 with a frame of 4 gives
  // a right edge of 307.
  relative = {0, 0, width + 2 * frame - 1, height + 2 * frame + caption - 1};
  status |= WOS_CONVERTED;
  const int button_height = kit_font(FNT_DIALOG_FONT).height + 10;
  const int top = height - kMargin - button_height;
  // With a width of 400, OK covers 230 to 304 and Cancel 315 to 389, leaving 10 pixels between
  // them and at the right.
  ok_ = place(new UIW_BUTTON(0, 0, 0, "OK", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kOk),
              width - 2 * (kButtonWidth + kMargin), top, kButtonWidth, button_height, "IDOK");
  cancel_ = place(new UIW_BUTTON(0, 0, 0, "Cancel", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kCancel),
                  width - kButtonWidth - kMargin, top, kButtonWidth, button_height, "IDCANCEL");
  default_button = ok_->ObjectName();
  cancel_button = cancel_->ObjectName();
}

KIT_DIALOG::~KIT_DIALOG() {
  std::erase(running(), this);
}

bool KIT_DIALOG::answer(int id) {
  if (id == IDOK) {
    ok_->press();
  } else if (id == IDCANCEL) {
    cancel_->press();
  } else {
    return false;
  }
  return true;
}

bool KIT_DIALOG::run() {
  if (!kitTaskManager || !kitEventQueue) return false;
  kitTaskManager->CenterWindow(this);
  kitTaskManager->AddWindow(this);
  running().push_back(this);
  bool accepted = false;
  for (;;) {
    UI_EVENT event;
    kitEventQueue->GetEvent(event);
    if (event.type != EV_RAW_MESSAGE && event.windowObject && holds(this, event.windowObject) &&
        event.windowObject->IsA(ID_BUTTON)) {
      if (event.type == kOk) {
        if (accept()) {
          accepted = true;
          break;
        }
        continue;
      }
      if (event.type == kCancel) break;
      chosen(event.windowObject, event.type);
      continue;
    }
    if (event.type == EV_CLOSE && event.windowObject == this) break;
    kitTaskManager->HandleEvent(event);
    // Handling an event may have removed the dialog from the manager; without this test the loop
    // would wait for an answer that cannot come.
    if (!kitTaskManager->holds_window(this)) break;
  }
  std::erase(running(), this);
  kitTaskManager->RemoveWindow(this);
  return accepted;
}

namespace kit_native {

KIT_DIALOG* open_dialog() {
  return running().empty() ? nullptr : running().back();
}

bool answer_dialog(int id) {
  KIT_DIALOG* dialog = open_dialog();
  return dialog && dialog->answer(id);
}

}  // namespace kit_native
