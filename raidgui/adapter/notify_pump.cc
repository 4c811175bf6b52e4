/*
 * Feeds waiting adapter notifications to the kit's event queue, one per poll. A pump lends its own
 * NOTIFY_QUEUE to the NOTIFY_POST for as long as it lives, and holds its constructor arguments by
 * reference, so they must outlive it. A poll that passes the time guard requests statistics, then
 * moves one record, then sends the keep-alive.
 */
#include "raidgui/adapter/notify_pump.h"

#include <new>

#include "platform/win32/clock.h"
#include "raidgui/adapter/window_services.h"

namespace kest::console {

int NOTIFY_QUEUE::notify_push(const NOTIFY_RECORD& record) {
  try {
    records_.push_back(record);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

int32_t NOTIFY_QUEUE::notify_pop(NOTIFY_RECORD& record) {
  if (records_.empty()) return 0;
  record = records_.front();
  records_.pop_front();
  // 0 also means "empty", so records need a nonzero code to be noticed by the caller.
  return record.code;
}

REQUEST_PUMP_DEVICE::REQUEST_PUMP_DEVICE(REQUEST_QUEUE& requests, NOTIFY_POST& post, CONSOLE_SHELL& shell,
                                         const OPERATION_CALLBACKS& callbacks)
    : UI_INPUT_DEVICE(REQUEST_PUMP_KIND, D_ON), queue_(requests), post_(post), shell_(shell), callbacks_(callbacks) {
  post_.queue_ = &notifications_;
}

REQUEST_PUMP_DEVICE::~REQUEST_PUMP_DEVICE() {
  // Another pump may have attached its queue to the same post since; that one must stay attached.
  if (post_.queue_ == &notifications_) post_.queue_ = nullptr;
}

EVENT_TYPE REQUEST_PUMP_DEVICE::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_PUMP_POLL) PollInput();
  return 0;
}

void REQUEST_PUMP_DEVICE::PollInput() {
  now_ = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF8 to 0x00000008
  // gives 16.
  if (now_ - last_ < PUMP_GUARD_MS) return;
  if (shell_.performance_monitoring() && callbacks_.on_statistics && shell_.statistics_block()) {
    auto* context = new_chain_context();
    context->set_data(*shell_.statistics_block());
    context->owner = shell_.performance_container();
    context->third = shell_.adapter_selector();
    // The logical-drive count rides with the context (word5 points at it) and goes when on_statistics frees it.
    const ADAPTER_CONFIG* config = shell_.as_read_config();
    context->own.assign(1, config ? config->ld_count : 0);
    context->word5 = context->own.data();
    // A negative result means the queue did not take the context, so it is freed here.
    if (queue_.queue_request(RQ_STATISTICS, 0, callbacks_.on_statistics, context) < 0) delete context;
  }
  NOTIFY_RECORD record;
  if (notifications_.notify_pop(record) != 0) {
    UI_EVENT event(record.code, record.value1);
    event.value = record.value2;
    event.message.hwnd = shell_.main_window_handle();
    if (queue) queue->PutEvent(event, Q_END);
  }
  last_ = now_;
  queue_.send_keepalive();
}

}  // namespace kest::console
