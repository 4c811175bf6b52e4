// DRIVE_ICON: the console's live record of one device position (channel, target) of the current adapter, and
// DRIVE_ICON_LIST, the sixteen icons of one channel in target order (the icon of target t is At(t)). The adapter
// selector's model (adapter_model.h) owns one list per channel and builds the icons again on every configuration
// read, so a holder finds an icon again by channel and target (ADAPTER_MODEL::drive_icon) instead of keeping it.
//
// The icon points at its row's DEVICE_ENTRY in the model's working image; its users read and write the entry's state
// through it. Drive commands set the running flags when they start an operation and save the entry's state
// (save_drive_state); the completion callbacks clear the flags and write the saved state back when it ends.
// The caption and bitmap rules (set_icon_caption, set_icon_bitmap) and the constructor belong to the drive icons'
// own module. GUI thread only.
//
// A job keeps running on the adapter while the console reads the configuration again (the drive's state change that
// the job causes is itself a reason to read it): take_drive_job_marks and restore_drive_job_marks carry a running
// job's marks from the icons a read replaces to the new icons of the same drives.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/list.h"
#include "protocol/records.h"
#include "raidgui/adapter/config_image.h"

namespace kest::console {

class ADAPTER_MODEL;
struct REQUEST_CONTEXT;

// A caption holds at most this many characters; a longer one is cut.
inline constexpr size_t ICON_CAPTION_MAX = 63;

struct DRIVE_ICON : public UI_LIST_LINK {
  // Keeps entry, channel, target, type and owner; clears the flags; the caption from `label` (set_icon_caption), a
  // copy of the bitmap name, and the entry's state as the saved state.
  DRIVE_ICON(DEVICE_ENTRY* entry, int channel, int target, int device_type, const char* label, const char* bitmap_name,
             ADAPTER_MODEL* owner);
  ~DRIVE_ICON() override;

  // The caption by the entry's present state: "(target)label" for a ready drive or a disk's own type name, the
  // hot-spare state name for a spare, nothing while formatting, else the label followed by the state's name. State
  // names come from the owner's language tables (none without an owner; a state past 10 reads as 10).
  void set_icon_caption(const char* label);
  void set_icon_bitmap(const char* name);
  // The state the completion of the operation about to start writes back into the entry.
  void save_drive_state(int state) { saved_state = state; }

  int saved_state = 0;
  ADAPTER_MODEL* owner = nullptr;
  DEVICE_ENTRY* entry = nullptr;  // in the owner's working image
  int channel = 0;
  int target = 0;
  int rebuild_running = 0;
  int format_running = 0;
  int diagnostic_running = 0;
  int device_type = 0;  // the entry's type when the icon was built (DEV_NONE ... DEV_PROCESSOR)
  int tape_running = 0;
  int progress_pending = 0;            // a rebuild the console found running still has no progress window
  int rebuild_follow_up = 0;           // the rescan found the drive newly in rebuild
  REQUEST_CONTEXT* pending = nullptr;  // the context of the operation running on the drive, not owned
  std::string caption;
  std::string bitmap_name;
};

class DRIVE_ICON_LIST : public UI_LINKED_LIST {
 public:
  explicit DRIVE_ICON_LIST(int channel_in) : channel(channel_in) {}
  // The icon of target t (0-15), or null past the end.
  DRIVE_ICON* icon(int target) const { return static_cast<DRIVE_ICON*>(At(target)); }

  int channel;
  ADAPTER_MODEL* owner = nullptr;
};

// The marks of a job running on one drive: a format, a diagnostic or local test, a tape job, or a rebuild the
// console found that still has no progress window.
struct DRIVE_JOB_MARKS {
  int adapter = 0;  // the model's adapter_index
  int channel = 0;
  int target = 0;
  int device_type = 0;
  int format_running = 0;
  int diagnostic_running = 0;
  int tape_running = 0;
  int progress_pending = 0;
  int saved_state = 0;
  int job_state = 0;  // the entry's state while the job runs
  REQUEST_CONTEXT* pending = nullptr;
  std::string caption;  // the drive's caption before the job, shown again when it ends
};

// Whether one of the drive jobs (format, diagnostic, tape) runs on the icon's drive.
bool drive_job_running(const DRIVE_ICON& icon);
// The marks of every icon of `model` with a job running (or a rebuild waiting for its window), keyed by the model's
// adapter and the icon's channel and target, kept in model.carried_jobs until they are restored.
const std::vector<DRIVE_JOB_MARKS>& take_drive_job_marks(ADAPTER_MODEL& model);
// A job that ends while its marks are carried (its end may be handled during the rescan's own requests): they are
// dropped, so the new icon does not show it running.
void drop_drive_job_marks(ADAPTER_MODEL& model, int channel, int target);
// Puts each of model.carried_jobs on the icon now at its channel and target, when `model` is of the marks' adapter and
// that icon is of the same device type: a drive that has gone keeps nothing. A drive job's state goes back into the
// icon's entry. Answers the marks placed; model.carried_jobs is empty afterwards.
std::vector<DRIVE_JOB_MARKS> restore_drive_job_marks(ADAPTER_MODEL& model);

// Every counter of a statistics block set to 0; answers the block.
KestRAID_Statistics& clear_statistics(KestRAID_Statistics& block);

}  // namespace kest::console
