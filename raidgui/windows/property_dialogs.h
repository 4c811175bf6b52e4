// The console's property dialogs of the current adapter, each modal for the length of one call and changing nothing
// on the adapter:
// - show_adapter_properties: RAID.CON of the working configuration (written afresh, so unsaved changes show) beside
//   the adapter's firmware and BIOS versions, rebuild rate, cache size, read-modify-write state and SCSI capability
//   (request kinds 50 and 84, opcode 0x97 sub-command 16);
// - show_array_properties: one array of the working array table at a time, its size, drive count and picture and a
//   line per member with the vendor its inquiry gives, stepped with previous and next;
// - show_channel_info: a channel's state and termination (request kind 54);
// - show_enclosure_properties: what an enclosure processor says of itself (request kind 68): power-on time and
//   cycles, insertions per slot, channel state, product, vendor and firmware revision.
// Each reads the adapter selector's model and the console's request layer through the main window's services, waits
// for its requests with submit_and_wait (a request the full queue refuses ends the wait at once as a failure), shows
// its window with the busy cursor off and deletes the window however the wait ends. GUI thread only.
#pragma once

#include "raidgui/shell/main_window_services.h"
#include "raidgui/windows/prop_window_helpers.h"

namespace kest::console {

// ---- Adapter properties ----
inline constexpr char ADAPTER_PROPERTIES_SCREEN[] = "ADAPTER_PROPERTIES_NEW";
inline constexpr char ADAPTER_REPORT_TEXT[] = "RAIDINFO";
inline constexpr char ADAPTER_FIRMWARE_PROMPT[] = "VERSION", ADAPTER_BIOS_PROMPT[] = "BIOS_VERSION",
                      ADAPTER_RATE_PROMPT[] = "REBUILD_RATE", ADAPTER_CACHE_PROMPT[] = "CACHE_SIZE",
                      ADAPTER_RMW_PROMPT[] = "RMW", ADAPTER_CAPABILITY_PROMPT[] = "SCSI_CAP";
inline constexpr UINT TEXT_NO_REPORT = 495;   // RAID.CON is empty
inline constexpr UINT TEXT_CACHE_SIZE = 513;  // cache size in MB
inline constexpr UINT TEXT_RMW_OFF = 822, TEXT_RMW_ON = 823;
inline constexpr UINT TEXT_CAPABILITY_0 = 750, TEXT_CAPABILITY_1 = 751, TEXT_CAPABILITY_2 = 752;
inline constexpr UINT TEXT_CAPABILITY_3 = 801;  // shown on 40-LD firmware only
inline constexpr uint32_t RMW_READ = 0x10;      // opcode 0x97's sub-command that reads the state
inline constexpr char ADAPTER_HELP_FILE[] = "raid.hlp";
inline constexpr int ADAPTER_HELP_CONTEXT = 7;

// ---- Array properties ----
inline constexpr char ARRAY_PROPERTIES_SCREEN[] = "ARRAY_PROPERTIES";
inline constexpr char ARRAY_NUMBER_PROMPT[] = "ARRAY_NO", ARRAY_SIZE_PROMPT[] = "ARRAY_SIZE",
                      ARRAY_DRIVES_PROMPT[] = "STRIPE_NO", ARRAY_MEMBER_LIST[] = "ARRAY_LIST",
                      ARRAY_PICTURE[] = "ARRAYNUM";
inline constexpr UINT TEXT_ARRAY_NUMBER = 407;           // array number from 1
inline constexpr UINT TEXT_ARRAY_MEMBER = 459;           // channel from 1, target, size in MB, vendor
inline constexpr char ARRAY_PICTURE_NAME[] = "ARRAY%d";  // the picture of an array of n drives
inline constexpr int ARRAY_PREVIOUS = 14003, ARRAY_NEXT = 14004;

// ---- Channel information ----
inline constexpr char CHANNEL_INFO_SCREEN[] = "CHANNEL_INFO";
inline constexpr char CHANNEL_STATE_PROMPT[] = "STATE_PROMPT", CHANNEL_TERMINATION_PROMPT[] = "TERMI_PROMPT";
inline constexpr UINT TEXT_CHANNEL_TITLE = 496;  // channel number from 1
inline constexpr UINT TEXT_CHANNEL_INACTIVE = 527, TEXT_CHANNEL_ACTIVE = 560;
inline constexpr UINT TEXT_NOT_TERMINATED = 561, TEXT_TERMINATED_SECOND = 562, TEXT_TERMINATED_BOTH = 563;
inline constexpr size_t CHANNEL_INFO_BUFFER = 12;  // the reply's 8 bytes and a terminator, with room to spare
inline constexpr int CHANNEL_INFO_CHANNELS = 6;    // the reply has state bytes 2-7

// ---- Enclosure properties ----
inline constexpr char ENCLOSURE_PROPERTIES_SCREEN[] = "ROZIZU_PROPERTY";
inline constexpr char ENCLOSURE_MINUTES_PROMPT[] = "POWERONMINUTE", ENCLOSURE_CYCLES_PROMPT[] = "POWERONCYCLE",
                      ENCLOSURE_INSERTIONS_PROMPT[] = "INSERT_NO", ENCLOSURE_SLOT_COMBO[] = "INSERT_DRIVE",
                      ENCLOSURE_SLOT_LIST[] = "INSERT_DRIVE_LIST", ENCLOSURE_CHANNEL_PROMPT[] = "CHANNELSTATE",
                      ENCLOSURE_PRODUCT_PROMPT[] = "PRODUCTID", ENCLOSURE_VENDOR_PROMPT[] = "VENDORID",
                      ENCLOSURE_REVISION_PROMPT[] = "FIRMWAREREVISION";
inline constexpr UINT TEXT_ENCLOSURE_CHANNEL_STATE_2 = 571, TEXT_ENCLOSURE_CHANNEL_OTHER = 572;
inline constexpr UINT TEXT_NOT_AVAILABLE = 573;
inline constexpr UINT TEXT_SLOT = 574;  // slot number from 0
inline constexpr uint8_t ENCLOSURE_CHANNEL_STATE_2 = 2;
inline constexpr int ENCLOSURE_SLOT_CHOSEN = 25005;
inline constexpr int ENCLOSURE_SLOT_WIDTH = 15;                          // cells of a slot item
inline constexpr char PROCESSOR_TITLE[] = "ADAPTER PROCESSOR PROPERTY";  // restricted mode, a processor product id

// Messages (message_box_ids: text n + 1) of a request that failed.
inline constexpr int MESSAGE_REQUEST_FAILED = 14, MESSAGE_REQUEST_FAILED_HINT = 15;
// The colour kind of the prompts the dialogs fill.
inline constexpr int VALUE_PROMPT_COLOUR = 2;

// Writes RAID.CON from the working configuration and shows it with the adapter's properties until OK or the window
// is closed; F1 or Help opens its help. No window when RAID.CON cannot be read or the adapter's properties cannot be
// requested (messages 14 and 15). The read-modify-write state read here becomes the model's (a failed read keeps the
// model's and shows "Unknown").
void show_adapter_properties(MAIN_WINDOW_SERVICES& main);

// The array at `index` of the working array table first; nothing when the table has no such array.
void show_array_properties(MAIN_WINDOW_SERVICES& main, int index);

// 1 when the channel's information cannot be read (messages 14 and 15, no window) or the channel is outside the
// reply, else 0 once the dialog is closed.
int show_channel_info(MAIN_WINDOW_SERVICES& main, int channel);

// The enclosure processor at (channel, target). A failed request shows the zeroed record: 0 counts, no slots.
void show_enclosure_properties(MAIN_WINDOW_SERVICES& main, int channel, int target);

}  // namespace kest::console
