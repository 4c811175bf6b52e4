// The notification pump: how the adapter events that a request pass learns of (a drive changed state, predictive
// flags or the sense log changed, a reconstruction finished) reach the main window one at a time, outside the pass.
// The pass posts a NOTIFY_RECORD (post_notification on the console's NOTIFY_POST); the records wait in the
// NOTIFY_QUEUE of the REQUEST_PUMP_DEVICE, oldest first; the main loop takes one per timer tick, and while the pump
// is attached to the kit's event queue (start-up, a full rescan, a server switch) its poll moves one into the kit's
// event queue, queues the performance statistics when monitoring is on, and sends the keep-alive.
//
// The poll runs at most once per PUMP_GUARD_MS on the process clock (GetTickCount), so a loop that reads events
// without pause sends at most one keep-alive per 16 ms tick. GUI thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/kit/event_queue.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

class CONSOLE_SHELL;
struct OPERATION_CALLBACKS;

// Notification codes: a drive changed state (channel, target); predictive flags or the sense log changed; a logical
// drive finished its reconstruction (the reply's two values).
inline constexpr int32_t NOTIFY_DRIVE_STATE = 26501;
inline constexpr int32_t NOTIFY_PREDICTIVE_FLAGS = 26504;
inline constexpr int32_t NOTIFY_RECONSTRUCTED = 26505;

inline constexpr int REQUEST_PUMP_KIND = 80;       // the kit device kind of the pump
inline constexpr EVENT_TYPE EV_PUMP_POLL = 35000;  // sent to the devices of that kind: poll now
inline constexpr uint32_t PUMP_GUARD_MS = 16;

struct NOTIFY_RECORD {
  int32_t code = 0;
  int32_t value1 = 0;  // channel, or the reply's first value
  int32_t value2 = 0;  // target, or the reply's second value
  int32_t value3 = 0;
  int32_t follow_up = 0;  // a console event the main window gets after acting on the record
  int32_t rescan = 0;     // 1: the main window rescans the adapter first
  bool operator==(const NOTIFY_RECORD&) const = default;
};

class NOTIFY_QUEUE {
 public:
  // 0 when queued as the newest record, 1 when it could not be (it is dropped).
  int notify_push(const NOTIFY_RECORD& record);
  // The oldest record's code with the record copied out and removed, or 0 (and `record` untouched) when empty.
  int32_t notify_pop(NOTIFY_RECORD& record);
  void notify_clear() { records_.clear(); }
  size_t size() const { return records_.size(); }

 private:
  std::deque<NOTIFY_RECORD> records_;
};

// The console's way to post a record without reaching the main window: the pump's queue while a pump exists.
class NOTIFY_POST {
 public:
  // Queued when there is a pump; dropped otherwise.
  void post_notification(const NOTIFY_RECORD& record) {
    if (queue_) queue_->notify_push(record);
  }
  NOTIFY_QUEUE* queue() const { return queue_; }

 private:
  friend class REQUEST_PUMP_DEVICE;
  NOTIFY_QUEUE* queue_ = nullptr;
};

class REQUEST_PUMP_DEVICE : public UI_INPUT_DEVICE {
 public:
  // The pump of `requests`; its NOTIFY_QUEUE becomes the one `post` posts to until the pump goes.
  REQUEST_PUMP_DEVICE(REQUEST_QUEUE& requests, NOTIFY_POST& post, CONSOLE_SHELL& shell,
                      const OPERATION_CALLBACKS& callbacks);
  ~REQUEST_PUMP_DEVICE() override;

  // EV_PUMP_POLL polls; every event answers 0.
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void PollInput() override;

  NOTIFY_QUEUE& notifications() { return notifications_; }

 private:
  REQUEST_QUEUE& queue_;
  NOTIFY_POST& post_;
  CONSOLE_SHELL& shell_;
  const OPERATION_CALLBACKS& callbacks_;
  NOTIFY_QUEUE notifications_;
  uint32_t now_ = 0;
  uint32_t last_ = 0;
};

}  // namespace kest::console
