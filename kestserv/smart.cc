// SMART, error-count and sense checks. Both checks prefer the extended sense log (0xB2) and fall back to the device
// log when the adapter does not answer it; both compare with the copies the previous run left, so that each logged
// entry is reported once (once by each check: they keep separate copies).
#include <algorithm>
#include <cstring>

#include "kestserv/monitor.h"
#include "kestserv/text.h"

namespace kest::serv {

namespace {

// check_error_counts and the index tests write 5 and 4 as plain numbers, so a change of this count
// has to be carried there too.
constexpr size_t kEntries = SENSE_LOG_ENTRIES;
constexpr size_t kDevEntry = DeviceLogEntry::kSize;  // 20: channel, target, 18 sense bytes
constexpr size_t kExtEntry = SenseEntry::kSize;      // 40

// Byte 0 of a log is the ring index, hence the 1: entry 2 begins at 1 + 2 * 40 = 81. subspan does
// not check bounds, so a log handed in from elsewhere needs its size tested first.
std::span<const uint8_t> ext_entry(std::span<const uint8_t> log, size_t k) {
  return log.subspan(1 + k * kExtEntry, kExtEntry);
}
std::span<const uint8_t> dev_entry(std::span<const uint8_t> log, size_t k) {
  return log.subspan(1 + k * kDevEntry, kDevEntry);
}

// Extended entries are the same when time, channel, target, command block length, the command block up to that
// length and the sense bytes agree (byte 7 does not count).
bool same_extended(std::span<const uint8_t> x, std::span<const uint8_t> y) {
  if (std::memcmp(x.data(), y.data(), 7) != 0 || x[8] != y[8] || x[9] != y[9]) return false;
  // The 7-byte compare has already shown the lengths to be equal, so x's serves for both. The
  // command block field ends at byte 21; the cap keeps a length such as 200 from running into the
  // sense bytes and beyond.
  const size_t cdb = std::min<size_t>(x[6], 12);
  return std::memcmp(x.data() + 10, y.data() + 10, cdb) == 0 && std::memcmp(x.data() + 22, y.data() + 22, 18) == 0;
}

bool in_extended(std::span<const uint8_t> entry, std::span<const uint8_t> log) {
  for (size_t k = 0; k < kEntries; ++k)
    if (same_extended(entry, ext_entry(log, k))) return true;
  return false;
}

// Index 255 fails the tests for an index above 4, so a buffer that a command left unfilled is
// dropped; plain zeros would pass as a ring at index 0.
void clear_log(std::span<uint8_t> buf) {
  std::fill(buf.begin(), buf.end(), uint8_t{0});
  buf[0] = 0xFF;
}

std::string prediction_text(int adapter, int channel, int target, uint8_t ascq) {
  return format(ascq == 0xFF ? "Adapter %d,Channel %d,Target %d: is going to FAIL.(Test)"
                             : "Adapter %d,Channel %d,Target %d: is going to FAIL.",
                adapter, channel + 1, target);
}

}  // namespace

std::string device_log_sense_text(std::span<const uint8_t, 18> s) {
  std::string t;
  // Byte 0 carries two values: 0xF0 prints as errCode=0x70 and valBit=1. Byte 2 is split in the
  // same way: 0x23 gives SenseKey=3 and ILI=1.
  t += format("errCode=0x%02X  ", s[0] & 0x7F);
  t += format("valBit=%X  ", s[0] >> 7);
  t += format("segMent=0x%02X  ", s[1]);
  t += format("SenseKey=%X  ", s[2] & 0x0F);
  t += format("ILI=%X  ", (s[2] >> 5) & 1);
  t += format("EOM=%X  ", (s[2] >> 6) & 1);
  t += format("FMRK=%X  ", s[2] >> 7);
  t += format("Address=0x%02X", s[3]);
  t += format("%02X", s[4]);
  t += format("%02X", s[5]);
  t += format("%02X  ", s[6]);
  t += format("ASL=0x%X  ", s[7]);
  t += format("cmdSpec=0x%04X  ", wire::get_le32(&s[8]));
  t += format("ASC=0x%02X  ", s[12]);
  t += format("ASCQ=0x%02X ", s[13]);
  t += format("FRUC Code + Sense Key Specific=0x%04X ", wire::get_le32(&s[14]));
  return t;
}

std::string extended_sense_text(std::span<const uint8_t> e, int position) {
  const uint8_t* s = e.data() + 22;
  std::string t =
      format("[Time:MM-DD-YY:hh:mm:ss: %.2d/%.2d/%.4d: %.2d:%.2d:%.2d] ", e[4], e[3], e[5] + 2000, e[2], e[1], e[0]);
  size_t shown = e[6];
  if (shown == 6 || shown == 10 || shown == 12) {
    t += format("[%d-bytes CDB: ", e[6]);
  } else {
    t += format("[Wrong CdbLength=%d at entryNo=%d, Show %d-bytes CDB: ", e[6], position, 12);
    // The field holds 12 bytes; with a length of 16 the loop would print sense bytes as if they
    // belonged to the command.
    shown = 12;
  }
  for (size_t i = 0; i < shown; ++i) t += format(" %.2x", e[10 + i]);
  t += "] ";
  t += format("SenseData: errCode=0x%.2x, valBit=%d ", s[0] & 0x7F, s[0] >> 7);
  t += format("segMent=0x%02X SenseKey=%.2x ILI=%x ", s[1], s[2] & 0x0F, (s[2] >> 5) & 1);
  t += format("EOM=%X, FMRK=%X ", (s[2] >> 6) & 1, s[2] >> 7);
  t += format("Address=0x%.2x%.2x%.2x%.2x ", s[3], s[4], s[5], s[6]);
  t += format("ASL=0x%X,cmdSpec=0x%04X, ASC=0x%02X,ASCQ=0x%02X ", s[7], wire::get_le32(&s[8]), s[12], s[13]);
  t += format("FRUC Code + Sense Key Specific=0x%.8X ", wire::get_le32(&s[14]));
  return t;
}

// Returns 0, or the device log's status when neither log could be read. The previous copy then
// stays as it was, so the next good read is still compared with the last good one.
int Monitor::DoSMARTCheck() {
  auto& c = cur();
  const int a = adapter_number();
  clear_log(device_log_);
  clear_log(extended_log_);
  if (front_.issuecmd_wait(OP_SENSE_LOG, 0, 0, 0, extended_log_) == 0) {
    Check_ExtendedSmartEvent(extended_log_);
    return 0;
  }
  const uint16_t status = front_.issuecmd_wait(device_log_opcode(), 0, 0, 0, device_log_);
  if (status != 0) return status;
  if (device_log_[0] > 4) return 0;
  const std::span<const uint8_t> log(device_log_);
  for (size_t k = 0; k < kEntries; ++k) {
    auto e = dev_entry(log, k);
    if (e[2 + 12] != SENSE_ASC_FAILURE_PREDICTED) continue;
    // The first pass only makes the baseline: predictions logged before it are not reported.
    if (c.first_pass) continue;
    // The previous copy has no index byte, so entry j starts at j * 20 there, but at 1 + j * 20 in
    // the log.
    bool seen = false;
    for (size_t j = 0; j < kEntries && !seen; ++j)
      seen = std::memcmp(e.data(), c.prev_device_log.data() + j * kDevEntry, kDevEntry) == 0;
    if (!seen) log_.log_event(MSG_PREDICTED_FAILURE, prediction_text(a, e[0], e[1], e[2 + 13]), " ");
  }
  // This has to follow the loop: with the copy replaced earlier, each entry would find itself
  // there and nothing would be logged.
  std::copy_n(device_log_.begin() + 1, c.prev_device_log.size(), c.prev_device_log.begin());
  return 0;
}

void Monitor::Check_ExtendedSmartEvent(std::span<const uint8_t> log) {
  auto& c = cur();
  if (log.size() < KestRAID_SenseLog::kSize || log[0] > 4) return;
  for (size_t k = 0; k < kEntries; ++k) {
    auto e = ext_entry(log, k);
    if (e[0] == 0xFF || e[22 + 12] != SENSE_ASC_FAILURE_PREDICTED) continue;
    if (c.first_pass || in_extended(e, c.prev_smart_log)) continue;
    log_.log_event(MSG_PREDICTED_FAILURE, prediction_text(adapter_number(), e[8], e[9], e[22 + 13]), " ");
  }
  std::copy_n(log.begin(), c.prev_smart_log.size(), c.prev_smart_log.begin());
}

int Monitor::check_error_counts() {
  auto& c = cur();
  const int a = adapter_number();
  const bool first = c.first_pass != 0;
  // One hold of the front's lock for the sweep: it sends a request per drive.
  kest::win32::MutexLock hold(front_.lock());
  clear_log(extended_log_);
  const bool extended = front_.issuecmd_wait_held(OP_SENSE_LOG, 0, 0, 0, extended_log_) == 0;

  for (int ch = 0; ch < c.channel_count; ++ch) {
    for (int t = 0; t < 16; ++t) {
      const auto row = static_cast<size_t>(ch * 16 + t);
      if (t == c.initiator || !c.devices[row].present()) continue;
      if (first) c.media_errors[row] = c.other_errors[row] = 0;
      std::array<uint8_t, 2> counts{};
      if (front_.get_error_count(ch, t, counts) != 0) return 255;
      if (counts[0] == c.media_errors[row] && counts[1] == c.other_errors[row]) continue;

      if (!first)
        log_.log_event(MSG_ERROR_COUNTS, format("Adapter %d Channel %d Target %d: ", a, ch + 1, t),
                       format("Media Error Count=%d, Other Error Count=%d", counts[0], counts[1]));
      // Stored before the device log is read, so that a failure there does not make the next run
      // report the same counts again.
      c.media_errors[row] = counts[0];
      c.other_errors[row] = counts[1];
      if (extended) {
        if (!first) Check_ExtendedSenseForErrors(ch, t, extended_log_);
        continue;
      }
      clear_log(device_log_);
      const uint16_t status = front_.issuecmd_wait_held(device_log_opcode(), static_cast<int>(row), 0, 0, device_log_);
      if (status != 0) return status;
      const uint8_t index = device_log_[0];
      if (index > 4) return 0;
      // How far the index has moved round the ring since this drive's last walk: from 4 to 1 is (1
      // - 4 + 5) % 5 = 2, which covers slots 0 and 4. An unchanged index gives 0.
      const int walk = first ? 5 : (index - c.log_index[row] + 5) % 5;
      // The newest entries first: the one before the ring index, then backwards round the ring.
      for (int j = 0; j < walk; ++j) {
        // The 10 keeps the dividend from going negative, since % keeps the sign in C++: index 0 at
        // j = 3 gives -4 + 10 = 6, which is slot 1.
        const size_t k = static_cast<size_t>((index - 1 - j + 10) % 5);
        auto e = dev_entry(device_log_, k);
        if (e[0] != ch || e[1] != t) continue;
        if ((e[2 + 2] & 0x0F) == 0 && e[2 + 12] == 0) continue;
        if (!first)
          log_.log_event(MSG_SENSE_DATA, format("Adapter %d Channel %d Target %d: Sense Data:", a, ch + 1, t),
                         device_log_sense_text(e.subspan<2, 18>()));
      }
      c.log_index[row] = index;
    }
  }
  // Replaced only after the last drive, because each drive's entries are compared with the
  // previous run's copy; an update inside the loop would hide the entries of the drives still to
  // come. An early return leaves the old copy in place.
  if (extended) c.prev_error_log = extended_log_;
  return 0;
}

void Monitor::Check_ExtendedSenseForErrors(int channel, int target, std::span<const uint8_t> log) {
  const auto& c = cur();
  if (log.size() < KestRAID_SenseLog::kSize || log[0] > 4) return;
  for (size_t j = 0; j < kEntries; ++j) {
    // Begins at the slot the index points to, which holds the oldest entry, and goes forward:
    // index 3 gives slots 3, 4, 0, 1, 2. Events therefore come out in the order they happened,
    // unlike in the device log walk.
    const size_t k = (log[0] + j) % kEntries;
    auto e = ext_entry(log, k);
    if (e[0] == 0xFF || e[8] != channel || e[9] != target) continue;
    if ((e[22 + 2] & 0x0F) == 0 && e[22 + 12] == 0) continue;
    if (in_extended(e, c.prev_error_log)) continue;
    log_.log_event(
        MSG_SENSE_DATA,
        format("Adapter %d Channel %d Target %d: Extended ErrorEvent:", adapter_number(), channel + 1, target),
        extended_sense_text(e, static_cast<int>(k)));
  }
}

}  // namespace kest::serv
