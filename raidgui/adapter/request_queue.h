// The console's request queue: every piece of adapter or server work a window wants done travels as a numbered
// request kind with a parameter, a completion function and the submitter's context. REQUEST_QUEUE holds 64 slots and
// the server session id; queue_request stores a request in the first free slot and, unless the kind is deferred
// (a progress poll, an abort, a rebuild start), runs a pass over all slots at once (request_processor.h).
// submit_and_wait queues a request and keeps the kit's events flowing until its context leaves REQUEST_PENDING.
//
// Slots: kind 0 is free; a kind with REQUEST_BUSY added is occupied but skipped by passes (an asynchronous drive job
// still running, or a request whose command and completion are in progress). A request is given back at the moment
// its kind says (before or after its completion function, or when its job ends); a completion function may queue the
// next request, which may take the slot just freed.
//
// Bounds: a full queue refuses (-1) and stores nothing; so do kinds that have no work (nothing would ever complete
// them). submit_and_wait on a refused request answers 1 at once. A successful close of the session drops every queued
// request without its completion function; a waiter's context still pending gets 255, so no wait hangs, and a
// context its chain owns (chain_owned, made by new_chain_context) is deleted, unless a running request still holds it
// (that request's completion function then owns it as ever).
//
// GUI thread only. Passes nest: a completion function that queues a non-deferred kind, or one that waits, starts a
// pass inside the running one; every pass reads the slots afresh by index.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace kest::console {

// The request kinds: the numbers are the interface between the console's windows and this layer. Kinds missing here
// have no work.
enum REQUEST_KIND : int32_t {
  RQ_READ_CONFIG8 = 1,  // the configuration of an 8-LD adapter into the context's ADAPTER_CONFIG
  RQ_WRITE_CONFIG8 = 2,
  RQ_DEVICE_TYPE = 3,  // word: the drive's peripheral device type
  RQ_NO_WORK_AFTER = 4,
  RQ_DRIVE_SIZE = 5,  // word: usable sectors
  RQ_SELF_TEST = 6,   // completes on its tenth pass
  RQ_READ_LOG = 10,   // the tail of RAID.LOG into an 8,001-byte buffer
  RQ_CLEAR_LOG = 11,
  RQ_NO_WORK_12 = 12,
  RQ_NO_WORK_13 = 13,
  RQ_FLUSH_CACHE = 14,
  RQ_START_INIT = 16,
  RQ_INIT_PROGRESS = 17,  // word: per cent
  RQ_START_CHECK = 18,
  RQ_CHECK_PROGRESS = 19,  // word: per cent (consistency check or background initialisation)
  RQ_DRIVE_PREPARE = 20,   // drive command 0x75 mode 1
  RQ_START_REBUILD = 21,
  RQ_REBUILD_PROGRESS = 22,  // word: per cent
  RQ_ABORT_REBUILD = 23,
  RQ_FORMAT = 24,
  RQ_START_DIAG = 26,
  RQ_DIAG_PROGRESS = 27,  // word: per cent
  RQ_ABORT_DIAG = 28,
  RQ_DRIVE_ONLINE = 29,
  RQ_DRIVE_FAILED = 30,
  RQ_HOT_SPARE = 31,     // extra1 capacity, extra2 logical drive + 1 (0 global)
  RQ_DRIVE_MODE2 = 32,   // drive command 0x75 mode 2
  RQ_DRIVE_CMD76 = 33,   // drive command 0x76
  RQ_OPEN_SESSION = 34,  // data: the server's name (at least 4 bytes)
  RQ_CLOSE_SESSION = 35,
  RQ_STATISTICS = 36,  // data: KestRAID_Statistics
  RQ_INQUIRY = 37,     // data: DEVICE_INFO_RECORD
  RQ_NO_WORK_38 = 38,
  RQ_TAPE_REWIND = 40,
  RQ_TAPE_ERASE = 41,
  RQ_TAPE_LOAD = 42,
  RQ_CLEAR_CONFIG = 44,
  RQ_NO_WORK_45 = 45,
  RQ_LD_POLICIES = 46,         // data: ADAPTER_CONFIG; extra1 bits 4 cache, 2 read, 1 write
  RQ_GET_REBUILD_RATE = 47,    // word: the rate
  RQ_SET_REBUILD_RATE = 48,    // data byte 0: the rate
  RQ_ADAPTER_COUNT = 49,       // word: the adapter count
  RQ_ADAPTER_PROPERTIES = 50,  // data: ADAPTER_PROPERTIES
  RQ_CHANNEL_OFF = 51,
  RQ_CHANNEL_ON = 52,
  RQ_CHANNEL_MODE = 53,  // word: the mode (0, 2 or 3)
  RQ_CHANNEL_INFO = 54,  // data: 9 bytes, the channel's 8 characters and a terminator
  RQ_ABORT_INIT = 55,
  RQ_ABORT_CHECK = 56,
  RQ_ALARM_QUERY = 57,  // word: the alarm setting
  RQ_ALARM_SET_0 = 58,
  RQ_ALARM_SET_1 = 59,
  RQ_ALARM_SILENCE = 60,
  RQ_RECONSTRUCT = 61,           // extra1 sub-request 0-4, extra2 a value; data: its bytes
  RQ_RECONSTRUCT_PROGRESS = 62,  // data byte 0: per cent
  RQ_NO_WORK_63 = 63,
  RQ_CHANNEL_COUNT = 64,  // data: 2 bytes, the channel count twice
  RQ_ENCLOSURE_ON = 65,
  RQ_ENCLOSURE_OFF = 66,
  RQ_ENCLOSURE_SELF_TEST = 67,  // data: 4 bytes
  RQ_ENCLOSURE_STATUS = 68,     // data: 84 bytes
  RQ_ENCLOSURE_RECORD = 70,     // data: the enclosure view's 200-byte record
  RQ_SERVER_VERSION = 71,       // data: 4 bytes
  RQ_DISK_CONFIG = 72,          // data: ADAPTER_CONFIG
  RQ_READ_VSIZE_MASK = 76,      // data: 1 byte (8-LD) or 8
  RQ_WRITE_VSIZE_MASK = 77,
  RQ_DRIVE_CMD6A = 78,
  RQ_LOGIN = 79,             // data: the 128-byte login record; param the access mode
  RQ_ADAPTER_IDENTITY = 80,  // data: ADAPTER_IDENTITY
  RQ_BATTERY_INFO = 84,      // word: the battery byte, or -1
  RQ_READ_CONFIG40 = 86,     // data: ADAPTER_CONFIG
  RQ_WRITE_CONFIG40 = 87,
  RQ_READ_ENQUIRY3 = 88,  // into the console's Enquiry3 copy
  RQ_BGI_STATES = 89,     // into the background-initialisation monitor's state table
  RQ_DRIVE_SIZE_90 = 90,
  RQ_BGI_SETTING = 91,   // data byte 0: the setting
  RQ_DISK_MAP = 92,      // data: 1,972 bytes; extra1 the logical-drive count
  RQ_DYNAMIC_DISK = 93,  // data: 1 byte
  RQ_INFO_0x12 = 94,     // data: 512 bytes; extra1 the value
};
inline constexpr int32_t REQUEST_KIND_LAST = 94;
inline constexpr int32_t REQUEST_BUSY = 0x80;
inline constexpr int32_t REQUEST_PENDING = 100;  // a waiter's context status until the request completes

// Kinds that wait for the next pass instead of starting one; kinds held in their slots while views_ready is 0;
// kinds that have work.
bool is_deferred_kind(int32_t kind);
bool is_held_while_rescanning(int32_t kind);
bool has_work(int32_t kind);

// The submitter's context, allocated zeroed and owned by the submitter (or, for some kinds, by the completion
// function, which deletes it). `data` is the kind's buffer or record with its real size: the layer never reads or
// writes beyond it, and a kind whose data is missing or too small completes with 255 without a command.
struct REQUEST_CONTEXT {
  std::span<uint8_t> data;
  void* owner = nullptr;     // the window or object the request runs for
  void* third = nullptr;     // as a rule the REQUEST_QUEUE, so a completion function can queue the next request
  int32_t status = 0;        // REQUEST_PENDING while a waiter waits; completion functions store the final status
  void* word5 = nullptr;     // for the completion function
  void* word6 = nullptr;     // kind 61 leaves the reconstruction record's address here
  std::vector<uint8_t> own;  // bytes the context owns (see own_bytes)
  // On the heap and owned by the completion functions of its chain (the last deletes it, or queues it again): a
  // request dropped with the session takes it with it. Never set on a waiter's context.
  bool chain_owned = false;

  REQUEST_CONTEXT() = default;
  REQUEST_CONTEXT(const REQUEST_CONTEXT&) = delete;
  REQUEST_CONTEXT& operator=(const REQUEST_CONTEXT&) = delete;

  // data views a record of the caller's.
  template <class T>
  void set_data(T& record) {
    data = std::span<uint8_t>(reinterpret_cast<uint8_t*>(&record), sizeof(T));
  }
  // The record data views, when data is exactly one T (set with set_data), else null.
  template <class T>
  T* data_as() const {
    return data.size() == sizeof(T) ? reinterpret_cast<T*>(data.data()) : nullptr;
  }
  // n zeroed bytes the context owns, which data views; they go with the context.
  std::span<uint8_t> own_bytes(size_t n) {
    own.assign(n, 0);
    data = own;
    return data;
  }
  // The first 32-bit word of data (a status word, a progress, a count).
  bool has_word() const { return data.size() >= 4; }
  int32_t word() const {
    int32_t w = 0;
    if (has_word()) std::memcpy(&w, data.data(), 4);
    return w;
  }
  void set_word(int32_t w) {
    if (has_word()) std::memcpy(data.data(), &w, 4);
  }
};

// A zeroed heap context owned by the chain of requests it travels with (chain_owned).
REQUEST_CONTEXT* new_chain_context();

// A completion function: (status, param, context). The status is the command's (0, 1-15, 156-158, 255, -1 for a
// refused login) or the request-level 3 (finished) and 1 (failed) where a kind says so.
using REQUEST_CALLBACK = std::function<void(int32_t status, int32_t param, REQUEST_CONTEXT* context)>;

// The completion functions that only touch the context.
void store_status(int32_t status, int32_t param, REQUEST_CONTEXT* context);           // the status into context->status
void free_context(int32_t status, int32_t param, REQUEST_CONTEXT* context);           // deletes the context
void free_context_and_data(int32_t status, int32_t param, REQUEST_CONTEXT* context);  // the same: data it owns goes too

struct REQUEST_ENTRY {
  int32_t kind = 0;
  int32_t param = 0;  // a logical drive 0-39, a channel 0-3 or a drive row (channel * 16 + target)
  REQUEST_CALLBACK callback;
  REQUEST_CONTEXT* context = nullptr;
  int32_t extra1 = 0;
  int32_t extra2 = 0;
};

// What the queue hands its passes to (the request processor).
class REQUEST_RUNNER {
 public:
  virtual ~REQUEST_RUNNER() = default;
  virtual void process_requests(int first_slot, bool single_slot) = 0;
  virtual uint32_t send_keepalive() = 0;
  virtual uint32_t notify_power_state(int flag) = 0;
};

class RUNNING_REQUEST;

class REQUEST_QUEUE {
 public:
  static constexpr int SLOTS = 64;

  REQUEST_QUEUE() = default;
  REQUEST_QUEUE(const REQUEST_QUEUE&) = delete;
  REQUEST_QUEUE& operator=(const REQUEST_QUEUE&) = delete;

  // The slot taken (0-63), or -1: the queue is full or the kind has no work. A non-deferred kind runs a pass before
  // the call returns (the slot may then be free again, or hold another request).
  int queue_request(int32_t kind, int32_t param, REQUEST_CALLBACK callback, REQUEST_CONTEXT* context,
                    int32_t extra1 = 0, int32_t extra2 = 0);
  // A pass over the slots (request_processor.h); every caller passes 0 and false.
  void process_requests(int first_slot = 0, bool single_slot = false);
  // 0xD4 with the session id (after every pass with a session, and by the request pump).
  uint32_t send_keepalive();
  // 0xE4 with the session id and flag 1 (the machine is about to suspend) or 0 (it has resumed); it goes out even
  // while the console is suspended.
  uint32_t notify_power_state(int flag);

  void set_runner(REQUEST_RUNNER* runner) { runner_ = runner; }
  // Frees every slot without completion functions (a successful close of the session). A context that a waiter
  // still waits on (REQUEST_PENDING) gets 255; a chain-owned one is deleted unless a running request holds it, and
  // one that the running request holding it had queued again goes when that request ends.
  void drop_all();
  // Changes whenever drop_all clears the slots (a running request then knows its slot is no longer its own).
  uint32_t generation() const { return generation_; }

  uint32_t session_id = 0;  // 0: full access, or no session yet
  std::array<REQUEST_ENTRY, SLOTS> slots;

 private:
  friend class RUNNING_REQUEST;
  REQUEST_RUNNER* runner_ = nullptr;
  uint32_t generation_ = 0;
  // The requests being run (passes nest), linked through the requests themselves: every request of a pass joins and
  // leaves it, so both are a few pointer moves.
  const RUNNING_REQUEST* running_ = nullptr;
  // Chain-owned contexts that a running request's completion queued again, dropped before it returned (the session
  // closed inside it): the queue owned them then, so they go when that request ends.
  std::vector<const REQUEST_CONTEXT*> dropped_while_running_;
  template <class F>
  bool any_running(F&& f) const;
  bool held_by_running(const REQUEST_CONTEXT* context) const;
  bool in_a_slot(const REQUEST_CONTEXT* context) const;
  // Whether a running request is in its completion with `context` and `slot` is not its own entry.
  bool queued_again_by_completion(const REQUEST_CONTEXT* context, int slot) const;
  // Deletes `context` when it was dropped while running, no running request holds it any more and no slot took it
  // since; true when it did. Every completion asks, and there is seldom anything dropped.
  bool free_dropped(REQUEST_CONTEXT* context) { return !dropped_while_running_.empty() && free_dropped_now(context); }
  bool free_dropped_now(REQUEST_CONTEXT* context);
};

// Queues (kind, param, callback, context) and keeps the kit's events flowing (EV_NO_OPERATION appended so that no
// take blocks, every other event handed to the window manager) until context->status leaves REQUEST_PENDING; the
// caller set it to REQUEST_PENDING and passes a completion function that stores the status (store_status). Answers
// 1 when the final status is not 0 (or the queue refused the request), else 0. An event taken when the status has
// just become final is put back, not lost. Needs the kit's event queue and window manager (kitEventQueue,
// kitTaskManager).
int submit_and_wait(REQUEST_CONTEXT* context, int32_t kind, REQUEST_QUEUE& queue, int32_t param,
                    REQUEST_CALLBACK callback);

// One request as a pass runs it: the entry as the pass found it (its completion function taken out of the slot), and
// the moves a kind makes on its slot.
class RUNNING_REQUEST {
 public:
  RUNNING_REQUEST(REQUEST_QUEUE& queue, int slot);
  // A chain-owned context whose request was dropped while it ran and that neither completed nor went back to a
  // slot is deleted here: nothing else refers to it any more.
  ~RUNNING_REQUEST();
  RUNNING_REQUEST(const RUNNING_REQUEST&) = delete;
  RUNNING_REQUEST& operator=(const RUNNING_REQUEST&) = delete;

  // Gives the slot back, once, and only while it still holds this request (a nested pass may have dropped every
  // slot since, and another request may have taken it).
  void free_slot();
  // Marks the slot busy: passes leave it alone until it is freed (or its job's end frees it).
  void mark_busy();
  // The request stays queued after this run (its completion function goes back with it to its slot); a kind that
  // neither frees nor keeps its slot completes before this object goes.
  void keep();
  // The completion function with (status, param, context), when there is one; some kinds pass another parameter.
  void complete(int32_t status) const { complete(status, param); }
  void complete(int32_t status, int32_t passed_param) const;

  REQUEST_QUEUE& queue;
  const int slot;
  const int32_t kind, param, extra1, extra2;
  REQUEST_CONTEXT* const context;
  // The context's data when it holds at least n bytes, else an empty span.
  std::span<uint8_t> data(size_t n) const {
    return context && context->data.size() >= n ? context->data : std::span<uint8_t>();
  }

 private:
  friend class REQUEST_QUEUE;
  bool ours() const;
  REQUEST_CALLBACK callback_;
  uint32_t generation_;
  // Leaves the queue's running list, once.
  void unregister() const;
  // The destructor's end of a chain-owned context that was dropped while this request ran.
  void drop_context();
  mutable const RUNNING_REQUEST* prev_ = nullptr;  // the queue's running list
  mutable const RUNNING_REQUEST* next_ = nullptr;
  bool freed_ = false;
  mutable bool completed_ = false;
  mutable bool completing_ = false;
  mutable bool registered_ = true;
};

// A pass runs every request through the members below: they are defined here so that the pass keeps them inline.

inline RUNNING_REQUEST::RUNNING_REQUEST(REQUEST_QUEUE& q, int s)
    : queue(q),
      slot(s),
      kind(q.slots[static_cast<size_t>(s)].kind),
      param(q.slots[static_cast<size_t>(s)].param),
      extra1(q.slots[static_cast<size_t>(s)].extra1),
      extra2(q.slots[static_cast<size_t>(s)].extra2),
      context(q.slots[static_cast<size_t>(s)].context),
      callback_(std::move(q.slots[static_cast<size_t>(s)].callback)),
      generation_(q.generation()) {
  next_ = queue.running_;
  if (next_) next_->prev_ = this;
  queue.running_ = this;
}

inline RUNNING_REQUEST::~RUNNING_REQUEST() {
  unregister();
  // Once completed, the completion function owns the context (it may be gone already).
  if (completed_ || !context || !context->chain_owned || queue.generation() == generation_) return;
  drop_context();
}

inline void RUNNING_REQUEST::unregister() const {
  if (!registered_) return;
  registered_ = false;
  (prev_ ? prev_->next_ : queue.running_) = next_;
  if (next_) next_->prev_ = prev_;
}

inline bool RUNNING_REQUEST::ours() const {
  const REQUEST_ENTRY& e = queue.slots[static_cast<size_t>(slot)];
  return !freed_ && queue.generation() == generation_ && (e.kind == kind || e.kind == (kind | REQUEST_BUSY));
}

inline void RUNNING_REQUEST::free_slot() {
  if (ours()) {
    REQUEST_ENTRY& e = queue.slots[static_cast<size_t>(slot)];
    e.kind = 0;
    e.context = nullptr;
    e.callback = nullptr;
  }
  freed_ = true;
}

inline void RUNNING_REQUEST::complete(int32_t status, int32_t passed_param) const {
  completed_ = true;
  completing_ = true;
  if (callback_) callback_(status, passed_param, context);
  completing_ = false;
  unregister();  // the context may be gone: its address must not shield another from a later drop
  // The completion queued its context again and the session closed before it returned: the drop left it for now.
  if (context) queue.free_dropped(context);
}

}  // namespace kest::console
