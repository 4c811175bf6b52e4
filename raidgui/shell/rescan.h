// The adapter rescan (DRIVE_VIEWS::rescan_adapter, tree_views.h) and the adapter selector's operations that go with
// it. A rescan reads the configuration again, rebuilds the device model and the views, notices drives newly in
// rebuild (RAID.LOG line 321 and event 21014 to the main window), logs every device whose state changed (line 525,
// not while the adapter selector switches adapters) and shows the device and logical-drive counts in the status bar.
//  - Full (RESCAN_FULL, RESCAN_NOTIFIED): the read image becomes the working one, the drive icon lists are made
//    anew, the main window's timer stops while the request pump keeps the requests moving, the channel panes are
//    filled again.
//  - Partial (RESCAN_KEEP_SIZES): the logical drives and the devices in them (and hot spares) are taken from the read
//    image keeping the working drive sizes (merge_device_states); the panes' texts and pictures follow their icons.
//  - A read that fails has said so (messages 14 and 15) and changes neither image nor the device model: the views
//    and counts are shown again from the last good images, and no state-change line is written.
//  - A rescan asked for while one runs is done once when it has ended, as a full one, however often it was asked.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// Language texts of the rescan.
inline constexpr UINT TEXT_RESCAN_STARTED = 168;  // status panel 1 of a full rescan, at most 64 characters
inline constexpr size_t RESCAN_STATUS_MAX = 64;
inline constexpr UINT TEXT_RESCAN_PANES = 428, TEXT_RESCAN_TREES = 429;
inline constexpr UINT TEXT_RESCAN_NO_LD = 127;                           // no logical drive, full access
inline constexpr UINT TEXT_RESCAN_DEVICES = 170, TEXT_RESCAN_LDS = 171;  // the counts
inline constexpr UINT TEXT_NEWLY_REBUILDING = 321;                       // channel + 1, target
inline constexpr UINT TEXT_STATE_CHANGED = 525;                          // channel + 1, target, state name
// The state names of the log lines, by device state 0-10 (a state above 10 takes the last).
inline constexpr std::array<UINT, 11> RESCAN_STATE_TEXTS = {515, 516, 517, 518, 519, 191, 520, 521, 522, 523, 524};
inline constexpr int MESSAGE_RESCAN_READ = 14, MESSAGE_RESCAN_CONFIG = 15, MESSAGE_RESCAN_SIZE = 18;
// Handed to the main window for a drive found newly in rebuild: channel, target (it opens the progress window).
inline constexpr EVENT_TYPE EV_RESCAN_REBUILD_FOUND = 21014;

// The console's device type of a SCSI peripheral device type: disk, tape, CD-ROM, processor; none for any other.
int peripheral_device_type(int peripheral_type);

// The partial refresh of the working image from the as-read one (a rescan keeping sizes): every device row of the
// adapter's channels that is in a logical drive or a hot spare of either image is a disk and takes its whole as-read
// entry (with the model's keep_sizes set, the working size stays in both images); the working logical
// drives become the as-read ones. keep_sizes is cleared. Answers 0.
int merge_device_states(ADAPTER_MODEL& model);

// Asks one device for its type (both images and `type`); a disk is then prepared and asked for its size (both
// images' capacity and `size`; size_kind 0 with request kind 5, else kind 90). Each request waits in `context`
// (its data, status and callback are the query's; owner and the other words stay the caller's). 0, or 1 when a
// request failed; a failed size read shows messages 14 and 18.
int query_device(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, REQUEST_CONTEXT& context, int& type,
                 uint32_t& size, int channel, int target, int size_kind);
// The same with a context of its own (owner the channel's icon list, third word the working image).
int query_device_standalone(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int& type, uint32_t& size,
                            int channel, int target, int size_kind);

// The first row at or after `first` (of the adapter's channels) whose working state is rebuild, else -1.
int next_rebuilding_row(const ADAPTER_MODEL& model, int first);

}  // namespace kest::console
