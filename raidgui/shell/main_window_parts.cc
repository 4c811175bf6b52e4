#include "raidgui/shell/main_window_parts.h"

namespace kest::console {

MAIN_WINDOW_SERVICES::~MAIN_WINDOW_SERVICES() = default;

int MAIN_WINDOW_SERVICES::query_device_standalone(int& type, uint32_t& size, int, int, int) {
  type = 0;
  size = 0;
  return 1;
}
MAIN_WINDOW_PARTS::~MAIN_WINDOW_PARTS() = default;

void MAIN_WINDOW_SERVICES::enable_item(const char* name, bool enable) {
  UI_WINDOW_OBJECT* item = name ? window().Find(name) : nullptr;
  if (!item) return;
  const WOF_FLAGS before = item->flags;
  if (enable)
    item->flags = static_cast<WOF_FLAGS>(item->flags & ~WOF_NON_SELECTABLE);
  else
    item->flags = static_cast<WOF_FLAGS>(item->flags | WOF_NON_SELECTABLE);
  if (item->flags != before) item->Request(REQ_FLAGS_CHANGED);
}

void MAIN_WINDOW_SERVICES::enable_config_commands(bool enable) {
  for (const char* name : {"BTN_CONFIG", "BTN_RESET", "FAIL_DRIVE", "WIZARD_ITEM", "CLEAR_ITEM"})
    enable_item(name, enable);
}

}  // namespace kest::console
