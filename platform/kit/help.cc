/*
 * Passes help requests to an installed viewer; the first help system created becomes kitHelpSystem
 * and clears that pointer when it is destroyed.
 */
#include "platform/kit/help.h"

UI_HELP_SYSTEM* kitHelpSystem = nullptr;

UI_HELP_SYSTEM::UI_HELP_SYSTEM(const char* file, UI_TASK_MANAGER* manager, VIEWER v)
    : help_file(file ? file : ""), window_manager(manager), viewer(v) {
  if (!kitHelpSystem) kitHelpSystem = this;
}

UI_HELP_SYSTEM::~UI_HELP_SYSTEM() {
  if (kitHelpSystem == this) kitHelpSystem = nullptr;
}

void UI_HELP_SYSTEM::DisplayHelp(int context) {
  last_context = context;
  if (viewer) viewer(help_file.c_str(), context);
}
