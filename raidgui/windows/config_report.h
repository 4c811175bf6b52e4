// The configuration report: a readable text of one adapter's logical drives (state, RAID level, policies, stripe
// size, drives per span, usable size and the member drives span by span), made from an ADAPTER_CONFIG and the
// console's language texts. One writer gives it in two forms: the file RAID.CON in the program folder (the adapter
// properties dialog shows it whole, the configuration write appends it to RAID.LOG, the print command prints it), and
// the lines of a list in a window (the list PROP_LIST of the screen DISPLAY_CONFIG).
//
// RAID.CON is an empty line, then the lines of config_report_lines, each ended by CR LF; it replaces the old file
// whole (a temporary file renamed over it), so a reader sees the old report or the new one, never a mix. A list gets
// the same lines without the empty line and without line ends, one flat list item each.
//
// The adapter selector owns what the report reads and hands it over as a REPORT_SOURCE; the window is shown with the
// shell's dialog helpers (dialog_helpers.h) on the console's event queue and window manager. GUI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kit/event_queue.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {

// Language texts of the report (those used as formats take the arguments named).
inline constexpr UINT TEXT_REPORT_HEADER = 638;  // logical-drive count
inline constexpr UINT TEXT_LD_NUMBER = 200;      // logical-drive number from 1
inline constexpr UINT TEXT_LABEL_STATE = 480, TEXT_LABEL_RAID_LEVEL = 481, TEXT_LABEL_WRITE_POLICY = 482,
                      TEXT_LABEL_STRIPE = 483, TEXT_LABEL_DRIVES_PER_SPAN = 484, TEXT_LABEL_SIZE = 485,
                      TEXT_LABEL_READ_POLICY = 486, TEXT_LABEL_CACHE_POLICY = 487;
inline constexpr UINT TEXT_LD_OPTIMAL = 391, TEXT_LD_DEGRADED = 392, TEXT_LD_OFFLINE = 463;
inline constexpr UINT TEXT_WRITE_THROUGH = 488, TEXT_WRITE_BACK = 489;
inline constexpr UINT TEXT_READ_AHEAD = 292, TEXT_READ_NORMAL = 293, TEXT_READ_ADAPTIVE = 294;
inline constexpr UINT TEXT_CACHE_DIRECT = 389, TEXT_CACHE_CACHED = 390;
inline constexpr UINT TEXT_STRIPE_512_BYTES = 396;
inline constexpr UINT TEXT_STRIPE_KB = 490;  // label, stripe size in KB
inline constexpr UINT TEXT_SIZE_MB = 491;    // label, usable size in MB
inline constexpr UINT TEXT_DRIVE_LIST_HEADING = 492;
inline constexpr UINT TEXT_SPAN = 493;               // span number from 0
inline constexpr UINT TEXT_MEMBER = 494;             // channel from 1, target
inline constexpr UINT TEXT_UNKNOWN = 300;            // a value the image should not hold
inline constexpr int MESSAGE_FILE_NOT_CREATED = 27;  // RAID.CON cannot be written

// The report window: its screen, controls and codes.
inline constexpr char REPORT_SCREEN[] = "DISPLAY_CONFIG";
inline constexpr char REPORT_LIST[] = "PROP_LIST";
inline constexpr char REPORT_SERVER_PROMPT[] = "SERVER_ID";
inline constexpr char REPORT_ADAPTER_PROMPT[] = "ADAPTER_ID";
inline constexpr int REPORT_OK = ANSWER_OK;
inline constexpr int REPORT_PROMPT_COLOUR = 2;  // set_prompt_colour kind of the two names
inline constexpr char REPORT_HELP_FILE[] = "raid2.hlp";
inline constexpr int REPORT_HELP_CONTEXT = 119;

// What the report reads of the adapter selector; the pointers must stay valid during the call.
struct REPORT_SOURCE {
  const ADAPTER_CONFIG* working = nullptr;  // the selector's working configuration
  const char* adapter_name = "";            // the selector's adapter name
  const char* server_name = "";             // the current server of the server selector that owns it
  ConsoleHelpers* helpers = nullptr;        // the console's helpers: its language texts and boxes; must be given
};

// The report's lines (without the file's leading empty line), each at most 131 characters.
std::vector<std::string> config_report_lines(const ADAPTER_CONFIG& config, const LanguageLibrary& language);

// File mode (no list name): replaces RAID.CON; when it cannot be written, shows message 27 with message_box_ids
// (information, OK and Cancel, the answer unused) and answers false. List mode: adds the lines as items of the
// window's list of that name and redisplays it; false when the window has no such list.
bool write_config_report(const ADAPTER_CONFIG& config, ConsoleHelpers& helpers, const char* list_name = nullptr,
                         UIW_WINDOW* window = nullptr);

// The DISPLAY_CONFIG window: the server and adapter names over the report of `config` (null: the working one), until
// OK or the window is closed; F1 or Help opens the report's help. Null texts: the source's server and adapter names.
// The busy cursor is on while the window is built and off while it waits (wait_for_event). The window is deleted
// before this returns and EV_REDISPLAY is put at the end of the queue for the windows below.
void show_config_report(const REPORT_SOURCE& source, UI_EVENT_QUEUE& queue, BUSY_WINDOW_MANAGER& manager,
                        const ADAPTER_CONFIG* config = nullptr, const char* server_text = nullptr,
                        const char* adapter_text = nullptr);

// Writes RAID.CON from the working configuration and prints it (print_file) with `owner` (the front window) as the
// dialog's owner; nothing is printed when the file could not be written (its box has said so). false then.
bool print_config_report(const REPORT_SOURCE& source, HWND owner);

}  // namespace kest::console
