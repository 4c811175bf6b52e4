// PRINT_DIALOG: the window of PrintDlgA (common_dialogs.h): the printer's name ("PRINTER"; empty for the system's
// default), the printers known ("PRINTER_LIST"; choosing one puts its name in the field), the number of copies
// ("COPIES", 1 to 999) and whether to collate them ("COLLATE").
#pragma once

#include <string>

#include "platform/kit/button.h"
#include "platform/kit/common_dialogs.h"
#include "platform/kit/containers.h"
#include "platform/kit/dialog.h"
#include "platform/kit/integer_field.h"

class PRINT_DIALOG : public KIT_DIALOG {
 public:
  PRINT_DIALOG(const std::string& printer, int copies, bool collate);

  std::string printer() const;
  int copies() const;
  bool collate() const;
  // The script's choice: a printer and, when above 0, the number of copies.
  void enter(const std::string& printer, int copies);

 protected:
  bool accept() override;
  void chosen(UI_WINDOW_OBJECT* button, EVENT_TYPE value) override;

 private:
  UIW_STRING* printer_;
  UIW_VT_LIST* printers_;
  UIW_INTEGER* copies_;
  UIW_BUTTON* collate_;
};
