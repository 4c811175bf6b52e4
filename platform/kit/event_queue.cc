/*
 * Gathers input from the display, the attached devices, the timers and the end-of-session pipe,
 * and hands out queued events from the front of a deque. poll asks those sources in that order;
 * find starts with it, and so does each round of GetEvent unless the caller forbids it. A queue
 * built while kitEventQueue is null takes that place and watches for SIGTERM until it is
 * destroyed. AddDevice and RemoveDevice keep the device list and each device's queue pointer in
 * step.
 */
#include "platform/kit/event_queue.h"

#include <algorithm>
#include <stdexcept>

#include "platform/kit/display.h"
#include "platform/kit/end_session.h"
#include "platform/kit/native.h"
#include "platform/win32/clock.h"

UI_EVENT_QUEUE* kitEventQueue = nullptr;

UI_INPUT_DEVICE::~UI_INPUT_DEVICE() {
  if (queue) queue->RemoveDevice(this);
}

EVENT_TYPE UI_INPUT_DEVICE::HandleEvent(const UI_EVENT&) {
  return 0;
}

void UI_INPUT_DEVICE::PollInput() {}

// A display that could not start has nothing to poll or wait on: the queue works as one without a display.
UI_EVENT_QUEUE::UI_EVENT_QUEUE(UI_SCREEN_DISPLAY* display_in, int size)
    : display(display_in && display_in->installed() ? display_in : nullptr), size_(size) {
  if (!kitEventQueue) {
    kitEventQueue = this;
    kit_native::watch_end_session();
  }
}

UI_EVENT_QUEUE::~UI_EVENT_QUEUE() {
  // RemoveDevice clears the device's queue pointer first, so its destructor does not call back
  // into this queue.
  while (auto* device = static_cast<UI_INPUT_DEVICE*>(devices_.First())) {
    RemoveDevice(device);
    delete device;
  }
  if (kitEventQueue == this) {
    kitEventQueue = nullptr;
    kit_native::unwatch_end_session();
  }
}

int UI_EVENT_QUEUE::PutEvent(const UI_EVENT& event, int placement) {
  // The limit holds for both ends. Events put at the front come out in reverse: A, then B, gives
  // B, A.
  if (static_cast<int>(events_.size()) >= size_) return -1;
  if (placement == Q_END) {
    events_.push_back(event);
  } else {
    events_.push_front(event);
  }
  return 0;
}

bool UI_EVENT_QUEUE::find(const std::function<bool(const UI_EVENT&)>& match, UI_EVENT& event, bool remove) {
  poll();
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (!match(*it)) continue;
    event = *it;
    if (remove) events_.erase(it);
    return true;
  }
  return false;
}

void UI_EVENT_QUEUE::poll() {
  if (display) display->backend().poll(*this);
  // A device may detach itself (or another) while polling; walk a copy.
  std::vector<UI_INPUT_DEVICE*> devices;
  for (auto* d = devices_.First(); d; d = d->Next()) devices.push_back(static_cast<UI_INPUT_DEVICE*>(d));
  for (UI_INPUT_DEVICE* d : devices) {
    if (devices_.Contains(d)) d->PollInput();
  }
  kit_native::fire_timers(*this, kit_native::now_ms());
  // The request is delivered through kitEventQueue, so another queue's poll leaves it waiting.
  if (this == kitEventQueue) kit_native::deliver_end_session();
}

int UI_EVENT_QUEUE::GetEvent(UI_EVENT& event, int flags) {
  for (;;) {
    const bool polling = !(flags & Q_NO_POLL);
    if (polling) poll();
    if (!events_.empty()) {
      // A queue of nothing but EV_NO_OPERATION still returns its front event; it just idles once
      // beforehand.
      const bool spinning =
          std::all_of(events_.begin(), events_.end(), [](const UI_EVENT& e) { return e.type == EV_NO_OPERATION; });
      if (spinning && polling && display) {
        display->update();
        display->backend().idle(*this, UI_IDLE::spinning, kit_native::next_timer_due());
      }
      event = events_.front();
      events_.pop_front();
      return 0;
    }
    if (flags & Q_NO_BLOCK) return Q_EMPTY;
    if (display) {
      display->update();
      display->backend().idle(*this, UI_IDLE::empty, kit_native::next_timer_due());
      continue;
    }
    // No display: only timers can bring an event.
    const auto due = kit_native::next_timer_due();
    if (!due) throw std::logic_error("UI_EVENT_QUEUE::GetEvent would wait forever: no display and no timer");
    // With a timer due at 1500 and the clock at 1200 this sleeps 300 ms. A time already past skips
    // the sleep, which also keeps the unsigned subtraction from wrapping.
    const uint64_t now = kit_native::now_ms();
    if (*due > now) kest::win32::current_clock().sleep_ms(*due - now);
  }
}

void UI_EVENT_QUEUE::AddDevice(UI_INPUT_DEVICE* device) {
  if (!device || devices_.Contains(device)) return;
  // A device feeds one queue at a time, so it leaves the old one before it joins.
  if (device->queue) device->queue->RemoveDevice(device);
  devices_.Add(device);
  device->queue = this;
}

void UI_EVENT_QUEUE::RemoveDevice(UI_INPUT_DEVICE* device) {
  if (devices_.Subtract(device)) device->queue = nullptr;
}

void UI_EVENT_QUEUE::DeviceRequest(int kind, int state) {
  for (auto* d = devices_.First(); d; d = d->Next()) {
    auto* device = static_cast<UI_INPUT_DEVICE*>(d);
    if (device->kind == kind) device->device_request(state);
  }
}

void UI_EVENT_QUEUE::send_to_devices(const UI_EVENT& event, int kind) {
  std::vector<UI_INPUT_DEVICE*> devices;
  for (auto* d = devices_.First(); d; d = d->Next()) devices.push_back(static_cast<UI_INPUT_DEVICE*>(d));
  // HandleEvent may detach devices, so a copy is walked and each one is looked up again before
  // use.
  for (UI_INPUT_DEVICE* d : devices) {
    if (devices_.Contains(d) && d->kind == kind) d->HandleEvent(event);
  }
}

bool UI_EVENT_QUEUE::contains(const UI_EVENT& timer) const {
  return std::any_of(events_.begin(), events_.end(), [&](const UI_EVENT& e) {
    return e.is_raw(WM_TIMER) && e.message.hwnd == timer.message.hwnd && e.message.wParam == timer.message.wParam;
  });
}
