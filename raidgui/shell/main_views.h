// What the main window's commands and the rescan call on the configuration and to run the console's small
// maintenance screens: the configuration read and written with a wait, the configuration cleared, the questions the
// drive commands ask of the model, the initialisations of new logical drives, and the screens LOG_FILE (the activity
// log), DIAGNOSTICS (the diagnostic's choices) and DEFECTIVE_BLOCK_INFO (the adapter's defect list), with the rebuild
// rate read and the defect list's reset. The views themselves are refreshed through the main window's parts
// (MAIN_WINDOW_PARTS: refresh_ld_views, update_channel_bitmaps, rebuild_channel_trees).
//
// Every wait keeps the kit's events flowing (modal_request_wait), so timer passes and other commands go on inside it.
// A control missing from a loaded screen is skipped. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "raidgui/adapter/request_queue.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/shell/rescan.h"

namespace kest::console {

// ---- The model's questions ----
// The MB a drive must hold for its place in the configuration: the end of its area in the highest-numbered logical
// drive that uses it (0 when none does).
uint32_t drive_required_capacity(const ADAPTER_MODEL& model, int channel, int target);
// next_rebuilding_row: rescan.h.

// ---- Commands on the configuration ----
// Hands the main window EV_LD_INITIALISE (ld, flag) for every logical drive from `first` to the last, one after
// another (the initialisations of logical drives a configuration write added).
void initialise_new_lds(MAIN_WINDOW_SERVICES& services, int first, int flag);
// The configuration write of the as-read image (kind 87, 2 on old firmware) behind the "please wait" window: 0
// written (RAID.LOG gets text 666 and the configuration report RAID.CON), 1 failed (messages 14 and 15, or the
// alert EV_ALERT_WRITE_REFUSED with the as-read count when a restricted adapter refused the wizard's result).
int write_configuration(MAIN_WINDOW_SERVICES& services, bool from_wizard);
// The configuration read or write of `kind` on the as-read image with a wait (no pump poke); a failure shows messages
// 14 and 15. Answers the status. The callback's status is stored whatever it does.
int32_t run_configuration_request(MAIN_WINDOW_SERVICES& services, int32_t kind, REQUEST_CALLBACK callback);
// The model's configuration cleared at once (every device ready in both images, no array, no logical drive), then
// the adapter's: a refusal shows message 763 on a restricted adapter (status 5) and reads the adapter's
// configuration again; success with performance monitoring on turns it off (EV_PERFORMANCE).
void clear_configuration(MAIN_WINDOW_SERVICES& services);

// ---- Maintenance screens ----
// Reads the adapter's rebuild rate into MAIN_WINDOW_SERVICES::rebuild_rate (0 done; otherwise messages 14 and 15 and
// 1). The rebuild-rate window opens on the value read.
int read_rebuild_rate(MAIN_WINDOW_SERVICES& services);
// The diagnostic dialog of a drive: its address, identification and size, the test category (0-2) and type (0-1)
// chosen. ANSWER_OK with the first selected button of each group in `category` and `type` (unchanged when none is
// selected), or ANSWER_CANCEL.
int ask_diagnostic_test(MAIN_WINDOW_SERVICES& services, int channel, int target, int& category, int& type);
// The log window on the text of RAID.LOG: close, clear (after a question: the adapter log request, full access only),
// print (through a private temporary file), help.
void show_log_window(MAIN_WINDOW_SERVICES& services, std::string text);
// The defect list's text: text 838, a dash line, one line per entry whose low four bits are not 15 and whose upper 24
// bits are not 0, and a closing dash line after any entry; text 839 when the list could not be read.
inline constexpr size_t DEFECT_ENTRIES = 128;
std::string defect_list_text(const LanguageLibrary& language, uint32_t status, std::span<const uint8_t> reply);
// The defect list window: the adapter's list (0x57) read into DEFECTIVE_BLOCK_INFO.
void show_defective_blocks(MAIN_WINDOW_SERVICES& services);
// After a confirmation (message 833, OK and Cancel), the adapter's defect list reset; a failure shows message 834.
void reset_defective_blocks(MAIN_WINDOW_SERVICES& services);

}  // namespace kest::console
