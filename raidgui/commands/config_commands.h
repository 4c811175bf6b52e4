// The main window's dispatcher cases of the whole configuration, the adapter and the views: opening the
// configuration wizard and applying its result (the write and the initialisation of the new logical drives), writing
// again, applying changed hot spares, clearing, saving and loading a configuration image, rescanning, the
// configuration report, the cache flush, the alarm, channel and enclosure commands, help and exit. One case module
// for the main window's frame: config_commands answers the event's type for the codes it owns and nothing for
// every other event. The wizard's road spans events: an opening case sets `wizard_started`, the wizard posts 25002
// when it closes, 25002 posts 18010, 18010 posts 25003, and 25003 writes and clears the flag.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/kit/kit.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// The command codes of this module.
inline constexpr EVENT_TYPE CMD_WIZARD = 15010, CMD_WIZARD_EXPRESS = 15011, CMD_WIZARD_CUSTOM = 15012,
                            CMD_WIZARD_CUSTOM_OPEN = 17010, CMD_NO_CONFIGURATION = 19509;
inline constexpr EVENT_TYPE CMD_WIZARD_RESULT = 25002, CMD_WRITE = 18010, CMD_APPLY = 25003, CMD_WRITE_AGAIN = 15511,
                            CMD_SPARES_CHANGED = 21051;
inline constexpr EVENT_TYPE CMD_CLEAR = 15015, CMD_SAVE_IMAGE = 15016, CMD_LOAD_IMAGE = 15019, CMD_RESCAN = 15018,
                            CMD_SHOW_CONFIG = 15013, CMD_PRINT_CONFIG = 15014, CMD_FLUSH_CACHE = 15020,
                            CMD_ALARM_TOGGLE = 15092, CMD_ALARM_SILENCE = 15093, CMD_CHANNEL_OFF = 20510,
                            CMD_CHANNEL_ON = 20515, CMD_CHANNEL_MODE_2 = 20520, CMD_CHANNEL_MODE_3 = 20525,
                            CMD_CHANNEL_MODE_0 = 20530, CMD_ENCLOSURE_ON = 27604, CMD_ENCLOSURE_OFF = 27605,
                            CMD_ENCLOSURE_CONSUMED = 27602, CMD_HELP = 1009, CMD_HELP_CONTENTS = 20010,
                            CMD_EXIT = 15080;
// The initialisation command of a logical drive (raw code the drive, value 1: without asking), handled by the drive
// and logical-drive cases.
inline constexpr EVENT_TYPE CMD_INITIALISE_LD = 12003;
inline constexpr const char* CONSOLE_HELP_FILE = "raid.hlp";

std::optional<EVENT_TYPE> config_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event);

// The configuration write of the main window: the working image to the current adapter in its firmware's format
// (request kind 2 on old firmware, else 87); a refusal shows messages 14 and 15. 0 on success.
int write_configuration(MAIN_WINDOW_SERVICES& services);

// The configuration image file: exactly one ADAPTER_CONFIG of 17,476 bytes, no header. Saving writes a temporary file
// beside the target and renames it; false when it could not be written. Loading refuses (false, `why` set) a file that
// cannot be read, one of another length, and an image that does not pass validation for the adapter.
bool save_configuration_image(const ADAPTER_CONFIG& image, const std::filesystem::path& path);
bool load_configuration_image(const std::filesystem::path& path, const ConfigLimits& limits, ADAPTER_CONFIG& image,
                              std::string& why, bool& unreadable);

}  // namespace kest::console
