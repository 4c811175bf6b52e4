// The configuration model of the current adapter, as the adapter selector (ADAPTER_COMBO, which is this model and the
// main window's adapter combo box in one) keeps it and every window reads it:
// - two ADAPTER_CONFIGs: `as_read` (as last read from or written to the adapter; configuration writes and the saved
//   image file take it) and `working` (what the windows show and edit; a byte copy of as_read after every read, then
//   changed only by the wizard's hand-off and the configuration commands);
// - two ARRAY_TABLEs: `working_table` (built from the working image; the views use it) and `saved_table` (a copy made
//   after each build, and the wizard's hand-off slot: it copies the working image and this table and writes its
//   result back into both);
// - 40 LD_ICONs (one per possible logical drive, built once; `record` points into the working image after every
//   load), one DRIVE_ICON_LIST per channel below channel_count (drive_icon.h; rebuilt on every read, so holders find
//   an icon again by channel and target), the four channel panes and the logical tree (made by the views);
// - the counts, the adapter's name, identity, properties, read-modify-write state and enclosure conditions, and the
//   main window's two pane rectangles.
// The images always exist (zeroed until the first read; `loaded` says whether one happened), so a model whose load
// stopped early shows an empty adapter instead of reading memory that was never there. Every count taken from an
// image is clamped to its table. The queries below read the working image unless they say otherwise.
//
// The model belongs to the adapter selector, which the server selector owns; windows reach it through the main
// window (MAIN_WINDOW_SERVICES::adapter_model) for the length of what they do. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/native_types.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/drive_icon.h"
#include "raidgui/shell/language_tables.h"
#include "raidgui/shell/tree_list_box.h"

namespace kest::console {

inline constexpr int TARGETS_PER_CHANNEL = 16;
inline constexpr size_t ENCLOSURE_CHANNELS = 5;  // channels whose enclosure conditions are kept
inline constexpr size_t ADAPTER_NAME_MAX = 19;   // characters of the adapter's name
inline constexpr const char* LD_ICON_EMPTY_BITMAP = "ldbig";

// LD_ICON::init_running: an initialisation runs; the configuration write that applies the wizard's result marks the
// last logical drive, whose initialisation the user is still to be asked for.
inline constexpr int INIT_RUNNING = 1;
inline constexpr int INIT_MARKED = -1;

// operation_running modes: 2 lets a running reconstruction count as no operation.
inline constexpr int OPERATION_ANY = 0, OPERATION_WATCHDOG = 1, OPERATION_IGNORING_RECONSTRUCTION = 2;

class ADAPTER_MODEL;

// One logical drive of the current adapter.
struct LD_ICON {
  LD_RECORD* record = nullptr;     // its record in the working image (set after every load)
  int check_running = 0;           // a consistency check or background initialisation of it is followed
  int init_running = 0;            // INIT_RUNNING, INIT_MARKED or 0
  int reconstruction_running = 0;  // a RAID-level change or capacity extension runs
  int number = 0;                  // 0-39
  int abort_asked = 0;             // set by the abort commands, read and cleared by the next progress poll
  std::string bitmap_name = LD_ICON_EMPTY_BITMAP;
  ADAPTER_MODEL* owner = nullptr;
};

// A drive taking part in a running reconstruction: drive commands refuse it (message 90).
struct RECONSTRUCT_ENTRY {
  int ld = 0;
  int row = 0;  // channel * 16 + target
};

// The console's list of drives in running reconstructions.
class RECONSTRUCT_LIST {
 public:
  void add(int ld, int channel, int target) { entries_.push_back({ld, channel * TARGETS_PER_CHANNEL + target}); }
  // 1 when an entry holds the drive, else 0.
  int drive_in_reconstruction(int channel, int target) const;
  // Every entry of logical drive `ld` goes (its reconstruction ended).
  void drop_reconstruct_entries(int ld);
  void clear() { entries_.clear(); }
  const std::vector<RECONSTRUCT_ENTRY>& entries() const { return entries_; }

 private:
  std::vector<RECONSTRUCT_ENTRY> entries_;
};

// Per channel: which of the enclosure's fans, power supplies and temperature sensors are in trouble (toggled by the
// enclosure-condition notification, cleared when the configuration is read).
struct ENCLOSURE_CONDITIONS {
  uint32_t fans = 0;
  uint32_t power_supplies = 0;
  uint32_t temperatures = 0;
  bool any() const { return fans || power_supplies || temperatures; }
};

class ADAPTER_MODEL {
 public:
  ADAPTER_MODEL(CONSOLE_STATE& state, const LANGUAGE_TABLES& tables);
  ADAPTER_MODEL(const ADAPTER_MODEL&) = delete;
  ADAPTER_MODEL& operator=(const ADAPTER_MODEL&) = delete;
  virtual ~ADAPTER_MODEL();

  CONSOLE_STATE& state;
  const LANGUAGE_TABLES& tables;

  // ---- The configuration ----
  ADAPTER_CONFIG as_read;
  ADAPTER_CONFIG working;
  bool loaded = false;  // a configuration was read into the images
  ARRAY_TABLE working_table;
  ARRAY_TABLE saved_table;  // also the wizard's hand-off slot
  std::array<LD_ICON, MAX_LDS> ld_icons;
  std::array<std::unique_ptr<DRIVE_ICON_LIST>, MAX_CHANNELS> icon_lists;
  // The marks of running jobs while a rescan builds the icons anew (take_drive_job_marks, drive_icon.h).
  std::vector<DRIVE_JOB_MARKS> carried_jobs;

  // ---- The views (the drive trees make and fill them) ----
  std::array<std::unique_ptr<TREE_LIST_BOX>, MAX_CHANNELS> channel_panes;
  std::unique_ptr<TREE_LIST_BOX> logical_tree;
  RECT logical_pane{};  // the main window's logical (physical-drive) pane
  RECT channel_area{};  // from the first channel pane's left and top to the last one's right and bottom

  // ---- The adapter ----
  int adapter_index = 0;     // index of the current adapter (0-11), mirrored in CONSOLE_STATE::current_adapter
  std::string adapter_name;  // the text shown for it
  uint8_t rmw_state = 0;     // read-modify-write: 1 on, 0 off
  ADAPTER_IDENTITY identity;
  ADAPTER_PROPERTIES properties;  // filled by the adapter properties window (request kind 50)
  std::array<ENCLOSURE_CONDITIONS, ENCLOSURE_CHANNELS> enclosure_conditions{};
  int keep_sizes = 0;  // a partial rescan keeps the working images' drive sizes
  // Each device row's caption (vendor, product, size), made when the device model is built.
  std::array<std::string, MAX_CHANNELS * TARGETS_PER_CHANNEL> device_captions;

  ADAPTER_KIND kind() const { return state.old_firmware() ? ADAPTER_KIND::LD8 : ADAPTER_KIND::LD40; }
  // The adapter's channels as a loop bound (0-4).
  int channels() const { return state.channels(); }

  // ---- Counts ----
  int ld_count() const { return ld_count_; }
  void set_ld_count(int n);  // clamped to 0-40
  int array_count() const { return array_count_; }
  void set_array_count(int n);  // clamped to 0-40
  // ld_count from the as-read image's count byte, array_count from the working table.
  void update_counts();
  int has_arrays() const { return array_count_ != 0; }
  // 1 when the as-read and the working image hold different numbers of logical drives.
  int ld_count_changed() const { return as_read.ld_count != working.ld_count; }

  // ---- Icons ----
  // The icon of a drive, or null (no list for the channel yet, or a position outside it).
  DRIVE_ICON* drive_icon(int channel, int target) const;
  // Logical drive n's icon, or null outside 0-39.
  LD_ICON* ld_icon(int n);
  // Every LD_ICON points at its record in the working image.
  void attach_ld_records();
  // The main window's two pane rectangles for a window of that client size.
  struct PANE_RECTANGLES {
    RECT logical, channels;
  };
  static PANE_RECTANGLES pane_rectangles(int width, int height);
  void set_pane_rectangles(int width, int height);
  // Channel pane i (0-3) of the channel area.
  RECT channel_pane(int channel) const;

  // ---- The device model ----
  // The adapter selector builds it again from the images (its events 25000, full: every device asked for its type
  // and size, and 25001): the drive icons, the array tables, the counts. A model without a selector makes only the
  // array tables (the saved one a copy of the working one) and the counts.
  virtual void build_device_model(bool full);

  // ---- Questions about drives (working image; -1 when none) ----
  int find_ld_of_drive(int channel, int target) const;
  int find_ld_of_drive_as_read(int channel, int target) const;
  // 1 when a logical drive holding the drive is offline.
  int drive_in_offline_ld(int channel, int target) const;
  // How many row-and-span places of all logical drives hold the drive.
  int drive_use_count(int channel, int target) const;
  // The logical drive of every place that holds the drive (a logical drive once per place) into `list`; `count` is
  // written after each logical drive examined (untouched when there is none). Returns the count.
  int lds_of_drive(int channel, int target, int& count, std::vector<int>& list) const;
  // At the first place of logical drive `ld` that holds the drive: the end of that span on the drive in MB
  // ((start + size) >> 11) into `mb`, answer 1; 0 when none holds it or `ld` is not a logical drive.
  int drive_span_end(int channel, int target, int ld, uint32_t& mb) const;
  // 1 when the drive holds at least logical drive `ld`'s span-0 size per drive.
  int drive_can_join_ld(int ld, int channel, int target) const;
  // A degraded logical drive's first member in rebuild as a row (channel * 16 + target), else -1.
  int rebuilding_drive_of_ld(int ld) const;
  // The first array of the working table with the drive, -1 when none.
  int find_array_of_drive(int channel, int target) const;
  // First and last array (of the saved table) holding logical drive `ld`; both -1 when none.
  void array_range_of_ld(int ld, int& first, int& last) const;
  // 1 when the as-read image has no logical drive and a ready disk sits on one of the adapter's channels.
  int needs_first_configuration() const;
  // The device rows of the adapter's channels whose type is not none, the adapter itself or a processor.
  int device_count() const;

  // ---- Operations ----
  // 1 when a drive operation (a disk in rebuild, a format or diagnostic) or a logical-drive operation (a check, an
  // initialisation, and unless `mode` is OPERATION_IGNORING_RECONSTRUCTION a reconstruction) runs; 0 in view-only
  // access.
  int operation_running(int mode) const;
  // 1 when an LD_ICON has one of the selected operations running (initialisation 1, check, reconstruction).
  int ld_operation_running(int init, int check, int reconstruction) const;
  // 1 when a drive of the adapter is being formatted.
  int any_drive_busy() const;
  // 1 when the logical drive holding the icon's drive has an initialisation, check or reconstruction running.
  int drive_ld_busy(const DRIVE_ICON& icon) const;

  // ---- Changes of the working model ----
  // Clears the last logical drive of the working image and lowers its count and ld_count; 1 done, 0 none to delete.
  int delete_last_ld();
  // array_count becomes the number of the first saved array whose first member no working logical drive holds.
  void drop_arrays_without_ld();
  // The saved array table becomes the working one and its ready members online in the working image; mode 0 also
  // copies the count bytes, the logical drives and the entries of their members and hot spares into the as-read
  // image (what a configuration write sends). This model does the images; the adapter selector adds the icons.
  virtual void apply_array_table(int mode);

 protected:
  // apply_array_table's mode 0: the count bytes, the logical drives and the entries of their members and hot spares
  // go from the working image into the as-read image.
  void copy_configuration_as_read();

 private:
  int ld_count_ = 0;
  int array_count_ = 0;
};

}  // namespace kest::console
