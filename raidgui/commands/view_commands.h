// The second half of config_commands: the adapter's windows and settings (properties, defect lists, channel popups
// and information, enclosure status and view, the configuration stored on a drive, read-modify-write, the rebuild
// rate), the views and options (RAID.LOG, the logical and physical view, the performance monitor, speaker, balloon
// help, about, the reconstruction box) and the server switch. Same contract as
// config_commands: the event's type for the codes it owns, nothing for every other event. Internal to the module.
#pragma once

#include <optional>

#include "platform/kit/kit.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// Read-modify-write: opcode 0x97's sub-command that sets it (one data byte, 1 on, 0 off).
inline constexpr uint32_t RMW_WRITE = 0x11;
// The speaker's sound.
inline constexpr const char* SPEAKER_SOUND_FILE = "sound.wav";

std::optional<EVENT_TYPE> view_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event);

}  // namespace kest::console
