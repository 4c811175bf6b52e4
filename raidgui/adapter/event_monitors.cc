/*
 * Reads an adapter's failure flags, sense log, battery, statistics and device data through the
 * command router, and turns the replies into log lines, shared state or a request's record. The
 * bitmap rewrites the drives' predictive flags as a whole, while the sense log can only add to
 * them; inquire_device hands them out per drive. The snapshot, ring position, last charge state
 * and registry remember what was handled, so later polls can skip it.
 */
#include "raidgui/adapter/event_monitors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/kit/native_types.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "protocol/byte_order.h"
#include "protocol/record.h"
#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint8_t SENSE_KEY_NOT_READY = 2, SENSE_KEY_UNIT_ATTENTION = 6;
constexpr uint8_t BATTERY_MISSING_BITS = 0x09, BATTERY_LOW = 0x02, BATTERY_HOT = 0x04, BATTERY_CYCLES = 0x40,
                  BATTERY_CHARGE_MASK = 0x30;
constexpr uint8_t CHARGE_CHARGING = 0x00, CHARGE_DISCHARGING = 0x10, CHARGE_FAILED = 0x20, CHARGE_UNKNOWN = 0x30;
constexpr uint32_t TEMPERATURE_NO_READING = 0x8000;
constexpr uint8_t BATTERY_INFO_CYCLES = 5;
constexpr uint8_t PROCESSOR_DEVICE = 3;
// Eighteen bytes become 53 characters of hex text, within the 59 that write_value keeps. A text
// cut in the registry would no longer compare equal to the same entry.
constexpr size_t SENSE_TEXT_BYTES = 18;

std::string hex_bytes(std::span<const uint8_t> bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
    out += b;
  }
  return out;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A string value of the key, at most 60 characters; empty when missing or unreadable.
std::string read_value(HKEY key, const char* name) {
  if (!key) return {};
  // The extra byte leaves room for a terminator at index 60, since a registry string need not
  // bring its own.
  char buffer[REGISTRY_TEXT_MAX + 1] = {};
  DWORD size = REGISTRY_TEXT_MAX;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  buffer[std::min<size_t>(size, REGISTRY_TEXT_MAX)] = '\0';
  return buffer;
}

// Cuts to 59 characters so that text and terminator fit the 60 bytes read_value asks for; a larger
// value would make that read fail and look missing.
void write_value(HKEY key, const char* name, const std::string& text) {
  if (!key) return;
  const std::string v = text.substr(0, REGISTRY_TEXT_MAX - 1);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
}

}  // namespace

// The closing tilde matters, because parse_time_stamp stores a number only when it meets the tilde
// after it. 5 March 2024, 14:07:09 gives 03~05~24~14~07~09~.
std::string time_stamp_text(const SenseEntry& e) {
  char out[64];
  std::snprintf(out, sizeof out, "%02d~%02d~%02d~%02d~%02d~%02d~", e.month, e.day, e.year, e.hour, e.minute, e.second);
  return out;
}

// Stray characters are skipped, so damaged registry text still gives six numbers. Digits are taken
// only while the value is below 100000, which caps a field at 999999 and prevents overflow.
std::array<int, 6> parse_time_stamp(const std::string& text) {
  std::array<int, 6> out{};
  size_t field = 0;
  int value = 0;
  for (char c : text) {
    if (field >= out.size()) break;
    if (c == '~') {
      out[field++] = value;
      value = 0;
    } else if (c >= '0' && c <= '9' && value < 100000) {
      value = value * 10 + (c - '0');
    }
  }
  return out;
}

int compare_time_stamps(const std::string& fresh, const std::string& stored) {
  const std::array<int, 6> a = parse_time_stamp(fresh), b = parse_time_stamp(stored);
  constexpr int EARLIEST_YEAR = 255;
  auto year_rank = [](int y) { return y == EARLIEST_YEAR ? -1 : y; };
  // Year, month, day, hour, minute, second.
  const int order[] = {2, 0, 1, 3, 4, 5};
  // The first differing field decides: 03~01~24 against 12~31~23 compares 24 with 23 and gives 2
  // before the months are looked at.
  for (int i : order) {
    const int x = i == 2 ? year_rank(a[2]) : a[static_cast<size_t>(i)];
    const int y = i == 2 ? year_rank(b[2]) : b[static_cast<size_t>(i)];
    if (x != y) return x > y ? 2 : 0;
  }
  return 1;
}

EventMonitors::EventMonitors(CONSOLE_STATE& state, CommandRouter& router, ConsoleHelpers& helpers,
                             const REQUEST_QUEUE& queue)
    : state_(state), router_(router), helpers_(helpers), queue_(queue) {
  // The array has no initialiser of its own; this fill marks the one full forced scan of each
  // adapter as still due.
  sense_first_read_.fill(1);
}

// A drive owns two bits of its channel's word, so 16 targets fill 32 bits: target 3 has bits 6 and
// 7, and the lower one is set here. Values outside the table are dropped before they index or
// shift.
void EventMonitors::set_predictive(int channel, int target) {
  if (channel < 0 || channel >= MAX_CHANNELS || target < 0 || target >= 16) return;
  state_.predictive_flags[static_cast<size_t>(channel)] |= 1u << (2 * target);
}

int EventMonitors::read_predictive_flags(bool force) {
  std::array<uint8_t, KestRAID_PredictiveBitmap::kSize> bytes{};
  uint32_t length = 0;
  const KestRCall call{KestRCall::make_code(OP_EXTENDED_INFO, state_.adapter()), INFO_PREDICTIVE_BITMAP, 0, 0,
                       static_cast<uint32_t>(bytes.size())};
  if (router_.route_call(call, length, bytes) != KR_SUCCESS) return 0;
  KestRAID_PredictiveBitmap bitmap;
  wire::decode(bytes, bitmap);
  // A 0 here means no news, not that no drive is failing: flags set earlier stay set.
  if (!force && bitmap.bits == snapshot_.bits) return 0;
  bool any = false;
  // Rows run 16 to a channel: row 35 is channel 2, target 3, hence bit 6 of word 2. Clearing also
  // takes back a flag that only the sense log had set.
  for (int row = 0; row < MAX_CHANNELS * 16; ++row) {
    uint32_t& word = state_.predictive_flags[static_cast<size_t>(row / 16)];
    const uint32_t bit = 1u << (2 * (row % 16));
    if (bitmap.test(static_cast<size_t>(row))) {
      word |= bit;
      any = true;
    } else {
      word &= ~bit;
    }
  }
  snapshot_ = bitmap;
  return any ? 1 : 0;
}

int EventMonitors::check_sense_log(bool force) {
  // Set before the first read so that the early returns leave it idle too.
  state_.notify_state = NOTIFY_IDLE;
  std::array<uint8_t, KestRAID_SenseLog::kSize> buffer{};
  auto read = [&](uint8_t opcode) {
    uint32_t length = 0;
    return router_.route_call({KestRCall::make_code(opcode, state_.adapter()), 0, 0, 0, KestRAID_SenseLog::kSize},
                              length, buffer);
  };
  if (read(OP_SENSE_LOG_OLD) != KR_SUCCESS) return 0;
  bool extended = true;
  if (read(OP_SENSE_LOG) != KR_SUCCESS) {
    // The reads share this buffer; clearing it keeps bytes of earlier attempts out of the old-form
    // reply.
    buffer.fill(0);
    if (read(OP_SENSE_LOG_OLD) != KR_SUCCESS) return 0;
    // scan_old stops only when its position equals this index, and the position wraps at
    // SENSE_LOG_ENTRIES, so a larger index would keep it looping forever.
    buffer[0] = std::min<uint8_t>(buffer[0], SENSE_LOG_ENTRIES - 1);
    extended = false;
  }
  // The first forced call for an adapter rewinds to 0 and goes on to scan. A later one moves the
  // position to the log's index and returns without logging, which leaves scan_old only the
  // entries added afterwards.
  if (force) {
    uint8_t& first = sense_first_read_[state_.adapter()];
    if (first) {
      first = 0;
      sense_ring_position_ = 0;
    } else {
      sense_ring_position_ = static_cast<uint8_t>(std::min<size_t>(buffer[0], SENSE_LOG_ENTRIES - 1));
      return 0;
    }
  }
  int result = 0;
  if (extended) {
    KestRAID_SenseLog log;
    wire::decode(buffer, log);
    result = scan_extended(log);
  } else {
    KestRAID_SenseLogOld log;
    wire::decode(buffer, log);
    result = scan_old(log, buffer[0]);
  }
  state_.notify_state = NOTIFY_IDLE;
  return result;
}

int EventMonitors::scan_extended(const KestRAID_SenseLog& log) {
  HKEY key = nullptr;
  // Without a key, reads give empty text and writes do nothing, so the scan still logs but cannot
  // recognise earlier entries.
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, SENSE_LOG_KEY, &key) != ERROR_SUCCESS) key = nullptr;
  int result = 0;
  for (const SenseEntry& e : log.entries) {
    if (e.empty()) continue;
    // Tested before the duplicate checks, so an entry logged long ago still sets its drive's flag
    // and makes the scan return 1.
    if (e.sense[12] == SENSE_ASC_FAILURE_PREDICTED) {
      set_predictive(e.channel, e.target);
      result = 1;
    }
    const std::string stamp = time_stamp_text(e);
    // Read again for each entry because logging one replaces the stored values. With nothing
    // stored, the entry counts as later.
    const std::string stored = read_value(key, "Time_Stamp");
    const int order = stored.empty() ? 2 : compare_time_stamps(stamp, stored);
    if (order == 0) continue;
    const std::string cdb = hex_bytes(std::span<const uint8_t>(e.cdb).first(cdb_length_for_opcode(e.cdb[0])));
    const std::string sense = hex_bytes(std::span<const uint8_t>(e.sense).first(SENSE_TEXT_BYTES));
    // Stamps resolve to one second, so equal ones may be two events; it is a repeat only if
    // command and sense bytes match too.
    if (order == 1 && equal_ignoring_case(read_value(key, "CDB"), cdb) &&
        equal_ignoring_case(read_value(key, "Sense_Data"), sense))
      continue;
    if (e.sense[2] == SENSE_KEY_NOT_READY || e.sense[2] == SENSE_KEY_UNIT_ATTENTION) continue;
    // A month outside 1 to 12 gets an empty name instead of an index outside kMonths. The stamp
    // 03~05~24~14~07~09~ reads On Mar,5 2024 At 14:7:9.
    const std::array<int, 6> t = parse_time_stamp(stamp);
    const char* month = t[0] >= 1 && t[0] <= 12 ? kMonths[t[0] - 1] : "";
    char when[128];
    std::snprintf(when, sizeof when, "\nTime Stamp Date =  On %s,%d %d At %d:%d:%d ", month, t[1], 2000 + t[2], t[3],
                  t[4], t[5]);
    helpers_.raid_log_ex(LOG_EVENT_MESSAGE,
                         helpers_.language().format(TEXT_SENSE_ENTRY, e.channel + 1, static_cast<int>(e.target)),
                         false);
    helpers_.raid_log_ex(LOG_EVENT_MESSAGE, when, false);
    helpers_.raid_log_ex(LOG_EVENT_MESSAGE, "\nThe CDB = " + cdb + " ", false);
    helpers_.raid_log_ex(LOG_EVENT_MESSAGE, "\nSense Data = " + sense, false);
    // Stored after the log lines, so a console that stops in between logs the entry again rather
    // than losing it.
    write_value(key, "Time_Stamp", stamp);
    write_value(key, "CDB", cdb);
    write_value(key, "Sense_Data", sense);
  }
  if (key) RegCloseKey(key);
  return result;
}

// Walks from the kept position up to, but not including, the ring index; equal values mean nothing
// new. The position must advance over empty and filtered entries too, or the loop would not end.
int EventMonitors::scan_old(const KestRAID_SenseLogOld& log, uint8_t ring) {
  int result = 0;
  while (sense_ring_position_ != ring) {
    const OldSenseEntry& e = log.entries[sense_ring_position_ % SENSE_LOG_ENTRIES];
    if (!e.empty() && e.sense[2] != SENSE_KEY_NOT_READY && e.sense[2] != SENSE_KEY_UNIT_ATTENTION) {
      helpers_.raid_log(LOG_EVENT_MESSAGE,
                        helpers_.language().format(TEXT_SENSE_ENTRY, e.channel + 1, static_cast<int>(e.target)));
      char line[64];
      const auto& s = e.sense;
      std::snprintf(line, sizeof line, "\t%02x %02x %02x %02x %02x %02x %02x", s[0], s[1], s[2], s[3], s[4], s[5],
                    s[6]);
      helpers_.raid_log_ex(LOG_EVENT_MESSAGE, line, false);
      std::snprintf(line, sizeof line, "\t%02x %02x %02x %02x %02x %02x %02x", s[7], s[8], s[9], s[10], s[11], s[12],
                    s[13]);
      helpers_.raid_log_ex(LOG_EVENT_MESSAGE, line, false);
      if (s[12] == SENSE_ASC_FAILURE_PREDICTED) {
        set_predictive(e.channel, e.target);
        result = 1;
        const std::string what = helpers_.text(TEXT_PREDICTED_FAILURE);
        const std::string drive =
            helpers_.language().format(TEXT_PREDICTED_DRIVE, e.channel + 1, static_cast<int>(e.target));
        helpers_.raid_log(LOG_EVENT_MESSAGE, what + " : " + drive);
      }
    }
    sense_ring_position_ = static_cast<uint8_t>((sense_ring_position_ + 1) % SENSE_LOG_ENTRIES);
  }
  return result;
}

// Collects fragments and logs the line only if one was added. For 0x12 a direct report names low
// and discharging, while a notify names only low, as it has no branch for discharging.
void EventMonitors::report_battery(uint8_t battery, bool from_notify) {
  std::string line = helpers_.text(TEXT_BATTERY);
  bool appended = false;
  auto append = [&](unsigned id) {
    line += helpers_.text(id);
    appended = true;
  };
  const uint8_t charge = battery & BATTERY_CHARGE_MASK;
  if (battery & BATTERY_MISSING_BITS) {
    append(TEXT_BATTERY_MISSING);
  } else {
    if (battery & BATTERY_LOW) append(TEXT_BATTERY_LOW);
    if (battery & BATTERY_HOT) append(TEXT_BATTERY_HOT);
    // The flag alone is not enough: the count is fetched and must exceed 1100, so exactly 1100 or
    // a failed read adds nothing.
    if (battery & BATTERY_CYCLES) {
      std::array<uint8_t, 4> cycles{};
      uint32_t length = 0;
      const KestRCall call{KestRCall::make_code(OP_BATTERY, state_.adapter()), BATTERY_INFO_CYCLES, 0, 0, 4};
      if (router_.route_call(call, length, cycles) == KR_SUCCESS && wire::get_le32(cycles.data()) > BATTERY_CYCLE_LIMIT)
        append(TEXT_BATTERY_CYCLES);
    }
    if (from_notify) {
      // The starting value 0x30 counts as unknown, so the first notify can name its charge state
      // with nothing to compare against.
      if (last_charge_state_ == CHARGE_UNKNOWN || last_charge_state_ != charge) {
        if (charge == CHARGE_CHARGING) append(TEXT_BATTERY_CHARGING);
        if (charge == CHARGE_FAILED) append(TEXT_BATTERY_CHARGE_FAILED);
      }
    } else {
      if (charge == CHARGE_CHARGING) append(TEXT_BATTERY_CHARGING);
      if (charge == CHARGE_DISCHARGING) append(TEXT_BATTERY_DISCHARGING);
      if (charge == CHARGE_FAILED) append(TEXT_BATTERY_CHARGE_FAILED);
    }
  }
  // Kept on both paths and for a missing battery too, so a charge state from a direct report is
  // not repeated by the next notify.
  last_charge_state_ = charge;
  if (appended) helpers_.raid_log(LOG_EVENT_MESSAGE, line);
  state_.notify_state = NOTIFY_IDLE;
}

void EventMonitors::report_enclosure(uint32_t channel, uint32_t fans, uint32_t supplies, uint32_t temperature) {
  helpers_.raid_log(LOG_EVENT_MESSAGE, helpers_.language().format(TEXT_ENCLOSURE, static_cast<int>(channel & 0xFF)));
  // Turns set bits into unit numbers: 0x5 adds 0 and 2 to the line. Temperatures stop at bit 14
  // because bit 15 is the no-reading flag.
  auto bits_line = [this](unsigned text, uint32_t bits, int count) {
    std::string line = helpers_.text(text);
    for (int b = 0; b < count; ++b) {
      if (bits & (1u << b)) line += " " + std::to_string(b);
    }
    helpers_.raid_log_ex(LOG_EVENT_MESSAGE, line, false);
  };
  if (fans) bits_line(TEXT_ENCLOSURE_FANS, fans, 32);
  if (supplies) bits_line(TEXT_ENCLOSURE_SUPPLIES, supplies, 32);
  if (temperature) {
    if (temperature & TEMPERATURE_NO_READING) {
      helpers_.raid_log_ex(LOG_EVENT_MESSAGE, helpers_.text(TEXT_ENCLOSURE_NO_TEMPERATURE), false);
    } else {
      bits_line(TEXT_ENCLOSURE_TEMPERATURES, temperature, 15);
    }
  }
  state_.notify_state = NOTIFY_IDLE;
}

int EventMonitors::read_log_tail(std::span<uint8_t> buffer) {
  std::string error;
  const int fd = ConsoleHelpers::open_log(O_RDONLY, &error);  // a link, a folder or a FIFO is refused
  if (fd < 0) return 1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return 1;
  }
  const off_t size = st.st_size;
  // A 10000-byte log is read from offset 2000, one of up to 8000 bytes from its start.
  const size_t length = static_cast<size_t>(std::min<off_t>(size, static_cast<off_t>(LOG_TAIL_SIZE)));
  std::vector<char> tail(length);
  int error_number = 0;
  const bool read = kest::win32::read_at(fd, tail.data(), length, size - static_cast<off_t>(length), &error_number);
  ::close(fd);
  if (!read) return 1;  // a failing disk, or cut short meanwhile
  size_t from = 0;
  if (size > static_cast<off_t>(LOG_TAIL_SIZE)) {  // the first line is cut: drop it
    // If the tail holds no line feed, everything is dropped and the caller gets just the
    // terminator.
    const auto lf = std::find(tail.begin(), tail.end(), '\n');
    from = static_cast<size_t>(lf - tail.begin()) + (lf != tail.end() ? 1 : 0);
  }
  if (buffer.empty()) return 0;
  // One byte is kept for the terminator; the check above stops the subtraction from wrapping. A
  // small buffer gets the start of the tail, not its newest lines.
  const size_t n = std::min(length - from, buffer.size() - 1);
  std::copy_n(tail.begin() + static_cast<std::ptrdiff_t>(from), n, buffer.begin());
  buffer[n] = 0;
  return 0;
}

void EventMonitors::read_statistics(REQUEST_CONTEXT* context) {
  KestRAID_Statistics* block = context ? context->data_as<KestRAID_Statistics>() : nullptr;
  if (!block) return;
  const std::string caption = helpers_.text(TEXT_STATISTICS_FAILED);
  const bool short_form = state_.old_firmware();
  std::array<uint8_t, KestRAID_Statistics::kSize> reply{};
  const uint32_t size =
      static_cast<uint32_t>(short_form ? KestRAID_Statistics::kShortSize : KestRAID_Statistics::kSize);
  uint32_t length = 0;
  const uint32_t status = router_.route_call({KestRCall::make_code(GET_STATISTICS, state_.adapter()), 0, 0, 0, size},
                                             length, std::span<uint8_t>(reply).first(size));
  if (status != KR_SUCCESS) {
    helpers_.show_box("", caption.c_str(), MB_OK);
    return;
  }
  // The reply packs the arrays one after another. Array 2, drive 3 is word 19 (byte 76) with 8
  // counters per array and word 83 (byte 332) with 40. The short form leaves the block's counters
  // from 8 on as they were.
  const size_t per_array = short_form ? 8 : 40;
  for (size_t k = 0; k < block->counters.size(); ++k) {
    for (size_t i = 0; i < per_array; ++i) block->counters[k][i] = wire::get_le32(&reply[4 * (k * per_array + i)]);
  }
}

// The session id goes along because LocalServer::device_inquiry starts watching an enclosure
// processor for the session named in the third parameter, so an inquiry can do more than read.
uint32_t EventMonitors::inquiry(int channel, int target, std::array<uint8_t, INQUIRY_REPLY_SIZE>& reply) {
  uint32_t length = 0;
  const KestRCall call{KestRCall::make_code(SRV_DEVICE_INQUIRY, state_.adapter()), static_cast<uint32_t>(channel),
                       static_cast<uint32_t>(target), queue_.session_id, INQUIRY_REPLY_SIZE};
  return router_.route_call(call, length, reply);
}

int EventMonitors::get_enclosure_kind(int channel, int target) {
  std::array<uint8_t, INQUIRY_REPLY_SIZE> reply{};
  // The low five bits of byte 0 are the SCSI device type; with the upper three masked off, 0x23
  // still counts as a processor.
  if (inquiry(channel, target, reply) != KR_SUCCESS || (reply[0] & 0x1F) != PROCESSOR_DEVICE) return -1;
  return reply[38];
}

void EventMonitors::inquire_device(int channel, int target, REQUEST_CONTEXT* context) {
  DEVICE_INFO_RECORD* record = context ? context->data_as<DEVICE_INFO_RECORD>() : nullptr;
  if (!record) return;
  record->header = 512;
  std::array<uint8_t, INQUIRY_REPLY_SIZE> b{};
  const std::span<const uint8_t> reply(b);
  if (inquiry(channel, target, b) == KR_SUCCESS) {
    copy_chars(8, record->vendor, reply.subspan(8, 8));
    copy_chars(16, record->product, reply.subspan(16, 16));
    copy_chars(4, record->revision, reply.subspan(32, 4));
    record->ansi_version = b[2] & 7u;
    record->inquiry_flag = b[2] & 2u;
    record->error_counts = {b[36], b[37]};
    const bool on_table = channel >= 0 && channel < MAX_CHANNELS && target >= 0 && target < 16;
    // Brings the drive's two bits down to bits 0 and 1: target 3 shifts by 6. Coordinates off the
    // table give 0.
    const uint32_t word = on_table ? state_.predictive_flags[static_cast<size_t>(channel)] >> (2 * target) : 0;
    record->predictive_bits = static_cast<uint8_t>(word & 3);
    return;
  }
  // Clears the field first so no characters of an earlier text remain, and keeps its last one as
  // terminator. An empty field would make the size subtraction wrap.
  auto put = [](std::span<char> field, const std::string& text) {
    std::fill(field.begin(), field.end(), '\0');
    std::copy_n(text.begin(), std::min(text.size(), field.size() - 1), field.begin());
  };
  put(record->vendor, helpers_.text(TEXT_UNKNOWN_VENDOR));
  put(record->product, helpers_.text(TEXT_UNKNOWN_PRODUCT));
  put(record->revision, "    ");
  record->ansi_version = 0;
  record->inquiry_flag = 0;
  record->error_counts = {0, 0};
  record->predictive_bits = 0;
}

}  // namespace kest::console
