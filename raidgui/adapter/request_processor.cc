/*
 * Runs the console's queued requests and polls the server for notifications. A pass walks the
 * slots, wraps a runnable one in a RUNNING_REQUEST and gives it to run, which delegates to the
 * sequences and monitors or sends a command through the router. A pass that gets to its end with
 * the session open sends a keep-alive and polls; the reply may post a record for the main loop or
 * complete a drive job. Completion functions run inside the pass and may queue requests or start a
 * nested pass, which is why the order of freeing a slot, changing state and completing matters
 * throughout.
 */
#include "raidgui/adapter/request_processor.h"

#include <algorithm>
#include <cstring>

#include "platform/kit/native_types.h"
#include "protocol/byte_order.h"
#include "protocol/record.h"
#include "raidgui/adapter/bginit_monitor.h"
#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/direct_reads.h"
#include "raidgui/adapter/event_monitors.h"
#include "raidgui/adapter/notify_pump.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/request_sequences.h"
#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {
namespace {

constexpr uint32_t SESSION_ID_SIZE = 4;
constexpr size_t CHANNEL_INFO_SIZE = 8;
constexpr uint8_t DRIVE_MODE_PREPARE = 1, DRIVE_MODE_2 = 2;
constexpr uint8_t DIAG_SEQUENTIAL = 2;
constexpr uint8_t ALARM_QUERY = 3, ALARM_SILENCE = 2;
constexpr uint32_t VSIZE_READ = 1, VSIZE_WRITE = 2;
constexpr uint8_t BATTERY_INFO = 1;
constexpr size_t LOGIN_RECORD_SIZE = 128;
constexpr size_t BGI_SETTING_SIZE = 41;  // the adapter answers the setting and one byte per logical drive
constexpr size_t DISK_MAP_SIZE = 1972;
constexpr size_t INFO_0x12_SIZE = 512;
constexpr uint32_t PREDICTIVE_WORDS_SIZE = 16;
constexpr size_t ENCLOSURE_SELF_TEST_SIZE = 4, ENCLOSURE_REPLY_SIZE = 84;

// A row is channel * 16 + target: row 37 is channel 2, target 5.
uint32_t channel_of(int32_t row) {
  return static_cast<uint32_t>(row) / 16;
}
uint32_t target_of(int32_t row) {
  return static_cast<uint32_t>(row) % 16;
}

// The kinds that job_done may complete from a server report. They match the ones run gives to
// drive_job; a new worker job missing here would have its report ignored.
bool is_async_job(int32_t kind) {
  return kind == RQ_FORMAT || kind == RQ_TAPE_REWIND || kind == RQ_TAPE_ERASE || kind == RQ_TAPE_LOAD;
}

}  // namespace

REQUEST_PROCESSOR::REQUEST_PROCESSOR(CONSOLE_STATE& state, REQUEST_QUEUE& queue, CommandRouter& router,
                                     EventMonitors& monitors, DirectReads& reads, RequestSequences& sequences,
                                     BGINIT_MONITOR& bginit, NOTIFY_POST& post, ConsoleHelpers& helpers,
                                     CONSOLE_SHELL& shell)
    : state_(state),
      queue_(queue),
      router_(router),
      monitors_(monitors),
      reads_(reads),
      sequences_(sequences),
      bginit_(bginit),
      post_(post),
      helpers_(helpers),
      shell_(shell) {
  queue_.set_runner(this);
}

REQUEST_PROCESSOR::~REQUEST_PROCESSOR() {
  // In REQUEST_LAYER the queue is declared before the processor and so outlives it; it must not
  // keep a runner that is gone.
  queue_.set_runner(nullptr);
}

// The pass's own steps, taken for every request (process_requests, run, send, and the router's route_call) are marked
// hot: the compiler keeps them together, away from the code the console runs now and then, so that a pass of many
// requests loses less time fetching them again between the commands.
[[gnu::hot]] uint32_t REQUEST_PROCESSOR::send(uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer,
                                              uint32_t length_in, std::span<uint8_t> buffer, bool adapter_less) {
  uint32_t length = length_in;
  // Commands meant for the server itself (version, login, opening and closing a session) carry
  // adapter 0, whichever adapter is selected.
  const uint8_t adapter = adapter_less ? 0 : state_.adapter();
  return router_.route_call({KestRCall::make_code(opcode, adapter), p1, p2, p3, transfer}, length, buffer);
}

uint32_t REQUEST_PROCESSOR::send_drive(uint8_t opcode, int32_t row, uint32_t p3, uint32_t transfer,
                                       std::span<uint8_t> buffer) {
  return send(opcode, channel_of(row), target_of(row), p3, transfer, 0, buffer);
}

uint32_t REQUEST_PROCESSOR::send_keepalive() {
  return send(SRV_KEEP_ALIVE, queue_.session_id, 0, 0, 0, 0, {});
}

uint32_t REQUEST_PROCESSOR::notify_power_state(int flag) {
  return send(SRV_POWER_STATE, queue_.session_id, static_cast<uint32_t>(flag), 0, 0, 0, {});
}

void REQUEST_PROCESSOR::stop_console() {
  state_.connection_lost = 1;  // before the box: a pass that starts while it is up returns at once
  const std::string text = helpers_.text(TEXT_CONNECTION_LOST), caption = helpers_.text(TEXT_CONNECTION_LOST_CAPTION);
  helpers_.show_box(text.c_str(), caption.c_str(), MB_ICONSTOP | MB_SYSTEMMODAL | MB_OK);
  router_.local().server().close_full_access_handle();
  shell_.close_single_instance();
  shell_.exit_process(static_cast<int>(state_.exit_flags));
}

[[gnu::hot]] void REQUEST_PROCESSOR::process_requests(int first_slot, bool single_slot) {
  // Requests are not dropped here: while the console is suspended they stay in their slots for a
  // later pass.
  if (state_.connection_lost || state_.suspended) return;
  if (state_.poll_failures >= POLL_FAILURES_FATAL) return stop_console();
  router_.local().hooks().show_worker_errors();

  // A negative slot starts at 0. One at or past the end becomes SLOTS, so no request runs, but
  // with an open session the keep-alive and the poll still go out.
  int start = std::clamp(first_slot, 0, REQUEST_QUEUE::SLOTS);
  // Without a session only opening or closing one counts, and the search goes past the first slot
  // even when single_slot is set. A close request found first is completed with 0 and sends
  // nothing. An open request becomes the start of the pass: with it in slot 5, a request waiting
  // in slot 3 is left for a later pass.
  if (!state_.session_open) {
    int open = -1;
    for (int i = start; i < REQUEST_QUEUE::SLOTS && open < 0; ++i) {
      const int32_t kind = queue_.slots[static_cast<size_t>(i)].kind;
      if (kind == RQ_CLOSE_SESSION) {
        RUNNING_REQUEST r(queue_, i);
        r.free_slot();
        r.complete(0);
        return;
      }
      if (kind == RQ_OPEN_SESSION) open = i;
    }
    if (open < 0) return;
    start = open;
  }
  for (int i = start; i < REQUEST_QUEUE::SLOTS; ++i) {
    // Read afresh for each slot, because the completion functions of earlier slots may have
    // changed it. A request they queue further on runs in this same pass; one queued into an
    // earlier slot waits for the next.
    const int32_t kind = queue_.slots[static_cast<size_t>(i)].kind;
    // Kind 0 is an empty slot. A slot marked busy must fail this test too, or a nested pass would
    // run its request twice. Kinds held while rescanning stay queued until views_ready is nonzero.
    const bool runs =
        (kind & 0x7F) != 0 && kind <= REQUEST_KIND_LAST && !(state_.views_ready == 0 && is_held_while_rescanning(kind));
    if (runs) {
      RUNNING_REQUEST r(queue_, i);
      run(r);
      // The local copy of the kind is tested, since the slot has been given back by now. No
      // further slot runs and no keep-alive goes out for the closed session.
      if (kind == RQ_CLOSE_SESSION) return;
    }
    if (single_slot) break;
  }
  if (!state_.session_open) return;
  send_keepalive();
  notify_poll();
}

[[gnu::hot]] void REQUEST_PROCESSOR::run(RUNNING_REQUEST& r) {
  // A kind whose context does not hold its data: the slot goes and the completion function hears 255.
  auto refuse = [&r] {
    r.free_slot();
    r.complete(KR_HOST_FAILURE);
  };
  auto finish = [&r](uint32_t status) { r.complete(static_cast<int32_t>(status)); };
  // This is just param made unsigned: the channel kinds and the login pass it as p1 too, while the
  // drive kinds give param to send_drive as a row.
  const uint32_t ld = static_cast<uint32_t>(r.param);
  // The kinds handed to another method arrive there with the slot still held; the branches worked
  // out below give it back themselves.
  switch (r.kind) {
    case RQ_READ_CONFIG8:
    case RQ_READ_CONFIG40:
      return sequences_.read_config(r);
    case RQ_WRITE_CONFIG8:
    case RQ_WRITE_CONFIG40:
      return sequences_.write_config(r);
    case RQ_CLEAR_CONFIG:
      return sequences_.clear_config(r);
    case RQ_DISK_CONFIG:
      return sequences_.disk_config(r);
    case RQ_DRIVE_SIZE:
    case RQ_DRIVE_SIZE_90:
      return sequences_.drive_size(r);
    case RQ_SELF_TEST:
      return sequences_.self_test(r);
    case RQ_FLUSH_CACHE:
    case RQ_ABORT_DIAG:
      return sequences_.busy_command(r);
    case RQ_INIT_PROGRESS:
    case RQ_CHECK_PROGRESS:
    case RQ_REBUILD_PROGRESS:
      return sequences_.progress(r);
    case RQ_START_REBUILD:
    case RQ_ABORT_REBUILD:
    case RQ_DRIVE_ONLINE:
    case RQ_DRIVE_FAILED:
    case RQ_RECONSTRUCT_PROGRESS:
      return sequences_.own_drive_change(r);
    case RQ_FORMAT:
    case RQ_TAPE_REWIND:
    case RQ_TAPE_ERASE:
    case RQ_TAPE_LOAD:
      return sequences_.drive_job(r);
    case RQ_LD_POLICIES:
      return sequences_.ld_policies(r);
    case RQ_ADAPTER_COUNT:
      return sequences_.adapter_count(r);
    case RQ_ABORT_CHECK:
      return sequences_.abort_check(r);
    case RQ_RECONSTRUCT:
      return sequences_.reconstruct(r);
    case RQ_CHANNEL_COUNT:
      return sequences_.channel_count(r);
    case RQ_ENCLOSURE_RECORD:
      return sequences_.enclosure_record(r);
    case RQ_OPEN_SESSION:
      return open_session(r);
    case RQ_CLOSE_SESSION:
      return close_session(r);

    case RQ_NO_WORK_AFTER:  // given back after its completion function: busy meanwhile, so no nested pass reruns it
      r.mark_busy();
      r.complete(0);
      return r.free_slot();
    // The slot goes first here, the reverse of RQ_NO_WORK_AFTER, so a request queued by the
    // completion function can take it.
    case RQ_CLEAR_LOG:
    case RQ_NO_WORK_12:
    case RQ_NO_WORK_13:
    case RQ_NO_WORK_38:
    case RQ_NO_WORK_45:
    case RQ_NO_WORK_63:
      r.free_slot();
      return r.complete(0);

    case RQ_DEVICE_TYPE: {
      // The result is stored as a word, so a context with fewer than four bytes is refused before
      // any command is sent.
      if (r.data(4).empty()) return refuse();
      // The lines below go on using r.param and r.context, here and in the other branches, so
      // freeing the slot must leave them intact in r.
      r.free_slot();
      std::array<uint8_t, INQUIRY_REPLY_SIZE> reply{};
      const uint32_t status = send_drive(SRV_DEVICE_INQUIRY, r.param, queue_.session_id, INQUIRY_REPLY_SIZE, reply);
      // The first inquiry byte is widened with its sign: 0x05 gives 5, 0xFF gives -1. A failed
      // inquiry stores 0, which a device can answer as well, so only the status tells the two
      // apart.
      r.context->set_word(status == KR_SUCCESS ? static_cast<int8_t>(reply[0]) : 0);
      return finish(status);
    }
    case RQ_READ_LOG: {
      const std::span<uint8_t> buffer = r.data(1);
      if (buffer.empty()) return refuse();
      r.free_slot();
      return r.complete(monitors_.read_log_tail(buffer));
    }
    case RQ_START_INIT:
    case RQ_START_CHECK:
      r.free_slot();
      return finish(send(r.kind == RQ_START_INIT ? OP_START_INIT : OP_START_CHECK, ld, 0, 0, 0, 0, {}));
    case RQ_DRIVE_PREPARE:
    case RQ_DRIVE_MODE2:
      r.free_slot();
      return finish(send_drive(OP_DRIVE_COMMAND_75, r.param,
                               r.kind == RQ_DRIVE_PREPARE ? DRIVE_MODE_PREPARE : DRIVE_MODE_2, 0, {}));
    case RQ_DRIVE_CMD76:
    case RQ_DRIVE_CMD6A:
      r.free_slot();
      return finish(
          send_drive(r.kind == RQ_DRIVE_CMD76 ? OP_DRIVE_COMMAND_76 : OP_DRIVE_COMMAND_6A, r.param, 0, 0, {}));
    case RQ_START_DIAG:
      r.free_slot();  // extra1 and extra2 (test type, pattern) are the submitter's; the command runs sequentially
      // The command's status is reduced to 0 or 1, as it is for RQ_DIAG_PROGRESS and
      // RQ_CHANNEL_INFO: a 255 from the router reaches the completion function as 1.
      return r.complete(send_drive(SRV_DIAG_START, r.param, DIAG_SEQUENTIAL, 0, {}) == KR_SUCCESS ? 0 : 1);
    case RQ_DIAG_PROGRESS: {
      if (r.data(4).empty()) return refuse();
      r.free_slot();
      std::array<uint8_t, 1> percent{};
      const uint32_t status = send_drive(SRV_DIAG_PROGRESS, r.param, 0, 1, percent);
      // On failure the word keeps what the submitter put there, unlike RQ_DEVICE_TYPE and
      // RQ_BATTERY_INFO, which overwrite it.
      if (status == KR_SUCCESS) r.context->set_word(percent[0]);
      return r.complete(status == KR_SUCCESS ? 0 : 1);
    }
    case RQ_HOT_SPARE:
      r.free_slot();  // given back once: a request its completion function queues may take the slot
      return finish(
          send(SRV_HOT_SPARE, ld, static_cast<uint32_t>(r.extra1), static_cast<uint32_t>(r.extra2), 0, 0, {}));
    case RQ_STATISTICS:
      r.free_slot();
      // The completion status is 0 whatever happens in this call, and likewise for RQ_INQUIRY and
      // RQ_ADAPTER_PROPERTIES, so it does not tell whether the read worked.
      monitors_.read_statistics(r.context);
      return r.complete(0);
    case RQ_INQUIRY:
      r.free_slot();
      monitors_.inquire_device(static_cast<int>(channel_of(r.param)), static_cast<int>(target_of(r.param)), r.context);
      return r.complete(0);
    case RQ_GET_REBUILD_RATE: {
      if (r.data(4).empty()) return refuse();
      r.free_slot();
      std::array<uint8_t, 1> rate{};
      const uint32_t status = send(OP_GET_REBUILD_RATE, 0, 0, 0, 1, 0, rate);
      if (status == KR_SUCCESS) r.context->set_word(rate[0]);
      return finish(status);
    }
    case RQ_SET_REBUILD_RATE: {
      const std::span<uint8_t> data = r.data(1);
      if (data.empty()) return refuse();
      r.free_slot();
      // The rate travels in a one-byte copy, so nothing written back into the buffer reaches the
      // submitter's context.
      std::array<uint8_t, 1> rate{data[0]};
      return finish(send(OP_SET_REBUILD_RATE, 0, 0, 0, 1, 1, rate));
    }
    case RQ_ADAPTER_PROPERTIES:
      r.free_slot();
      reads_.read_adapter_properties(r.context);
      return r.complete(0);
    case RQ_ADAPTER_IDENTITY:
      r.free_slot();
      return finish(reads_.read_adapter_identity(r.context));
    case RQ_CHANNEL_OFF:
    case RQ_CHANNEL_ON:
      r.free_slot();
      // The status is dropped here and for RQ_CHANNEL_MODE and RQ_ABORT_INIT; their completion
      // value is fixed and says nothing about the adapter's answer.
      send(r.kind == RQ_CHANNEL_OFF ? OP_CHANNEL_OFF : OP_CHANNEL_ON, ld, 0, 0, 0, 0, {});
      return r.complete(0);
    case RQ_CHANNEL_MODE: {
      if (r.data(4).empty()) return refuse();
      r.free_slot();
      // Same opcode as RQ_CHANNEL_ON, with the context's word as p2. A word of 0 therefore sends
      // exactly what RQ_CHANNEL_ON sends.
      send(OP_CHANNEL_ON, ld, static_cast<uint32_t>(r.context->word()), 0, 0, 0, {});
      return r.complete(0);
    }
    case RQ_CHANNEL_INFO: {
      // Eight bytes of information and the closing zero need nine bytes in the context. The answer
      // goes to a local array first, so a failed command leaves the text as it was.
      const std::span<uint8_t> text = r.data(CHANNEL_INFO_SIZE + 1);
      if (text.empty()) return refuse();
      r.free_slot();
      std::array<uint8_t, CHANNEL_INFO_SIZE> info{};
      const uint32_t status = send(OP_CHANNEL_INFO, ld, 0, 0, CHANNEL_INFO_SIZE, 0, info);
      if (status == KR_SUCCESS) {
        std::copy(info.begin(), info.end(), text.begin());
        text[CHANNEL_INFO_SIZE] = 0;
      }
      return r.complete(status == KR_SUCCESS ? 0 : 1);
    }
    case RQ_ABORT_INIT:
      r.free_slot();
      send(OP_ABORT_INIT, ld, 0, 0, 0, 0, {});
      return r.complete(STATUS_FINISHED);
    case RQ_ALARM_QUERY: {
      if (r.data(4).empty()) return refuse();
      r.free_slot();
      // The query code is stored as 03 00 00 00 and one byte is transferred. A one-byte answer
      // replaces only the 03, so the word read back lies between 0 and 255; if the command leaves
      // the buffer untouched, the submitter gets 3 back.
      wire::put_le32(alarm_buffer_.data(), ALARM_QUERY);
      send(OP_ALARM, 0, 0, 0, 1, 1, alarm_buffer_);
      r.context->set_word(static_cast<int32_t>(wire::get_le32(alarm_buffer_.data())));
      return r.complete(0);
    }
    case RQ_ALARM_SET_0:
    case RQ_ALARM_SET_1:
    case RQ_ALARM_SILENCE:
      r.free_slot();
      // The whole word is rewritten, because the buffer is a member shared with the query and
      // still holds its last contents.
      wire::put_le32(alarm_buffer_.data(), r.kind == RQ_ALARM_SET_0   ? 0u
                                           : r.kind == RQ_ALARM_SET_1 ? 1u
                                                                      : uint32_t{ALARM_SILENCE});
      send(OP_ALARM, 0, 0, 0, 1, 1, alarm_buffer_);
      return r.complete(0);
    case RQ_ENCLOSURE_ON:
    case RQ_ENCLOSURE_OFF:
    case RQ_ENCLOSURE_SELF_TEST:
    case RQ_ENCLOSURE_STATUS:
      return enclosure_command(r);
    case RQ_SERVER_VERSION: {
      const std::span<uint8_t> version = r.data(4);
      if (version.empty()) return refuse();
      r.free_slot();
      return finish(send(SRV_VERSION, 0, 0, 0, 4, 0, version.first(4), true));
    }
    case RQ_READ_VSIZE_MASK:
    case RQ_WRITE_VSIZE_MASK: {
      // The size needed depends on the selected adapter's firmware: one byte for old firmware,
      // otherwise eight. A submitter that supplies eight bytes passes the check either way.
      const uint32_t size = state_.old_firmware() ? 1 : 8;
      const std::span<uint8_t> mask = r.data(size);
      if (mask.empty()) return refuse();
      r.free_slot();
      const uint32_t which = r.kind == RQ_READ_VSIZE_MASK ? VSIZE_READ : VSIZE_WRITE;
      const uint32_t status = send(OP_LD_BIT_MASK, which, 0, 0, 1, size, mask.first(size));
      // The second value, 1 for a read and 2 for a write, lets one completion function serve both
      // kinds.
      return r.complete(static_cast<int32_t>(status), static_cast<int32_t>(which));
    }
    case RQ_LOGIN: {
      const std::span<uint8_t> record = r.data(LOGIN_RECORD_SIZE);
      if (record.empty()) return refuse();
      r.free_slot();
      return finish(
          send(SRV_LOGIN, ld, 0, 0, LOGIN_RECORD_SIZE, LOGIN_RECORD_SIZE, record.first(LOGIN_RECORD_SIZE), true));
    }
    case RQ_BATTERY_INFO: {
      if (r.data(4).empty()) return refuse();
      r.free_slot();
      std::array<uint8_t, 4> info{};
      const uint32_t status = send(OP_BATTERY, BATTERY_INFO, 0, 0, 4, 0, info);
      // Only the first of the four bytes is handed on. It lies between 0 and 255, so -1 cannot be
      // mistaken for an answer.
      r.context->set_word(status == KR_SUCCESS ? info[0] : -1);
      return finish(status);
    }
    case RQ_READ_ENQUIRY3:
      r.free_slot();
      // The answer goes straight into the console-wide copy, so this kind needs no context;
      // RQ_BGI_STATES below likewise fills a buffer of bginit_.
      return finish(send(OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, ENQUIRY3_COPY_SIZE, 0, state_.enquiry3_copy));
    case RQ_BGI_STATES:
      r.free_slot();
      return finish(send(OP_EXTENDED_INFO, INFO_BGI_STATES, 0, 0, 40, 0, bginit_.new_state()));
    case RQ_BGI_SETTING: {
      // The adapter answers 41 bytes, the setting first: read them whole, hand the caller its byte.
      const std::span<uint8_t> setting = r.data(1);
      if (setting.empty()) return refuse();
      r.free_slot();
      std::array<uint8_t, BGI_SETTING_SIZE> reply{};
      const uint32_t status = send(OP_EXTENDED_INFO, INFO_BGI_SETTING, 0, 0, BGI_SETTING_SIZE, 0, reply);
      if (status == KR_SUCCESS) setting[0] = reply[0];
      return finish(status);
    }
    case RQ_DISK_MAP: {
      const std::span<uint8_t> map = r.data(DISK_MAP_SIZE);
      if (map.empty()) return refuse();
      r.free_slot();
      return finish(send(LOCAL_DISK_MAP, state_.adapter(), static_cast<uint32_t>(r.extra1), 0, DISK_MAP_SIZE, 0,
                         map.first(DISK_MAP_SIZE)));
    }
    case RQ_DYNAMIC_DISK: {
      const std::span<uint8_t> flag = r.data(1);
      if (flag.empty()) return refuse();
      r.free_slot();
      return finish(send(LOCAL_IS_DYNAMIC_DISK, ld, 0, 0, 1, 0, flag.first(1)));
    }
    case RQ_INFO_0x12: {
      const std::span<uint8_t> out = r.data(INFO_0x12_SIZE);
      if (out.empty()) return refuse();
      r.free_slot();
      return finish(send(OP_EXTENDED_INFO, INFO_0x12, static_cast<uint32_t>(r.extra1), 0, 0, INFO_0x12_SIZE,
                         out.first(INFO_0x12_SIZE)));
    }
    default:  // no work (never queued): it stays
      return r.keep();
  }
}

// Sends one enclosure command with the enclosure's kind as p3. Switching on is the default opcode;
// the self-test and the status are the two kinds that bring data back, 4 and 84 bytes.
void REQUEST_PROCESSOR::enclosure_command(RUNNING_REQUEST& r) {
  size_t size = 0;
  uint8_t opcode = SRV_ENCL_SET_ON;
  if (r.kind == RQ_ENCLOSURE_OFF) opcode = SRV_ENCL_SET_OFF;
  if (r.kind == RQ_ENCLOSURE_SELF_TEST) opcode = SRV_ENCL_SELF_TEST, size = ENCLOSURE_SELF_TEST_SIZE;
  if (r.kind == RQ_ENCLOSURE_STATUS) opcode = SRV_ENCL_STATUS, size = ENCLOSURE_REPLY_SIZE;
  const std::span<uint8_t> data = r.data(size);
  // With size 0 the data is not looked at, so switching on or off works without a context.
  if (size && data.empty()) {
    r.free_slot();
    return r.complete(KR_HOST_FAILURE);
  }
  r.free_slot();
  const int kind =
      monitors_.get_enclosure_kind(static_cast<int>(channel_of(r.param)), static_cast<int>(target_of(r.param)));
  // A negative kind ends the request with 255 before sending; cast to unsigned it would become a
  // huge p3.
  if (kind < 0) return r.complete(KR_HOST_FAILURE);
  const uint32_t status = send_drive(opcode, r.param, static_cast<uint32_t>(kind), static_cast<uint32_t>(size),
                                     size ? data.first(size) : std::span<uint8_t>());
  r.complete(static_cast<int32_t>(status));
}

uint32_t REQUEST_PROCESSOR::send_open_session(std::span<uint8_t> name) {
  const uint32_t mode = static_cast<uint32_t>(state_.access_mode);
  if (router_.over_tcp()) {
    // The server's name travels with the request; the server answers the session id over its first bytes.
    if (name.size() < SESSION_ID_SIZE) return KR_HOST_FAILURE;
    // The count includes the closing zero but stops at the end of the buffer: "ab" sends 3 bytes,
    // ten bytes without a zero send 10. The transfer size is at least 4, so that the session id
    // fits in the answer to a short name.
    const size_t n = std::min(strnlen(reinterpret_cast<const char*>(name.data()), name.size()) + 1, name.size());
    const uint32_t status = send(SRV_OPEN_SESSION, mode, 0, 0, std::max<uint32_t>(static_cast<uint32_t>(n), 4),
                                 static_cast<uint32_t>(n), name, true);
    // Over TCP the id is taken only in view-only mode. With full access this code leaves
    // session_id at the 0 that open_session stored.
    if (status == KR_SUCCESS && state_.access_mode == ACCESS_VIEW_ONLY) queue_.session_id = wire::get_le32(name.data());
    return status;
  }
  // On the local road the name is not sent, and the id arrives in a separate buffer, so the
  // context stays unchanged.
  std::array<uint8_t, SESSION_ID_SIZE> id{};
  const uint32_t status = send(SRV_OPEN_SESSION, mode, 0, 0, SESSION_ID_SIZE, 0, id, true);
  if (status == KR_SUCCESS) queue_.session_id = wire::get_le32(id.data());
  return status;
}

void REQUEST_PROCESSOR::open_session(RUNNING_REQUEST& r) {
  r.free_slot();
  // Cleared first, so a failed attempt does not leave the id of an earlier session behind.
  queue_.session_id = 0;
  const std::span<uint8_t> name = r.context ? r.context->data : std::span<uint8_t>();
  uint32_t status = send_open_session(name);
  // The user is asked at most once for each request. The new mode must be stored before the second
  // attempt, because send_open_session reads it from the state, and it stays view-only afterwards
  // even if that attempt fails too.
  if (status == KR_FULL_ACCESS_TAKEN && state_.access_mode == ACCESS_FULL) {
    const std::string question = helpers_.text(TEXT_VIEW_ONLY_QUESTION),
                      caption = helpers_.text(TEXT_VIEW_ONLY_CAPTION);
    if (helpers_.show_box(question.c_str(), caption.c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES) {
      state_.access_mode = ACCESS_VIEW_ONLY;
      status = send_open_session(name);
    }
  }
  state_.session_open = status == KR_SUCCESS ? 1 : 0;
  r.complete(static_cast<int32_t>(status));
}

void REQUEST_PROCESSOR::close_session(RUNNING_REQUEST& r) {
  // Cleared before the command goes out, so a pass started meanwhile sends no keep-alive or poll
  // for a session that is being closed.
  state_.session_open = 0;
  r.free_slot();
  const uint32_t status = send(SRV_CLOSE_SESSION, queue_.session_id, 0, 0, 0, 0, {}, true);
  // If the server refuses, the other requests stay queued until a session is open again. On
  // success they are dropped before the completion function runs, so a request that it queues
  // survives.
  if (status == KR_SUCCESS) {
    state_.current_adapter = 0;
    state_.battery_adapter = NO_ADAPTER;
    queue_.drop_all();
  }
  r.complete(static_cast<int32_t>(status));
}

// Handles one notification at a time: the real poll needs NOTIFY_IDLE, and the busy state holds
// back further polls until the reply has been dealt with, here or after the main loop has handled
// a posted record.
void REQUEST_PROCESSOR::notify_poll() {
  std::array<uint8_t, NOTIFY_REPLY::kSize> reply{};
  if (state_.notify_state == NOTIFY_PRIME) {
    // The priming poll carries session id 0 and its reply is discarded. The state stays busy
    // afterwards, so real polling starts only once it has been set to idle.
    state_.notify_state = NOTIFY_BUSY;
    send(SRV_NOTIFY_POLL, 0, 0, 0, NOTIFY_REPLY::kSize, 0, reply);
    return;
  }
  if (state_.notify_state != NOTIFY_IDLE) return;
  if (monitors_.read_predictive_flags(false)) post_.post_notification({NOTIFY_PREDICTIVE_FLAGS, 0, 0, 0, 0, 0});
  // Set before sending, so a nested pass cannot start a second poll while this one is under way.
  state_.notify_state = NOTIFY_BUSY;
  const uint32_t status = send(SRV_NOTIFY_POLL, queue_.session_id, 0, 0, NOTIFY_REPLY::kSize, 0, reply);
  if (status == KR_SUCCESS) {
    state_.poll_failures = 0;
    wire::decode(reply, notify_reply_);
    act_on_reply();
    return;
  }
  state_.notify_state = NOTIFY_IDLE;
  // Having nothing to report is the normal answer. After any other failure a version request
  // decides: if the server answers it, the failed poll has no consequence; if not, the user is
  // told and poll_failures is set, to be cleared by the next poll that succeeds.
  if (status != KR_NOTHING_TO_REPORT) {
    std::array<uint8_t, 4> version{};
    if (send(SRV_VERSION, 0, 0, 0, 4, 0, version, true) != KR_SUCCESS) {
      helpers_.message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_SERVER_SILENT);
      state_.poll_failures = POLL_FAILURES_LOST;
    }
  }
  // Reached only when the poll brought no notification, since a reply returns above.
  bginit_.check_background_init();
}

void REQUEST_PROCESSOR::job_done(uint32_t slot, uint32_t job_status) {
  // The slot comes from the server: it must hold a running asynchronous job with a completion function.
  if (slot >= static_cast<uint32_t>(REQUEST_QUEUE::SLOTS)) return;
  const REQUEST_ENTRY& e = queue_.slots[slot];
  // The slot may have been freed or reused since the job started, so the entry must be busy and,
  // without the busy bit, one of the worker kinds. A report that does not fit is ignored.
  if (!(e.kind & REQUEST_BUSY) || !is_async_job(e.kind & ~REQUEST_BUSY) || !e.callback) return;
  RUNNING_REQUEST r(queue_, static_cast<int>(slot));
  // The slot is given back after completion, unlike in most branches of run: it stays busy
  // meanwhile, so a nested pass does not start the job again.
  r.complete(job_status != 0 ? 1 : 0);
  r.free_slot();
}

void REQUEST_PROCESSOR::act_on_reply() {
  const uint32_t v1 = notify_reply_.value[0], v2 = notify_reply_.value[1], v3 = notify_reply_.value[2],
                 v4 = notify_reply_.value[3];
  auto post_change = [this](int32_t code, uint32_t a, uint32_t b) {
    // One report is swallowed for a change this console made itself. The flag is cleared with it,
    // so the next report is posted again.
    if (state_.self_caused_change) {
      state_.self_caused_change = 0;
      state_.notify_state = NOTIFY_IDLE;
      return;
    }
    // notify_state stays busy until the main loop has handled the record.
    post_.post_notification({code, static_cast<int32_t>(a), static_cast<int32_t>(b), 0, 0, 1});
  };
  switch (notify_reply_.kind) {
    case NOTIFY_DRIVE:
      // Checked before post_change, so a report with an impossible channel or target does not use
      // up self_caused_change.
      if (v1 >= MAX_CHANNELS || v2 >= 16) {
        state_.notify_state = NOTIFY_IDLE;
        return;
      }
      return post_change(NOTIFY_DRIVE_STATE, v1, v2);
    case NOTIFY_LD_BIT:
      if (v1 >= MAX_LDS) {
        state_.notify_state = NOTIFY_IDLE;
        return;
      }
      return post_change(NOTIFY_RECONSTRUCTED, v1, v2);
    case NOTIFY_JOB_DONE:
      // The state turns idle only after the completion function has returned, so a pass started
      // from it does not poll in the middle of this reply.
      job_done(v1, v2);
      state_.notify_state = NOTIFY_IDLE;
      return;
    case NOTIFY_PREDICTIVE: {
      std::array<uint8_t, PREDICTIVE_WORDS_SIZE> words{};  // zeroed: the fourth word is not answered
      if (send(SRV_PREDICTIVE_FLAGS, 0, 0, 0, PREDICTIVE_WORDS_SIZE, 0, words) != KR_SUCCESS) {
        state_.notify_state = NOTIFY_IDLE;
        return;
      }
      // Channel 1 takes bytes 4 to 7, and so on. Sixteen bytes hold four words, so MAX_CHANNELS
      // must not exceed 4.
      for (size_t c = 0; c < MAX_CHANNELS; ++c) state_.predictive_flags[c] = wire::get_le32(&words[4 * c]);
      post_.post_notification({NOTIFY_PREDICTIVE_FLAGS, 0, 0, 0, 0, 0});
      return;
    }
    case NOTIFY_SENSE_LOG:
      if (monitors_.check_sense_log(false)) post_.post_notification({NOTIFY_PREDICTIVE_FLAGS, 0, 0, 0, 0, 0});
      return;
    case NOTIFY_ENCLOSURE:
      monitors_.report_enclosure(v4, v1, v2, v3);
      state_.notify_state = NOTIFY_IDLE;
      return;
    case NOTIFY_BATTERY:
      // For an adapter that fails this test the report is dropped, but the state still returns to
      // idle.
      if (reports_battery(shell_.adapter_identity().subsystem_id))
        monitors_.report_battery(static_cast<uint8_t>(v1), true);
      state_.notify_state = NOTIFY_IDLE;
      return;
    default:
      // An unknown kind must release the state as well, or polling would stop.
      state_.notify_state = NOTIFY_IDLE;
      return;
  }
}

}  // namespace kest::console
