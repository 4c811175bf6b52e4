// UI_HELP_SYSTEM: the kit-wide help. A window that gets EV_HELP (F1 unhandled) asks it for its help context; the
// help system remembers the request and hands it to its viewer, a function the program installs (the console opens
// its help file with it). Without a viewer nothing is shown.
#pragma once

#include <string>

class UI_TASK_MANAGER;

class UI_HELP_SYSTEM {
 public:
  using VIEWER = void (*)(const char* help_file, int context);
  UI_HELP_SYSTEM(const char* help_file, UI_TASK_MANAGER* window_manager, VIEWER viewer = nullptr);
  ~UI_HELP_SYSTEM();

  void DisplayHelp(int context);

  std::string help_file;
  UI_TASK_MANAGER* window_manager;
  VIEWER viewer;
  int last_context = -1;  // the context of the last request (-1: none yet)
};

extern UI_HELP_SYSTEM* kitHelpSystem;
