// The main window's dispatcher cases of the whole configuration, the adapter and the views: opening the
// configuration wizard and applying its result (the write and the initialisation of the new logical drives), writing
// again, applying changed hot spares, clearing, saving and loading a configuration image, rescanning, the
// configuration report, the cache flush, the alarm, channel and enclosure commands, help and exit; and, through
// view_commands.h, the adapter's windows and settings, the views and options and the server switch. One case module
// for the main window's frame: config_commands answers the event's type for the codes it owns (console_events.h) and
// nothing for every other event. The wizard's road spans events: an opening case sets `wizard_started`, the wizard
// posts EV_WIZARD_FINISHED when it closes, which posts EV_WRITE_CONFIG, which posts EV_APPLY_CONFIG, which writes
// (main_views.h) and clears the flag. Only one wizard is open at a time: an opening case while one is open brings it
// to the front and does nothing else.
#pragma once

#include <optional>

#include "platform/kit/kit.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

inline constexpr const char* CONSOLE_HELP_FILE = "raid.hlp";

std::optional<EVENT_TYPE> config_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event);

}  // namespace kest::console
