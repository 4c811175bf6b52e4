// The console's screens in the built raidscrn.dat, checked the way the console uses them: every screen it loads is
// there and loads whole; every control its code looks up by name is found, once, as an object of the class the code
// expects and, where the code relies on one, with the event value it sends; the names the code makes itself are not
// stored (a stored one would be found first); every picture the code asks for by name is in "~UI_BITMAP", and the
// pictures that replace one another on a button have that button's picture size.
//
// kControls is the one list of the names the console's code looks up: code that looks up a name adds its row here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/screenfile/stored_image.h"
#include "raidgui/screenfile/text_case.h"

using namespace screenfile;

namespace {

// Every screen the console loads by name.
const char* const kScreens[] = {"MAIN_RAID_WINDOW_ZQ",
                                "IDENTIFIER",
                                "SERVER_SELECTION_1",
                                "SERVER_SELECTION_2",
                                "PASSWD_WINDOW",
                                "POLICY_SCREEN",
                                "LOGICAL_DELETE_CONFIRM",
                                "START_WINDOW",
                                "ONLINE_CONFIRM_WINDOW",
                                "OFFLINE_CONFIRM_WINDOW",
                                "WIZARD_OPTION",
                                "RESET_CONFIRM_WINDOW",
                                "RESET_CONFIRM2_WINDOW",
                                "LOG_FILE",
                                "DIAGNOSTICS",
                                "DEFECTIVE_BLOCK_INFO",
                                "REBUILDRATE",
                                "ABOUT_WINDOW",
                                "MDI_WINDOW",
                                "MDI_DIAG_WINDOW",
                                "PERFORM_WINDOW",
                                "REBUILD_PROGRESS",
                                "DIAG_PROGRESS",
                                "RECONST_DETAILS_WIN",
                                "PERFORM_GRAPH",
                                "PERF_LOG_DRV_SEL",
                                "PHY_ZQ",
                                "LOGICAL_PROPERTY_DEMO",
                                "DISPLAY_CONFIG",
                                "ADAPTER_PROPERTIES_NEW",
                                "ARRAY_PROPERTIES",
                                "CHANNEL_INFO",
                                "ADVANCE_LOGICAL",
                                "RAIDTYPE_INPUT",
                                "ROZIZU_PROPERTY",
                                "ENCLOSURE_MANAGE",
                                "SAFTE_PROPERTY",
                                "CONFIG_WIZARD_BIG",
                                "CONFIG_LD_ADV_PARAMS"};

// One control the code looks up on a screen. Each row gets the checks of presence, count and
// class. A row with a value must also be a UIW_BUTTON that sends it, so giving a value to a
// prompt, text or list row would make the test fail.
struct Control {
  const char* screen;
  // Counted in the stored records without regard to case, then handed to Find as written here.
  const char* name;
  // Compared with the class_id of the object that Find returns from the built window, not with the
  // stored record.
  int class_id;
  // An empty value means that the value is not checked; it does not mean zero.
  std::optional<int> value;  // the event code a button or item sends, where the code relies on it
};

// The values of the usual dialog buttons. Some screens use the same numbers for other buttons: in
// LOG_FILE 14001 belongs to BTN_CLOSE and 14002 to CLEAR_BUTTON, and the progress windows send
// 14002 from ABORT_BUTTON. Those rows spell the number out, so a change to these constants does
// not reach them.
constexpr int kOk = 14001, kCancel = 14002, kPrevious = 14003, kNext = 14004, kHelp = 1009;

// Prompts, texts, strings, lists and groups are found by name and filled or read; buttons and menu items send their
// value. Dialog buttons that the code waits for by value carry names here too, so that their values are checked.
const Control kControls[] = {
    // The main window: the menu items by name, the picture buttons, and the values of the other menu commands.
    {"MAIN_RAID_WINDOW_ZQ", "VIEW_LOG", ID_BUTTON, 15030},
    {"MAIN_RAID_WINDOW_ZQ", "REBUILD_RATE", ID_BUTTON, 20050},
    {"MAIN_RAID_WINDOW_ZQ", "CHANNEL_0", ID_BUTTON, 16201},
    {"MAIN_RAID_WINDOW_ZQ", "CHANNEL_1", ID_BUTTON, 16202},
    {"MAIN_RAID_WINDOW_ZQ", "CHANNEL_2", ID_BUTTON, 16203},
    {"MAIN_RAID_WINDOW_ZQ", "CHANNEL_3", ID_BUTTON, 16204},
    {"MAIN_RAID_WINDOW_ZQ", "SAVE_ITEM", ID_POP_UP_ITEM, 15016},
    {"MAIN_RAID_WINDOW_ZQ", "LOAD_ITEM", ID_POP_UP_ITEM, 15019},
    {"MAIN_RAID_WINDOW_ZQ", "PRINT_ITEM", ID_POP_UP_ITEM, 15014},
    {"MAIN_RAID_WINDOW_ZQ", "EXIT_ITEM", ID_POP_UP_ITEM, 15080},
    {"MAIN_RAID_WINDOW_ZQ", "WIZARD_ITEM", ID_POP_UP_ITEM, 15010},
    {"MAIN_RAID_WINDOW_ZQ", "EXPRESS_ITEM", ID_POP_UP_ITEM, 15011},
    {"MAIN_RAID_WINDOW_ZQ", "CUSTOM_ITEM", ID_POP_UP_ITEM, 15012},
    {"MAIN_RAID_WINDOW_ZQ", "CHANGE_CONFIG", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "WRITE_CONFIG_ITEM", ID_POP_UP_ITEM, 18010},
    {"MAIN_RAID_WINDOW_ZQ", "WRITE_AGAIN_ITEM", ID_POP_UP_ITEM, 15511},
    {"MAIN_RAID_WINDOW_ZQ", "DELETE_LD_ITEM", ID_POP_UP_ITEM, 18020},
    {"MAIN_RAID_WINDOW_ZQ", "CLEAR_ITEM", ID_POP_UP_ITEM, 15015},
    {"MAIN_RAID_WINDOW_ZQ", "DISPLAY_CONFIG_ITEM", ID_POP_UP_ITEM, 15013},
    {"MAIN_RAID_WINDOW_ZQ", "ARRAY_PROPERTIES_ITEM", ID_POP_UP_ITEM, 12103},
    {"MAIN_RAID_WINDOW_ZQ", "ADAPTER_PROPERTIES_ITEM", ID_POP_UP_ITEM, 15060},
    {"MAIN_RAID_WINDOW_ZQ", "RESCAN_ITEM", ID_POP_UP_ITEM, 15018},
    {"MAIN_RAID_WINDOW_ZQ", "FLUSH_CACHE", ID_POP_UP_ITEM, 15020},
    {"MAIN_RAID_WINDOW_ZQ", "ALARM_CONTROL", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "ALARM_MENU", ID_POP_UP_ITEM, 15092},
    {"MAIN_RAID_WINDOW_ZQ", "SILENT_MENU", ID_POP_UP_ITEM, 15093},
    {"MAIN_RAID_WINDOW_ZQ", "RMW_ENABLE", ID_POP_UP_ITEM, 27607},
    {"MAIN_RAID_WINDOW_ZQ", "RMW_DISABLE", ID_POP_UP_ITEM, 27608},
    {"MAIN_RAID_WINDOW_ZQ", "TOOLS_OPT", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "DEFECT_LIST_ITEM", ID_POP_UP_ITEM, 15513},
    {"MAIN_RAID_WINDOW_ZQ", "DEFECT_RESET_ITEM", ID_POP_UP_ITEM, 15514},
    {"MAIN_RAID_WINDOW_ZQ", "ENCLOSURE_MANAGEMENT", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "ENCLOSURE_ON_ITEM", ID_POP_UP_ITEM, 27604},
    {"MAIN_RAID_WINDOW_ZQ", "ENCLOSURE_OFF_ITEM", ID_POP_UP_ITEM, 27605},
    {"MAIN_RAID_WINDOW_ZQ", "UPDATE_FIRMWARE", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "DRIVE_PROPERTIES_ITEM", ID_POP_UP_ITEM, 16070},
    {"MAIN_RAID_WINDOW_ZQ", "REBULD_OPT", ID_POP_UP_ITEM, std::nullopt},
    {"MAIN_RAID_WINDOW_ZQ", "REBUILD_DRIVES_ITEM", ID_POP_UP_ITEM, 16010},
    {"MAIN_RAID_WINDOW_ZQ", "REBUILD_RATE_ITEM", ID_POP_UP_ITEM, 20050},
    {"MAIN_RAID_WINDOW_ZQ", "FORMAT_OPT", ID_POP_UP_ITEM, 16030},
    {"MAIN_RAID_WINDOW_ZQ", "FAIL_DRIVE", ID_POP_UP_ITEM, 16043},
    {"MAIN_RAID_WINDOW_ZQ", "LD_PROPERTIES_ITEM", ID_POP_UP_ITEM, 18050},
    {"MAIN_RAID_WINDOW_ZQ", "INIT", ID_POP_UP_ITEM, 18030},
    {"MAIN_RAID_WINDOW_ZQ", "CONSISTENCY", ID_POP_UP_ITEM, 18040},
    {"MAIN_RAID_WINDOW_ZQ", "WRITE_BACK", ID_POP_UP_ITEM, 18210},
    {"MAIN_RAID_WINDOW_ZQ", "WRITE_THROUGH", ID_POP_UP_ITEM, 18211},
    {"MAIN_RAID_WINDOW_ZQ", "READ_AHEAD", ID_POP_UP_ITEM, 18220},
    {"MAIN_RAID_WINDOW_ZQ", "READ_NORMAL", ID_POP_UP_ITEM, 18221},
    {"MAIN_RAID_WINDOW_ZQ", "READ_ADAPTIVE", ID_POP_UP_ITEM, 18222},
    {"MAIN_RAID_WINDOW_ZQ", "CACHE_DIRECT", ID_POP_UP_ITEM, 18230},
    {"MAIN_RAID_WINDOW_ZQ", "CACHE_CACHED", ID_POP_UP_ITEM, 18231},
    {"MAIN_RAID_WINDOW_ZQ", "VSIZE_ENABLE", ID_POP_UP_ITEM, 18280},
    {"MAIN_RAID_WINDOW_ZQ", "VSIZE_DISABLE", ID_POP_UP_ITEM, 18281},
    {"MAIN_RAID_WINDOW_ZQ", "RAID_LEVEL_ITEM", ID_POP_UP_ITEM, 18250},
    {"MAIN_RAID_WINDOW_ZQ", "ADD_CAPACITY", ID_POP_UP_ITEM, 18270},
    {"MAIN_RAID_WINDOW_ZQ", "LOG_ITEM", ID_POP_UP_ITEM, 15030},
    {"MAIN_RAID_WINDOW_ZQ", "ENCLOSURE_VIEW_ITEM", ID_POP_UP_ITEM, 15110},
    {"MAIN_RAID_WINDOW_ZQ", "PERFORMANCE_MONI", ID_POP_UP_ITEM, 15100},
    {"MAIN_RAID_WINDOW_ZQ", "SPEAKER_SOUND", ID_POP_UP_ITEM, 15090},
    {"MAIN_RAID_WINDOW_ZQ", "BALLOON_HELP", ID_POP_UP_ITEM, 15105},
    {"MAIN_RAID_WINDOW_ZQ", "REBUILD_WIN", ID_POP_UP_ITEM, 19501},
    {"MAIN_RAID_WINDOW_ZQ", "INITIALIZE_WIN", ID_POP_UP_ITEM, 19502},
    {"MAIN_RAID_WINDOW_ZQ", "CHECK_WIN", ID_POP_UP_ITEM, 19503},
    {"MAIN_RAID_WINDOW_ZQ", "PERFORM_WIN", ID_POP_UP_ITEM, 19506},
    {"MAIN_RAID_WINDOW_ZQ", "DIAG_EXTERNAL", ID_POP_UP_ITEM, 19507},
    {"MAIN_RAID_WINDOW_ZQ", "RECONST_WIN", ID_POP_UP_ITEM, 19508},
    {"MAIN_RAID_WINDOW_ZQ", "BI_PROGRESS", ID_POP_UP_ITEM, 19510},
    {"MAIN_RAID_WINDOW_ZQ", "HELP_CONTENTS_ITEM", ID_POP_UP_ITEM, 20010},
    {"MAIN_RAID_WINDOW_ZQ", "ABOUT_ITEM", ID_POP_UP_ITEM, 20020},
    // Start-up and servers.
    {"IDENTIFIER", "CLIENT_NAME", ID_STRING, std::nullopt},
    {"SERVER_SELECTION_1", "RAID_PRM_1", ID_PROMPT, std::nullopt},
    {"SERVER_SELECTION_1", "GRP_ACCESS", ID_GROUP, std::nullopt},
    {"SERVER_SELECTION_1", "ACCESS_ALL_ACCESS", ID_BUTTON, 13001},
    {"SERVER_SELECTION_1", "ACCESS_VIEW_ONLY", ID_BUTTON, 13002},
    {"SERVER_SELECTION_1", "PRM_PASSWD", ID_PROMPT, std::nullopt},
    {"SERVER_SELECTION_1", "STR_PASSWD", ID_STRING, std::nullopt},
    {"SERVER_SELECTION_1", "TXT_FULL_ACCESS", ID_TEXT, std::nullopt},
    {"SERVER_SELECTION_1", "BTN_OK", ID_BUTTON, kOk},
    {"SERVER_SELECTION_1", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"SERVER_SELECTION_1", "BTN_HELP", ID_BUTTON, kHelp},
    {"SERVER_SELECTION_2", "ACCESS_ALL_ACCESS", ID_BUTTON, 13001},
    {"SERVER_SELECTION_2", "ACCESS_VIEW_ONLY", ID_BUTTON, 13002},
    {"SERVER_SELECTION_2", "STR_PASSWD", ID_STRING, std::nullopt},
    {"SERVER_SELECTION_2", "BTN_OK", ID_BUTTON, kOk},
    {"SERVER_SELECTION_2", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"PASSWD_WINDOW", "PRM_SERVER", ID_PROMPT, std::nullopt},
    {"PASSWD_WINDOW", "STR_PASSWD", ID_STRING, std::nullopt},
    {"PASSWD_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    {"PASSWD_WINDOW", "BTN_CANCEL", ID_BUTTON, kCancel},
    // Drive and logical-drive commands.
    {"POLICY_SCREEN", "WRITE_POLICY", ID_COMBO_BOX, std::nullopt},
    {"POLICY_SCREEN", "WRITE_POLICY_LIST", ID_VT_LIST, std::nullopt},
    {"POLICY_SCREEN", "READ_POLICY_LIST", ID_VT_LIST, std::nullopt},
    {"POLICY_SCREEN", "CACHE_POLICY_LIST", ID_VT_LIST, std::nullopt},
    {"POLICY_SCREEN", "BTN_OK", ID_BUTTON, kOk},
    {"POLICY_SCREEN", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"LOGICAL_DELETE_CONFIRM", "BTN_OK", ID_BUTTON, kOk},
    {"LOGICAL_DELETE_CONFIRM", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"ONLINE_CONFIRM_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    {"ONLINE_CONFIRM_WINDOW", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"OFFLINE_CONFIRM_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    {"OFFLINE_CONFIRM_WINDOW", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"WIZARD_OPTION", "BTN_OK", ID_BUTTON, kOk},
    {"WIZARD_OPTION", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"RESET_CONFIRM_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    {"RESET_CONFIRM_WINDOW", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"RESET_CONFIRM2_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    {"RESET_CONFIRM2_WINDOW", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"START_WINDOW", "MESSAGE", ID_PROMPT, std::nullopt},
    // Maintenance screens of the main window.
    {"LOG_FILE", "LOGTEXT", ID_TEXT, std::nullopt},
    {"LOG_FILE", "SERVER", ID_PROMPT, std::nullopt},
    {"LOG_FILE", "ADAPTER", ID_PROMPT, std::nullopt},
    {"LOG_FILE", "CLEAR_BUTTON", ID_BUTTON, 14002},
    {"LOG_FILE", "BTN_CLOSE", ID_BUTTON, 14001},
    {"LOG_FILE", "BTN_PRINT", ID_BUTTON, 14009},
    {"LOG_FILE", "BTN_HELP", ID_BUTTON, kHelp},
    {"DIAGNOSTICS", "DEVICE_ADDRESS", ID_PROMPT, std::nullopt},
    {"DIAGNOSTICS", "DRIVE_ID", ID_PROMPT, std::nullopt},
    {"DIAGNOSTICS", "SIZE", ID_PROMPT, std::nullopt},
    {"DIAGNOSTICS", "TEST_CATEGORY", ID_GROUP, std::nullopt},
    {"DIAGNOSTICS", "TEST_TYPE", ID_GROUP, std::nullopt},
    {"DIAGNOSTICS", "RDO_FULL_TEST", ID_BUTTON, 27020},
    {"DIAGNOSTICS", "RDO_QUICK_TEST", ID_BUTTON, 27020},
    {"DIAGNOSTICS", "RDO_CONSOLE_TEST", ID_BUTTON, 27010},
    {"DIAGNOSTICS", "BTN_OK", ID_BUTTON, kOk},
    {"DIAGNOSTICS", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"DIAGNOSTICS", "BTN_HELP", ID_BUTTON, kHelp},
    {"DEFECTIVE_BLOCK_INFO", "SERVER", ID_PROMPT, std::nullopt},
    {"DEFECTIVE_BLOCK_INFO", "ADAPTER", ID_PROMPT, std::nullopt},
    {"DEFECTIVE_BLOCK_INFO", "DISP_CENTER", ID_TEXT, std::nullopt},
    {"DEFECTIVE_BLOCK_INFO", "BTN_OK", ID_BUTTON, kOk},
    // Rebuild rate and about box.
    {"REBUILDRATE", "HSCROLL_OBJECT", ID_SCROLL_BAR, std::nullopt},
    {"REBUILDRATE", "RATE_STATE", ID_PROMPT, std::nullopt},
    {"REBUILDRATE", "BTN_OK", ID_BUTTON, kOk},
    {"REBUILDRATE", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"REBUILDRATE", "BTN_HELP", ID_BUTTON, kHelp},
    {"ABOUT_WINDOW", "ABOUT_INFO", ID_PROMPT, std::nullopt},
    {"ABOUT_WINDOW", "ABOUT_LOGO", ID_BUTTON, std::nullopt},
    {"ABOUT_WINDOW", "BTN_OK", ID_BUTTON, kOk},
    // Operation windows: the containers' commands go to the container in front.
    {"MDI_WINDOW", "TILE_ITEM", ID_POP_UP_ITEM, 26610},
    {"MDI_WINDOW", "CASCADE_ITEM", ID_POP_UP_ITEM, 26620},
    {"MDI_WINDOW", "ARRANGE_ITEM", ID_POP_UP_ITEM, 26630},
    {"MDI_DIAG_WINDOW", "TILE_ITEM", ID_POP_UP_ITEM, 26610},
    {"MDI_DIAG_WINDOW", "CASCADE_ITEM", ID_POP_UP_ITEM, 26620},
    {"MDI_DIAG_WINDOW", "ARRANGE_ITEM", ID_POP_UP_ITEM, 26630},
    {"PERFORM_WINDOW", "BARS_ITEM", ID_POP_UP_ITEM, 26650},
    {"PERFORM_WINDOW", "LINES_ITEM", ID_POP_UP_ITEM, 26660},
    {"PERFORM_WINDOW", "SELECT_DRIVES_ITEM", ID_POP_UP_ITEM, 26680},
    {"PERFORM_WINDOW", "SELECT_ALL_ITEM", ID_POP_UP_ITEM, 26688},
    {"PERFORM_WINDOW", "TILE_ITEM", ID_POP_UP_ITEM, 26610},
    {"PERFORM_WINDOW", "CASCADE_ITEM", ID_POP_UP_ITEM, 26620},
    {"PERFORM_WINDOW", "ARRANGE_ITEM", ID_POP_UP_ITEM, 26630},
    {"REBUILD_PROGRESS", "ABORT_BUTTON", ID_BUTTON, 14002},
    {"DIAG_PROGRESS", "ABORT_BUTTON", ID_BUTTON, 14002},
    {"RECONST_DETAILS_WIN", "LDNO", ID_PROMPT, std::nullopt},
    {"RECONST_DETAILS_WIN", "MODE", ID_PROMPT, std::nullopt},
    {"RECONST_DETAILS_WIN", "PHY_NO", ID_PROMPT, std::nullopt},
    {"RECONST_DETAILS_WIN", "PRESENT_LIST", ID_VT_LIST, std::nullopt},
    {"RECONST_DETAILS_WIN", "DESIRED_LIST", ID_VT_LIST, std::nullopt},
    {"RECONST_DETAILS_WIN", "BTN_OK", ID_BUTTON, kOk},
    {"RECONST_DETAILS_WIN", "BTN_HELP", ID_BUTTON, kHelp},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_AVAILABLE_LIST", ID_VT_LIST, std::nullopt},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_SELECTED_LIST", ID_VT_LIST, std::nullopt},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_ADD_BUTTON", ID_BUTTON, 31000},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_REMOVE_BUTTON", ID_BUTTON, 31001},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_ADD_ALL_BUTTON", ID_BUTTON, 31005},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_OK_BUTTON", ID_BUTTON, 31002},
    {"PERF_LOG_DRV_SEL", "PERF_LDSEL_CANCEL_BUTTON", ID_BUTTON, 31003},
    // Property windows.
    {"PHY_ZQ", "PHY_PROP_PREV", ID_BUTTON, kPrevious},
    {"PHY_ZQ", "PHY_PROP_NEXT", ID_BUTTON, kNext},
    {"PHY_ZQ", "BTN_OK", ID_BUTTON, kOk},
    {"PHY_ZQ", "BTN_HELP", ID_BUTTON, kHelp},
    {"LOGICAL_PROPERTY_DEMO", "LOG_PROP_PREV", ID_BUTTON, kPrevious},
    {"LOGICAL_PROPERTY_DEMO", "LOG_PROP_NEXT", ID_BUTTON, kNext},
    {"LOGICAL_PROPERTY_DEMO", "LD", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "RAIDLEVEL", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "READPOLICY", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "WRITEPOLICY", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "CACHEPOLICY", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "V__SIZE", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "SIZE", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "STATE", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "STRIPESIZE", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "SPANDEPTH", ID_PROMPT, std::nullopt},
    {"LOGICAL_PROPERTY_DEMO", "BTN_OK", ID_BUTTON, kOk},
    {"LOGICAL_PROPERTY_DEMO", "BTN_HELP", ID_BUTTON, kHelp},
    {"DISPLAY_CONFIG", "PROP_LIST", ID_VT_LIST, std::nullopt},
    {"DISPLAY_CONFIG", "SERVER_ID", ID_PROMPT, std::nullopt},
    {"DISPLAY_CONFIG", "ADAPTER_ID", ID_PROMPT, std::nullopt},
    {"DISPLAY_CONFIG", "BTN_OK", ID_BUTTON, kOk},
    {"DISPLAY_CONFIG", "BTN_HELP", ID_BUTTON, kHelp},
    {"ADAPTER_PROPERTIES_NEW", "RAIDINFO", ID_TEXT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "VERSION", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "BIOS_VERSION", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "REBUILD_RATE", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "CACHE_SIZE", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "RMW", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "SCSI_CAP", ID_PROMPT, std::nullopt},
    {"ADAPTER_PROPERTIES_NEW", "BTN_OK", ID_BUTTON, kOk},
    {"ADAPTER_PROPERTIES_NEW", "BTN_HELP", ID_BUTTON, kHelp},
    {"ARRAY_PROPERTIES", "ARRAY_NO", ID_PROMPT, std::nullopt},
    {"ARRAY_PROPERTIES", "ARRAY_SIZE", ID_PROMPT, std::nullopt},
    {"ARRAY_PROPERTIES", "STRIPE_NO", ID_PROMPT, std::nullopt},
    {"ARRAY_PROPERTIES", "ARRAY_LIST", ID_VT_LIST, std::nullopt},
    {"ARRAY_PROPERTIES", "ARRAYNUM", ID_BUTTON, std::nullopt},
    {"ARRAY_PROPERTIES", "PREVIOUS", ID_BUTTON, kPrevious},
    {"ARRAY_PROPERTIES", "NEXT", ID_BUTTON, kNext},
    {"ARRAY_PROPERTIES", "BTN_OK", ID_BUTTON, kOk},
    {"CHANNEL_INFO", "STATE_PROMPT", ID_PROMPT, std::nullopt},
    {"CHANNEL_INFO", "TERMI_PROMPT", ID_PROMPT, std::nullopt},
    {"CHANNEL_INFO", "BTN_OK", ID_BUTTON, kOk},
    {"ADVANCE_LOGICAL", "LDNO", ID_PROMPT, std::nullopt},
    {"ADVANCE_LOGICAL", "RTYPE", ID_PROMPT, std::nullopt},
    {"ADVANCE_LOGICAL", "RSTATE", ID_PROMPT, std::nullopt},
    {"ADVANCE_LOGICAL", "RAID_LIST_COMBO", ID_COMBO_BOX, std::nullopt},
    {"ADVANCE_LOGICAL", "RAID_LIST", ID_VT_LIST, std::nullopt},
    {"ADVANCE_LOGICAL", "CHANGE_RAID", ID_BUTTON, 26702},
    {"ADVANCE_LOGICAL", "BTN_OK", ID_BUTTON, 14005},
    {"ADVANCE_LOGICAL", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"ADVANCE_LOGICAL", "BTN_HELP", ID_BUTTON, kHelp},
    {"RAIDTYPE_INPUT", "LDNUMBER", ID_PROMPT, std::nullopt},
    {"RAIDTYPE_INPUT", "RAID_ZERO", ID_BUTTON, std::nullopt},
    {"RAIDTYPE_INPUT", "RAID_ONE", ID_BUTTON, std::nullopt},
    {"RAIDTYPE_INPUT", "RAID_THREE", ID_BUTTON, std::nullopt},
    {"RAIDTYPE_INPUT", "RAID_FIVE", ID_BUTTON, std::nullopt},
    {"RAIDTYPE_INPUT", "BTN_OK", ID_BUTTON, 14005},
    {"RAIDTYPE_INPUT", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"RAIDTYPE_INPUT", "BTN_HELP", ID_BUTTON, kHelp},
    {"ROZIZU_PROPERTY", "POWERONMINUTE", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "POWERONCYCLE", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "CHANNELSTATE", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "INSERT_NO", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "PRODUCTID", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "VENDORID", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "FIRMWAREREVISION", ID_PROMPT, std::nullopt},
    {"ROZIZU_PROPERTY", "INSERT_DRIVE", ID_COMBO_BOX, std::nullopt},
    {"ROZIZU_PROPERTY", "INSERT_DRIVE_LIST", ID_VT_LIST, std::nullopt},
    {"ROZIZU_PROPERTY", "BTN_OK", ID_BUTTON, kOk},
    {"ENCLOSURE_MANAGE", "BTN_CLOSE", ID_BUTTON, 14002},
    {"ENCLOSURE_MANAGE", "CHANNELVT_0", ID_VT_LIST, std::nullopt},
    {"ENCLOSURE_MANAGE", "CHANNELVT_1", ID_VT_LIST, std::nullopt},
    {"ENCLOSURE_MANAGE", "CHANNELVT_2", ID_VT_LIST, std::nullopt},
    {"ENCLOSURE_MANAGE", "CHANNELVT_3", ID_VT_LIST, std::nullopt},
    {"ENCLOSURE_MANAGE", "CHANNELVT_4", ID_VT_LIST, std::nullopt},
    {"SAFTE_PROPERTY", "PROMPT_TYPE", ID_PROMPT, std::nullopt},
    {"SAFTE_PROPERTY", "PROPERTY_LIST", ID_VT_LIST, std::nullopt},
    {"SAFTE_PROPERTY", "BTN_OK", ID_BUTTON, kOk},
    // The configuration wizard.
    {"CONFIG_WIZARD_BIG", "PRM_ACTION", ID_PROMPT, std::nullopt},
    {"CONFIG_WIZARD_BIG", "BTN_NEXT", ID_BUTTON, kOk},
    {"CONFIG_WIZARD_BIG", "BTN_BACK", ID_BUTTON, 28100},
    {"CONFIG_WIZARD_BIG", "BTN_CANCEL", ID_BUTTON, kCancel},
    {"CONFIG_WIZARD_BIG", "BTN_HELP", ID_BUTTON, kHelp},
    {"CONFIG_LD_ADV_PARAMS", "CHK_VSIZE", ID_BUTTON, 28120},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_STRIPE", ID_COMBO_BOX, std::nullopt},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_READ", ID_COMBO_BOX, std::nullopt},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_WRITE", ID_COMBO_BOX, std::nullopt},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_CACHE", ID_COMBO_BOX, std::nullopt},
    {"CONFIG_LD_ADV_PARAMS", "BTN_OK", ID_BUTTON, kOk},
    {"CONFIG_LD_ADV_PARAMS", "BTN_CANCEL", ID_BUTTON, kCancel},
};

// Names the code makes itself and adds to the window: a stored object of the same name would be found instead.
const std::pair<const char*, const char*> kMadeByCode[] = {
    {"MAIN_RAID_WINDOW_ZQ", "BTN_DISPLAY"},
    {"MAIN_RAID_WINDOW_ZQ", "BTN_CONFIG"},
    {"MAIN_RAID_WINDOW_ZQ", "BTN_RESET"},
    {"MAIN_RAID_WINDOW_ZQ", "BTN_RRATE"},
    {"MAIN_RAID_WINDOW_ZQ", "Rescan"},
    {"MAIN_RAID_WINDOW_ZQ", "Viewlog"},
    {"MAIN_RAID_WINDOW_ZQ", "BTN_VIEW_CHANGER_LOG"},
    {"MAIN_RAID_WINDOW_ZQ", "BTN_VIEW_CHANGER_PHYS"},
    {"MAIN_RAID_WINDOW_ZQ", "STATUS_BAR"},
    {"SERVER_SELECTION_1", "CMB_SERVER_SELECT"},
    {"PERF_LOG_DRV_SEL", "PERF_LD_ITEM"},
    {"CONFIG_WIZARD_BIG", "BANNER_PROMPT1"},
    {"CONFIG_WIZARD_BIG", "BANNER_PROMPT2"},
    {"CONFIG_WIZARD_BIG", "BANNER_PROMPT3"},
    {"CONFIG_WIZARD_BIG", "CONFIG_PRMT_0"},
    {"CONFIG_WIZARD_BIG", "CONFIG_PRMT_7"},
    {"CONFIG_WIZARD_BIG", "RDO_CUSTOM"},
    {"CONFIG_WIZARD_BIG", "RDO_EXPRESS"},
    {"CONFIG_WIZARD_BIG", "RDO_AUTOMATIC"},
    {"CONFIG_WIZARD_BIG", "CHK_AUTOREDUNDANCY"},
    {"CONFIG_WIZARD_BIG", "BTN_ADDTOARRAY"},
    {"CONFIG_WIZARD_BIG", "BTN_ADDHOTSPARE"},
    {"CONFIG_WIZARD_BIG", "BTN_ENDARRAY"},
    {"CONFIG_WIZARD_BIG", "BTN_RECLAIM"},
    {"CONFIG_WIZARD_BIG", "PRM_LOGDRVPARAM"},
    {"CONFIG_WIZARD_BIG", "PRM_LOGDRVNO"},
    {"CONFIG_WIZARD_BIG", "PRM_LOGDRVRAID"},
    {"CONFIG_WIZARD_BIG", "PRM_LOGDRVSIZE"},
    {"CONFIG_WIZARD_BIG", "CMB_LOGDRVRAID"},
    {"CONFIG_WIZARD_BIG", "INT_LOGDRVSIZE"},
    {"CONFIG_WIZARD_BIG", "CHK_SPAN"},
    {"CONFIG_WIZARD_BIG", "BTN_LOGDRVADVANCED"},
    {"CONFIG_WIZARD_BIG", "BTN_ADDLOGDRV"},
    {"CONFIG_WIZARD_BIG", "BTN_DELLOGDRV"},
    {"CONFIG_WIZARD_BIG", "RDO_LOGICALVIEW"},
    {"CONFIG_WIZARD_BIG", "RDO_PHYSICALVIEW"},
    {"CONFIG_WIZARD_BIG", "STATUS_PANEL1"},
    {"CONFIG_WIZARD_BIG", "STATUS_PANEL2"},
    {"CONFIG_WIZARD_BIG", "BTN_RAID0"},
    {"CONFIG_WIZARD_BIG", "BTN_RAID1"},
    {"CONFIG_WIZARD_BIG", "BTN_RAID3"},
    {"CONFIG_WIZARD_BIG", "BTN_RAID5"},
};

// Lists whose items the code reads by position: the item texts in order say what each position stands for.
struct ListItems {
  // Only the stored record of this screen is read; no window is built for the comparison.
  const char* screen;
  // The name of the list or group, compared exactly, case included. For a combo box it is the name
  // of the embedded list, such as CMB_LDADV_READ_LIST, and not that of the combo box,
  // CMB_LDADV_READ.
  const char* list;
  // The texts of the first items, position 0 first. The stored list may hold more children than
  // this, but not fewer.
  std::vector<std::string> texts;
};
// The order differs between screens, so one screen's list cannot be copied to another: position 0
// of the write policy is "Write back" on POLICY_SCREEN but "Write through" on
// CONFIG_LD_ADV_PARAMS. The seven stripe texts are positions 0 to 6, which wizard_flow.h turns
// into stripe indexes 3 to 9 by adding 3; "64 KB" at position 5 is index 8.
const ListItems kListItems[] = {
    {"POLICY_SCREEN", "WRITE_POLICY_LIST", {"Write back", "Write through"}},
    {"POLICY_SCREEN", "READ_POLICY_LIST", {"Read ahead", "Normal", "Adaptive"}},
    {"POLICY_SCREEN", "CACHE_POLICY_LIST", {"Direct I/O", "Cached I/O"}},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_STRIPE_LIST", {"2 KB", "4 KB", "8 KB", "16 KB", "32 KB", "64 KB", "128 KB"}},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_READ_LIST", {"Read ahead", "Normal", "Adaptive"}},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_WRITE_LIST", {"Write through", "Write back"}},
    {"CONFIG_LD_ADV_PARAMS", "CMB_LDADV_CACHE_LIST", {"Direct I/O", "Cached I/O"}},
    // The diagnostic dialog reads its groups' first buttons as the category and the type.
    {"DIAGNOSTICS", "TEST_CATEGORY", {"Full surface test", "Quick surface test", "Console test (no drive access)"}},
    {"DIAGNOSTICS", "TEST_TYPE", {"Pattern A", "Pattern B"}},
};

// Pictures the code names, in groups whose members replace one another on one button (and so share a size); the
// button whose stored picture sets the size, where there is one.
struct PictureGroup {
  // Needs at least one name: the test labels its failures with the first one, and in a group
  // without a button the first one also sets the size.
  std::vector<std::string> names;
  // Has to be set whenever button is, since the button is looked up in a window built from this
  // screen.
  const char* screen = nullptr;
  // When null, the group is only compared with itself: its first picture gives the size the others
  // must have.
  const char* button = nullptr;
};

// Builds the groups at run time, because the channel and array pictures have counted names.
// Pictures that can follow one another on the same button belong in one group; split over two
// groups, their sizes would no longer be compared with each other.
std::vector<PictureGroup> picture_groups() {
  // The first two groups take their size from a button of the main window. The fan, power supply
  // and temperature groups name no button, so they only have to agree among themselves.
  std::vector<PictureGroup> groups = {
      {{"rebuildrt", "rebuildrt0", "rebuildrt100"}, "MAIN_RAID_WINDOW_ZQ", "REBUILD_RATE"},
      {{"lens", "lens_x"}, "MAIN_RAID_WINDOW_ZQ", "VIEW_LOG"},
      {{"fan", "fanMal", "fanNotPresent", "fanUnknown"}},
      {{"powersupply", "powerOpOff", "powerMalOn", "powerMalOff", "powerNotPresent", "powerPresent", "powerUnknown"}},
      {{"cold", "tempHot", "tempNotPresent", "tempUnknown"}},
  };
  // Tool-bar pictures, selector items and the drive pictures each stand alone.
  for (const char* name : {"eye",
                           "print",
                           "fresh1",
                           "reset",
                           "adapter",
                           "physical_prop_tool",
                           "logical_prop_tool",
                           "Rescan",
                           "vwlog",
                           "exit_tool",
                           "help_tool",
                           "dummyWhite",
                           "NT",
                           "WINDOWS",
                           "OS2",
                           "NOVELL",
                           "BANYAN",
                           "DEF_SERVER_LOGO",
                           "EMPTY",
                           "RDY",
                           "TAPE",
                           "CDROM",
                           "ADAPTER",
                           "PROCESSOR",
                           "hdbig0",
                           "hdbig1",
                           "hdbig2",
                           "ldbig",
                           "configwiz"}) {
    // A group of one without a button. Its size is compared with itself, so what the test shows
    // for these pictures is that they are stored under the name and can be read.
    groups.push_back({{name}});
  }
  // The drive trees' node pictures, expand boxes, drag shapes and fallback icon (asked for by number, stored by name).
  for (const char* name :
       {"tree_fallback", "drag_one",     "drag_several", "tree_node",      "tree_box_closed", "tree_box_open",
        "tree_channel",  "dev_other",    "ld_optimal",   "ld_degraded",    "ld_offline",      "tree_spares",
        "state_ready",   "state_online", "state_failed", "state_hotspare", "state_rebuild",   "state_format",
        "state_diag",    "dev_cdrom",    "dev_tape",     "tree_array",     "tree_span",       "state_tapeop",
        "ld_state22",    "ld_state24",   "ld_state23"}) {
    // Groups of one again, so the tree pictures are not required to have equal sizes. Here too the
    // test shows that the picture is stored and readable.
    groups.push_back({{name}});
  }
  // The buttons count from 0 and the pictures from 1, hence the n - 1 below: chnl1, chnl1_d and
  // chnl1_f go with CHANNEL_0, and chnl4 and its variants with CHANNEL_3. The groups keep pointers
  // to these literals, which outlive the function.
  static const char* const kChannels[] = {"CHANNEL_0", "CHANNEL_1", "CHANNEL_2", "CHANNEL_3"};
  // The bound has to match the number of entries in kChannels, because n - 1 indexes that array.
  for (int n = 1; n <= 4; ++n) {
    const std::string base = "chnl" + std::to_string(n);
    // The plain picture and its _d and _f variants share one button, so all three must have the
    // size of the picture stored on it.
    groups.push_back({{base, base + "_d", base + "_f"}, "MAIN_RAID_WINDOW_ZQ", kChannels[n - 1]});
  }
  // All 32 array pictures are shown on the one button ARRAYNUM, so they form a single group and
  // not 32. The names start empty and are filled by the loop.
  PictureGroup arrays{{}, "ARRAY_PROPERTIES", "ARRAYNUM"};
  // The numbers start at 1 and have no leading zero: ARRAY1 to ARRAY32.
  for (int n = 1; n <= 32; ++n) arrays.names.push_back("ARRAY" + std::to_string(n));
  // push_back copies the group, so it has to come after the loop that fills the names.
  groups.push_back(arrays);
  return groups;
}

// Compares names without regard to case by turning both to Latin-1 upper case, so "Rescan" and
// "RESCAN" are the same name. It is used where stored names are counted or must be absent. The
// lookups by children_of and record_named compare exactly instead.
bool same_name(const std::string& a, const std::string& b) {
  return to_upper_latin1(a) == to_upper_latin1(b);
}

// Every stored object of the screen, with the objects that items, system buttons and combo boxes embed.
std::vector<const WINDOW_OBJECT_RECORD*> stored_objects(const WINDOW_RECORD& w) {
  // The window's own record is part of the result, so a control named like its screen would be
  // counted twice. The pointers lead into w, which has to outlive the returned vector.
  std::vector<const WINDOW_OBJECT_RECORD*> out = {&w.object};
  for_each_child(w, [&out](const STORED_CHILD& c, int) {
    // A child for which object_record_of gives null adds nothing of its own here.
    if (const WINDOW_OBJECT_RECORD* r = object_record_of(c)) out.push_back(r);
    // These records hold a second object inside them, with a name of its own. If it were left out,
    // a duplicate stored there would not be counted, and a name the code makes itself could be
    // stored there unnoticed.
    if (const auto* i = std::get_if<POP_UP_ITEM_RECORD>(&c.record)) out.push_back(&i->menu.object);
    if (const auto* i = std::get_if<PULL_DOWN_ITEM_RECORD>(&c.record)) out.push_back(&i->menu.object);
    // The combo box itself was added above through object_record_of; this adds its list as a
    // separate object with a separate name.
    if (const auto* b = std::get_if<COMBO_BOX_RECORD>(&c.record)) out.push_back(&b->list.object);
  });
  return out;
}

// The stored children of the list or group `name` (a combo box's list included).
const std::vector<STORED_CHILD>* children_of(const WINDOW_RECORD& w, const std::string& name) {
  // Stays null when no list or group has the name, which the caller must test. Otherwise it points
  // into w and is valid only as long as w is.
  const std::vector<STORED_CHILD>* found = nullptr;
  for_each_child(w, [&](const STORED_CHILD& c, int) {
    // The callback returns nothing that could end the walk, so later children are passed over here
    // and the first match is kept.
    if (found) return;
    // The three record kinds keep their children in different places. A group has them in its
    // window, a list is itself a window record, and a combo box has them in its embedded list.
    if (const auto* g = std::get_if<GROUP_RECORD>(&c.record); g && g->window.object.string_id == name)
      found = &g->window.children;
    // A list is stored as a WINDOW_RECORD, the same type that describes a whole screen. The test
    // is therefore on type and name only, and a nested window of this name would match as well.
    if (const auto* l = std::get_if<WINDOW_RECORD>(&c.record); l && l->object.string_id == name) found = &l->children;
    // The name of the embedded list is compared here, so asking for the combo box by its own name
    // does not find it.
    if (const auto* b = std::get_if<COMBO_BOX_RECORD>(&c.record); b && b->list.object.string_id == name)
      found = &b->list.children;
  });
  // The result is the list of children and not the record itself, so an existing but empty list
  // gives an empty vector and only an unknown name gives null.
  return found;
}

// Finds the first stored child with this exact name whose record is a Record. A child of the right
// name but another record type is passed over, so a null result can mean a missing control or one
// stored as a different class. The pointer leads into w.
template <typename Record>
const Record* record_named(const WINDOW_RECORD& w, const std::string& name) {
  const Record* found = nullptr;
  for_each_child(w, [&](const STORED_CHILD& c, int) {
    const auto* r = std::get_if<Record>(&c.record);
    // Where a record keeps its name depends on its type; a GROUP_RECORD, for instance, has it
    // under window.object. Reading it through object_record_of lets one template serve the
    // different record types.
    const WINDOW_OBJECT_RECORD* o = object_record_of(c);
    if (!found && r && o && o->string_id == name) found = r;
  });
  return found;
}

// Opens the built screen file as the kit's default data file for each test. The tests can then
// read it in two ways: stored() gives the raw records, which show duplicates and limits, and a
// UIW_WINDOW built from the same file gives the objects as the console gets them.
class ConsoleScreens : public KitTest {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests use kitDefaultDataFile
  // without checking it first.
  void SetUp() override {
    const char* path = std::getenv("KEST_SCREEN_FILE");
    // The path comes from the environment and has no default. The null check must come first,
    // because the path is passed on and streamed into the failure message below.
    ASSERT_NE(path, nullptr);
    install_kit_hooks(nullptr);
    ASSERT_EQ(open_default_data_file(path), 0) << path;
  }
  // Undoes SetUp in the opposite order: the file is closed while the hooks are still installed.
  // gtest also runs this after a failed SetUp.
  void TearDown() override {
    close_default_data_file();
    remove_kit_hooks();
  }
  // Reads a screen as records, without building a window. The helpers above return pointers into
  // the result, so a caller keeps it in a variable for as long as it uses them and does not pass
  // the call straight to a helper.
  STORED_SCREEN stored(const char* screen) { return read_screen(*kitDefaultDataFile, screen); }
};

// Each screen is read twice. As records, a failure has a reason that can be printed; as a window,
// it goes through the constructor. A screen that cannot be read ends the test at the first ASSERT,
// so the screens after it in kScreens are not tried until it is repaired.
TEST_F(ConsoleScreens, EveryScreenLoadsWholeUnderItsName) {
  for (const char* screen : kScreens) {
    SCOPED_TRACE(screen);
    const STORED_SCREEN s = stored(screen);
    ASSERT_EQ(s.failure, LoadFailure::none) << load_failure_name(s.failure);
    // The name a screen is filed under and the name inside its record are two separate values. The
    // first finds the screen in the file, the second is what Find compares, so they have to agree.
    EXPECT_EQ(s.window.object.string_id, screen);
    UIW_WINDOW w(screen, kitDefaultDataFile, nullptr);
    // A constructor has no return value, so a failed load shows only as this bit in the window's
    // status.
    EXPECT_FALSE(w.status & WOS_READ_ERROR);
    // The window's own name must lead to the window itself and not to a control inside it that
    // bears the same name.
    EXPECT_EQ(w.Find(screen), &w);
  }
}

// Checks each row against both forms of its screen. The count is taken from the records, because
// Find returns a single object and would hide a second one of the same name. Class and value are
// taken from the object Find returns, since that is the one the code goes on to use.
TEST_F(ConsoleScreens, EveryControlTheCodeLooksUpIsThereOnceWithItsClassAndValue) {
  // Each screen is built and read once, at its first row, and kept for the rows that follow; the
  // main window alone has dozens of them.
  std::map<std::string, std::unique_ptr<UIW_WINDOW>> windows;
  std::map<std::string, STORED_SCREEN> screens;
  for (const Control& c : kControls) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.name);
    // Both maps are filled together here, so looking into one of them is enough.
    if (!windows.count(c.screen)) {
      screens[c.screen] = stored(c.screen);
      windows[c.screen] = std::make_unique<UIW_WINDOW>(c.screen, kitDefaultDataFile, nullptr);
    }
    const auto objects = stored_objects(screens[c.screen].window);
    // A count of 0 means the control is missing. With 2, the code would fill or enable whichever
    // one Find returns and leave the other untouched. As this is an EXPECT, the other checks of
    // the row still run.
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [&](const WINDOW_OBJECT_RECORD* o) { return same_name(o->string_id, c.name); }),
              1);
    UI_WINDOW_OBJECT* found = windows[c.screen]->Find(c.name);
    // An ASSERT, because the object is dereferenced from here on. A missing control therefore ends
    // the test, and the rows after it are not checked in that run.
    ASSERT_NE(found, nullptr);
    // Callers such as the wizard pages static_cast what Find returns, which checks nothing at run
    // time. A control stored as another class would be used as the wrong type there instead of
    // being noticed.
    EXPECT_EQ(found->class_id, c.class_id);
    if (c.value) {
      // Starts at 0, a value that no row expects, so an object that leaves the request unanswered
      // fails the comparison below.
      int value = 0;
      found->Request(REQ_GET_VALUE, &value);
      EXPECT_EQ(value, *c.value);
      // Rows for menu items carry values too, so the cast has to succeed for ID_POP_UP_ITEM
      // objects as well as for plain buttons.
      const auto* button = dynamic_cast<UIW_BUTTON*>(found);
      ASSERT_NE(button, nullptr);
      // The right value alone is not enough. Without this flag the control keeps its value to
      // itself, and code waiting for the event would never get it.
      EXPECT_TRUE(button->button_flags & BTF_SEND_MESSAGE) << "the button does not send its value";
    }
  }
}

// The opposite of the lookup test: here the count must be 0. The wizard pages create their
// controls only if Find does not know the name yet. A stored RDO_LOGICALVIEW, for example, would
// make build_preview_page skip both of its view buttons, RDO_PHYSICALVIEW included.
TEST_F(ConsoleScreens, NamesTheCodeMakesAreNotStored) {
  for (const auto& [screen, name] : kMadeByCode) {
    // Read again for each row, and kept in a variable because the pointers from stored_objects
    // lead into it.
    const STORED_SCREEN s = stored(screen);
    // Whole names are compared, without regard to case. A stored "RESCAN" would clash with the
    // "Rescan" the code makes, while the stored RESCAN_ITEM does not.
    for (const WINDOW_OBJECT_RECORD* o : stored_objects(s.window))
      EXPECT_FALSE(same_name(o->string_id, name)) << screen << " stores " << name;
  }
  // The main window gets its minimise and system buttons from the code, and keeps the title the code rewrites.
  const STORED_SCREEN main = stored("MAIN_RAID_WINDOW_ZQ");
  bool title = false;
  // Only the window's direct children are looked at here, not those nested in its menus or groups.
  for (const STORED_CHILD& c : main.window.children) {
    EXPECT_NE(c.class_id, ID_MINIMIZE_BUTTON);
    EXPECT_NE(c.class_id, ID_SYSTEM_BUTTON);
    // Once a title has been seen the flag stays true, whatever children follow.
    title = title || c.class_id == ID_TITLE;
  }
  EXPECT_TRUE(title);
}

// Presence alone would not be enough for these lists. If "Write back" and "Write through" changed
// places, both would still be there, but position 0 would select the opposite policy. The test
// therefore compares text by text at each index.
TEST_F(ConsoleScreens, ListsReadByPositionHoldTheirItemsInOrder) {
  for (const ListItems& l : kListItems) {
    SCOPED_TRACE(std::string(l.screen) + " " + l.list);
    const STORED_SCREEN s = stored(l.screen);
    // Points into s, which is why s is a variable that lives through the loop below.
    const std::vector<STORED_CHILD>* items = children_of(s.window, l.list);
    ASSERT_NE(items, nullptr);
    // Further children after the expected ones are accepted, since only the leading positions are
    // fixed. Fewer would let the index below run past the end, so this has to stop the test.
    ASSERT_GE(items->size(), l.texts.size());
    for (size_t i = 0; i < l.texts.size(); ++i) {
      // The index counts stored children of whatever kind. Something other than a button among the
      // leading items would shift the positions after it, and it shows up here as a null pointer.
      const auto* b = std::get_if<BUTTON_RECORD>(&(*items)[i].record);
      ASSERT_NE(b, nullptr) << "item " << i << " is no button";
      // An item stored without a text counts as an empty one, so it fails against the expected
      // text instead of throwing.
      EXPECT_EQ(b->text.value_or(""), l.texts[i]);
    }
  }
}

// Walks the lists of the built window rather than the stored records, so that what is counted is
// the place an item has once the screen is loaded.
TEST_F(ConsoleScreens, EnclosureChannelListsHoldOneItemPerTargetAtItsIndex) {
  // The enclosure view takes the chosen item's place in its list as the drive's target; the scroll bar is no item.
  UIW_WINDOW w("ENCLOSURE_MANAGE", kitDefaultDataFile, nullptr);
  // The five lists are CHANNELVT_0 to CHANNELVT_4, the same ones that kControls requires on this
  // screen.
  for (int channel = 0; channel < 5; ++channel) {
    const std::string name = "CHANNELVT_" + std::to_string(channel);
    // The cast gives null for a missing list as well as for an object that is no window, so the
    // one check below covers both cases.
    auto* list = dynamic_cast<UIW_WINDOW*>(w.Find(name.c_str()));
    ASSERT_NE(list, nullptr) << name;
    int target = 0;
    // Object and number advance together. Inside the loop target is the item's place, and after it
    // the number of items.
    for (auto* o = list->First(); o; o = o->Next(), ++target) {
      // Something that is not a button, such as a scroll bar linked in as a child, would take up a
      // place and move each later target by one. The failed cast reveals it.
      auto* item = dynamic_cast<UIW_BUTTON*>(static_cast<UI_WINDOW_OBJECT*>(o));
      ASSERT_NE(item, nullptr) << name << " " << target;
      // Each item sends the same 21080, the value that opens a drive. The event therefore does not
      // tell the targets apart; only the item's place does.
      EXPECT_EQ(item->value, 21080);
      // The label has to agree with the place: the first item reads "Target 0" and the last
      // "Target 15". Otherwise the user would choose one drive and the code would open another.
      EXPECT_EQ(std::string(item->text_of()), "Target " + std::to_string(target));
    }
    // Sixteen places match the numbering used elsewhere, channel * 16 + target, in which a target
    // runs from 0 to 15.
    EXPECT_EQ(target, 16) << name;
  }
}

// Looks at stored properties that the other tests do not touch: length limits, the password flag,
// a marker inside a text and the names of user functions. A control with a wrong one would still
// load and be found.
TEST_F(ConsoleScreens, FieldsHoldWhatTheCodePutsInThem) {
  // Texts that receive a whole log, report or block list; the password fits the login record.
  for (const auto& [screen, name] : {std::pair{"LOG_FILE", "LOGTEXT"}, std::pair{"ADAPTER_PROPERTIES_NEW", "RAIDINFO"},
                                     std::pair{"DEFECTIVE_BLOCK_INFO", "DISP_CENTER"}}) {
    const STORED_SCREEN s = stored(screen);
    // Asking for a TEXT_RECORD also checks how the field is stored; a one-line string of the same
    // name would give null here.
    const auto* t = record_named<TEXT_RECORD>(s.window, name);
    ASSERT_NE(t, nullptr) << name;
    // Compared for equality, so a larger limit fails just as a smaller one does.
    EXPECT_EQ(t->max_length, 32767) << name;
  }
  for (const char* screen : {"SERVER_SELECTION_1", "SERVER_SELECTION_2", "PASSWD_WINDOW"}) {
    const STORED_SCREEN s = stored(screen);
    const auto* p = record_named<STRING_RECORD>(s.window, "STR_PASSWD");
    ASSERT_NE(p, nullptr) << screen;
    // Only an upper bound: a field limited to 32 passes, one limited to 64 does not.
    EXPECT_LE(p->max_length, 63) << screen;
    // Loading and lookup work the same without this flag, so its loss would go unnoticed by the
    // other tests.
    EXPECT_TRUE(p->string_flags & STF_PASSWORD) << screen;
  }
  // The about box cuts its text where the version goes.
  const STORED_SCREEN about = stored("ABOUT_WINDOW");
  const auto* info = record_named<PROMPT_RECORD>(about.window, "ABOUT_INFO");
  ASSERT_NE(info, nullptr);
  // The text must contain "0.00" literally, because that is the mark by which the place for the
  // version is found. A prompt stored without any text counts as empty and fails here.
  EXPECT_NE(info->text.value_or("").find("0.00"), std::string::npos);
  // User functions by the names the program's table gives them.
  const auto* logo = record_named<BUTTON_RECORD>(about.window, "ABOUT_LOGO");
  ASSERT_NE(logo, nullptr);
  // The file holds only the function's name, so the spelling has to be exactly the one in the
  // program's table. An object stored without a function name gives an empty string and fails.
  EXPECT_EQ(logo->object.user_function_name.value_or(""), "AboutFunction");
  const STORED_SCREEN rate = stored("REBUILDRATE");
  // Read as a SCROLL_BAR_RECORD, so the check also fails if the control is stored as some other
  // class, before its function name is compared.
  const auto* scroll = record_named<SCROLL_BAR_RECORD>(rate.window, "HSCROLL_OBJECT");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->object.user_function_name.value_or(""), "HScrollBack");
}

// Reads each picture by name and compares it with one size per group. With a button, that is the
// size of the picture the button shows once its window is loaded; without one, it is the size of
// the group's first picture. A picture of another size would not fit when the code swaps it in.
TEST_F(ConsoleScreens, EveryPictureTheCodeNamesIsStoredWithTheSizeOfItsButton) {
  for (const PictureGroup& g : picture_groups()) {
    SCOPED_TRACE(g.names.front());
    // Empty until the group has a size to compare with, from the button or from the first picture.
    std::optional<std::pair<int, int>> size;
    if (g.button) {
      // Built only to measure the button's picture. The width and height are copied out, because
      // the window is gone at the end of this block.
      UIW_WINDOW w(g.screen, kitDefaultDataFile, nullptr);
      // Casting a null pointer gives null again, so the check below covers both a missing button
      // and an object that is no button.
      const auto* button = dynamic_cast<UIW_BUTTON*>(w.Find(g.button));
      ASSERT_NE(button, nullptr);
      // Without a picture on the button there is no size to hold the others to, so the test stops
      // instead of comparing with an empty one.
      ASSERT_FALSE(button->picture.empty()) << g.button << " shows no picture";
      size = std::pair{button->picture.width(), button->picture.height()};
    }
    for (const std::string& name : g.names) {
      STORED_IMAGE image;
      // Returns 0 on success. This is an ASSERT because the image has no usable size after a
      // failed read, so the first picture missing from the file ends the test and later ones are
      // not reported in that run.
      ASSERT_EQ(read_stored_image(*kitDefaultDataFile, kBitmapDirectory, name, kBitmapObjectId, image), 0) << name;
      // Reached with an empty size only in a group without a button, and there only for the first
      // name: "fan" sets the size that fanMal, fanNotPresent and fanUnknown must have.
      if (!size) size = std::pair{image.width, image.height};
      // The picture that set the size is compared with itself and passes, so the first name needs
      // no special case.
      EXPECT_EQ(std::pair(image.width, image.height), *size) << name;
    }
  }
}

}  // namespace
