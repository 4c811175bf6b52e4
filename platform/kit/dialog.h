// KIT_DIALOG: the frame of the kit's own modal dialogs (file and print dialogs): border, caption, system button, OK
// and Cancel (named "IDOK" and "IDCANCEL", the window's default and cancel buttons: Return and Escape press them),
// and run(), a nested event loop on the kit's queue (timers and posted events go on) until the dialog is answered.
// Cancel and closing the dialog cancel; OK asks accept(), which may refuse (after telling the user why) and keep the
// dialog open. Children are placed in pixels of the client area.
#pragma once

#include "platform/kit/button.h"
#include "platform/kit/window.h"

class KIT_DIALOG : public UIW_WINDOW {
 public:
  // The client area's size in pixels.
  KIT_DIALOG(const char* title, int width, int height);
  ~KIT_DIALOG() override;

  // Shows the dialog in front and waits for its answer: true when it was accepted. False at once without a kit.
  bool run();
  // Presses OK (IDOK) or Cancel (IDCANCEL) as the user would; false for another id.
  bool answer(int id);

 protected:
  virtual bool accept() = 0;
  // A value that a button of the dialog (other than OK and Cancel) delivered, with the button.
  virtual void chosen(UI_WINDOW_OBJECT* /*button*/, EVENT_TYPE /*value*/) {}
  // Adds a child at a pixel region of the client area.
  template <typename T>
  T* place(T* object, int left, int top, int width, int height, const char* name = nullptr) {
    object->relative = {left, top, left + width - 1, top + height - 1};
    object->status |= WOS_CONVERTED;
    if (name) object->ObjectName(name);
    AddChild(object);
    return object;
  }
  UIW_BUTTON* ok_ = nullptr;
  UIW_BUTTON* cancel_ = nullptr;
};

namespace kit_native {
// The innermost dialog running, or null.
KIT_DIALOG* open_dialog();
// Answers it (the script's "answer OK" and "answer Cancel"); false when none is open or the id is neither.
bool answer_dialog(int id);
// What CommDlgExtendedError answers next.
void set_dialog_error(DWORD error);
}  // namespace kit_native
