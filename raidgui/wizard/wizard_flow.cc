/*
 * Decides the wizard's page order and what its lists offer, from the arguments alone.
 * wizard_next() only reports the next page and flags for building, warning or finishing; carrying
 * them out is left to the caller. wizard_back() has to mirror the pages each start mode skips, so
 * change both together.
 */
#include "raidgui/wizard/wizard_flow.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kest::console {

WIZARD_NEXT wizard_next(const WIZARD_FLOW_STATE& s) {
  WIZARD_NEXT next;
  next.page = s.page;
  if (s.page == PAGE_PREVIEW) {
    next.finish = true;
    return next;
  }
  switch (s.start_mode) {
    case START_EXPRESS:
      if (s.page == PAGE_MODE) {
        next.build_arrays = true;
        next.page = PAGE_LDS;
      } else if (s.page == PAGE_LDS) {
        next.page = PAGE_PREVIEW;
      }
      return next;
    case START_AUTOMATIC:
      next.build_arrays = next.build_lds = true;
      next.page = PAGE_PREVIEW;
      return next;
    default:
      break;
  }
  // Tested before the spares-only jump, so new spares cannot carry the user past an array still
  // open.
  if (s.page == PAGE_ARRAYS && s.open_array_busy) {
    next.open_array_warning = true;
    return next;
  }
  if (s.page == PAGE_ARRAYS && s.new_spares != 0 && !s.new_arrays) {
    next.spares_only = true;
    next.page = PAGE_PREVIEW;
    return next;
  }
  next.page = s.page + 1;
  return next;
}

int wizard_back(const WIZARD_FLOW_STATE& s) {
  if (s.page == PAGE_MODE) return NO_PAGE;
  switch (s.start_mode) {
    case START_CUSTOM:
      // Two pages back undoes the spares-only jump, which passed over the logical-drive page.
      return s.spares_only && !s.new_arrays ? s.page - 2 : s.page - 1;
    case START_EXPRESS:
      if (s.page == PAGE_LDS) return PAGE_MODE;
      if (s.page == PAGE_PREVIEW) return PAGE_LDS;
      return NO_PAGE;
    case START_AUTOMATIC:
      return PAGE_MODE;
    default:
      return NO_PAGE;
  }
}

int wizard_help_context(int page, int start_mode) {
  if (start_mode == START_AUTOMATIC) return HELP_AUTOMATIC;
  static constexpr std::array<int, 4> kByPage = {HELP_MODE_PAGE, HELP_ARRAY_PAGE, HELP_LD_PAGE, HELP_PREVIEW_PAGE};
  return page >= 0 && page < 4 ? kByPage[static_cast<size_t>(page)] : HELP_MODE_PAGE;
}

// By drive count, 2 drives give levels 0 and 1, and 4 drives give 0, 3 and 5; with span on, 0 must
// also be in `offered`. The result is never empty, as 0 is the fallback.
std::vector<int> raid_level_items(const std::vector<int>& offered, int drives, bool span, bool by_drive_count) {
  auto had = [&](int level) { return std::find(offered.begin(), offered.end(), level) != offered.end(); };
  std::vector<int> levels;
  if (!span || had(0)) levels.push_back(0);
  if (by_drive_count ? drives == 2 : had(1)) levels.push_back(1);
  for (int level : {3, 5})
    if (by_drive_count ? drives >= 3 : had(level)) levels.push_back(level);
  if (levels.empty()) levels.push_back(0);
  return levels;
}

int stripe_position(int stripe_index) {
  const int p = stripe_index - STRIPE_POSITION_OFFSET;
  return p >= 0 && p < STRIPE_POSITIONS ? p : -1;
}

// A position outside the list, such as the -1 from stripe_position(), keeps the current index.
int stripe_index_of_position(int position, int current) {
  return position >= 0 && position < STRIPE_POSITIONS ? position + STRIPE_POSITION_OFFSET : current;
}

}  // namespace kest::console
