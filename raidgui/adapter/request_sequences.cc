/*
 * Runs the adapter requests that take more than a single plain command. A handler checks that the
 * context can hold its result, sends through the router, converts or stores the reply, and reports
 * one status to the completion function. What one request learns steers later ones: the span mode
 * and the firmware kind decide which command and record layout are used. The two configuration
 * buffers are shared by the configuration handlers, so each handler fills them afresh before it
 * relies on them. Freeing the slot and completing are separate steps, and their order differs
 * between handlers.
 */
#include "raidgui/adapter/request_sequences.h"

#include <algorithm>

#include "protocol/byte_order.h"
#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/event_monitors.h"
#include "raidgui/adapter/notify_pump.h"
#include "raidgui/adapter/window_services.h"

namespace kest::console {
namespace {

constexpr uint32_t CONFIG4_SIZE = KestRAID_Config4::kSize, CONFIG8_SIZE = KestRAID_Config8::kSize,
                   CONFIG40_SIZE = KestRAID_Config40::kSize;
constexpr uint32_t DISK_CONFIG8_SIZE = KestRAID_DiskConfig8::kSize, DISK_CONFIG_SIZE = KestRAID_DiskConfig::kSize;
constexpr size_t DISK_HEADER = 4;
constexpr uint32_t PREDICTIVE_WORDS_SIZE = 16;  // four words asked; a server answers three
constexpr uint32_t CAPACITY_RESERVED = 32, CAPACITY_ROUNDING = 2048;
constexpr uint8_t DEVICE_ONLINE = 3, DEVICE_FAILED = 4;
constexpr uint32_t POLICY_WRITE = 1, POLICY_CACHE = 2, POLICY_READ = 3;  // p2 of 0x26
constexpr int32_t SELECT_CACHE = 4, SELECT_READ = 2, SELECT_WRITE = 1;   // extra1 of kind 46
constexpr uint8_t RECON_CHANGE_LEVEL = 0, RECON_ADD_DRIVES = 1, RECON_REPLACE_DRIVE = 2, RECON_QUERY = 3;
constexpr uint8_t RECON_KEEP_LEVEL = 0xFF;
constexpr size_t RECON_STRIPE = 35, RECON_LEVEL = 36, RECON_SHORT_DRIVES = 8, RECON_SHORT_STRIPE = 11,
                 RECON_SHORT_LEVEL = 12;
constexpr size_t ENQUIRY_CHANNELS = 3, PRODUCT_INFO_CHANNELS = 121;
constexpr int DEFAULT_CHANNELS = 2;
constexpr uint32_t ENCLOSURE_REPLY_SIZE = 84, ENCLOSURE_PAGE = 100;

// A row numbers drives across channels, 16 targets to a channel: row 35 is channel 2, target 3.
uint32_t channel_of(int32_t row) {
  return static_cast<uint32_t>(row) / 16;
}
uint32_t target_of(int32_t row) {
  return static_cast<uint32_t>(row) % 16;
}

// A kind whose context does not hold what it needs: the slot goes and the completion function hears 255.
void refuse(RUNNING_REQUEST& r) {
  // Callers do this before their own free_slot, so the slot is released just once.
  r.free_slot();
  r.complete(KR_HOST_FAILURE);
}

}  // namespace

// Index 4 gives 8. The range is tested before the shift, so a negative or large index gives 0 and
// is never used as a shift count.
uint8_t stripe_code(int index) {
  return static_cast<uint8_t>(index >= 1 && index <= 8 ? 1u << (index - 1) : 0u);
}

// The five references are kept, so those objects must outlive this one. The buffers get their full
// size here and are not resized by the handlers, which lets spans into them stay valid.
RequestSequences::RequestSequences(CONSOLE_STATE& state, CommandRouter& router, EventMonitors& monitors,
                                   CONSOLE_SHELL& shell, NOTIFY_POST& post)
    : state_(state),
      router_(router),
      monitors_(monitors),
      shell_(shell),
      post_(post),
      config_buffer_(CONFIG8_SIZE),
      config40_buffer_(CONFIG40_SIZE) {}

// The router takes the length by reference, so it works on a local copy and the reply length is
// dropped; callers judge the outcome by the status alone. length_in is nonzero just when the
// buffer carries data to the adapter. The adapter number is read from the state at each call.
uint32_t RequestSequences::send(uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer,
                                uint32_t length_in, std::span<uint8_t> buffer) {
  uint32_t length = length_in;
  return router_.route_call({KestRCall::make_code(opcode, state_.adapter()), p1, p2, p3, transfer}, length, buffer);
}

// The outgoing length is fixed at 0, so this suits drive commands that read a reply or carry no
// data, not those that send a buffer.
uint32_t RequestSequences::send_drive(uint8_t opcode, int32_t row, uint32_t p3, uint32_t transfer,
                                      std::span<uint8_t> buffer) {
  return send(opcode, channel_of(row), target_of(row), p3, transfer, 0, buffer);
}

void RequestSequences::read_initiator_ids(RUNNING_REQUEST&) {
  bool restricted = false;
  for (int c = 0; c < state_.channels(); ++c) {
    std::array<uint8_t, 1> id{};
    // A channel that does not answer gets the default id, 7, so a failure here does not stop the
    // configuration read that called it.
    const bool answered = send(OP_INITIATOR_ID, static_cast<uint32_t>(c), 0, 0, 1, 0, id) == KR_SUCCESS;
    state_.initiator_ids[static_cast<size_t>(c)] = answered ? id[0] : DEFAULT_INITIATOR_ID;
    restricted = answered;  // the last channel decides
  }
  shell_.set_restricted_mode(restricted);
}

// A failed command leaves the earlier flags as they were. The request being served has already
// completed by then, so there is no status to report.
void RequestSequences::read_predictive_words() {
  std::array<uint8_t, PREDICTIVE_WORDS_SIZE> words{};  // zeroed: the fourth word is not answered
  if (send(SRV_PREDICTIVE_FLAGS, 0, 0, 0, PREDICTIVE_WORDS_SIZE, 0, words) != KR_SUCCESS) return;
  // The 16 bytes hold four words, so MAX_CHANNELS must not go above four without a larger reply
  // buffer.
  for (size_t c = 0; c < MAX_CHANNELS; ++c) state_.predictive_flags[c] = wire::get_le32(&words[4 * c]);
}

// The caller's image is filled through one of two routes, picked by the request kind. Initiator
// ids are refreshed first and the predictive words last, around the configuration itself, and
// neither affects the status the request ends with.
void RequestSequences::read_config(RUNNING_REQUEST& r) {
  ADAPTER_CONFIG* image = r.context ? r.context->data_as<ADAPTER_CONFIG>() : nullptr;
  if (!image) return refuse(r);
  read_initiator_ids(r);
  r.free_slot();
  uint32_t status = KR_SUCCESS;
  if (r.kind == RQ_READ_CONFIG40) {
    const std::span<uint8_t> in(config40_buffer_.data(), CONFIG40_SIZE);
    status = send(OP_EXTENDED, EXT_READ_CONFIG40, 0, 0, CONFIG40_SIZE, 0, in);
    if (status == KR_SUCCESS) {
      // A 40-drive answer settles the span mode for later 8-drive requests too, so they do not
      // have to probe for it.
      state_.span_mode = SPAN_MODE_8;
      if (!config40_to_config(*image, in, state_.channels())) status = KR_HOST_FAILURE;
    }
  } else {
    // Both reads land at the start of the same buffer, so a second attempt overwrites whatever the
    // first one left.
    auto read4 = [&] { return send(OP_READ_CONFIG4, 0, 0, 0, CONFIG4_SIZE, 0, {config_buffer_.data(), CONFIG4_SIZE}); };
    auto read8 = [&] { return send(OP_READ_CONFIG8, 0, 0, 0, CONFIG8_SIZE, 0, {config_buffer_.data(), CONFIG8_SIZE}); };
    // A known span mode sends its own command directly. When it is not known yet, the larger
    // Config8 form is tried first, and a failure there falls back to Config4. The result is
    // stored, so the probe is not repeated by the next request.
    if (state_.span_mode == SPAN_MODE_4) {
      status = read4();
    } else if (state_.span_mode == SPAN_MODE_8) {
      status = read8();
    } else {
      status = read8();
      if (status == KR_SUCCESS) {
        state_.span_mode = SPAN_MODE_8;
      } else {
        state_.span_mode = SPAN_MODE_4;
        status = read4();
      }
    }
    // This is computed after the probe, because the converter must be given the size and mode of
    // the form that was read last.
    const uint32_t size = state_.span_mode == SPAN_MODE_4 ? CONFIG4_SIZE : CONFIG8_SIZE;
    if (status == KR_SUCCESS &&
        !span_format_to_config(*image, {config_buffer_.data(), size}, state_.channels(), state_.span_mode))
      status = KR_HOST_FAILURE;
  }
  r.complete(static_cast<int32_t>(status));
  // This runs after the completion function, which therefore still sees the previous predictive
  // flags.
  read_predictive_words();
}

// Sends whatever config_buffer_ holds, so the caller must have filled it in the layout of the
// current span mode. Any mode other than 4 uses the Config8 command. The size is passed twice, as
// the transfer length and as the outgoing length.
uint32_t RequestSequences::write_8ld(RUNNING_REQUEST&) {
  const bool four = state_.span_mode == SPAN_MODE_4;
  const uint32_t size = four ? CONFIG4_SIZE : CONFIG8_SIZE;
  return send(four ? OP_WRITE_CONFIG4 : OP_WRITE_CONFIG8, 0, 0, 0, size, size, {config_buffer_.data(), size});
}

// The image is converted completely before anything is sent, so one that does not fit the format
// leaves the adapter's configuration untouched. The slot is held until the command has returned,
// which also lets the refusals on the way free it.
void RequestSequences::write_config(RUNNING_REQUEST& r) {
  const ADAPTER_CONFIG* image = r.context ? r.context->data_as<ADAPTER_CONFIG>() : nullptr;
  if (!image) return refuse(r);
  uint32_t status = KR_SUCCESS;
  if (r.kind == RQ_WRITE_CONFIG40) {
    const std::span<uint8_t> out(config40_buffer_.data(), CONFIG40_SIZE);
    if (!config_to_config40(out, *image, state_.channels())) return refuse(r);
    status = send(OP_EXTENDED, EXT_WRITE_CONFIG40, 0, 0, CONFIG40_SIZE, CONFIG40_SIZE, out);
  } else {
    const uint32_t size = state_.span_mode == SPAN_MODE_4 ? CONFIG4_SIZE : CONFIG8_SIZE;
    if (!config_to_span_format(*image, {config_buffer_.data(), size}, state_.channels(), state_.span_mode))
      return refuse(r);
    status = write_8ld(r);
  }
  r.free_slot();
  r.complete(static_cast<int32_t>(status));
}

// Clearing means writing a configuration of zeros; there is no separate command for it here. The
// form follows the firmware kind, not the request kind.
void RequestSequences::clear_config(RUNNING_REQUEST& r) {
  uint32_t status = KR_SUCCESS;
  if (state_.old_firmware()) {
    // The whole buffer is zeroed, not just the Config4 part, so the record is blank whichever size
    // write_8ld picks.
    std::fill(config_buffer_.begin(), config_buffer_.end(), uint8_t{0});
    r.free_slot();
    status = write_8ld(r);
  } else {
    std::fill(config40_buffer_.begin(), config40_buffer_.end(), uint8_t{0});
    r.free_slot();
    status = send(OP_EXTENDED, EXT_WRITE_CONFIG40, 0, 0, CONFIG40_SIZE, CONFIG40_SIZE,
                  {config40_buffer_.data(), CONFIG40_SIZE});
  }
  r.complete(static_cast<int32_t>(status));
}

// Reads the configuration stored on one drive, named by its row in param. The drive's copy lacks
// the leading header that the converters expect, so with_disk_header supplies it, and an empty
// result from that counts as a host failure.
void RequestSequences::disk_config(RUNNING_REQUEST& r) {
  ADAPTER_CONFIG* image = r.context ? r.context->data_as<ADAPTER_CONFIG>() : nullptr;
  if (!image) return refuse(r);
  r.free_slot();
  uint32_t status = KR_SUCCESS;
  if (state_.old_firmware()) {
    std::vector<uint8_t> disk(DISK_CONFIG8_SIZE, 0);
    status = send_drive(SRV_DISK_CONFIG, r.param, 0, DISK_CONFIG8_SIZE, disk);
    if (status == KR_SUCCESS) {
      // The drive's copy is the Config8 form without count and device table: read it as span mode 8.
      const std::vector<uint8_t> with_header = with_disk_header(disk, ADAPTER_KIND::LD8);
      if (with_header.empty() || !span_format_to_config(*image, with_header, state_.channels(), SPAN_MODE_8))
        status = KR_HOST_FAILURE;
    }
  } else {
    // The reply is placed past the header's space in the shared 40-drive buffer and overwrites
    // what an earlier configuration request left there.
    const std::span<uint8_t> disk(config40_buffer_.data() + DISK_HEADER, DISK_CONFIG_SIZE);
    status = send_drive(SRV_DISK_CONFIG, r.param, 0, DISK_CONFIG_SIZE, disk);
    if (status == KR_SUCCESS) {
      const std::vector<uint8_t> with_header = with_disk_header(disk, ADAPTER_KIND::LD40);
      if (with_header.empty() || !diskconfig_to_config(*image, with_header, state_.channels()))
        status = KR_HOST_FAILURE;
    }
  }
  r.complete(static_cast<int32_t>(status));
}

// Works out the usable blocks of a drive and puts them in the context's word. The adapter-wide
// flag is read first, and if that fails the drive is not asked at all. On any failure the word
// keeps its old value.
void RequestSequences::drive_size(RUNNING_REQUEST& r) {
  if (r.data(4).empty()) return refuse(r);
  r.free_slot();
  std::array<uint8_t, 1> flag{};
  uint32_t status = send(OP_DRIVE_FLAG, 1, 0, 0, 1, 1, flag);
  if (status != KR_SUCCESS) return r.complete(static_cast<int32_t>(status));
  std::array<uint8_t, 8> capacity{};
  status = send_drive(SRV_READ_CAPACITY, r.param, 0, capacity.size(), capacity);
  if (status == KR_SUCCESS) {
    // READ CAPACITY answers big-endian, with the last block address in the first four bytes. For
    // 10000, 10000 - 32 is 9968, which holds four whole units of 2048, so the size becomes 8192.
    const uint32_t last = wire::get_be32(capacity.data());
    // A drive smaller than what the console keeps back has no usable size.
    uint32_t size = last >= CAPACITY_RESERVED ? (last - CAPACITY_RESERVED) / CAPACITY_ROUNDING * CAPACITY_ROUNDING : 0;
    // A set flag takes one more unit off: 8192 becomes 6144. A size of 0 stays 0, since the
    // unsigned subtraction would otherwise wrap to a huge value.
    if (flag[0] != 0) size = size >= CAPACITY_ROUNDING ? size - CAPACITY_ROUNDING : 0;
    r.context->set_word(static_cast<int32_t>(size));
  }
  r.complete(static_cast<int32_t>(status));
}

// No command goes out; the test is a counter per row that advances by 10 on each pass. The first
// nine passes keep the request queued, and the tenth reaches 100 and completes it.
void RequestSequences::self_test(RUNNING_REQUEST& r) {
  if (r.param < 0 || r.param >= static_cast<int32_t>(self_test_counter_.size())) return refuse(r);
  int& counter = self_test_counter_[static_cast<size_t>(r.param)];
  counter += SELF_TEST_STEP;
  if (counter < SELF_TEST_DONE) return r.keep();  // counted again by the next pass
  // Reset so that the next test of this row starts from the beginning.
  counter = 0;
  // Here the slot is marked busy and stays taken while the completion function runs; it is freed
  // afterwards.
  r.mark_busy();
  r.complete(0);
  r.free_slot();
}

// The command's status is not used: the request completes with 0 whatever the adapter answers. The
// slot is held as busy throughout and released last.
void RequestSequences::busy_command(RUNNING_REQUEST& r) {
  r.mark_busy();
  if (r.kind == RQ_FLUSH_CACHE) {
    send(OP_FLUSH_CACHE, 0, 0, 0, 0, 0, {});
  } else {
    send_drive(SRV_DIAG_ABORT, r.param, 0, 0, {});
  }
  r.complete(0);
  r.free_slot();
}

// Polls a running operation. A rebuild is addressed by drive row, a check or initialisation by
// logical drive number, and all three answer a little-endian percentage.
void RequestSequences::progress(RUNNING_REQUEST& r) {
  if (r.data(4).empty()) return refuse(r);
  r.free_slot();
  std::array<uint8_t, 4> answer{};
  uint32_t status = KR_SUCCESS;
  if (r.kind == RQ_REBUILD_PROGRESS) {
    // Set beforehand so that a rebuild poll that fails leaves 0 in the word, not a figure from an
    // earlier poll.
    r.context->set_word(0);
    status = send_drive(OP_REBUILD_PROGRESS, r.param, 0, 4, answer);
  } else {
    const uint8_t opcode = r.kind == RQ_INIT_PROGRESS ? OP_INIT_PROGRESS : OP_CHECK_PROGRESS;
    status = send(opcode, static_cast<uint32_t>(r.param), 0, 0, 4, 0, answer);
  }
  int32_t result = static_cast<int32_t>(status);
  if (status == KR_SUCCESS) {
    // An answer of 45 stores 45 and completes with success, meaning the operation is still
    // running. 100 stores 100 and completes with STATUS_FINISHED.
    const uint32_t percent = wire::get_le32(answer.data());
    r.context->set_word(static_cast<int32_t>(percent));
    if (percent >= PROGRESS_DONE) result = STATUS_FINISHED;
  } else if (r.kind != RQ_REBUILD_PROGRESS && status < KR_FAILURE) {
    // An ended check or initialisation answers its outcome with the per cent it reached: 100 with inconsistencies
    // corrected, less when it failed. The callbacks tell those apart by the value.
    r.context->set_word(static_cast<int32_t>(wire::get_le32(answer.data())));
  } else if (r.kind == RQ_REBUILD_PROGRESS) {
    // Callers get a single failure value for a rebuild, apart from STATUS_RESTRICTED, which passes
    // through unchanged.
    if (status != STATUS_RESTRICTED) result = STATUS_FAILED;
    // A poll that fails also ends the period in which drive changes count as the console's own.
    state_.self_caused_change = 0;
  }
  r.complete(result);
}

void RequestSequences::own_drive_change(RUNNING_REQUEST& r) {
  uint32_t status = KR_SUCCESS;
  switch (r.kind) {
    case RQ_START_REBUILD:
      // Raised before the command, so a drive event it brings on already finds the mark set. If
      // the command fails there is no such event to expect, and the mark is taken back.
      state_.self_caused_change = 1;
      r.free_slot();
      status = send_drive(OP_START_REBUILD, r.param, 0, 0, {});
      if (status != KR_SUCCESS) state_.self_caused_change = 0;
      break;
    case RQ_ABORT_REBUILD:
      r.free_slot();
      state_.self_caused_change = 0;
      status = send_drive(OP_ABORT_REBUILD, r.param, 0, 0, {});
      break;
    case RQ_DRIVE_ONLINE:
    case RQ_DRIVE_FAILED:
      r.free_slot();
      state_.self_caused_change = 1;
      status =
          send_drive(OP_SET_DEVICE_STATE, r.param, r.kind == RQ_DRIVE_ONLINE ? DEVICE_ONLINE : DEVICE_FAILED, 0, {});
      if (status != KR_SUCCESS) state_.self_caused_change = 0;
      break;
    default: {  // RQ_RECONSTRUCT_PROGRESS
      // The span is taken before the slot is freed and written after it, so free_slot must leave
      // the context's data in place. The adapter's one-byte answer goes straight into it.
      const std::span<uint8_t> progress = r.data(1);
      if (progress.empty()) return refuse(r);
      r.free_slot();
      status = send(OP_RECONSTRUCT_PROGRESS, static_cast<uint32_t>(r.param), 0, 0, 1, 0, progress.first(1));
      state_.self_caused_change = 0;
      break;
    }
  }
  r.complete(static_cast<int32_t>(status));
}

// Starts a long job on a drive and leaves the request waiting for its end. Format is the opcode
// for any kind that the three tests do not match.
void RequestSequences::drive_job(RUNNING_REQUEST& r) {
  uint8_t opcode = SRV_FORMAT;
  if (r.kind == RQ_TAPE_REWIND) opcode = SRV_TAPE_REWIND;
  if (r.kind == RQ_TAPE_ERASE) opcode = SRV_TAPE_ERASE;
  if (r.kind == RQ_TAPE_LOAD) opcode = SRV_TAPE_LOAD;
  // The job's end comes back through the notify poll naming this slot.
  const KestRCall call{KestRCall::make_code(opcode, state_.adapter(), static_cast<uint8_t>(r.slot), KRC_ASYNC),
                       channel_of(r.param), target_of(r.param), 0, 0};
  // The router is called directly because send builds a code without the slot number and the
  // asynchronous flag.
  uint32_t length = 0;
  // Success means only that the job was accepted. The slot must then stay taken, since the later
  // event finds its request by that number. A refusal ends the request at once.
  if (router_.route_call(call, length, {}) != KR_SUCCESS) {
    r.free_slot();
    r.complete(STATUS_FAILED);
    return;
  }
  r.mark_busy();
  r.keep();
}

// The wanted values are taken from the logical drive's record in the image, and the bits of extra1
// say which of them to send.
void RequestSequences::ld_policies(RUNNING_REQUEST& r) {
  const ADAPTER_CONFIG* image = r.context ? r.context->data_as<ADAPTER_CONFIG>() : nullptr;
  if (!image || r.param < 0 || r.param >= static_cast<int32_t>(MAX_LDS)) return refuse(r);
  const LD_RECORD& ld = image->lds[static_cast<size_t>(r.param)];
  // The adapter's encodings: cache 0 cached / 1 direct; read 0 normal / 1 read-ahead; write 1 write-back.
  const uint8_t cache = ld.cache_policy == 0 ? 1 : 0;
  // Read policies 0 and 1 swap meaning between the image and the adapter; any other value, such as
  // 2, is passed on as it is.
  const uint8_t read = ld.read_policy == 0 ? 1 : ld.read_policy == 1 ? 0 : ld.read_policy;
  const uint8_t write = ld.write_back() ? 1 : 0;
  const struct {
    int32_t select;
    uint32_t which;
    uint8_t value;
  } policies[] = {
      {SELECT_CACHE, POLICY_CACHE, cache}, {SELECT_READ, POLICY_READ, read}, {SELECT_WRITE, POLICY_WRITE, write}};
  uint32_t status = KR_SUCCESS;
  for (const auto& p : policies) {
    // With extra1 at 6 the cache and read policies are sent, in that order, and the write policy
    // is skipped. After a failure the rest are not sent, but those already accepted stay in force.
    if (!(r.extra1 & p.select) || status != KR_SUCCESS) continue;
    std::array<uint8_t, 1> value{p.value};
    // The value travels both as the third parameter and as the one-byte buffer.
    status = send(OP_SET_LD_POLICY, static_cast<uint32_t>(r.param), p.which, p.value, 1, 1, value);
  }
  r.free_slot();
  r.complete(static_cast<int32_t>(status));
}

// Besides counting adapters, this finds out the firmware kind of the selected one. The count stays
// in the context's word even if the enquiry after it fails.
void RequestSequences::adapter_count(RUNNING_REQUEST& r) {
  if (r.data(4).empty()) return refuse(r);
  r.context->set_word(0);
  r.free_slot();
  std::array<uint8_t, 4> count{};
  uint32_t length = 0;
  // Sent with adapter number 0 instead of the selected adapter, hence the direct call to the
  // router.
  uint32_t status = router_.route_call({KestRCall::make_code(SRV_ADAPTER_COUNT, 0), 0, 0, 0, 1}, length, count);
  if (status == KR_SUCCESS) {
    r.context->set_word(count[0]);
    // The extended enquiry serves as the test: if it fails, the adapter is marked as old firmware
    // and the plain enquiry is tried in its place. Only a failure of both fails the request.
    status = send(OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, ENQUIRY3_COPY_SIZE, 0, state_.enquiry3_copy);
    if (status != KR_SUCCESS) {
      state_.old_firmware_flags[state_.adapter()] = 1;
      status = send(OP_ENQUIRY, 0, 0, 0, ENQUIRY_COPY_SIZE, 0, state_.enquiry_copy);
    } else {
      state_.old_firmware_flags[state_.adapter()] = 0;
    }
  }
  // Any failure is reduced to the one value, so the adapter's own status does not reach the
  // callback.
  r.complete(status == KR_SUCCESS ? 0 : STATUS_FAILED);
}

void RequestSequences::abort_check(RUNNING_REQUEST& r) {
  // The whole bitmap, logical drive l at bit l % 8 of byte l / 8 (protocol/README.md).
  std::array<uint8_t, 8> bitmap{};
  constexpr uint32_t BITMAP_SIZE = 5;
  // Asked before the abort goes out, so that the answer describes what was running when the abort
  // was requested.
  const uint32_t status = send(OP_EXTENDED_INFO, INFO_BGI_BITMAP, 0, 0, BITMAP_SIZE, 0, bitmap);
  const int32_t ld = r.param;
  if (status != KR_SUCCESS) {
    // Without an answer, the operation is taken to be a background initialisation.
    state_.aborted_bginit = 1;
  } else {
    // Logical drive 35 is bit 3 of byte 4. The range test keeps a number outside the table from
    // indexing the bitmap, and gives 0 for it.
    state_.aborted_bginit =
        ld >= 0 && ld < static_cast<int32_t>(MAX_LDS) ? (bitmap[size_t(ld / 8)] >> (ld % 8)) & 1 : 0;
  }
  r.free_slot();
  r.complete(static_cast<int32_t>(send(OP_ABORT_CHECK, static_cast<uint32_t>(ld), 0, 0, 0, 0, {})));
}

// Builds the reconstruction record from the context: operation, logical drive, drive count, up to
// 32 drive bytes from offset 3, then stripe and level. extra1 picks the operation, and the meaning
// of the data bytes and of extra2 changes with it.
void RequestSequences::reconstruct(RUNNING_REQUEST& r) {
  // Kept so that a command that fails leaves recon_record with its earlier contents.
  const std::array<uint8_t, RECON_RECORD_SIZE> backup = recon_record_;
  recon_record_.fill(0);
  const std::span<const uint8_t> d = r.context ? std::span<const uint8_t>(r.context->data) : std::span<const uint8_t>();
  // Bytes beyond the end of the data read as 0, so short or absent data cannot be overrun.
  auto byte = [&d](size_t i) -> uint8_t { return i < d.size() ? d[i] : 0; };
  auto& rec = recon_record_;
  const uint8_t ld = static_cast<uint8_t>(r.param);
  switch (r.extra1) {
    case 0:
      // A stripe change alone: the level byte says to keep the present level.
      rec[0] = RECON_CHANGE_LEVEL, rec[1] = ld, rec[RECON_LEVEL] = RECON_KEEP_LEVEL,
      rec[RECON_STRIPE] = stripe_code(byte(0));
      break;
    case 1:
      // Here the level comes from the data and the stripe index from extra2, the reverse of the
      // cases that follow.
      rec[0] = RECON_CHANGE_LEVEL, rec[1] = ld, rec[RECON_LEVEL] = byte(0), rec[RECON_STRIPE] = stripe_code(r.extra2);
      break;
    case 2:
      rec[0] = RECON_REPLACE_DRIVE, rec[1] = ld, rec[2] = 1, rec[3] = byte(1);
      rec[RECON_LEVEL] = static_cast<uint8_t>(r.extra2), rec[RECON_STRIPE] = stripe_code(byte(0));
      // Set for the operations that bring in drives, before the command is sent; a failed command
      // clears it below.
      state_.self_caused_change = 1;
      break;
    case 3: {
      // The count comes from the caller: at most the record's 32 drive bytes and what the data holds.
      const size_t available = d.size() > 2 ? d.size() - 2 : 0;
      // With five data bytes and a stated count of 8, three bytes remain after the first two, so
      // the count is 3 and offsets 3 to 5 are filled.
      const size_t count = std::min({static_cast<size_t>(byte(1)), RECON_DRIVES, available});
      rec[0] = RECON_ADD_DRIVES, rec[1] = ld, rec[2] = static_cast<uint8_t>(count);
      for (size_t i = 0; i < count; ++i) rec[3 + i] = byte(2 + i);
      rec[RECON_LEVEL] = static_cast<uint8_t>(r.extra2), rec[RECON_STRIPE] = stripe_code(byte(0));
      state_.self_caused_change = 1;
      break;
    }
    case 4:
      rec[0] = RECON_QUERY;
      break;
    default:
      break;
  }
  // The caller gets a pointer into this object, not a copy: it is valid while the object lives,
  // and its contents change with the next reconstruction request.
  if (r.context) r.context->word6 = recon_record_.data();
  r.free_slot();
  uint32_t status = KR_SUCCESS;
  // Old firmware takes a 16-byte form with eight drive bytes at 3 to 10, and the stripe and level
  // moved to 11 and 12. Its reply arrives in the same form and is spread back over the long
  // record, so readers need to know one layout only.
  if (state_.old_firmware()) {
    std::array<uint8_t, RECON_RECORD_SHORT> form{};
    form[0] = rec[0], form[1] = rec[1], form[2] = rec[2];
    std::copy_n(rec.begin() + 3, RECON_SHORT_DRIVES, form.begin() + 3);
    form[RECON_SHORT_STRIPE] = rec[RECON_STRIPE], form[RECON_SHORT_LEVEL] = rec[RECON_LEVEL];
    status = send(OP_START_RECONSTRUCT, ld, 0, 0, RECON_RECORD_SHORT, RECON_RECORD_SHORT, form);
    if (status == KR_SUCCESS) {
      rec[0] = form[0], rec[1] = form[1], rec[2] = form[2];
      std::copy_n(form.begin() + 3, RECON_SHORT_DRIVES, rec.begin() + 3);
      rec[RECON_STRIPE] = form[RECON_SHORT_STRIPE], rec[RECON_LEVEL] = form[RECON_SHORT_LEVEL];
    }
  } else {
    status = send(OP_START_RECONSTRUCT, ld, 0, 0, RECON_RECORD_SIZE, RECON_RECORD_SIZE, recon_record_);
  }
  if (status != KR_SUCCESS) {
    // The contents are copied back in place, so the pointer handed out above stays good and now
    // shows the earlier record.
    recon_record_ = backup;
    state_.self_caused_change = 0;
  }
  r.complete(static_cast<int32_t>(status));
}

// Finds the channel count in the reply that suits the firmware kind, then refreshes the monitors.
// If the command fails, the caller still gets the default of 2 along with the failing status.
void RequestSequences::channel_count(RUNNING_REQUEST& r) {
  const std::span<uint8_t> out = r.data(2);
  if (out.empty()) return refuse(r);
  r.free_slot();
  uint32_t status = KR_SUCCESS;
  int count = DEFAULT_CHANNELS;
  if (state_.old_firmware()) {
    status = send(OP_ENQUIRY, 0, 0, 0, ENQUIRY_COPY_SIZE, 0, state_.enquiry_copy);
    if (status == KR_SUCCESS) count = state_.enquiry_copy[ENQUIRY_CHANNELS];
  } else {
    state_.product_info_copy.fill(0);
    status = send(OP_EXTENDED, EXT_PRODUCT_INFO, 0, 0, PRODUCT_INFO_COPY_SIZE, 0, state_.product_info_copy);
    if (status == KR_SUCCESS) count = state_.product_info_copy[PRODUCT_INFO_CHANNELS];
  }
  // The count comes from the adapter, so it is capped to the number of channels the console's
  // tables are made for.
  count = std::min(count, MAX_CHANNELS);
  out[0] = out[1] = static_cast<uint8_t>(count);
  r.complete(static_cast<int32_t>(status));
  // From here on the request has completed, so nothing the monitors find can alter its status. The
  // flags are cleared first, so the read that follows starts from zero.
  state_.predictive_flags.fill(0);
  if (monitors_.read_predictive_flags(true)) post_.post_notification({NOTIFY_PREDICTIVE_FLAGS, 0, 0, 0, 0, 0});
  monitors_.check_sense_log(true);
}

// Fills a 200-byte record whose first half describes the enclosure's configuration and whose
// second half, from offset 100, its status. An enclosure kind outside 1 to 3 leaves the record
// alone and completes with a host failure.
void RequestSequences::enclosure_record(RUNNING_REQUEST& r) {
  const std::span<uint8_t> rec = r.data(ENCLOSURE_RECORD_SIZE);
  if (rec.empty()) return refuse(r);
  r.free_slot();
  const int kind =
      monitors_.get_enclosure_kind(static_cast<int>(channel_of(r.param)), static_cast<int>(target_of(r.param)));
  uint32_t status = KR_HOST_FAILURE;
  if (kind == 1) {
    // This kind has no configuration page to read, so the first half is written from fixed counts
    // and the second is decoded from bits of the status reply.
    std::array<uint8_t, ENCLOSURE_REPLY_SIZE> b{};
    status = send_drive(SRV_ENCL_STATUS, r.param, 0, ENCLOSURE_REPLY_SIZE, b);
    rec[0] = 2, rec[1] = 3, rec[2] = rec[3] = rec[4] = 0;  // two fans, three power supplies
    rec[100] = b[15] & 1, rec[101] = (b[15] >> 1) & 1;
    // Each of the low three bits stands for one supply: a byte of 5 gives 16, 0, 16.
    for (size_t i = 0; i < 3; ++i) rec[102 + i] = (b[16] >> i) & 1 ? 16 : 0;
  } else if (kind == 2 || kind == 3) {
    const uint32_t k = static_cast<uint32_t>(kind);
    // The two pages are read straight into their halves. The second is skipped if the first fails,
    // and its result then becomes the request's status.
    status = send_drive(SRV_ENCL_CONFIG_BUFFER, r.param, k, ENCLOSURE_PAGE, rec.first(ENCLOSURE_PAGE));
    if (status == KR_SUCCESS)
      status =
          send_drive(SRV_ENCL_STATUS_BUFFER, r.param, k, ENCLOSURE_PAGE, rec.subspan(ENCLOSURE_PAGE, ENCLOSURE_PAGE));
    if (kind == 3 && status == KR_SUCCESS) {
      // Every temperature byte of the status half gets the one reading, shifted by 10; the counts come from the
      // device, so places outside the record are skipped.
      const size_t fans = rec[0], supplies = rec[1], slots = rec[2], sensors = rec[4];
      // With 2 fans, 2 supplies, 8 slots and 2 sensors the reading is at 121 and the copies go to
      // 114 and 115. A reading of 30 is stored as 40 in both.
      const size_t from = 101 + fans + supplies + 2 * slots;
      for (size_t i = 0; i < sensors; ++i) {
        const size_t to = 102 + fans + supplies + slots + i;
        if (to >= ENCLOSURE_RECORD_SIZE || from >= ENCLOSURE_RECORD_SIZE) break;
        rec[to] = static_cast<uint8_t>(rec[from] + 10);
      }
    }
  }
  r.complete(static_cast<int32_t>(status));
}

}  // namespace kest::console
