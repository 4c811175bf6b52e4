#include "kestserv/front.h"

#include <cstdio>

#include "kestserv/text.h"
#include "platform/win32/clock.h"

namespace kest::serv {

uint16_t CommandFront::issuecmd_wait(int opcode, int sub_opcode, int p1, int p2, std::span<uint8_t> data) {
  // The monitor's only form: one command at a time, completed inside submit, so the clear, the issue and the wait
  // go under one hold of the lock (nothing can be outstanding when the issue returns).
  std::lock_guard<std::mutex> lock(lock_);
  clear_locked();
  issue_locked(opcode & 0xFF, sub_opcode & 0xFF, data, static_cast<uint32_t>(p1 & 0xFF),
               static_cast<uint32_t>(p2 & 0xFF));
  return static_cast<uint16_t>(slots_[0].status);
}

int CommandFront::get_error_count(int channel, int target, std::span<uint8_t> buffer) {
  return issuecmd_wait(OP_ERROR_COUNTS, channel * 16 + target, 0, 0, buffer) == 0 ? 0 : -1;
}

int CommandFront::query_adapter_count() {
  std::array<uint8_t, 4> count{};
  return issuecmd_wait(SRV_ADAPTER_COUNT, 0, 0, 0, count) == 0 ? count[0] : 0;
}

void CommandFront::mesg_clear() {
  std::lock_guard<std::mutex> lock(lock_);
  clear_locked();
}

void CommandFront::clear_locked() {
  for (auto& s : slots_) s.in_use = 0, s.done = 0;
}

void CommandFront::issuecmd(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2) {
  std::lock_guard<std::mutex> lock(lock_);
  issue_locked(opcode, sub_opcode, data, p1, p2);
}

void CommandFront::issue_locked(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2) {
  for (auto& s : slots_) {
    if (s.in_use) continue;
    s = MESG_SLOT{opcode, sub_opcode, true, data, p1, p2, -1, 1, 0};
    submit(opcode, sub_opcode, data, p1, p2);
    return;
  }
  log_.log_event(MSG_NO_MEMORY, " ", "mesg_issuecmd_errmsg");
  std::printf("\nmesg_issuecmd_errmsg");
  std::fflush(stdout);
}

void CommandFront::mesg_wait() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      bool outstanding = false;
      for (const auto& s : slots_) outstanding = outstanding || (s.in_use && !s.done);
      if (!outstanding) return;
    }
    Sleep(100);
  }
}

void CommandFront::submit(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2) {
  const uint8_t adapter = target_.current_adapter;
  const bool ld40 = adapter < kMaxAdapters && target_.kind[adapter] == ADAPTER_KIND::LD40;
  const auto sub = static_cast<uint32_t>(sub_opcode);
  auto exec = [&](uint8_t op, uint32_t q1, uint32_t q2, uint32_t length, std::span<uint8_t> buffer) {
    uint32_t len = length;
    return static_cast<int>(layer_.call_exec_cmd(KestRCall::make_code(op, adapter), q1, q2, 0, length, len, buffer));
  };
  auto not_fired = [&](const char* where) {
    log_.log_event(MSG_SERVICE_INFO, where,
                   format("Bug!!: Opcode: %.2x, Subop: %.2x. p1=%lx p2=%lx", opcode, sub_opcode,
                          static_cast<unsigned long>(p1), static_cast<unsigned long>(p2)));
    return static_cast<int>(STATUS_NOT_SENT);
  };

  int status;
  switch (opcode) {
    case OP_ENQUIRY_LONG:
      status = exec(OP_ENQUIRY_LONG, 0, 0, ld40 ? 562 : 178, data);
      break;
    case OP_READ_CONFIG4:
      status = exec(OP_READ_CONFIG4, 0, 0, 1436, data);
      break;
    case OP_START_CHECK:
      status = exec(OP_START_CHECK, sub, 0, 0, {});
      break;
    case OP_BOARD_INFO:
      status = exec(OP_BOARD_INFO, 0, 0, ld40 ? 2158 : 1024, data);
      break;
    case OP_CHECK_PROGRESS:
      status = exec(OP_CHECK_PROGRESS, sub, 0, 4, data);
      break;
    case OP_ABORT_CHECK:
      status = exec(OP_ABORT_CHECK, sub, 0, 0, {});
      break;
    case OP_READ_CONFIG8:
      status = exec(OP_READ_CONFIG8, 0, 0, 2204, data);
      break;
    case OP_DEVICE_LOG:
    case OP_DEVICE_LOG_WIDE:
      status = exec(static_cast<uint8_t>(opcode), sub / 16, sub & 15, 101, data);
      break;
    case OP_ERROR_COUNTS:
      status = exec(OP_ERROR_COUNTS, sub / 16, sub & 15, 2, data);
      break;
    case OP_INITIATOR_ID:
      status = exec(OP_INITIATOR_ID, 0, 0, 1, data);
      break;
    case OP_FAIL_HISTORY:
      status = exec(OP_FAIL_HISTORY, p1, 0, 118, data);
      break;
    case OP_FAIL_HISTORY_WIDE:
      status = exec(OP_FAIL_HISTORY_WIDE, p1, 0, 150, data);
      break;
    case OP_EXTENDED:
      switch (sub_opcode) {
        case EXT_READ_CONFIG40:
          status = exec(OP_EXTENDED, EXT_READ_CONFIG40, 0, 25412, data);
          break;
        case EXT_PRODUCT_INFO:
          status = exec(OP_EXTENDED, EXT_PRODUCT_INFO, 0, 2068, data);
          break;
        case EXT_ENQUIRY3:
          status = exec(OP_EXTENDED, EXT_ENQUIRY3, p1, 1072, data);
          break;
        case EXT_SET_CLOCK:
          status = exec(OP_EXTENDED, EXT_SET_CLOCK, p1, 8, data);
          break;
        default:
          status = not_fired("submit(): Not fired.2");
      }
      break;
    case OP_EXTENDED_INFO:
      if (sub_opcode == INFO_BGI_BITMAP)
        status = exec(OP_EXTENDED_INFO, INFO_BGI_BITMAP, 0, 5, data);
      else
        status = not_fired("submit() not fired.1");
      break;
    case OP_SENSE_LOG:
      status = sub_opcode == 0 ? exec(OP_SENSE_LOG, 0, 0, 201, data) : STATUS_NOT_SENT;
      break;
    case SRV_ADAPTER_COUNT:
      status = exec(SRV_ADAPTER_COUNT, 0, 0, 1, data);
      break;
    case REQ_DEVICE_INQUIRY:
      status = exec(SRV_INQUIRY, sub / 16, sub & 15, 56, data);
      break;
    case REQ_ENCLOSURE_CONFIG:
      status = exec(SRV_SAFTE_CONFIG, sub / 16, sub & 15, 100, data);
      break;
    case REQ_ENCLOSURE_STATUS:
      status = exec(SRV_SAFTE_STATUS, sub / 16, sub & 15, 100, data);
      break;
    default:
      status = not_fired("submit() not fired.1");
  }
  adpcallback(status, opcode, sub_opcode);
}

void CommandFront::adpcallback(int status, int opcode, int sub_opcode) {
  for (auto& s : slots_) {
    if (s.sub_opcode == sub_opcode && s.in_use && !s.done) {
      s.status = static_cast<int16_t>(status);
      s.done = 1;
      return;
    }
  }
  log_.log_event(MSG_NO_MEMORY, " ",
                 format("mesg_adpcallback_errmsg: completed cmd info not found.\t opcode: %x, sub_opcode: %x", opcode,
                        sub_opcode));
}

}  // namespace kest::serv
