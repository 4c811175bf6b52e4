/*
 * Stores requests in slots and hands the passes over them to the runner, which takes each request
 * out as a RUNNING_REQUEST. Much of the code settles who deletes a chain-owned context when the
 * session closes while requests run. drop_all deletes those no running request holds and notes the
 * ones a completion had queued again; free_dropped_now and drop_context finish the rest as the
 * running requests end. They share the running list, dropped_while_running_ and generation_.
 */
#include "raidgui/adapter/request_queue.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "platform/kit/event_queue.h"
#include "platform/kit/task_manager.h"

namespace kest::console {

// A deferred kind stays in its slot until some later pass, so a completion function can queue the
// next poll without nesting a pass inside the running one.
bool is_deferred_kind(int32_t kind) {
  switch (kind) {
    case RQ_INIT_PROGRESS:
    case RQ_CHECK_PROGRESS:
    case RQ_START_REBUILD:
    case RQ_REBUILD_PROGRESS:
    case RQ_ABORT_REBUILD:
    case RQ_DIAG_PROGRESS:
    case RQ_ABORT_DIAG:
    case RQ_ABORT_INIT:
    case RQ_ABORT_CHECK:
    case RQ_RECONSTRUCT_PROGRESS:
    case RQ_NO_WORK_63:
      return true;
    default:
      return false;
  }
}

bool is_held_while_rescanning(int32_t kind) {
  // 25 has no work and is never queued; the others poll or abort operations whose views the rescan rebuilds.
  return kind == RQ_REBUILD_PROGRESS || kind == RQ_ABORT_REBUILD || kind == RQ_FORMAT || kind == 25 ||
         kind == RQ_DIAG_PROGRESS || kind == RQ_ABORT_DIAG;
}

// The refused numbers are the gaps in REQUEST_KIND; the RQ_NO_WORK kinds, such as 4 and 12, are
// accepted and take a slot. 0 is refused too, as it would mark the slot free.
bool has_work(int32_t kind) {
  switch (kind) {
    case 7:
    case 8:
    case 9:
    case 15:
    case 25:
    case 39:
    case 43:
    case 69:
    case 73:
    case 74:
    case 75:
    case 81:
    case 82:
    case 83:
    case 85:
      return false;
    default:
      return kind >= 1 && kind <= REQUEST_KIND_LAST;
  }
}

// This write is what ends the loop in submit_and_wait.
void store_status(int32_t status, int32_t, REQUEST_CONTEXT* context) {
  if (context) context->status = status;
}

// Not for a context someone waits on: drop_all would delete it while submit_and_wait still reads
// its status.
REQUEST_CONTEXT* new_chain_context() {
  auto* context = new REQUEST_CONTEXT;
  context->chain_owned = true;
  return context;
}

void free_context(int32_t, int32_t, REQUEST_CONTEXT* context) {
  delete context;
}

// Bytes from own_bytes go with the context's vector; a record viewed through set_data stays the
// caller's.
void free_context_and_data(int32_t, int32_t, REQUEST_CONTEXT* context) {
  delete context;
}

// On -1 the context is untouched and remains the caller's. After a pass the context may already be
// deleted by its completion function.
int REQUEST_QUEUE::queue_request(int32_t kind, int32_t param, REQUEST_CALLBACK callback, REQUEST_CONTEXT* context,
                                 int32_t extra1, int32_t extra2) {
  if (!has_work(kind)) return -1;
  const auto free = std::find_if(slots.begin(), slots.end(), [](const REQUEST_ENTRY& e) { return e.kind == 0; });
  if (free == slots.end()) return -1;
  const int slot = static_cast<int>(free - slots.begin());
  REQUEST_ENTRY& e = *free;
  e.param = param;
  e.callback = std::move(callback);
  e.context = context;
  e.extra1 = extra1;
  e.extra2 = extra2;
  e.kind = kind;  // last: the slot is whole before anything can see it occupied
  if (!is_deferred_kind(kind)) process_requests(0, false);
  return slot;
}

void REQUEST_QUEUE::process_requests(int first_slot, bool single_slot) {
  if (runner_) runner_->process_requests(first_slot, single_slot);
}

// Without a runner nothing is sent and the answer is 255.
uint32_t REQUEST_QUEUE::send_keepalive() {
  return runner_ ? runner_->send_keepalive() : 255;
}

uint32_t REQUEST_QUEUE::notify_power_state(int flag) {
  return runner_ ? runner_->notify_power_state(flag) : 255;
}

void REQUEST_QUEUE::drop_all() {
  for (int i = 0; i < SLOTS; ++i) {
    REQUEST_ENTRY& e = slots[static_cast<size_t>(i)];
    REQUEST_CONTEXT* const context = e.kind != 0 ? e.context : nullptr;
    // Judged before the entry goes: whether the slot is still a running request's own is read from it.
    const bool held = context && held_by_running(context);
    const bool queued_by_completion = context && queued_again_by_completion(context, i);
    e = REQUEST_ENTRY{};
    if (!context) continue;
    if (context->status == REQUEST_PENDING) context->status = 255;
    if (!context->chain_owned) continue;
    if (!held) {
      delete context;
    } else if (queued_by_completion && std::find(dropped_while_running_.begin(), dropped_while_running_.end(),
                                                 context) == dropped_while_running_.end()) {
      dropped_while_running_.push_back(context);
    }
  }
  // Raised only after the loop: ours() compares generations, so an earlier change would make a
  // running request's own entry look queued again.
  ++generation_;
}

template <class F>
bool REQUEST_QUEUE::any_running(F&& f) const {
  for (const RUNNING_REQUEST* r = running_; r != nullptr; r = r->next_)
    if (f(*r)) return true;
  return false;
}

bool REQUEST_QUEUE::held_by_running(const REQUEST_CONTEXT* context) const {
  return any_running([&](const RUNNING_REQUEST& r) { return r.context == context; });
}

bool REQUEST_QUEUE::in_a_slot(const REQUEST_CONTEXT* context) const {
  return std::any_of(slots.begin(), slots.end(),
                     [&](const REQUEST_ENTRY& e) { return e.kind != 0 && e.context == context; });
}

// Example: a request from slot 5 queues its context into slot 9 while completing. Slot 9 gives
// true; slot 5 gives false while it is still the request's own entry, but true once freed and
// taken again.
bool REQUEST_QUEUE::queued_again_by_completion(const REQUEST_CONTEXT* context, int slot) const {
  return any_running(
      [&](const RUNNING_REQUEST& r) { return r.context == context && r.completing_ && !(r.slot == slot && r.ours()); });
}

// If another running request holds the context, the note stays for that one's end. If a slot took
// it since the drop, the note goes but the context lives on with that slot.
bool REQUEST_QUEUE::free_dropped_now(REQUEST_CONTEXT* context) {
  const auto it = std::find(dropped_while_running_.begin(), dropped_while_running_.end(), context);
  if (it == dropped_while_running_.end() || held_by_running(context)) return false;
  dropped_while_running_.erase(it);
  if (in_a_slot(context)) return false;
  delete context;
  return true;
}

// With the status left at 0 instead of REQUEST_PENDING, a deferred kind would answer 0 before it
// had run.
int submit_and_wait(REQUEST_CONTEXT* context, int32_t kind, REQUEST_QUEUE& queue, int32_t param,
                    REQUEST_CALLBACK callback) {
  if (!kitEventQueue) throw std::logic_error("submit_and_wait needs the kit's event queue");
  if (queue.queue_request(kind, param, std::move(callback), context) < 0) return 1;
  while (context->status == REQUEST_PENDING) {
    kitEventQueue->PutEvent(UI_EVENT(EV_NO_OPERATION), Q_END);
    UI_EVENT event;
    kitEventQueue->GetEvent(event, Q_NORMAL);
    if (context->status != REQUEST_PENDING) {
      // The request ended while the queue was polled: the event taken belongs to whoever reads next.
      if (event.type != EV_NO_OPERATION) kitEventQueue->PutEvent(event, Q_BEGIN);
      break;
    }
    if (kitTaskManager) kitTaskManager->HandleEvent(event);
  }
  return context->status != 0 ? 1 : 0;
}

// free_dropped comes first and ends the function when it has deleted the context, so it is not
// deleted twice.
void RUNNING_REQUEST::drop_context() {
  if (queue.free_dropped(context) || queue.in_a_slot(context)) return;
  delete context;
}

// The constructor moved the completion function out of the slot; without this the next pass would
// find none.
void RUNNING_REQUEST::keep() {
  if (ours()) queue.slots[static_cast<size_t>(slot)].callback = std::move(callback_);
}

// Kinds end at 94, so the 0x80 bit is free: 21 becomes 149. ours() accepts both forms, so
// free_slot still works afterwards.
void RUNNING_REQUEST::mark_busy() {
  if (ours()) queue.slots[static_cast<size_t>(slot)].kind = kind | REQUEST_BUSY;
}

}  // namespace kest::console
