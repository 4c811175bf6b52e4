#include "raidgui/shell/main_window_parts.h"

namespace kest::console {
namespace {

// SCSI peripheral device types (the whole first inquiry byte: a qualifier other than 0 is no device) and the
// console's device types they stand for.
constexpr int kPeripheralDisk = 0, kPeripheralTape = 1, kPeripheralProcessor = 3, kPeripheralCdRom = 5;
constexpr int kMessageRequestFailed = 14, kMessageSizeFailed = 18;

int device_type_of(int peripheral) {
  switch (peripheral) {
    case kPeripheralDisk:
      return DEV_DISK;
    case kPeripheralTape:
      return DEV_TAPE;
    case kPeripheralProcessor:
      return DEV_PROCESSOR;
    case kPeripheralCdRom:
      return DEV_CDROM;
    default:
      return DEV_NONE;
  }
}

}  // namespace

MAIN_WINDOW_SERVICES::~MAIN_WINDOW_SERVICES() = default;

int MAIN_WINDOW_SERVICES::query_device_standalone(int& type, uint32_t& size, int, int, int) {
  type = 0;
  size = 0;
  return 1;
}
MAIN_WINDOW_PARTS::~MAIN_WINDOW_PARTS() = default;

void MAIN_WINDOW_SERVICES::enable_item(const char* name, bool enable) {
  UI_WINDOW_OBJECT* item = name ? window().Find(name) : nullptr;
  if (!item) return;
  const WOF_FLAGS before = item->flags;
  if (enable)
    item->flags = static_cast<WOF_FLAGS>(item->flags & ~WOF_NON_SELECTABLE);
  else
    item->flags = static_cast<WOF_FLAGS>(item->flags | WOF_NON_SELECTABLE);
  if (item->flags != before) item->Request(REQ_FLAGS_CHANGED);
}

void MAIN_WINDOW_SERVICES::enable_config_commands(bool enable) {
  // Given back at an operation's end only where the access allows them.
  if (console_state().access_mode == ACCESS_VIEW_ONLY) enable = false;
  for (const char* name : {"BTN_CONFIG", "BTN_RESET", "FAIL_DRIVE", "WIZARD_ITEM", "CLEAR_ITEM"})
    enable_item(name, enable);
}

void MAIN_WINDOW_SERVICES::close_other_windows() {
  BUSY_WINDOW_MANAGER& manager = window_manager();
  UIW_WINDOW* main = &window();
  // A performance window the user closed is off the screen until its switch-off (15100) deletes it.
  if (UIW_WINDOW* performance = performance_container; performance && !manager.holds_window(performance))
    delete performance;
  while (manager.Count() > 1) {
    UIW_WINDOW* victim = manager.front();
    if (victim == main) victim = static_cast<UIW_WINDOW*>(victim->Next());
    if (!victim) break;
    manager.RemoveWindow(victim);
    delete victim;
  }
  operation_containers.fill(nullptr);
  // The performance window and the rebuild-rate window went with the others.
  performance_container = nullptr;
  performance_monitoring = 0;
  rate_window_open = 0;
  wizard_started = 0;  // a wizard that was open is gone: no result of it is to be written
}

int MAIN_WINDOW_SERVICES::query_device(int& type, uint32_t& size, int channel, int target, int size_kind) {
  ADAPTER_MODEL* model = adapter_model();
  if (!model || channel < 0 || channel >= MAX_CHANNELS || target < 0 || target >= TARGETS_PER_CHANNEL) return 1;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  auto wait = [&](int32_t kind, REQUEST_CONTEXT& context) {
    context.status = REQUEST_PENDING;
    context.third = &request_queue();
    return submit_and_wait(&context, kind, request_queue(), row, store_status);
  };
  REQUEST_CONTEXT inquiry;
  inquiry.own_bytes(4);
  if (wait(RQ_DEVICE_TYPE, inquiry) != 0) return 1;
  // The model may have gone while the request waited (a server switch).
  model = adapter_model();
  if (!model) return 1;
  type = device_type_of(inquiry.word());
  const auto r = static_cast<size_t>(row);
  model->as_read.devices[r].type = model->working.devices[r].type = static_cast<uint8_t>(type);
  if (type != DEV_DISK) return 0;

  REQUEST_CONTEXT prepare;
  if (wait(RQ_DRIVE_PREPARE, prepare) != 0) return 1;
  REQUEST_CONTEXT capacity;
  capacity.own_bytes(4);
  if (wait(size_kind == 0 ? RQ_DRIVE_SIZE : RQ_DRIVE_SIZE_90, capacity) != 0) {
    helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, kMessageRequestFailed, kMessageSizeFailed);
    return 1;
  }
  model = adapter_model();
  if (!model) return 1;
  size = static_cast<uint32_t>(capacity.word());
  model->as_read.devices[r].capacity = model->working.devices[r].capacity = size;
  return 0;
}

int MAIN_WINDOW_SERVICES::drive_required_capacity(int channel, int target) {
  const ADAPTER_MODEL* model = adapter_model();
  if (!model) return 0;
  int count = 0;
  std::vector<int> lds;
  if (model->lds_of_drive(channel, target, count, lds) == 0) return 0;
  uint32_t mb = 0;
  model->drive_span_end(channel, target, lds.back(), mb);
  return static_cast<int>(mb);
}

}  // namespace kest::console
