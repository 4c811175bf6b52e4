// The request processor: the pass over the 64 slots of the REQUEST_QUEUE that runs every waiting request, followed,
// while a server session is open, by a keep-alive and one notify poll. A pass starts inside every non-deferred
// queue_request and from the main window's timer.
//
// The pass: nothing once the connection is lost or while the console is suspended; a pass that finds poll_failures
// at POLL_FAILURES_FATAL shows the lost-connection box, closes the full-access and single-instance guards and ends
// the process with exit_flags (the session is not closed). Then the failures the drive-job workers queued are shown.
// Without a session the walk starts at the first open-session request (a close-session request found first completes
// with 0 and ends the pass; neither: the pass ends). The walk runs every occupied slot in order, leaving kinds 22-25,
// 27 and 28 while views_ready is 0 and busy slots always, and ends after a close-session request.
//
// The notify poll (notify_state NOTIFY_IDLE) first checks the predictive flags, then asks the server what changed:
// a drive's state (posted as 26501 unless the console caused it itself), a reconstruction's end (26505), an
// asynchronous job's end (the slot it names gets its completion function), predictive flags or sense log (26504),
// an enclosure or battery change (a RAID.LOG line). A failed poll is followed by a version probe; when that fails too
// the console shows message 100 and the next pass ends it. Every poll that brings nothing or fails runs the
// background-initialisation monitor.
//
// A poll reply is outside input: a job's slot must hold a running asynchronous job with a completion function, and
// channels (0-3), targets (0-15) and logical drives (0-39) are checked before anything is posted; anything else is
// ignored. GUI thread only; passes nest (every slot is read afresh by index, the state at every use).
#pragma once

#include <array>
#include <cstdint>

#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/local_server.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

class BGINIT_MONITOR;
class CommandRouter;
class ConsoleHelpers;
class CONSOLE_SHELL;
class DirectReads;
class EventMonitors;
class NOTIFY_POST;
class RequestSequences;

// Language texts and messages of the processor.
inline constexpr unsigned TEXT_CONNECTION_LOST = 315, TEXT_CONNECTION_LOST_CAPTION = 426;
inline constexpr unsigned TEXT_VIEW_ONLY_QUESTION = 317, TEXT_VIEW_ONLY_CAPTION = 319;
inline constexpr int MESSAGE_SERVER_SILENT = 100;  // shown with message_box_ids (language text 101)

class REQUEST_PROCESSOR : public REQUEST_RUNNER {
 public:
  REQUEST_PROCESSOR(CONSOLE_STATE& state, REQUEST_QUEUE& queue, CommandRouter& router, EventMonitors& monitors,
                    DirectReads& reads, RequestSequences& sequences, BGINIT_MONITOR& bginit, NOTIFY_POST& post,
                    ConsoleHelpers& helpers, CONSOLE_SHELL& shell);
  ~REQUEST_PROCESSOR() override;
  REQUEST_PROCESSOR(const REQUEST_PROCESSOR&) = delete;
  REQUEST_PROCESSOR& operator=(const REQUEST_PROCESSOR&) = delete;

  void process_requests(int first_slot, bool single_slot) override;
  uint32_t send_keepalive() override;
  uint32_t notify_power_state(int flag) override;

  // The last notify poll's reply.
  const NOTIFY_REPLY& notify_reply() const { return notify_reply_; }

 private:
  void run(RUNNING_REQUEST& r);
  void open_session(RUNNING_REQUEST& r);
  uint32_t send_open_session(std::span<uint8_t> name);
  void close_session(RUNNING_REQUEST& r);
  void notify_poll();
  void act_on_reply();
  void job_done(uint32_t slot, uint32_t job_status);
  void stop_console();
  uint32_t send(uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer, uint32_t length_in,
                std::span<uint8_t> buffer, bool adapter_less = false);
  uint32_t send_drive(uint8_t opcode, int32_t row, uint32_t p3, uint32_t transfer, std::span<uint8_t> buffer);
  void enclosure_command(RUNNING_REQUEST& r);

  CONSOLE_STATE& state_;
  REQUEST_QUEUE& queue_;
  CommandRouter& router_;
  EventMonitors& monitors_;
  DirectReads& reads_;
  RequestSequences& sequences_;
  BGINIT_MONITOR& bginit_;
  NOTIFY_POST& post_;
  ConsoleHelpers& helpers_;
  CONSOLE_SHELL& shell_;
  NOTIFY_REPLY notify_reply_;
  std::array<uint8_t, 4> alarm_buffer_{};  // the console's one-word alarm buffer
};

}  // namespace kest::console
