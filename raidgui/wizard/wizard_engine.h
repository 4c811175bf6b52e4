// The configuration wizard's model: private copies of the current adapter's configuration image and array table, the
// rules that build new arrays, hot spares and logical drives on them, the express and automatic builders, and the
// hand-off of the result into the adapter selector's own buffers. No window code: the wizard's pages call these
// operations and turn a refusal (false, -1, an empty optional) into a message; a refusal changes nothing but the
// derived free-space records.
//
// Arrays 0 .. existing_arrays() - 1 and logical drives 0 .. existing_lds() - 1 are the adapter's own and never change.
// The array table counts closed arrays; the entry at index array_count() is the open array being built, as long as the
// count is below the firmware's array limit. Sizes are sectors of 512 bytes (MB = sectors >> 11) and are computed in
// 64 bits. The only adapter traffic is the virtual-size mask, through the host: read and written once when the wizard
// opens, written again by the commit, and never written when the read failed.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "protocol/opcodes.h"
#include "raidgui/adapter/config_image.h"

namespace kest::console {

// RAID levels as the logical-drive record holds them; RAID_DEFAULT asks for the level that suits the drive count.
inline constexpr int RAID0 = 0, RAID1 = 1, RAID3 = 3, RAID5 = 5;
inline constexpr int RAID_DEFAULT = 255;

// Stripe indexes of the record's stripe/write byte: 0, 512 bytes, 1, 2, 4, 8, 16, 32, 64, 128 KB.
inline constexpr int STRIPE_INDEX_8KB = 5, STRIPE_INDEX_64KB = 8, STRIPE_INDEX_LAST = 9;
// Policies of the record: read 0 read-ahead, 1 normal, 2 adaptive; write 0 write-through, 1 write-back; cache 0
// direct I/O, 1 cached I/O.
inline constexpr int READ_POLICY_LAST = 2;
inline constexpr int WRITE_THROUGH = 0, WRITE_BACK = 1;
inline constexpr int CACHE_DIRECT = 0, CACHE_CACHED = 1;

// Drives the express and automatic builders put in one array.
inline constexpr int AUTO_ARRAY_DRIVES = 5;

// PCI subsystem ids of the adapter models on which the wizard proposes write-through; a setting of the build.
inline constexpr std::array<uint16_t, 2> WRITE_THROUGH_SUBSYSTEM_IDS = {0x0A61, 0x0A62};

// Messages (numbered language texts) the finish and cancel sequences ask, as question boxes with OK and Cancel.
inline constexpr int MSG_CONFIRM_FINISH = 135, MSG_NOTHING_CHANGED = 12, MSG_CONFIRM_CANCEL = 140;
// The box the window shows when the finish ends with ADAPTER_CHANGED.
inline constexpr int MSG_ADAPTER_CHANGED = 839;

// Virtual-size bit of logical drive n: bit n % 32 of word n / 32 (one byte of it on 8-LD firmware).
using VSIZE_MASK = std::array<uint32_t, 2>;

// The current adapter as the wizard finds it when it opens. The three images belong to the adapter selector and must
// outlive the engine; finish() copies the result back into `working` and `saved_table` themselves.
struct WizardAdapter {
  ADAPTER_CONFIG& working;        // the selector's working image
  ARRAY_TABLE& saved_table;       // the selector's second array table, the wizard's hand-off slot
  const ADAPTER_CONFIG& as_read;  // the image as read, which rescans replace while the wizard is open
  int array_count = 0;            // the selector's counts
  int ld_count = 0;
  ADAPTER_KIND kind = ADAPTER_KIND::LD40;
  int max_spans = static_cast<int>(MAX_SPANS);  // spans of one logical drive (max_spans_of the span mode)
  int channels = 0;                             // of the adapter, at most 4
  bool restricted_mode = false;
  uint16_t subsystem_id = 0;     // first word of the adapter identity record
  bool cache_off_model = false;  // the shell's cache_off_adapter(board signature)
};

// What the engine asks of the window and the request layer.
class WizardHost {
 public:
  virtual ~WizardHost() = default;
  // The adapter's virtual-size mask (request kinds 76 and 77); the status, 0 on success.
  virtual uint32_t read_vsize_mask(VSIZE_MASK& mask) = 0;
  virtual uint32_t write_vsize_mask(const VSIZE_MASK& mask) = 0;
  // A question box with OK and Cancel whose lines are the numbered messages; true for OK.
  virtual bool ask(std::initializer_list<int> messages) = 0;
  // The selector's array and logical-drive counts after the result went back.
  virtual void set_counts(int arrays, int lds) = 0;
};

// How the wizard ends. The window posts the close event first, then: APPLY 25002 with 14001 (write the new
// configuration), SPARES_ONLY 21051 (only hot spares changed), CANCELLED 25002 with 14002. ADAPTER_CHANGED: the
// configuration as read changed since the wizard opened, so nothing was handed over; the window says so and ends as
// CANCELLED does. STAY keeps it open.
enum class WizardEnd { STAY, APPLY, SPARES_ONLY, CANCELLED, ADAPTER_CHANGED };
struct WizardFinish {
  WizardEnd end = WizardEnd::STAY;
  uint32_t vsize_status = 0;  // the commit's mask write; 0 when it succeeded or was not made
};

// Where the next logical drive would go and how large it can be.
struct LD_DEFAULTS {
  int number = 0;  // the logical drive's index
  int level = 0;   // the level asked for, or the one chosen for RAID_DEFAULT
  uint64_t capacity_mb = 0;
  int first = 0, last = 0;  // the arrays it spans
  int drives = 0;           // drives of each of those arrays
};

class WizardEngine {
 public:
  // Copies the adapter in and reads the virtual-size mask (see copy_in_status).
  WizardEngine(const WizardAdapter& adapter, WizardHost& host);
  WizardEngine(const WizardEngine&) = delete;
  WizardEngine& operator=(const WizardEngine&) = delete;

  // 0, or the status of the failed mask read (nothing written then) or write; the window shows a failure.
  uint32_t copy_in_status() const { return copy_in_status_; }

  // The copies and what is derived from them, for the trees and pages.
  const ADAPTER_CONFIG& config() const { return config_; }
  const ARRAY_TABLE& array_table() const { return table_; }
  const SPARE_TABLE& spare_table() const { return spares_; }  // dedicated spare per array, 255 / 255 none
  int array_count() const { return static_cast<int>(table_.count); }
  int ld_count() const { return config_.ld_count; }
  int existing_arrays() const { return existing_arrays_; }
  int existing_lds() const { return existing_lds_; }
  int max_arrays() const { return max_arrays_; }
  int max_lds() const { return max_lds_; }
  int max_drives_per_array() const { return max_drives_per_array_; }
  // Index of the open array, -1 at the array limit.
  int open_array() const { return array_count() < max_arrays_ ? array_count() : -1; }
  // Sectors of array a (members x the size each member contributes, the table's 64-bit size); 0 outside the table.
  uint64_t array_size(int a) const;
  // Sectors each member of array a contributes (its smallest member); 0 for an empty array or outside the table.
  uint64_t member_size(int a) const;
  // True when array a has members and its first member is in a logical drive.
  bool array_has_ld(int a) const;
  bool any_drive_available() const;
  // Hot spares made less those released since the wizard opened.
  int new_spares() const { return new_spares_; }
  // True when a disk became a hot spare that was not one as read, or a hot spare as read is now ready.
  bool spares_changed() const;
  // True when the selector's image as read no longer holds the configuration the wizard opened on
  // (same_configuration): a rescan or a notification brought in what happened on the adapter since.
  bool adapter_changed() const;

  // Settings every logical drive written from now on takes. A setter refuses (false) a value outside its range,
  // write-back in restricted mode, and a virtual size while the mask is unknown or in restricted mode.
  int read_policy() const { return read_policy_; }
  int write_policy() const { return write_policy_; }
  int cache_policy() const { return cache_policy_; }
  int stripe_index() const { return stripe_index_; }
  bool set_read_policy(int policy);
  bool set_write_policy(int policy);
  bool set_cache_policy(int policy);
  bool set_stripe_index(int index);
  const VSIZE_MASK& vsize_mask() const { return vsize_mask_; }
  bool vsize_known() const { return vsize_known_; }
  // The virtual-size bit of the next logical drive, and setting it: for a drive below 8 the bits of it and every
  // later drive up to 7 together, for a later one the bits up to the last logical drive.
  bool virtual_size() const;
  bool set_virtual_size(bool on);
  bool span() const { return span_; }
  void set_span(bool on) { span_ = on; }
  // True when the next logical drive could span more than one array.
  bool can_span();
  bool auto_redundancy() const { return auto_redundancy_; }
  void set_auto_redundancy(bool on) { auto_redundancy_ = on; }
  bool arrays_not_built() const { return arrays_not_built_; }
  bool lds_not_built() const { return lds_not_built_; }

  // Drives and arrays.
  bool drive_available(int channel, int target) const;
  bool drive_in_logical_drive(int channel, int target) const;
  bool add_drive_to_array(int a, int channel, int target);
  bool mark_hot_spare(int channel, int target);
  bool release_drive(int channel, int target);
  int close_array();
  int delete_array(int a);

  // Logical drives.
  const ARRAY_SPACE_TABLE& compute_array_space();
  std::optional<LD_DEFAULTS> next_ld_defaults(int level);
  int write_ld_record(int level, uint64_t size_mb);
  bool add_logical_drive(int level, uint64_t size_mb);
  bool delete_last_logical_drive();

  // Express and automatic modes.
  void auto_build_arrays();
  int auto_build_lds();

  // The end. wizard_commit() completes the copies and writes the mask (its status); finish() and cancel() run the
  // sequences with their questions. A finish that would hand anything over on an adapter that changed ends with
  // ADAPTER_CHANGED instead, writing nothing: the copies would bring back logical drives and device states the
  // adapter no longer has (a failed member online again, a rebuilding spare a spare again).
  uint32_t wizard_commit();
  WizardFinish finish();
  WizardEnd cancel();

 private:
  // The capacity of the array's smallest member drive, from the working configuration; 0 without members.
  uint64_t smallest_member(const ARRAY_ENTRY& e) const;
  int entries_in_use() const;
  bool on_adapter(int channel, int target) const;
  DEVICE_ENTRY& device(int channel, int target) { return config_.devices[static_cast<size_t>(channel * 16 + target)]; }
  const DEVICE_ENTRY& device(int channel, int target) const {
    return config_.devices[static_cast<size_t>(channel * 16 + target)];
  }
  bool usable(int a) const;
  int first_usable() const;
  void move_array(int from, int to);
  void clear_array(int a);
  void free_spare_slot(size_t slot);

  WizardAdapter adapter_;
  WizardHost& host_;
  ADAPTER_CONFIG config_;
  ARRAY_TABLE table_;
  SPARE_TABLE spares_;
  ARRAY_SPACE_TABLE space_{};
  ADAPTER_CONFIG opened_on_;  // the image as read when the wizard opened
  int existing_arrays_ = 0, existing_lds_ = 0;
  int max_arrays_ = 0, max_lds_ = 0, max_drives_per_array_ = 0, max_spans_ = 0;
  int read_policy_ = 0, write_policy_ = WRITE_BACK, cache_policy_ = CACHE_CACHED, stripe_index_ = STRIPE_INDEX_8KB;
  VSIZE_MASK vsize_mask_{};
  bool vsize_known_ = false;
  uint32_t copy_in_status_ = 0;
  int new_spares_ = 0;
  bool span_ = false;
  bool auto_redundancy_ = true;
  bool arrays_not_built_ = true, lds_not_built_ = true;
};

}  // namespace kest::console
