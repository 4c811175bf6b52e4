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
#pragma once

#include <string>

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

// Every counter of a statistics block set to 0; answers the block.
KestRAID_Statistics& clear_statistics(KestRAID_Statistics& block);

}  // namespace kest::console
