// The drive icons' caption and picture rules (drive_icon.h).
#include "raidgui/shell/drive_icon.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "raidgui/shell/adapter_model.h"

namespace kest::console {

namespace {

// Returns a reference, so the null-owner case needs a string that outlives the call; the static
// empty one serves.
const std::string& state_name(const ADAPTER_MODEL* owner, int state) {
  static const std::string none;
  return owner ? owner->tables.device_state_name(state) : none;
}

const std::string& disk_type_name(const ADAPTER_MODEL* owner) {
  static const std::string none;
  return owner ? owner->tables.device_type_name(DEV_DISK) : none;
}

}  // namespace

// The initialiser list must fill owner, entry and target before the body runs, because
// set_icon_caption reads all three. saved_state starts as the entry's own state, or 0 without an
// entry.
DRIVE_ICON::DRIVE_ICON(DEVICE_ENTRY* entry_in, int channel_in, int target_in, int device_type_in, const char* label,
                       const char* bitmap, ADAPTER_MODEL* owner_in)
    : owner(owner_in), entry(entry_in), channel(channel_in), target(target_in), device_type(device_type_in) {
  set_icon_caption(label);
  set_icon_bitmap(bitmap);
  saved_state = entry ? entry->state : 0;
}

DRIVE_ICON::~DRIVE_ICON() = default;

// Builds "(target)" plus a text chosen by the entry's state; a null entry counts as DEV_UNFILLED.
// With target 2 and label "ABC", a ready drive reads "(2)ABC", while a hot spare shows its state
// name in place of the label.
void DRIVE_ICON::set_icon_caption(const char* label_in) {
  const std::string label = label_in ? label_in : "";
  const int state = entry ? entry->state : DEV_UNFILLED;
  char text[ICON_CAPTION_MAX + 1] = {};
  // snprintf cuts a caption that a long label or state name would carry past the slot.
  if (state == DEV_READY) {
    std::snprintf(text, sizeof text, "(%d)%s", target, label.c_str());
  } else if (state == DEV_HOT_SPARE) {
    std::snprintf(text, sizeof text, "(%d)%s", target, state_name(owner, DEV_HOT_SPARE).c_str());
  } else if (state == DEV_FORMAT) {
    text[0] = '\0';
  } else if (label != disk_type_name(owner)) {
    // A label other than the disk type's name gets the state name joined on without a blank; the
    // plain disk name below stays without a state.
    std::snprintf(text, sizeof text, "(%d)%s%s", target, label.c_str(), state_name(owner, state).c_str());
  } else {
    std::snprintf(text, sizeof text, "(%d)%s", target, label.c_str());
  }
  caption = text;
}

void DRIVE_ICON::set_icon_bitmap(const char* name) {
  bitmap_name = name ? name : "";
}

bool drive_job_running(const DRIVE_ICON& icon) {
  return icon.format_running || icon.diagnostic_running || icon.tape_running;
}

// Refills the model's own list and returns a reference to it, so a later drop_drive_job_marks or
// restore_drive_job_marks changes what the caller sees.
const std::vector<DRIVE_JOB_MARKS>& take_drive_job_marks(ADAPTER_MODEL& model) {
  std::vector<DRIVE_JOB_MARKS>& marks = model.carried_jobs;
  marks.clear();
  for (const auto& list : model.icon_lists) {
    if (!list) continue;
    for (auto* icon = static_cast<const DRIVE_ICON*>(list->First()); icon;
         icon = static_cast<const DRIVE_ICON*>(icon->Next())) {
      // An icon with only a pending mark is carried too, although no job runs on it.
      if (!drive_job_running(*icon) && !icon->progress_pending && !icon->pending) continue;
      marks.push_back({model.adapter_index, icon->channel, icon->target, icon->device_type, icon->format_running,
                       icon->diagnostic_running, icon->tape_running, icon->progress_pending, icon->saved_state,
                       icon->entry ? icon->entry->state : icon->saved_state, icon->pending, icon->caption});
    }
  }
  return marks;
}

// Called when a job ends between the take and the restore; otherwise the restore would set the
// running flag again with no job left to clear it.
void drop_drive_job_marks(ADAPTER_MODEL& model, int channel, int target) {
  std::erase_if(model.carried_jobs,
                [&](const DRIVE_JOB_MARKS& m) { return m.channel == channel && m.target == target; });
}

std::vector<DRIVE_JOB_MARKS> restore_drive_job_marks(ADAPTER_MODEL& model) {
  // Moving the list out leaves the model's copy empty, so a second restore places nothing.
  const std::vector<DRIVE_JOB_MARKS> marks = std::exchange(model.carried_jobs, {});
  std::vector<DRIVE_JOB_MARKS> placed;
  for (const DRIVE_JOB_MARKS& m : marks) {
    // The channel's range is checked before it indexes icon_lists.
    if (m.adapter != model.adapter_index || m.channel < 0 || m.channel >= MAX_CHANNELS) continue;
    const auto& list = model.icon_lists[static_cast<size_t>(m.channel)];
    DRIVE_ICON* icon = list ? list->icon(m.target) : nullptr;
    if (!icon || icon->device_type != m.device_type || icon->device_type == DEV_NONE) continue;
    icon->format_running = m.format_running;
    icon->diagnostic_running = m.diagnostic_running;
    icon->tape_running = m.tape_running;
    icon->progress_pending = m.progress_pending;
    icon->pending = m.pending;
    // Replaces the state the new icon took from its entry, since restore_drive puts this value
    // back at the job's end.
    icon->saved_state = m.saved_state;
    if (drive_job_running(*icon)) {
      // The read shows the drive as the adapter reports it, or as a ready disk: until the job's end puts back what
      // it saved, the drive shows its job.
      icon->caption = m.caption;
      if (icon->entry) icon->entry->state = static_cast<uint8_t>(m.job_state);
    }
    placed.push_back(m);
  }
  return placed;
}

KestRAID_Statistics& clear_statistics(KestRAID_Statistics& block) {
  block = KestRAID_Statistics{};
  return block;
}

}  // namespace kest::console
