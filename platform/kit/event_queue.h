// UI_EVENT_QUEUE: the kit's one event queue, and UI_INPUT_DEVICE, the base of everything that feeds it.
// GetEvent first polls (unless Q_NO_POLL): native input of the display's backend, every attached device's
// PollInput, and the timers (WM_TIMER, coalesced); then it takes the front event. When nothing is queued it paints
// what is invalid and waits (Q_NO_BLOCK: answers Q_EMPTY instead). A queue holding only EV_NO_OPERATION events
// counts as idle too, so that a modal wait that keeps appending them still lets time and the script move on.
// PutEvent puts at the front, or at the end with Q_END; a full queue refuses (-1). The queue is re-entrant: a
// handler may run GetEvent loops of its own at any depth. GUI thread only.
#pragma once

#include <deque>
#include <functional>

#include "platform/kit/codes.h"
#include "platform/kit/event.h"
#include "platform/kit/list.h"

class UI_SCREEN_DISPLAY;
class UI_EVENT_QUEUE;

class UI_INPUT_DEVICE : public UI_LIST_LINK {
 public:
  UI_INPUT_DEVICE(int kind_in, int state_in) : kind(kind_in), state(state_in) {}
  ~UI_INPUT_DEVICE() override;

  // An event sent to the devices of this kind (UI_EVENT_QUEUE::send_to_devices); the base ignores it.
  virtual EVENT_TYPE HandleEvent(const UI_EVENT& event);
  // Called on every poll of the queue; a device puts what it has read into its queue.
  virtual void PollInput();
  // A state request (UI_EVENT_QUEUE::DeviceRequest); the base takes it as its state.
  virtual void device_request(int new_state) { state = new_state; }

  int kind;
  int state;
  UI_EVENT_QUEUE* queue = nullptr;  // set while the device is attached
};

class UI_EVENT_QUEUE {
 public:
  explicit UI_EVENT_QUEUE(UI_SCREEN_DISPLAY* display = nullptr, int size = 200);
  UI_EVENT_QUEUE(const UI_EVENT_QUEUE&) = delete;
  UI_EVENT_QUEUE& operator=(const UI_EVENT_QUEUE&) = delete;
  // Deletes the devices still attached.
  ~UI_EVENT_QUEUE();

  // 0 when an event was taken; Q_EMPTY with Q_NO_BLOCK when none was there.
  int GetEvent(UI_EVENT& event, int flags = Q_NORMAL);
  // 0, or -1 when the queue is full (the event is dropped).
  int PutEvent(const UI_EVENT& event, int placement = Q_BEGIN);
  // Polls as GetEvent does (without waiting or painting) and answers the first queued event that `match` accepts,
  // taking it out of the queue when `remove` (PeekMessageA).
  bool find(const std::function<bool(const UI_EVENT&)>& match, UI_EVENT& event, bool remove);
  // Attaches a device (polled from then on); RemoveDevice detaches it without deleting it.
  void AddDevice(UI_INPUT_DEVICE* device);
  void RemoveDevice(UI_INPUT_DEVICE* device);
  // Puts every device of a kind into a state (the mouse devices take DM_VIEW or DM_WAIT as their pointer image).
  void DeviceRequest(int kind, int state);
  // Hands an event to every device of a kind (35000 makes the console's request pump poll).
  void send_to_devices(const UI_EVENT& event, int kind);

  int count() const { return static_cast<int>(events_.size()); }
  int capacity() const { return size_; }
  bool contains(const UI_EVENT& pattern_of_raw_timer) const;  // a WM_TIMER for the same window and id is waiting
  const UI_LINKED_LIST& devices() const { return devices_; }
  UI_SCREEN_DISPLAY* display;

 private:
  void poll();
  std::deque<UI_EVENT> events_;
  int size_;
  UI_LINKED_LIST devices_;
};

extern UI_EVENT_QUEUE* kitEventQueue;
