// The RAID-level migration dialogs: each chooses a new RAID level for one logical drive of the working configuration
// and starts the adapter's reconstruction (request kind 61), whose completion function opens the reconstruction's
// progress window and follows it to its end.
// - show_advance_logical changes the level without adding drives: an optimal RAID 1, 3 or 5 logical drive to RAID 0,
//   RAID 3 and 5 into each other, a degraded redundant one to RAID 0 on its first online member.
// - show_raidtype_input chooses the level of a logical drive that grows by drives: the radio buttons offer what the
//   new drive count allows. Without a drive (channel below 0) it only answers the level; with one it also starts the
//   reconstruction that adds the drive (or, in its RAID-0-only form, the change of the logical drive that holds it).
// The kind-61 data follow reconstruction_rules.h, shared with the main window's add-drives commands. RAID 3 is offered
// but refused (message 108, the dialog stays) unless the logical drive has the 64 KB stripe. Both dialogs are modal,
// delete their window however they end, and start nothing when cancelled or closed. GUI thread only.
#pragma once

#include <vector>

#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// ---- ADVANCE_LOGICAL ----
inline constexpr char ADVANCE_LOGICAL_SCREEN[] = "ADVANCE_LOGICAL";
inline constexpr char ADVANCE_LD_PROMPT[] = "LDNO", ADVANCE_LEVEL_PROMPT[] = "RTYPE", ADVANCE_STATE_PROMPT[] = "RSTATE";
inline constexpr char ADVANCE_LEVEL_LIST[] = "RAID_LIST", ADVANCE_LEVEL_COMBO[] = "RAID_LIST_COMBO",
                      ADVANCE_CHANGE_BOX[] = "CHANGE_RAID";
inline constexpr UINT TEXT_LD_STATE_OPTIMAL = 391, TEXT_LD_STATE_DEGRADED = 392, TEXT_LD_STATE_OFFLINE = 393;
inline constexpr UINT TEXT_TO_RAID_0 = 283;
inline constexpr UINT TEXT_TO_RAID_N = 287;  // the level
inline constexpr UINT TEXT_NO_LEVEL_CHANGE = 566;
inline constexpr int ADVANCE_CHANGE_TICKED = 26702;

// ---- RAIDTYPE_INPUT ----
inline constexpr char RAIDTYPE_SCREEN[] = "RAIDTYPE_INPUT";
inline constexpr char RAIDTYPE_LD_PROMPT[] = "LDNUMBER";
inline constexpr char RAIDTYPE_RADIO_0[] = "RAID_ZERO", RAIDTYPE_RADIO_1[] = "RAID_ONE",
                      RAIDTYPE_RADIO_3[] = "RAID_THREE", RAIDTYPE_RADIO_5[] = "RAID_FIVE";
inline constexpr size_t RAIDTYPE_LD_TEXT_MAX = 47;

// ---- Both ----
inline constexpr int MIGRATION_OK = 14005;
inline constexpr int MESSAGE_TOO_MANY_DRIVES = 9;  // the array would hold more drives than the adapter allows
inline constexpr int MESSAGE_RAID3_STRIPE = 108;   // RAID 3 needs the 64 KB stripe
inline constexpr int MESSAGE_LD_NOT_ALONE = 111;   // the logical drive shares its drives or is spanned
inline constexpr char MIGRATION_HELP_FILE[] = "raid.hlp";
inline constexpr int MIGRATION_HELP_CONTEXT = 46;

// A level show_advance_logical offers, with the kind-61 sub-request that reaches it.
struct OFFERED_LEVEL {
  int level = 0;
  int32_t sub_request = 0;  // RECONSTRUCT_CHANGE_LEVEL or RECONSTRUCT_REPLACE_DRIVE
  bool operator==(const OFFERED_LEVEL&) const = default;
};
// The levels offered to a logical drive of that RAID level and state (LD_OPTIMAL, LD_DEGRADED, ...), in order.
std::vector<OFFERED_LEVEL> offered_levels(int raid_level, int state);

// The radio buttons show_raidtype_input leaves selectable, in the order 0, 1, 3, 5.
struct OFFERED_RADIOS {
  bool raid0 = true, raid1 = false, raid3 = false, raid5 = false;
  bool operator==(const OFFERED_RADIOS&) const = default;
};
// n: the logical drive's drives per span plus the drives added.
OFFERED_RADIOS offered_radios(bool raid0_only, int n);

// Logical drive `ld` of the working configuration; nothing for a logical drive that is not there.
void show_advance_logical(MAIN_WINDOW_SERVICES& main, int ld);

// The level chosen (0, 1, 3 or 5), or -1 when refused (messages 111, 9) or cancelled. `ld` -1: the logical drive that
// holds drive (channel, target). A channel below 0 starts nothing; otherwise the reconstruction with that drive is
// started: RAID-0-only (sub-request 2) or adding it (sub-request 3).
int show_raidtype_input(MAIN_WINDOW_SERVICES& main, int channel, int target, int ld, int raid0_only, int add_count);

}  // namespace kest::console
