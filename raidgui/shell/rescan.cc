/*
 * Brings the model and the views back in step with the adapter, by a full reload or by a merge
 * that keeps known drive sizes, and asks single devices for their type and size. The model holds
 * two images: as_read takes what the adapter reports, working is what the views follow. A rescan
 * reads a spare image, updates both from it, rebuilds icons and trees, then compares drive states
 * with those saved at its start to log changes and follow up new rebuilds. Events can run while a
 * request is waited for, so a rescan asked for during another is only noted and runs afterwards.
 */
#include "raidgui/shell/rescan.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/kit/native.h"
#include "raidgui/adapter/config_model.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/tree_views.h"

namespace kest::console {
namespace {

// SCSI peripheral device types.
constexpr int kPeripheralDisk = 0, kPeripheralTape = 1, kPeripheralProcessor = 3, kPeripheralCdRom = 5;

constexpr const char* kBlank = " ";
// A row is channel * TARGETS_PER_CHANNEL + target; with 16 targets per channel, channel 1 target 3
// would be row 19. Arrays of this size fit any adapter, while loops stop at the model's own
// channel count.
constexpr size_t kRows = static_cast<size_t>(MAX_CHANNELS) * TARGETS_PER_CHANNEL;

// Queues one request on `context` and waits for it; 0 when it succeeded.
int run_request(MAIN_WINDOW_SERVICES& services, REQUEST_CONTEXT& context, int32_t kind, int32_t param) {
  // query_device sends several requests on one context, so the status left by the previous one is
  // overwritten before the next goes out.
  context.status = REQUEST_PENDING;
  return submit_and_wait(&context, kind, services.request_queue(), param, store_status);
}

// The configuration into `image` (request kind 86, or 1 on 8-LD firmware); a failure shows messages 14 and 15.
bool read_configuration(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, ADAPTER_CONFIG& image) {
  REQUEST_CONTEXT read;
  read.set_data(image);
  read.owner = &services.window_manager();
  const int32_t kind = model.state.old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40;
  if (run_request(services, read, kind, 0) == 0) return true;
  services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_RESCAN_READ, MESSAGE_RESCAN_CONFIG);
  return false;
}

}  // namespace

// Translates the SCSI code into the model's own device types. A code without a case, such as 2 for
// a printer, becomes DEV_NONE, which the device count of a rescan leaves out.
int peripheral_device_type(int peripheral_type) {
  switch (peripheral_type) {
    case kPeripheralDisk:
      return DEV_DISK;
    case kPeripheralTape:
      return DEV_TAPE;
    case kPeripheralCdRom:
      return DEV_CDROM;
    case kPeripheralProcessor:
      return DEV_PROCESSOR;
    default:
      return DEV_NONE;
  }
}

// Carries the fresh as_read image into working without touching devices that are neither a logical
// drive's member nor a hot spare in either image; those keep both of their entries.
int merge_device_states(ADAPTER_MODEL& model) {
  const int rows = model.channels() * TARGETS_PER_CHANNEL;
  // Taken before the loop changes anything: it changes devices, and the logical drives only after it.
  const LD_OF_DRIVE ld_as_read(model.as_read), ld_working(model.working);
  for (int row = 0; row < rows; ++row) {
    const auto r = static_cast<size_t>(row);
    DEVICE_ENTRY& read = model.as_read.devices[r];
    DEVICE_ENTRY& working = model.working.devices[r];
    const int channel = row / TARGETS_PER_CHANNEL, target = row % TARGETS_PER_CHANNEL;
    // A drive that left the configuration (a failed member a hot spare replaced) is refreshed too: its failure
    // would otherwise stay unseen until a full rescan.
    const bool in_read = ld_as_read(channel, target) >= 0 || read.state == DEV_HOT_SPARE;
    const bool in_working = ld_working(channel, target) >= 0 || working.state == DEV_HOT_SPARE;
    if (!in_read && !in_working) continue;
    // Saved before the entry is overwritten. With keep_sizes set, a working size of 8000 and a
    // read size of 0 end as 8000 in both images; otherwise both take the read size.
    const uint32_t working_size = working.capacity;
    read.type = DEV_DISK;
    working = read;
    if (model.keep_sizes) read.capacity = working.capacity = working_size;
  }
  model.working.ld_count = model.as_read.ld_count;
  // Only the used logical drives are copied; records beyond them keep their old contents and are
  // ruled out by ld_count.
  for (size_t n = 0; n < model.as_read.used_lds(); ++n) model.working.lds[n] = model.as_read.lds[n];
  // The flag serves one merge, so a caller that wants sizes kept sets it again before each call.
  model.keep_sizes = 0;
  return 0;
}

// Asks for the type, then prepares the drive, then asks for its size, each step only if the one
// before succeeded. Returns 0 for a device that is not a disk and leaves size as it was. The type
// is already stored in both images when a later step fails.
int query_device(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, REQUEST_CONTEXT& context, int& type,
                 uint32_t& size, int channel, int target, int size_kind) {
  // Channel and target are checked separately, because a bad target can still give a valid row:
  // channel 1 with target -1 would reach the last target of channel 0.
  if (channel < 0 || channel >= MAX_CHANNELS || target < 0 || target >= TARGETS_PER_CHANNEL) return 1;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  const auto r = static_cast<size_t>(row);
  context.own_bytes(4);
  if (run_request(services, context, RQ_DEVICE_TYPE, row) != 0) return 1;
  type = peripheral_device_type(context.word());
  model.as_read.devices[r].type = model.working.devices[r].type = static_cast<uint8_t>(type);
  if (type != DEV_DISK) return 0;

  context.own_bytes(4);
  // Only success matters here; the reply is not used. A failure of this or the type request is
  // silent, while a failed size request shows a message.
  if (run_request(services, context, RQ_DRIVE_PREPARE, row) != 0) return 1;

  context.own_bytes(4);
  if (run_request(services, context, size_kind == 0 ? RQ_DRIVE_SIZE : RQ_DRIVE_SIZE_90, row) != 0) {
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_RESCAN_READ, MESSAGE_RESCAN_SIZE);
    return 1;
  }
  size = static_cast<uint32_t>(context.word());
  model.as_read.devices[r].capacity = model.working.devices[r].capacity = size;
  return 0;
}

int query_device_standalone(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int& type, uint32_t& size,
                            int channel, int target, int size_kind) {
  REQUEST_CONTEXT context;
  // The model, not the channel's icon list: a rescan run while the query waits makes the lists anew.
  context.owner = &model;
  context.third = &model.working;
  return query_device(services, model, context, type, size, channel, target, size_kind);
}

// The first row from `first` on whose working state is rebuild, or -1. A negative start counts as
// 0 and a start past the end finds nothing, so callers can step with row + 1.
int next_rebuilding_row(const ADAPTER_MODEL& model, int first) {
  const int rows = model.channels() * TARGETS_PER_CHANNEL;
  for (int row = first < 0 ? 0 : first; row < rows; ++row) {
    if (model.working.devices[static_cast<size_t>(row)].state == DEV_REBUILD) return row;
  }
  return -1;
}

// ---- The rescan ----

void DRIVE_VIEWS::rescan_adapter(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type) {
  // A nested call returns at once, before its rescan has run. Its model and type are dropped, and
  // several such calls leave just one pending rescan.
  if (rescan_running_) {
    rescan_pending_ = true;
    return;
  }
  run_rescan(services, model, type);
  // What was asked for meanwhile runs once, as a full rescan, on the model the console has now.
  while (rescan_pending_) {
    // Cleared before the run, so that a request arriving during it is seen by the next turn of the
    // loop.
    rescan_pending_ = false;
    ADAPTER_MODEL* current = services.adapter_model();
    if (!current) return;
    run_rescan(services, *current, RESCAN_FULL);
  }
}

void DRIVE_VIEWS::run_rescan(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type) {
  CONSOLE_STATE& state = services.console_state();
  ConsoleHelpers& helpers = services.helpers();
  const LanguageLibrary& language = helpers.language();
  // The running flag, the notify state and the busy state are set here and undone at the end.
  // There is no early return in between, so a failed read passes the same end; a new return would
  // leave later rescans waiting for good.
  rescan_running_ = true;
  state.notify_state = NOTIFY_BUSY;
  busy_on(&services.event_queue(), &services.window_manager());
  const bool full = type != RESCAN_KEEP_SIZES;
  if (full) {
    services.status_set_text(language.text(TEXT_RESCAN_STARTED, RESCAN_STATUS_MAX).c_str(), STATUS_PANEL_1);
    services.status_set_text(kBlank, STATUS_PANEL_2);
  }
  const int rows = model.channels() * TARGETS_PER_CHANNEL;
  // Taken from working before the read and the merge change it; both the rebuild search and the
  // state log below compare with it.
  std::array<uint8_t, kRows> old_states{};
  for (int row = 0; row < rows; ++row)
    old_states[static_cast<size_t>(row)] = model.working.devices[static_cast<size_t>(row)].state;

  // Read into a spare image and copied only on success, so a failure leaves both images of the
  // model as they were.
  auto image = std::make_unique<ADAPTER_CONFIG>();
  const bool read = read_configuration(services, model, *image);
  // Lowered before the icon lists are emptied and raised only once the new icons and trees stand.
  state.views_ready = 0;
  if (read) {
    model.as_read = *image;
    // Jobs still run on the adapter: their marks and node texts go over to the icons and trees built anew.
    const std::vector<DRIVE_JOB_MARKS>& jobs = take_drive_job_marks(model);
    // The texts are collected while the old trees still exist, since a full rescan builds them
    // anew below.
    std::array<std::string, kRows> job_texts;
    for (const DRIVE_JOB_MARKS& job : jobs)
      if (CHANNEL_TREE* tree = channel_tree(model, job.channel))
        tree->get_node_text(job.target, job_texts[static_cast<size_t>(job.channel * TARGETS_PER_CHANNEL + job.target)]);
    for (int c = 0; c < model.channels(); ++c) {
      auto& icons = model.icon_lists[static_cast<size_t>(c)];
      if (!icons) continue;
      icons->DeleteAll();
      if (full) icons.reset();
    }
    if (full) {
      // Replaces the working image completely, so anything in it that differed from the adapter's
      // configuration is gone.
      model.working = model.as_read;
      stop_timer_for_load(services);
    } else {
      // Must be set right before the merge, which uses it to keep the sizes and then clears it.
      model.keep_sizes = 1;
      merge_device_states(model);
    }
    model.build_device_model(full);
    const std::vector<DRIVE_JOB_MARKS> kept = restore_drive_job_marks(model);
    if (full) {
      restart_timer_after_load(services);
      services.status_set_text(language.text(TEXT_RESCAN_PANES).c_str(), STATUS_PANEL_1);
      rebuild_channel_trees(services, model);
    } else {
      refresh_channel_texts(services, model);
    }
    // Done after the trees have their standard texts, which would otherwise overwrite these. A
    // drive that lost its icon or node, or whose job no longer runs, keeps the standard text.
    for (const DRIVE_JOB_MARKS& job : kept) {
      const std::string& text = job_texts[static_cast<size_t>(job.channel * TARGETS_PER_CHANNEL + job.target)];
      CHANNEL_TREE* tree = channel_tree(model, job.channel);
      const DRIVE_ICON* icon = model.drive_icon(job.channel, job.target);
      if (tree && icon && drive_job_running(*icon) && !text.empty() && tree->find_node(job.target))
        tree->set_node_text(job.target, text.c_str());
    }
  }
  state.views_ready = 1;
  if (full) services.status_set_text(language.text(TEXT_RESCAN_TREES).c_str(), STATUS_PANEL_1);
  refresh_ld_views(services, model);
  update_channel_bitmaps(services, model, 0);
  services.create_prompt_help();
  if (full) services.status_set_text(kBlank, STATUS_PANEL_1);

  // Drives in rebuild; those that were not before are followed up.
  for (int row = next_rebuilding_row(model, 0); row >= 0; row = next_rebuilding_row(model, row + 1)) {
    const int channel = row / TARGETS_PER_CHANNEL, target = row % TARGETS_PER_CHANNEL;
    DRIVE_ICON* icon = model.drive_icon(channel, target);
    // Set for every rebuilding drive, not just new ones, because the icons may have just been
    // built anew.
    if (icon) icon->rebuild_running = 1;
    model.working.devices[static_cast<size_t>(row)].state = DEV_REBUILD;
    update_channel_bitmaps(services, model, channel + 1);
    // A rebuild already known before this rescan is not logged or followed up a second time.
    if (old_states[static_cast<size_t>(row)] == DEV_REBUILD) continue;
    helpers.raid_log(LOG_EVENT_MESSAGE, language.format(TEXT_NEWLY_REBUILDING, channel + 1, target));
    if (icon) icon->rebuild_follow_up = 1;
    state.rescan_after_rebuild = 1;
    services.window().HandleEvent(tree_event(EV_RESCAN_REBUILD_FOUND, channel, target, nullptr));
  }

  std::array<std::string, RESCAN_STATE_TEXTS.size()> names;
  for (size_t i = 0; i < names.size(); ++i) names[i] = language.text(RESCAN_STATE_TEXTS[i]);
  int devices = 0;
  for (int row = 0; row < rows; ++row) {
    const DEVICE_ENTRY& d = model.working.devices[static_cast<size_t>(row)];
    // Counted before the skip below, so that drives with an unchanged state are included. Empty
    // targets, the adapter itself and enclosure processors are not counted.
    devices += d.type != DEV_NONE && d.type != DEV_ADAPTER && d.type != DEV_PROCESSOR;
    if (state.adapter_switching || d.state == old_states[static_cast<size_t>(row)]) continue;
    // A state beyond the known texts takes the last one: with 6 names, state 9 would read
    // names[5].
    const std::string& name = names[std::min<size_t>(d.state, names.size() - 1)];
    helpers.raid_log(LOG_EVENT_MESSAGE, language.format(TEXT_STATE_CHANGED, row / TARGETS_PER_CHANNEL + 1,
                                                        row % TARGETS_PER_CHANNEL, name.c_str()));
  }

  if (model.ld_count() == 0) {
    // With view-only access the panel stays blank instead of showing the text for an adapter
    // without logical drives.
    const bool full_access = state.access_mode != ACCESS_VIEW_ONLY;
    services.status_set_text(full_access ? language.text(TEXT_RESCAN_NO_LD).c_str() : kBlank, STATUS_PANEL_1);
    services.status_set_text(kBlank, STATUS_PANEL_2);
  } else {
    services.status_set_text(language.format(TEXT_RESCAN_DEVICES, devices).c_str(), STATUS_PANEL_1);
    services.status_set_text(language.format(TEXT_RESCAN_LDS, model.ld_count()).c_str(), STATUS_PANEL_2);
  }
  busy_off(&services.event_queue(), &services.window_manager());
  state.notify_state = NOTIFY_IDLE;
  rescan_running_ = false;
  // Counts finished runs, including those whose configuration read failed.
  ++rescans_done_;
}

}  // namespace kest::console
