#include "raidgui/shell/main_window_parts.h"

namespace kest::console {

MAIN_WINDOW_SERVICES::~MAIN_WINDOW_SERVICES() = default;
MAIN_WINDOW_PARTS::~MAIN_WINDOW_PARTS() = default;

}  // namespace kest::console
