// The main window's command helpers: the selections of the trees as the commands see them, the commands run on every
// selected drive or logical drive (run_multi_command), the file dialogs and the configuration image file, the menu
// rights of the access mode and the adapter, and the background-initialisation bit of a logical drive.
//
// Selections: the drives selected in the channel trees (node id = target) of every channel below channel_count, and
// the logical drives selected in the logical tree's logical view, are collected into the main window's work list
// (MAIN_WINDOW_SERVICES::selection, SELECTED_DRIVE), then filtered by the command (excluded entries stay in the list
// with `excluded` set). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// The array limit of the current adapter: 40, 8 on old firmware.
inline constexpr int ARRAY_LIMIT_OLD_FIRMWARE = 8;
int array_limit(MAIN_WINDOW_SERVICES& services);
// The array the user chose for a dedicated hot spare: no command lets the user choose one, so always NO_ARRAY.
inline constexpr int NO_ARRAY = -1;
int selected_array();

// ---- Selections ----
// Messages: nothing selected qualifies (drives, logical drives); a selected drive takes part in a reconstruction.
inline constexpr int MESSAGE_NO_DRIVE_QUALIFIES = 608, MESSAGE_NO_LD_QUALIFIES = 609, MESSAGE_IN_RECONSTRUCTION = 90;
// Collects the selected drives (their working type and state; the channels' own ids left out) into the work list:
// 1 when something was collected, 0 when nothing; -1 after message 90 when a selected drive takes part in a
// reconstruction (the list is then empty).
int has_drive_selection(MAIN_WINDOW_SERVICES& services);
// Excludes the entries the command does not apply to (EV_MULTI_* of drives); any other command excludes all.
void filter_drive_selection(MAIN_WINDOW_SERVICES& services, int group);
// Collects the logical drives selected in the logical tree's logical view (their level and state): 1 or 0.
int has_ld_selection(MAIN_WINDOW_SERVICES& services);
// The logical drive of every node selected in the logical tree, in display order (-1 for a node that is none).
std::vector<int> selected_logical_nodes(MAIN_WINDOW_SERVICES& services);
// The target of every drive selected in the channel's tree, in tree order; the channel's own id is left out and a
// drive in a reconstruction is not refused here (its command refuses it alone).
std::vector<int> selected_channel_drives(MAIN_WINDOW_SERVICES& services, int channel);
// Excludes the logical drives with a check, a reconstruction or an initialisation running.
void filter_ld_selection(MAIN_WINDOW_SERVICES& services);
// The entries of the work list that are not excluded.
std::vector<SELECTED_DRIVE> kept_selection(const MAIN_WINDOW_SERVICES& services);

// The command `action` on every selected drive (ld_flag 0) or logical drive (1) the group command applies to, after
// language text 608 (formatted with text_arg) was confirmed. Each event goes straight to the main window's handler,
// in list order, with the group command as its origin (UI_EVENT::message.message): drives {action, channel, target}
// (the hot spare {action, row, the chosen array} for one drive, {action, row, -1} for several), logical drives
// {action, ld, the group command for the policy commands, else 1}. Nothing qualifying: message 608 or 609.
void run_multi_command(MAIN_WINDOW_SERVICES& services, int group, int action, const std::string& text_arg, int ld_flag);

// The selected drives in a working state and of a type (at most 64).
inline constexpr size_t DRIVE_SELECTION_MAX = 64;
struct DRIVE_SELECTION {
  int count = 0;
  std::array<int, DRIVE_SELECTION_MAX> channel{};
  std::array<int, DRIVE_SELECTION_MAX> target{};
};
DRIVE_SELECTION selected_drives(MAIN_WINDOW_SERVICES& services, int state, int type);
// 1 as soon as a selected drive has that working state and type.
int selected_drive_in_state(MAIN_WINDOW_SERVICES& services, int state, int type);

// ---- Files ----
// The open or save dialog of a configuration image (EV_SAVE_IMAGE, EV_LOAD_IMAGE) or the file dialog without effect
// (EV_FILE_DIALOG_ONLY); the chosen path in `path` (at most FILE_PATH_MAX - 1 characters). Nonzero when a file was
// chosen; 0 when cancelled or for another command.
inline constexpr size_t FILE_PATH_MAX = 256;
int file_dialog(MAIN_WINDOW_SERVICES& services, int command, std::string& path);

// The configuration image file: exactly ADAPTER_CONFIG::kSize bytes, the image as it stands.
enum class IMAGE_FILE { OK, CANNOT_OPEN, WRONG_SIZE, INVALID, CANNOT_WRITE };
// Writes the image through a temporary file in the same folder that then replaces the file, so a failed save leaves
// the file as it was. A symbolic link is followed and an existing file keeps its mode; one the user may not write, or
// that is no regular file, is CANNOT_OPEN and kept.
IMAGE_FILE save_image_file(const std::filesystem::path& path, const ADAPTER_CONFIG& image);
// Reads an image: a file of another size and an image that validate_config refuses under `limits` are refused
// (`why` says what is wrong) and `image` stays as it was. What is no regular file, or cannot be read, is CANNOT_OPEN
// at once (nothing waits on a pipe or a device).
IMAGE_FILE load_image_file(const std::filesystem::path& path, const ConfigLimits& limits, ADAPTER_CONFIG& image,
                           std::string* why = nullptr);

// ---- RAID.LOG requests ----
// Queues the log's read or clear (request `kind`) with the main window's pending log request at `pending` while it
// runs, and marks the log unchanged. The flag is set before queueing, since the pass queue_request runs may complete
// the request, and clear the flag, before it returns; a refused request deletes `context`, puts the flag back, leaves
// the log's changed mark as it was and answers false.
bool queue_log_request(MAIN_WINDOW_SERVICES& services, int32_t kind, int pending, REQUEST_CALLBACK done,
                       REQUEST_CONTEXT* context);

// ---- Menu rights ----
// The full-access menu items and tool buttons made selectable or not; UPDATE_FIRMWARE never is. While a background
// initialisation or a check runs the configuration commands stay greyed. Both also set the read-modify-write items:
// selectable on 40-LD firmware, never in view-only access.
void enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable);
// The items that depend on the adapter: read-modify-write (above), no enclosure management, no alarm
// on the one OEM model without one.
inline constexpr uint16_t ALARMLESS_OEM_VENDOR_ID = 0x101E;  // settings of the build
inline constexpr uint16_t ALARMLESS_SUBSYSTEM_ID = 0x0472;
void set_adapter_menu_items(MAIN_WINDOW_SERVICES& services);

// ---- The adapter ----
// Whether the adapter reports a background initialisation of logical drive `ld` (0xA4 sub-command 19): 1 it does,
// 2 it does not, 0 the query failed.
inline constexpr int BGINIT_BIT_FAILED = 0, BGINIT_BIT_SET = 1, BGINIT_BIT_CLEAR = 2;
int ld_bit_status(MAIN_WINDOW_SERVICES& services, int ld);

}  // namespace kest::console
