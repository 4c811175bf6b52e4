/*
 * Answers questions about one adapter's configuration and edits its working copy. A drive is
 * looked up by turning channel and target into a drive byte and walking the rows and spans of the
 * logical drives for it, while device entries are indexed by channel * 16 + target. Loading runs
 * in a fixed order: the images are filled, the array table is built from the working image and
 * copied to the saved one, then the counts are taken. Edits touch the working image first, and
 * only copy_configuration_as_read carries them into the as-read image. Positions out of range give
 * a neutral answer (0, -1 or null) in most queries.
 */
#include "raidgui/shell/adapter_model.h"

#include <algorithm>

#include "raidgui/adapter/config_model.h"

namespace kest::console {
namespace {

constexpr int kSectorShiftMb = 11;  // 512-byte sectors to MB

// The panes: four channel panes 130 pixels wide and 4 apart from x 14, below y 100; the logical pane in the lower
// third of the main window.
constexpr int kPaneLeft = 14, kPaneTop = 100, kPaneWidth = 130, kPaneGap = 4;
constexpr int kLogicalLeft = 10, kLogicalTopOffset = 40, kLogicalRightMargin = 200, kLogicalBottomMargin = 80;
constexpr int kChannelAreaGap = 50;  // between the channel panes' bottom and the logical pane's top

// A negative count becomes 0 and one above the table size becomes that size, so loops bounded by
// the result stay inside the table.
int clamp_count(int n, size_t max) {
  return std::clamp(n, 0, static_cast<int>(max));
}

bool holds(const LD_RECORD& ld, uint8_t drive, size_t row, size_t span) {
  return ld.rows[row].drives[span] == drive;
}

// Calls f(row, span) for every place of the logical drive, rows in order, spans in order within a row; stops when f
// answers true.
template <class F>
bool each_place(const LD_RECORD& ld, F f) {
  // The answer tells whether f stopped the walk. Callers that must see every place therefore
  // return false from f and collect through their captures.
  for (size_t p = 0; p < ld.used_rows(); ++p)
    for (size_t k = 0; k < ld.spans_of_row(p); ++k)
      if (f(p, k)) return true;
  return false;
}

bool ld_holds(const LD_RECORD& ld, uint8_t drive) {
  return each_place(ld, [&](size_t p, size_t k) { return holds(ld, drive, p, k); });
}

// Both numbers must be 0-15, which keeps channel * 16 + target within 0-255. Callers test this
// before they form a drive byte or index the device table.
bool valid_drive(int channel, int target) {
  return channel >= 0 && channel < 16 && target >= 0 && target < TARGETS_PER_CHANNEL;
}

}  // namespace

int RECONSTRUCT_LIST::drive_in_reconstruction(int channel, int target) const {
  // Must match the formula in add(): channel 1, target 3 is row 19. The target is not checked
  // here, and channel 0 with target 19 would give the same row.
  const int row = channel * TARGETS_PER_CHANNEL + target;
  return std::any_of(entries_.begin(), entries_.end(), [&](const RECONSTRUCT_ENTRY& e) { return e.row == row; });
}

void RECONSTRUCT_LIST::drop_reconstruct_entries(int ld) {
  std::erase_if(entries_, [&](const RECONSTRUCT_ENTRY& e) { return e.ld == ld; });
}

ADAPTER_MODEL::ADAPTER_MODEL(CONSOLE_STATE& state_in, const LANGUAGE_TABLES& tables_in)
    : state(state_in), tables(tables_in) {
  // The record pointers stay null until attach_ld_records runs. Each icon keeps a pointer to this
  // model, which is one reason the model must not be copied.
  for (size_t i = 0; i < ld_icons.size(); ++i) {
    ld_icons[i].number = static_cast<int>(i);
    ld_icons[i].owner = this;
  }
}

ADAPTER_MODEL::~ADAPTER_MODEL() = default;

void ADAPTER_MODEL::set_ld_count(int n) {
  ld_count_ = clamp_count(n, MAX_LDS);
}

void ADAPTER_MODEL::set_array_count(int n) {
  array_count_ = clamp_count(n, MAX_ARRAYS);
}

// Call it after working_table is built. The two counts come from different images, so a logical
// drive added to or deleted from the working image alone does not show in ld_count here.
void ADAPTER_MODEL::update_counts() {
  set_ld_count(static_cast<int>(as_read.used_lds()));
  set_array_count(static_cast<int>(working_table.count));
}

DRIVE_ICON* ADAPTER_MODEL::drive_icon(int channel, int target) const {
  // Only the lower end of target is tested here; the upper end is left to the list's icon().
  if (channel < 0 || channel >= MAX_CHANNELS || target < 0) return nullptr;
  const auto& list = icon_lists[static_cast<size_t>(channel)];
  return list ? list->icon(target) : nullptr;
}

LD_ICON* ADAPTER_MODEL::ld_icon(int n) {
  return n >= 0 && n < static_cast<int>(MAX_LDS) ? &ld_icons[static_cast<size_t>(n)] : nullptr;
}

void ADAPTER_MODEL::attach_ld_records() {
  for (size_t i = 0; i < ld_icons.size(); ++i) ld_icons[i].record = &working.lds[i];
}

ADAPTER_MODEL::PANE_RECTANGLES ADAPTER_MODEL::pane_rectangles(int width, int height) {
  // The logical pane comes first because the channel area ends 50 pixels above it. For 1000 x 600
  // the logical pane is left 10, top 400 - 40 = 360, right 800, bottom 520, so the channel area
  // ends at 310. With four channels its right edge is 14 + 3 * 134 + 130 = 546.
  const RECT logical{kLogicalLeft, height * 2 / 3 - kLogicalTopOffset, width - kLogicalRightMargin,
                     height - kLogicalBottomMargin};
  return {logical,
          {kPaneLeft, kPaneTop, kPaneLeft + (MAX_CHANNELS - 1) * (kPaneWidth + kPaneGap) + kPaneWidth,
           logical.top - kChannelAreaGap}};
}

void ADAPTER_MODEL::set_pane_rectangles(int width, int height) {
  const PANE_RECTANGLES panes = pane_rectangles(width, height);
  logical_pane = panes.logical;
  channel_area = panes.channels;
}

void ADAPTER_MODEL::build_device_model(bool) {
  // The table is emptied first so that no array of an earlier build survives. The copy to
  // saved_table has to follow the build, and update_counts needs the finished table.
  working_table = ARRAY_TABLE{};
  build_span_list(working_table, working);
  saved_table = working_table;
  update_counts();
}

RECT ADAPTER_MODEL::channel_pane(int channel) const {
  // Channel 2 starts at 14 + 2 * 134 = 282 and ends at 412. set_pane_rectangles must have run,
  // since channel_area is all zero before that.
  const int left = channel_area.left + channel * (kPaneWidth + kPaneGap);
  return {left, channel_area.top, left + kPaneWidth, channel_area.bottom};
}

int ADAPTER_MODEL::find_ld_of_drive(int channel, int target) const {
  // The qualified name is needed: inside the class the plain name finds this member, not the free
  // function that searches an image.
  return valid_drive(channel, target) ? kest::console::find_ld_of_drive(working, channel, target) : -1;
}

int ADAPTER_MODEL::find_ld_of_drive_as_read(int channel, int target) const {
  return valid_drive(channel, target) ? kest::console::find_ld_of_drive(as_read, channel, target) : -1;
}

int ADAPTER_MODEL::drive_in_offline_ld(int channel, int target) const {
  if (!valid_drive(channel, target)) return 0;
  const uint8_t drive = drive_byte(channel, target);
  // A drive can have spans in several logical drives, so all of them are examined instead of the
  // first one that holds it.
  for (size_t i = 0; i < working.used_lds(); ++i)
    if (working.lds[i].state == LD_OFFLINE && ld_holds(working.lds[i], drive)) return 1;
  return 0;
}

int ADAPTER_MODEL::drive_use_count(int channel, int target) const {
  if (!valid_drive(channel, target)) return 0;
  const uint8_t drive = drive_byte(channel, target);
  int n = 0;
  for (size_t i = 0; i < working.used_lds(); ++i) {
    const LD_RECORD& ld = working.lds[i];
    each_place(ld, [&](size_t p, size_t k) {
      // The comparison adds 0 or 1, and returning false keeps the walk going, so a logical drive
      // that lists the drive twice counts twice.
      n += holds(ld, drive, p, k);
      return false;
    });
  }
  return n;
}

int ADAPTER_MODEL::lds_of_drive(int channel, int target, int& count, std::vector<int>& list) const {
  list.clear();
  // An invalid position leaves the list empty and count as the caller had it, so the return value
  // is the one to rely on.
  if (!valid_drive(channel, target)) return 0;
  const uint8_t drive = drive_byte(channel, target);
  for (size_t i = 0; i < working.used_lds(); ++i) {
    const LD_RECORD& ld = working.lds[i];
    each_place(ld, [&](size_t p, size_t k) {
      // Numbers arrive in ascending order with repeats: two places in logical drive 0 and one in 2
      // give 0, 0, 2 and a count of 3.
      if (holds(ld, drive, p, k)) list.push_back(static_cast<int>(i));
      return false;
    });
    count = static_cast<int>(list.size());
  }
  return static_cast<int>(list.size());
}

int ADAPTER_MODEL::drive_span_end(int channel, int target, int ld, uint32_t& mb) const {
  if (ld < 0 || ld >= static_cast<int>(working.used_lds()) || !valid_drive(channel, target)) return 0;
  const LD_RECORD& r = working.lds[static_cast<size_t>(ld)];
  const uint8_t drive = drive_byte(channel, target);
  return each_place(r, [&](size_t p, size_t k) {
    if (!holds(r, drive, p, k)) return false;
    // Summed in 64 bits: a span ending beyond 2 TiB does not wrap.
    mb = static_cast<uint32_t>((uint64_t{r.span_start[k]} + r.span_size[k]) >> kSectorShiftMb);
    return true;
  });
}

int ADAPTER_MODEL::drive_can_join_ld(int ld, int channel, int target) const {
  if (ld < 0 || ld >= static_cast<int>(working.used_lds()) || !valid_drive(channel, target)) return 0;
  const DEVICE_ENTRY& d = working.devices[static_cast<size_t>(channel * TARGETS_PER_CHANNEL + target)];
  // Equal size is enough. The whole capacity is compared, whatever other logical drives already
  // take of it.
  return d.capacity >= working.lds[static_cast<size_t>(ld)].span_size[0];
}

int ADAPTER_MODEL::rebuilding_drive_of_ld(int ld) const {
  if (ld < 0 || ld >= static_cast<int>(working.used_lds())) return -1;
  const LD_RECORD& r = working.lds[static_cast<size_t>(ld)];
  // A drive may be rebuilding for another logical drive as well, so the state of this one is
  // tested before its members are looked at.
  if (r.state != LD_DEGRADED) return -1;
  int row = -1;
  each_place(r, [&](size_t p, size_t k) {
    const int candidate = drive_row(r.rows[p].drives[k]);
    if (working.devices[static_cast<size_t>(candidate)].state != DEV_REBUILD) return false;
    row = candidate;
    return true;
  });
  return row;
}

int ADAPTER_MODEL::find_array_of_drive(int channel, int target) const {
  return kest::console::find_array_of_drive(working_table, channel, target);
}

void ADAPTER_MODEL::array_range_of_ld(int ld, int& first, int& last) const {
  ld_array_range(ld, first, last, working, saved_table);
}

int ADAPTER_MODEL::needs_first_configuration() const {
  // Only channels the adapter has are searched below, so with no channels the answer is 0 even if
  // the table holds entries.
  if (as_read.ld_count != 0) return 0;
  const size_t rows = static_cast<size_t>(channels() * TARGETS_PER_CHANNEL);
  for (size_t r = 0; r < rows; ++r) {
    const DEVICE_ENTRY& d = as_read.devices[r];
    if (d.type == DEV_DISK && d.state == DEV_READY) return 1;
  }
  return 0;
}

int ADAPTER_MODEL::device_count() const {
  const size_t rows = static_cast<size_t>(channels() * TARGETS_PER_CHANNEL);
  int n = 0;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t type = working.devices[r].type;
    n += type != DEV_NONE && type != DEV_ADAPTER && type != DEV_PROCESSOR;
  }
  return n;
}

int ADAPTER_MODEL::operation_running(int mode) const {
  if (state.access_mode == ACCESS_VIEW_ONLY) return 0;
  for (int c = 0; c < channels(); ++c) {
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      const DRIVE_ICON* icon = drive_icon(c, t);
      if (!icon) continue;
      // An icon may have no device entry, so that is tested before its state. A running format or
      // diagnostic counts even without one.
      const bool rebuilding = icon->entry && icon->entry->state == DEV_REBUILD && icon->device_type == DEV_DISK;
      if (rebuilding || icon->format_running || icon->diagnostic_running) return 1;
    }
  }
  for (const LD_ICON& ld : ld_icons) {
    // Compared with INIT_RUNNING because INIT_MARKED is -1: a plain truth test would take a drive
    // still waiting for the user's answer as running. All the icons are searched, not just the
    // first ld_count.
    if (ld.check_running || ld.init_running == INIT_RUNNING) return 1;
    if (mode != OPERATION_IGNORING_RECONSTRUCTION && ld.reconstruction_running) return 1;
  }
  return 0;
}

// Unlike operation_running, this does not look at the access mode, so it can answer 1 in view-only
// access.
int ADAPTER_MODEL::ld_operation_running(int init, int check, int reconstruction) const {
  for (const LD_ICON& ld : ld_icons) {
    if (init && ld.init_running == INIT_RUNNING) return 1;
    if (check && ld.check_running) return 1;
    if (reconstruction && ld.reconstruction_running) return 1;
  }
  return 0;
}

int ADAPTER_MODEL::any_drive_busy() const {
  for (int c = 0; c < channels(); ++c)
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t)
      if (const DRIVE_ICON* icon = drive_icon(c, t); icon && icon->format_running) return 1;
  return 0;
}

int ADAPTER_MODEL::drive_ld_busy(const DRIVE_ICON& icon) const {
  // The index in the working image is also the index of the icon, so the two tables must keep the
  // same order.
  const int ld = find_ld_of_drive(icon.channel, icon.target);
  if (ld < 0) return 0;
  const LD_ICON& l = ld_icons[static_cast<size_t>(ld)];
  return l.init_running == INIT_RUNNING || l.check_running || l.reconstruction_running;
}

int ADAPTER_MODEL::delete_last_ld() {
  // Tested first because used_lds() - 1 is unsigned and would wrap at zero.
  if (working.ld_count == 0) return 0;
  const size_t last = working.used_lds() - 1;
  working.lds[last] = LD_RECORD{};
  working.ld_count = static_cast<uint8_t>(last);
  // ld_count_ is lowered from its own value, not set from the image. The as-read image keeps its
  // count, so ld_count_changed() can tell that a deletion is pending.
  set_ld_count(ld_count_ - 1);
  return 1;
}

// Run it after the deletion, since it looks at the logical drives still in the working image. If
// array 2 is the first whose leading drive is unused, the count becomes 2 and arrays 0 and 1
// remain. The tables themselves are not changed, and the count stays as it is when every array is
// in use.
void ADAPTER_MODEL::drop_arrays_without_ld() {
  const size_t arrays = std::min<size_t>(saved_table.count, MAX_ARRAYS);
  for (size_t a = 0; a < arrays; ++a) {
    const ARRAY_ENTRY& e = saved_table.arrays[a];
    const uint8_t first = drive_byte(static_cast<int>(e.channel[0]), static_cast<int>(e.target[0]));
    bool held = false;
    for (size_t i = 0; i < working.used_lds() && !held; ++i) held = ld_holds(working.lds[i], first);
    if (!held) {
      set_array_count(static_cast<int>(a));
      return;
    }
  }
}

void ADAPTER_MODEL::apply_array_table(int mode) {
  working_table = saved_table;
  const size_t arrays = std::min<size_t>(working_table.count, MAX_ARRAYS);
  for (size_t a = 0; a < arrays; ++a) {
    const ARRAY_ENTRY& e = working_table.arrays[a];
    for (size_t j = 0; j < std::min<size_t>(e.members, MAX_DRIVES_PER_SPAN); ++j) {
      // Entries that name no valid position are skipped, so they cannot index outside the device
      // table.
      if (!valid_drive(static_cast<int>(e.channel[j]), static_cast<int>(e.target[j]))) continue;
      DEVICE_ENTRY& d = working.devices[e.channel[j] * TARGETS_PER_CHANNEL + e.target[j]];
      // Only ready drives change; a failed or rebuilding member keeps its state.
      if (d.state == DEV_READY) d.state = DEV_ONLINE;
    }
  }
  // Copied last so that the as-read image receives the members already marked online.
  if (mode == 0) copy_configuration_as_read();
}

void ADAPTER_MODEL::copy_configuration_as_read() {
  as_read.ld_count = working.ld_count;
  as_read.reserved = working.reserved;
  as_read.lds = working.lds;
  // Built once from the working logical drives, then asked for every position. Drives that are
  // neither members nor hot spares keep their as-read entries, so working changes to them are not
  // carried over.
  const LD_OF_DRIVE ld_of(working);
  for (int c = 0; c < channels(); ++c) {
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      const size_t row = static_cast<size_t>(c * TARGETS_PER_CHANNEL + t);
      if (ld_of(c, t) >= 0 || working.devices[row].state == DEV_HOT_SPARE) as_read.devices[row] = working.devices[row];
    }
  }
}

}  // namespace kest::console
