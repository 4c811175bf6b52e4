// The console's command events (CONSOLE_EVENT): every command of the console travels as one of these kit event codes.
// Menu items and tool buttons of the main window carry one as their value (the screen file stores them), popup
// choices become one (post_popup_command), and windows, dialogs, completion functions and the main loop post them to
// one another through the kit's event queue. The main window's dispatcher (dispatcher.h) runs them.
//
// Arguments travel in the event record: p1 is rawCode, p2 the word after it (UI_EVENT_RECORD::value).
// - drive commands: p1 channel, p2 target; the hot spare (EV_DRIVE_HOT_SPARE) takes p1 row (channel * 16 + target)
//   and p2 an array or -1;
// - logical-drive commands: p1 the logical drive (0-based); p2 1 initialises without asking, and for EV_LD_POLICIES
//   p2 is a policy code (EV_POLICY_*) or 0 for the policy dialog;
// - channel commands: p1 the channel of the channel popup;
// - commands on a selection handed on one by one (run_multi_command) carry the selection's command as their origin
//   in message.message, so a handler can tell them from a single command.
// The data area's first word carries a pointer for the few events that need one (the log text, the new server's
// name, the right-clicked logical drive's icon, the channel button).
#pragma once

#include "platform/kit/codes.h"

namespace kest::console {

// ---- Handled by the main window's dispatcher ----
inline constexpr EVENT_TYPE EV_HELP_CONTENTS = EV_HELP;  // 1009: tool bar, F1
inline constexpr EVENT_TYPE EV_LD_INITIALISE = 12003;
inline constexpr EVENT_TYPE EV_LD_CHECK = 12004;
inline constexpr EVENT_TYPE EV_LD_PROPERTIES = 12005;
inline constexpr EVENT_TYPE EV_LD_POLICIES = 12010;
inline constexpr EVENT_TYPE EV_LD_RAID_CHANGE = 12011;
inline constexpr EVENT_TYPE EV_LD_ADD_DRIVES = 12012;  // reconstruction with the drives selected in the trees
inline constexpr EVENT_TYPE EV_LD_ABORT_INIT = 12020;
inline constexpr EVENT_TYPE EV_LD_ABORT_CHECK = 12021;
inline constexpr EVENT_TYPE EV_ARRAY_PROPERTIES = 12103;
inline constexpr EVENT_TYPE EV_LD_RIGHT_CLICK = 12107;
inline constexpr EVENT_TYPE EV_DRIVE_RIGHT_CLICK = 12108;
inline constexpr EVENT_TYPE EV_PREVIOUS = 14003, EV_NEXT = 14004;  // buttons; no effect on the main window
inline constexpr EVENT_TYPE EV_RECONST_DETAILS_BOX = 14010;
inline constexpr EVENT_TYPE EV_WIZARD_CUSTOM = 15010;
inline constexpr EVENT_TYPE EV_WIZARD_AFTER_RESCAN = 15011;
inline constexpr EVENT_TYPE EV_WIZARD_MODE1_MENU = 15012;
inline constexpr EVENT_TYPE EV_SHOW_REPORT = 15013;
inline constexpr EVENT_TYPE EV_PRINT_REPORT = 15014;
inline constexpr EVENT_TYPE EV_CLEAR_CONFIG = 15015;
inline constexpr EVENT_TYPE EV_SAVE_IMAGE = 15016;
inline constexpr EVENT_TYPE EV_GUARDED_15017 = 15017;  // guarded, handled by no case
inline constexpr EVENT_TYPE EV_RESCAN = 15018;
inline constexpr EVENT_TYPE EV_LOAD_IMAGE = 15019;
inline constexpr EVENT_TYPE EV_FLUSH_CACHE = 15020;
inline constexpr EVENT_TYPE EV_READ_LOG = 15030;
inline constexpr EVENT_TYPE EV_SHOW_LOG = 15031;  // data: the log text, a heap std::string the main window deletes
inline constexpr EVENT_TYPE EV_FILE_DIALOG_ONLY = 15050;
inline constexpr EVENT_TYPE EV_ADAPTER_PROPERTIES = 15060;
inline constexpr EVENT_TYPE EV_NO_EFFECT_15070 = 15070;
inline constexpr EVENT_TYPE EV_VIEW_LOGICAL = 15076, EV_VIEW_PHYSICAL = 15077;
inline constexpr EVENT_TYPE EV_EXIT_COMMAND = 15080;
inline constexpr EVENT_TYPE EV_SPEAKER = 15090;
inline constexpr EVENT_TYPE EV_ALARM_STATE = 15092;
inline constexpr EVENT_TYPE EV_SILENCE_ALARM = 15093;
inline constexpr EVENT_TYPE EV_PERFORMANCE = 15100;
inline constexpr EVENT_TYPE EV_BALLOON_HELP = 15105;
inline constexpr EVENT_TYPE EV_ENCLOSURE_VIEW = 15110;
inline constexpr EVENT_TYPE EV_ENCLOSURE_VIEW_CLOSED = 15111;
inline constexpr EVENT_TYPE EV_WRITE_AGAIN = 15511;
inline constexpr EVENT_TYPE EV_DEFECT_LIST = 15513;
inline constexpr EVENT_TYPE EV_DEFECT_RESET = 15514;
// Commands on the drives selected in the trees.
inline constexpr EVENT_TYPE EV_MULTI_REBUILD = 16010;
inline constexpr EVENT_TYPE EV_MULTI_NO_EFFECT = 16020;
inline constexpr EVENT_TYPE EV_MULTI_FORMAT = 16030;
inline constexpr EVENT_TYPE EV_MULTI_ONLINE = 16041;
inline constexpr EVENT_TYPE EV_MULTI_HOT_SPARE = 16042;
inline constexpr EVENT_TYPE EV_MULTI_OFFLINE = 16043;
inline constexpr EVENT_TYPE EV_MULTI_COMMAND_A = 16044;
inline constexpr EVENT_TYPE EV_MULTI_COMMAND_B = 16045;
inline constexpr EVENT_TYPE EV_MULTI_TAPE_REWIND = 16046;
inline constexpr EVENT_TYPE EV_MULTI_TAPE_LOAD = 16047;
inline constexpr EVENT_TYPE EV_MULTI_TAPE_ERASE = 16048;
inline constexpr EVENT_TYPE EV_MULTI_NOT_AVAILABLE_1 = 16050, EV_MULTI_NOT_AVAILABLE_2 = 16060;
inline constexpr EVENT_TYPE EV_DRIVE_RAID_CHANGE = 16065;
inline constexpr EVENT_TYPE EV_DRIVE_SELECTION_PROPERTIES = 16070;
// Channel popups of the channel panes 0-3 (data: the button).
inline constexpr EVENT_TYPE EV_CHANNEL_POPUP_FIRST = 16201, EV_CHANNEL_POPUP_LAST = 16204;
inline constexpr EVENT_TYPE EV_WIZARD_MODE1 = 17010;
inline constexpr EVENT_TYPE EV_WRITE_CONFIG = 18010;
inline constexpr EVENT_TYPE EV_DELETE_LAST_LD = 18020;
// Commands on the logical drives selected in the logical tree.
inline constexpr EVENT_TYPE EV_MULTI_INITIALISE = 18030;
inline constexpr EVENT_TYPE EV_MULTI_CHECK = 18040;
inline constexpr EVENT_TYPE EV_LD_SELECTION_PROPERTIES = 18050;
inline constexpr EVENT_TYPE EV_POLICY_WRITE_BACK = 18210, EV_POLICY_WRITE_THROUGH = 18211;
inline constexpr EVENT_TYPE EV_POLICY_READ_AHEAD = 18220, EV_POLICY_READ_NORMAL = 18221,
                            EV_POLICY_READ_ADAPTIVE = 18222;
inline constexpr EVENT_TYPE EV_POLICY_CACHE_DIRECT = 18230, EV_POLICY_CACHE_CACHED = 18231;
inline constexpr EVENT_TYPE EV_MULTI_RAID_CHANGE = 18250;
inline constexpr EVENT_TYPE EV_MULTI_ADD_DRIVES = 18270;
inline constexpr EVENT_TYPE EV_VSIZE_ON = 18280, EV_VSIZE_OFF = 18281;
inline constexpr EVENT_TYPE EV_DRIVE_DROPPED_ON_LD = 18503;
// The Window menu: an operation container to the front.
inline constexpr EVENT_TYPE EV_FRONT_REBUILD = 19501;
inline constexpr EVENT_TYPE EV_FRONT_INIT = 19502;
inline constexpr EVENT_TYPE EV_FRONT_CHECK = 19503;
inline constexpr EVENT_TYPE EV_FRONT_PERFORMANCE = 19506;
inline constexpr EVENT_TYPE EV_FRONT_DIAG = 19507;
inline constexpr EVENT_TYPE EV_FRONT_RECONSTRUCT = 19508;
inline constexpr EVENT_TYPE EV_NO_CONFIGURATION = 19509;  // offer the wizard: the adapter has no configuration
inline constexpr EVENT_TYPE EV_FRONT_BGINIT = 19510;      // the initialisation container, which also holds them
inline constexpr EVENT_TYPE EV_HELP_CONTENTS_MENU = 20010;
inline constexpr EVENT_TYPE EV_ABOUT = 20020;
inline constexpr EVENT_TYPE EV_ABOUT_NO_EFFECT = 20025;
inline constexpr EVENT_TYPE EV_REBUILD_RATE = 20050;
// Channel commands.
inline constexpr EVENT_TYPE EV_CHANNEL_OFF = 20510, EV_CHANNEL_ON = 20515;
inline constexpr EVENT_TYPE EV_CHANNEL_MODE_2 = 20520, EV_CHANNEL_MODE_3 = 20525, EV_CHANNEL_MODE_0 = 20530;
inline constexpr EVENT_TYPE EV_CHANNEL_INFO = 20535;
// Drive commands.
inline constexpr EVENT_TYPE EV_DRIVE_REBUILD = 21010;
inline constexpr EVENT_TYPE EV_REBUILD_FOUND = 21013;  // a drive found in rebuild: mark it
inline constexpr EVENT_TYPE EV_DRIVE_REBUILD_PROGRESS = 21014;
inline constexpr EVENT_TYPE EV_DRIVE_CLEAR_REBUILD = 21015;
inline constexpr EVENT_TYPE EV_DRIVE_ABORT_REBUILD = 21020;
inline constexpr EVENT_TYPE EV_DRIVE_FORMAT = 21030;
inline constexpr EVENT_TYPE EV_DRIVE_21040 = 21040;  // routed as a drive command, handled by no case
inline constexpr EVENT_TYPE EV_DRIVE_ONLINE = 21041;
inline constexpr EVENT_TYPE EV_DRIVE_HOT_SPARE = 21042;
inline constexpr EVENT_TYPE EV_DRIVE_OFFLINE = 21043;
inline constexpr EVENT_TYPE EV_DRIVE_COMMAND_A = 21044;
inline constexpr EVENT_TYPE EV_DRIVE_COMMAND_B = 21045;
inline constexpr EVENT_TYPE EV_TAPE_REWIND = 21046, EV_TAPE_LOAD = 21047, EV_TAPE_ERASE = 21048;
inline constexpr EVENT_TYPE EV_GUARDED_21049 = 21049;  // guarded, handled by no case
inline constexpr EVENT_TYPE EV_SPARES_CHANGED = 21051;
inline constexpr EVENT_TYPE EV_DRIVE_DIAGNOSTIC = 21060;
inline constexpr EVENT_TYPE EV_DRIVE_NO_EFFECT = 21070;
inline constexpr EVENT_TYPE EV_DRIVE_PROPERTIES = 21080;
inline constexpr EVENT_TYPE EV_NO_EFFECT_21082 = 21082, EV_NO_EFFECT_21083 = 21083;
inline constexpr EVENT_TYPE EV_WIZARD_FINISHED = 25002;  // p1 ANSWER_OK or ANSWER_CANCEL
inline constexpr EVENT_TYPE EV_APPLY_CONFIG = 25003;
inline constexpr EVENT_TYPE EV_SERVER_SWITCHED =
    25121;  // data: the new server's name, a heap std::string the main window deletes
inline constexpr EVENT_TYPE EV_RATE_OK = 25210, EV_RATE_CANCEL = 25220;
// Enclosures and the adapter's tools.
inline constexpr EVENT_TYPE EV_ENCLOSURE_STATUS = 27601;
inline constexpr EVENT_TYPE EV_ENCLOSURE_NO_EFFECT = 27602;
inline constexpr EVENT_TYPE EV_ENCLOSURE_PROPERTIES = 27603;
inline constexpr EVENT_TYPE EV_ENCLOSURE_ON = 27604, EV_ENCLOSURE_OFF = 27605;
inline constexpr EVENT_TYPE EV_DRIVE_STORED_CONFIG = 27606;
inline constexpr EVENT_TYPE EV_RMW_ON = 27607, EV_RMW_OFF = 27608;
// Drops of the logical tree and the wizard.
inline constexpr EVENT_TYPE EV_SPARE_DROP = 28101;
inline constexpr EVENT_TYPE EV_SPARE_DROP_CHANNEL = 28102;
inline constexpr EVENT_TYPE EV_POPUP_31006 = 31006;  // routed as an object command, handled by no case

// ---- Others ----
inline constexpr EVENT_TYPE EV_LOG_PRINT = 14009;                                  // the log window's Print button
inline constexpr EVENT_TYPE EV_DIAG_HIDE_TYPE = 27010, EV_DIAG_SHOW_TYPE = 27020;  // the diagnostic dialog's buttons
inline constexpr EVENT_TYPE EV_TILE = 26610, EV_CASCADE = 26620, EV_ARRANGE = 26630;
inline constexpr EVENT_TYPE EV_ALERT_FLUSH_FAILED = 27507;
inline constexpr EVENT_TYPE EV_ALERT_OFFLINE_REFUSED = 27541, EV_ALERT_ONLINE_REFUSED = 27542;
inline constexpr EVENT_TYPE EV_ALERT_POLICY_REFUSED = 27549, EV_ALERT_WRITE_REFUSED = 27550;
inline constexpr EVENT_TYPE EV_POPUP_DRAIN_END = 35001;  // end marker of the drive popup's drain of the queue

// The performance monitor's container: the graph styles (bars, lines) it forwards to its graphs, and the event that
// makes them.
inline constexpr EVENT_TYPE EV_GRAPH_BARS = 26650, EV_GRAPH_LINES = 26660, EV_MAKE_GRAPHS = 26670;

}  // namespace kest::console
