// The wizard's page flow and the small rules of its pages, without windows: which page Next and Back lead to by the
// start mode, the help topic of a page, the RAID-level items the logical-drive page offers for a drive count, and
// the positions of the parameter dialog's combo boxes. The window (config_wizard.h) applies these answers.
#pragma once

#include <vector>

namespace kest::console {

// The pages in the order the wizard shows them.
inline constexpr int PAGE_MODE = 0, PAGE_ARRAYS = 1, PAGE_LDS = 2, PAGE_PREVIEW = 3;
inline constexpr int NO_PAGE = -1;

// How the wizard was started or what the user chose on page 0. START_NEW is a wizard opened with the mode choice
// shown; it turns into START_CUSTOM once page 0 has been built.
inline constexpr int START_NEW = 0, START_CUSTOM = 1, START_EXPRESS = 2, START_AUTOMATIC = 3;

// What the flow needs to know about the model when Next or Back is pressed.
struct WIZARD_FLOW_STATE {
  int page = PAGE_MODE;
  int start_mode = START_NEW;
  bool spares_only = false;      // page 1 was left for page 3 with hot spares only
  bool open_array_busy = false;  // the open array holds drives or a dedicated spare
  bool new_arrays = false;       // a new array was closed (count above the adapter's arrays)
  int new_spares = 0;
};

// What Next does.
struct WIZARD_NEXT {
  int page = NO_PAGE;               // the page to show (equal to the current one: stay)
  bool finish = false;              // the Finish sequence runs
  bool open_array_warning = false;  // messages 130 and 131: close or empty the open array first
  bool build_arrays = false;        // the express or automatic builder of arrays runs first
  bool build_lds = false;           // the automatic builder of logical drives runs first
  bool spares_only = false;         // the logical-drive page is skipped
};

WIZARD_NEXT wizard_next(const WIZARD_FLOW_STATE& state);
// The page Back leads to, NO_PAGE when there is none.
int wizard_back(const WIZARD_FLOW_STATE& state);

// Help topics of "raid2.hlp".
inline constexpr int HELP_MODE_PAGE = 115, HELP_AUTOMATIC = 117, HELP_ARRAY_PAGE = 118, HELP_LD_PAGE = 122,
                     HELP_PREVIEW_PAGE = 127;
int wizard_help_context(int page, int start_mode);

// The RAID levels the logical-drive page offers after a refresh, from those it offered before (`offered`), in
// level order. RAID 0 is added while spanning is off and, once offered, stays. With `by_drive_count` (a full
// refresh) RAID 1 is offered exactly when the first array of the next logical drive has two `drives`, RAID 3 and 5
// when it has three or more; otherwise (a span or level change) they stay as offered. Never empty: RAID 0 is
// offered when nothing else is.
std::vector<int> raid_level_items(const std::vector<int>& offered, int drives, bool span, bool by_drive_count);

// The parameter dialog's stripe combo: position p stands for stripe index p + 3 (2 KB .. 128 KB).
inline constexpr int STRIPE_POSITION_OFFSET = 3, STRIPE_POSITIONS = 7;
int stripe_position(int stripe_index);
// The stripe index a position chooses; a position outside the list keeps `current`.
int stripe_index_of_position(int position, int current);

}  // namespace kest::console
