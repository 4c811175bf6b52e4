// The adapter event monitors (predictive flags, both sense-log forms with the registry's memory, battery and
// enclosure lines) and the device reads (log tail, statistics, enclosure kind, inquiry); the texts they format.
#include "raidgui/adapter/event_monitors.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::RequestTest;

// The remote tests install answer functions per opcode in remote().answers and then run the
// monitors against them. RAID.LOG, the registry values and state() keep what earlier scans left,
// so a test that scans more than once depends on the order of its steps.
class MonitorTest : public RequestTest {
 protected:
  EventMonitors& monitors() { return rl().monitors; }
  // A remote server whose extended sense log (0xB2) is `log`, or which lacks the extended form when `old` is set.
  void serve_sense_log(const KestRAID_SenseLog& log) {
    // The log is captured by value. A test that changes its KestRAID_SenseLog afterwards must call
    // this again, which replaces the earlier answer for the opcode.
    remote().answers[OP_SENSE_LOG] = [log](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      wire::encode(log, b);
      length = KestRAID_SenseLog::kSize;
      return KR_SUCCESS;
    };
  }
  void serve_old_sense_log(const KestRAID_SenseLogOld& log) {
    // The extended opcode gets an answer too: status 1 with no data. Without it, an answer set
    // earlier by serve_sense_log would still be served and the older form might not be asked for.
    remote().answers[OP_SENSE_LOG] = [](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
      length = 0;
      return uint32_t{1};
    };
    remote().answers[OP_SENSE_LOG_OLD] = [log](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      wire::encode(log, b);
      length = KestRAID_SenseLogOld::kSize;
      return KR_SUCCESS;
    };
  }
  // Channel and target count from 0 here, while the log texts show the channel plus one: the
  // default 1 and 4 appear as channel 2, target 4.
  static SenseEntry entry(uint8_t month, uint8_t day, uint8_t year, uint8_t key, uint8_t asc, uint8_t channel = 1,
                          uint8_t target = 4) {
    SenseEntry e;
    e.second = 7, e.minute = 5, e.hour = 9, e.day = day, e.month = month, e.year = year;
    e.channel = channel, e.target = target;
    // The last two bytes lie beyond the ten that opcode 0x28 uses. They are set to values that
    // would stand out if the CDB text were made from the whole array.
    e.cdb = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0, 0xAA, 0xBB};  // READ(10): ten bytes
    // In fixed-format sense data the sense key is in byte 2 and the additional sense code in byte
    // 12.
    e.sense[0] = 0x70, e.sense[2] = key, e.sense[12] = asc;
    return e;
  }
  // The caller must pass no more entries than log.entries holds. Slots that are not filled stay
  // marked by 0xFF in both second and minute.
  static KestRAID_SenseLog log_of(std::vector<SenseEntry> entries) {
    KestRAID_SenseLog log;
    for (auto& e : log.entries) e.second = e.minute = 0xFF;  // empty
    for (size_t i = 0; i < entries.size(); ++i) log.entries[i] = entries[i];
    return log;
  }
  std::string registry(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SENSE_LOG_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
    char buffer[128] = {};
    // One byte of the zeroed buffer is held back, so the text stays terminated even when the
    // stored value fills the rest.
    DWORD size = sizeof buffer - 1, type = 0;
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? buffer : "<none>";
  }
  // A fatal assertion leaves just this helper, not the test that called it.
  void set_registry(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, SENSE_LOG_KEY, &key), ERROR_SUCCESS);
    // The size given for a REG_SZ value counts its terminating zero, hence the plus one.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
};

TEST_F(MonitorTest, PredictiveFlagsAreRereadOnlyWhenTheBitmapChangedOrForced) {
  use_adapter("default.json", false);
  open_session();
  ASSERT_TRUE(driver::set_predictive(0, 1, 2, true));
  EXPECT_EQ(monitors().read_predictive_flags(false), 1);
  // Each target has two bits in its channel's word, and the predictive flag is the even one:
  // target 2 gives bit 2 * 2 = 4.
  EXPECT_EQ(state().predictive_flags[1], 1u << 4);
  // Unchanged and not forced: the flags are left alone.
  state().predictive_flags[1] = 0x3;
  EXPECT_EQ(monitors().read_predictive_flags(false), 0);
  // The value 0x3 sets the even bit of target 0, which no drive justifies, and its odd bit. A
  // reread would clear the first, so finding both shows that none took place.
  EXPECT_EQ(state().predictive_flags[1], 0x3u);
  // Forced: the even bits are rebuilt, the others kept.
  EXPECT_EQ(monitors().read_predictive_flags(true), 1);
  // Bit 0 of the 0x3 is gone because target 0 is not flagged, bit 1 is kept because it is odd, and
  // bit 4 is back: 0x12.
  EXPECT_EQ(state().predictive_flags[1], (1u << 4) | 0x2);
  ASSERT_TRUE(driver::set_predictive(0, 1, 2, false));
  // The bitmap did change and was reread, as the cleared bit 4 below shows. The result is 0 all
  // the same, since no drive is flagged any more.
  EXPECT_EQ(monitors().read_predictive_flags(false), 0);
  EXPECT_EQ(state().predictive_flags[1], 0x2u);
}

TEST_F(MonitorTest, ExtendedSenseEntriesAreLoggedOnceAcrossRuns) {
  use_adapter("default.json", false);
  go_remote();
  open_session();
  struct Step {
    const char* what;
    std::vector<SenseEntry> entries;
    size_t lines;  // new RAID.LOG lines (seven per logged entry: three of its four lines start with a line end)
    int result;
  };
  // The steps build on each other: each scan is compared with the time, CDB and sense data that
  // earlier ones left in the registry. The third step has the stored time but key 4 instead of 3,
  // so it counts as new. The fifth is newer than what is stored, yet keys 2 and 6 are not logged.
  const Step steps[] = {
      {"first entry", {entry(3, 5, 26, 3, 0x11)}, 7, 0},
      {"the same entry again", {entry(3, 5, 26, 3, 0x11)}, 0, 0},
      {"same time, other sense data", {entry(3, 5, 26, 4, 0x11)}, 7, 0},
      {"an older entry", {entry(3, 4, 26, 3, 0x12)}, 0, 0},
      {"not ready and unit attention", {entry(4, 1, 26, 2, 0x04), entry(4, 1, 26, 6, 0x29)}, 0, 0},
      {"a predicted failure", {entry(5, 1, 26, 1, SENSE_ASC_FAILURE_PREDICTED, 2, 9)}, 7, 1},
  };
  for (const Step& s : steps) {
    serve_sense_log(log_of(s.entries));
    // RAID.LOG grows through all the steps, so each one is judged by the lines it adds.
    const size_t before = log_lines().size();
    EXPECT_EQ(monitors().check_sense_log(false), s.result) << s.what;
    EXPECT_EQ(log_lines().size() - before, s.lines) << s.what;
    EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
  }
  // Channel 2, target 9: the even bit is 2 * 9 = 18.
  EXPECT_EQ(state().predictive_flags[2], 1u << 18);
  // The stored stamp is month, day, year, hour, minute and second, two digits each here and each
  // closed by a tilde.
  EXPECT_EQ(registry("Time_Stamp"), "05~01~26~09~05~07~");
  EXPECT_EQ(registry("CDB"), "28 00 00 00 10 00 00 00 08 00");
  // Eighteen sense bytes are stored. Key 1 shows in byte 2 and 5d, the code for a predicted
  // failure, in byte 12.
  EXPECT_EQ(registry("Sense_Data"), "70 00 01 00 00 00 00 00 00 00 00 00 5d 00 00 00 00 00");
  // The four lines of the first entry.
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 7u);
  // The four texts are at the even indexes 0, 2, 4 and 6, since the line end that starts each
  // later one leaves an empty line before it.
  EXPECT_EQ(lines[0], helpers().language().format(TEXT_SENSE_ENTRY, 2, 4));
  // Unlike the registry stamp, this text names the month, adds 2000 to the year and does not pad
  // the time with zeros.
  EXPECT_EQ(lines[2], "Time Stamp Date =  On Mar,5 2026 At 9:5:7 ");
  EXPECT_EQ(lines[4], "The CDB = 28 00 00 00 10 00 00 00 08 00 ");
  EXPECT_EQ(lines[6], "Sense Data = 70 00 03 00 00 00 00 00 00 00 00 00 11 00 00 00 00 00");
  // A stored stamp of year 255 is earlier than any; CDB and sense texts compare without case.
  set_registry("Time_Stamp", "12~31~255~23~59~59~");
  // Year 0 stands for 2000, the earliest year a real stamp can have, and still counts as newer
  // than the stored year 255.
  serve_sense_log(log_of({entry(1, 1, 0, 3, 0x11)}));
  size_t before = log_lines().size();
  monitors().check_sense_log(false);
  EXPECT_EQ(log_lines().size() - before, 7u);
  set_registry("Sense_Data", "70 00 03 00 00 00 00 00 00 00 00 00 11 00 00 00 00 00");
  set_registry("CDB", "28 00 00 00 10 00 00 00 08 00");
  // The scan before this stored the same time, so the CDB and sense data decide. Both match the
  // registry and nothing is added.
  serve_sense_log(log_of({entry(1, 1, 0, 3, 0x11)}));
  before = log_lines().size();
  monitors().check_sense_log(false);
  EXPECT_EQ(log_lines().size(), before);
}

TEST_F(MonitorTest, TheOlderRingIsWalkedFromItsPositionToTheAdaptersIndex) {
  use_adapter("default.json", false);
  go_remote();
  open_session();
  KestRAID_SenseLogOld log;
  for (size_t i = 0; i < 5; ++i) {
    log.entries[i].channel = static_cast<uint8_t>(i);  // the line names channel i + 1
    log.entries[i].target = 1;
    // Key 3 is one that gets logged; the extended form's test shows keys 2 and 6 being skipped.
    log.entries[i].sense[2] = 3;
  }
  // Only entry 0 predicts a failure, so the result is 1 just for a scan that logs this entry as
  // new.
  log.entries[0].sense[12] = SENSE_ASC_FAILURE_PREDICTED;
  // The first forced scan of the adapter starts at the beginning: entries 0-3 (index 4).
  log.ring_index = 4;
  serve_old_sense_log(log);
  EXPECT_EQ(monitors().check_sense_log(true), 1);
  // Turns log lines back into the ring's channel numbers, in log order, starting at line `from`. A
  // line counts when it begins with the entry text of one of the five channels for target 1.
  auto channels_logged = [&](size_t from) {
    std::vector<int> out;
    const std::vector<std::string> lines = log_lines();
    for (size_t i = from; i < lines.size(); ++i) {
      for (int c = 1; c <= 5; ++c)
        if (lines[i].rfind(helpers().language().format(TEXT_SENSE_ENTRY, c, 1), 0) == 0) out.push_back(c - 1);
    }
    return out;
  };
  EXPECT_EQ(channels_logged(0), (std::vector<int>{0, 1, 2, 3}));
  // Later the index is 2: entries 4, 0 and 1, in that order.
  log.ring_index = 2;
  serve_old_sense_log(log);
  // The position stands at 4 from the first scan. Walking to 2 takes entry 4, wraps around, and
  // takes entries 0 and 1.
  size_t before = log_lines().size();
  monitors().check_sense_log(false);
  EXPECT_EQ(channels_logged(before), (std::vector<int>{4, 0, 1}));
  // A later forced scan only catches up with the ring.
  log.ring_index = 4;
  serve_old_sense_log(log);
  before = log_lines().size();
  // The position moves from 2 to 4 without logging entries 2 and 3, so they are not told later
  // either.
  EXPECT_EQ(monitors().check_sense_log(true), 0);
  EXPECT_EQ(log_lines().size(), before);
  log.ring_index = 0;
  serve_old_sense_log(log);
  monitors().check_sense_log(false);
  // `before` can be used again because the forced scan added no line. The walk from 4 to 0 takes
  // just entry 4, which shows that the forced scan had moved the position.
  EXPECT_EQ(channels_logged(before), (std::vector<int>{4}));
  // Each entry: its stamped line and two lines of seven bytes; a predicted failure one more.
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(lines[1], "\t00 00 03 00 00 00 00");
  EXPECT_EQ(
      lines[3].rfind(text(TEXT_PREDICTED_FAILURE) + " : " + helpers().language().format(TEXT_PREDICTED_DRIVE, 1, 1), 0),
      0u);
}

TEST_F(MonitorTest, BatteryLines) {
  use_adapter("default.json", false);
  go_remote();
  open_session();
  uint32_t cycles = 1101;
  // `cycles` is captured by reference so that the test can change the answer later. The function
  // must therefore not be called once this test's body has ended.
  remote().answers[OP_BATTERY] = [&cycles](const KestRCall& c, uint32_t& length, std::span<uint8_t> b) {
    EXPECT_EQ(c.p1, 5u);
    wire::put_le32(b.data(), cycles);
    length = 4;
    return KR_SUCCESS;
  };
  const std::string head = text(TEXT_BATTERY);
  struct Row {
    uint8_t state;
    bool from_notify;
    std::vector<unsigned> texts;  // none: no line
  };
  // The rows run in order against one monitor, which remembers the charge state it told last. The
  // two bits 0x30 choose that state: 0x00 charging, 0x10 discharging, 0x20 charge failed, 0x30 no
  // text. In 0x46 they are 0, so charging follows the texts for the other bits. The cycle text
  // appears there because the adapter answers 1101.
  const Row rows[] = {
      {0x00, true, {TEXT_BATTERY_CHARGING}},  // the first charge state the poll tells
      {0x00, true, {}},                       // the same again: no line
      {0x09, true, {TEXT_BATTERY_MISSING}},   // the module is missing: nothing else is looked at
      {0x20, true, {TEXT_BATTERY_CHARGE_FAILED}},
      {0x10, true, {}},  // discharging is not told from the poll
      {0x10, false, {TEXT_BATTERY_DISCHARGING}},
      {0x46, false, {TEXT_BATTERY_LOW, TEXT_BATTERY_HOT, TEXT_BATTERY_CYCLES, TEXT_BATTERY_CHARGING}},
      {0x30, false, {}},
  };
  for (const Row& row : rows) {
    const size_t before = log_lines().size();
    monitors().report_battery(row.state, row.from_notify);
    const std::vector<std::string> lines = log_lines();
    if (row.texts.empty()) {
      // The state is a uint8_t and would print as a character without the int conversion.
      EXPECT_EQ(lines.size(), before) << int(row.state);
      continue;
    }
    ASSERT_EQ(lines.size(), before + 1) << int(row.state);
    std::string expected = head;
    for (unsigned t : row.texts) expected += text(t);
    // Only the start is compared: the texts in their fixed order, then the separator. What follows
    // it is left open.
    EXPECT_EQ(lines.back().rfind(expected + " : ", 0), 0u) << lines.back() << " / " << int(row.state);
  }
  cycles = 1100;
  const size_t before = log_lines().size();
  // 1100 is still within the limit, so bit 0x40 alone gives a line without the cycle text; 1101
  // was over it.
  monitors().report_battery(0x40, false);
  EXPECT_EQ(log_lines().size(), before + 1);
  EXPECT_EQ(log_lines().back().find(text(TEXT_BATTERY_CYCLES)), std::string::npos);
}

TEST_F(MonitorTest, EnclosureLines) {
  use_adapter("default.json", false);
  // Set to busy first, so that the idle state checked below must come from the reports.
  state().notify_state = NOTIFY_BUSY;
  monitors().report_enclosure(0x103, 0b101, 0, 0x8000);
  monitors().report_enclosure(1, 0, 1u << 31, 0x4003);
  EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
  const std::vector<std::string> lines = log_lines();
  // Each report writes its head line and one line for each of its nonzero masks: 3 + 3.
  ASSERT_EQ(lines.size(), 6u);
  // Only the low byte of 0x103 is shown, as enclosure 3.
  EXPECT_EQ(lines[0].rfind(helpers().language().format(TEXT_ENCLOSURE, 3), 0), 0u);
  // Mask 0b101 lists bits 0 and 2.
  EXPECT_EQ(lines[1], text(TEXT_ENCLOSURE_FANS) + " 0 2");
  EXPECT_EQ(lines[2], text(TEXT_ENCLOSURE_NO_TEMPERATURE));
  EXPECT_EQ(lines[3].rfind(helpers().language().format(TEXT_ENCLOSURE, 1), 0), 0u);
  EXPECT_EQ(lines[4], text(TEXT_ENCLOSURE_SUPPLIES) + " 31");
  // 0x4003 has bits 0, 1 and 14. Bit 15, set in the first report's 0x8000, gives the text for no
  // temperature instead of a number.
  EXPECT_EQ(lines[5], text(TEXT_ENCLOSURE_TEMPERATURES) + " 0 1 14");
}

TEST_F(MonitorTest, LogTailOfEightThousandAndOneMoreByte) {
  use_adapter("default.json", false);
  // The extra byte is for the terminating zero. The 0xEE filling shows whether a failed read
  // touched the buffer.
  std::vector<uint8_t> buffer(LOG_TAIL_SIZE + 1, 0xEE);
  EXPECT_EQ(monitors().read_log_tail(buffer), 1);  // no RAID.LOG yet
  EXPECT_EQ(buffer[0], 0xEE);
  auto write_log = [&](size_t size) {
    std::string text = "first line\n";
    while (text.size() < size) text += "x";
    text.resize(size);
    text[size - 1] = '\n';
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything reads it.
    std::ofstream(ConsoleHelpers::log_path(), std::ios::binary) << text;
    return text;
  };
  const std::string exact = write_log(8000);
  EXPECT_EQ(monitors().read_log_tail(buffer), 0);
  // Building the string from a pointer relies on the reader's terminating zero; otherwise it would
  // run on past the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), exact);
  const std::string longer = write_log(8001);
  EXPECT_EQ(monitors().read_log_tail(buffer), 0);
  // The last 8,000 bytes start inside "first line": that cut line is dropped.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), longer.substr(11));
  // A smaller buffer gets what fits.
  std::vector<uint8_t> small(5);
  // Five bytes take four characters and the zero. They come from the start of the tail after the
  // cut line was dropped, not from the end of the log.
  EXPECT_EQ(monitors().read_log_tail(small), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data())), "xxxx");

  // A log that opens but cannot be read is a failed read, not an empty log.
  std::filesystem::remove(ConsoleHelpers::log_path());
  // A folder can be opened for reading on Linux, but reading from it fails, which gives the case
  // wanted here.
  std::filesystem::create_directory(ConsoleHelpers::log_path());
  EXPECT_EQ(monitors().read_log_tail(buffer), 1);
  std::filesystem::remove(ConsoleHelpers::log_path());
}

TEST_F(MonitorTest, StatisticsOfBothKinds) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "8-LD" : "40-LD");
    use_adapter(old ? "old-firmware.json" : "default.json", old);
    // The second pass loads another adapter, so the session of the first must count as closed
    // before the next open.
    state().session_open = 0;
    open_session();
    driver::advance(10);  // the logical drives' load moves the counters
    KestRAID_Statistics block;
    // The pattern marks counters that the read leaves alone.
    for (auto& a : block.counters) a.fill(0xABABABAB);
    REQUEST_CONTEXT ctx;
    ctx.set_data(block);
    EXPECT_EQ(run_status(RQ_STATISTICS, 0, &ctx), 0);
    EXPECT_GT(block.counters[0][0], 0u);  // reads of logical drive 0
    EXPECT_NE(block.counters[0][0], 0xABABABABu);
    EXPECT_EQ(block.counters[0][8], old ? 0xABABABABu : 0u);  // an 8-LD adapter fills 8 per array
    // The last counter of the sixth array. The 40-LD form fills 6 * 40 counters, the other 6 * 8.
    EXPECT_EQ(block.counters[5][39], old ? 0xABABABABu : 0u);
  }
  // A failed read shows its box and leaves the block.
  ASSERT_TRUE(driver::fail_opcode(0, GET_STATISTICS, -1, 1, 1));
  KestRAID_Statistics block;
  block.counters[0][0] = 42;
  REQUEST_CONTEXT ctx;
  ctx.set_data(block);
  state().notify_state = NOTIFY_BUSY;
  // The request answers 0 even when the read failed. The failure shows in the box and in the
  // unchanged block.
  EXPECT_EQ(run_status(RQ_STATISTICS, 0, &ctx), 0);
  EXPECT_EQ(block.counters[0][0], 42u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, text(TEXT_STATISTICS_FAILED));
  EXPECT_EQ(shown[0].text, "");
}

TEST_F(MonitorTest, EnclosureKindAndDeviceInquiry) {
  use_adapter("default.json", false);
  open_session();
  EXPECT_EQ(monitors().get_enclosure_kind(0, 0), -1);  // a disk
  EXPECT_EQ(monitors().get_enclosure_kind(0, 6), 2);   // the SAF-TE processor
  EXPECT_EQ(monitors().get_enclosure_kind(1, 9), -1);  // nothing
  ASSERT_TRUE(driver::set_predictive(0, 1, 1, true));
  // The inquiry record's predictive_bits come from the flags held in state(), so these must be
  // reread after the driver's change.
  monitors().read_predictive_flags(true);
  DEVICE_INFO_RECORD r;
  REQUEST_CONTEXT ctx;
  ctx.set_data(r);
  // The parameter packs the channel into the high four bits and the target into the low four: 0x15
  // is channel 1, target 5.
  EXPECT_EQ(run_status(RQ_INQUIRY, 0x15, &ctx), 0);
  EXPECT_EQ(r.header, 512u);
  // The vendor field has eight characters padded with blanks, followed by a terminator.
  EXPECT_EQ(std::string(r.vendor.data()), "KESTSIM ");
  EXPECT_EQ(std::string(r.product.data()).substr(0, 8), "DAT Tape");
  EXPECT_EQ(r.predictive_bits, 0);
  EXPECT_EQ(run_status(RQ_INQUIRY, 0x11, &ctx), 0);
  EXPECT_EQ(r.predictive_bits, 1);
  EXPECT_EQ(run_status(RQ_INQUIRY, 0x19, &ctx), 0);  // nothing there: placeholders
  // The placeholders are cut to the width of their fields: 8 characters for the vendor and 16 for
  // the product.
  EXPECT_EQ(std::string(r.vendor.data()), text(TEXT_UNKNOWN_VENDOR).substr(0, 8));
  EXPECT_EQ(std::string(r.product.data()), text(TEXT_UNKNOWN_PRODUCT).substr(0, 16));
  EXPECT_EQ(std::string(r.revision.data()), "    ");
  EXPECT_EQ(r.ansi_version, 0u);
}

TEST(TimeStamps, ParseAndCompare) {
  // Parsing stops after six numbers, so the trailing text is ignored.
  EXPECT_EQ(parse_time_stamp("03~05~26~09~05~07~tail~9~"), (std::array<int, 6>{3, 5, 26, 9, 5, 7}));
  // A number counts only if a tilde closes it. The 05 has none and is read as 0, like the parts
  // that are absent.
  EXPECT_EQ(parse_time_stamp("03~05"), (std::array<int, 6>{3, 0, 0, 0, 0, 0}));
  struct Row {
    const char *fresh, *stored;
    int order;
  };
  // The order is that of `fresh` against `stored`: 0 older, 1 equal, 2 newer. The year is compared
  // before month and day although the text starts with the month: 12~31~25 is older than 01~01~26.
  // Year 255 comes before year 0.
  const Row rows[] = {
      {"03~05~26~09~05~07~", "03~05~26~09~05~07~", 1},  {"03~05~26~09~05~08~", "03~05~26~09~05~07~", 2},
      {"12~31~25~23~59~59~", "01~01~26~00~00~00~", 0},  {"01~01~00~00~00~00~", "12~31~255~23~59~59~", 2},
      {"12~31~255~23~59~59~", "01~01~00~00~00~00~", 0}, {"02~01~26~00~00~00~", "01~31~26~23~59~59~", 2},
  };
  for (const Row& r : rows) EXPECT_EQ(compare_time_stamps(r.fresh, r.stored), r.order) << r.fresh << " " << r.stored;
}

// The request layer's texts take the arguments its code passes.
TEST(RequestLayerTexts, TakeTheirArguments) {
  LanguageLibrary lib = testing::built_language();
  ASSERT_TRUE(lib.loaded());
  // Each text is paired with the conversions its format must have, in order: "d,d" takes two
  // integers and "" takes none. A text that differs would read arguments its caller does not pass.
  const std::pair<unsigned, const char*> uses[] = {
      {72, ""},  {101, ""}, {172, ""}, {199, "d"}, {300, ""}, {301, "d,d"}, {302, ""}, {303, ""},    {304, ""},
      {305, ""}, {306, ""}, {307, ""}, {308, ""},  {309, ""}, {310, "d"},   {311, ""}, {312, ""},    {313, ""},
      {314, ""}, {315, ""}, {317, ""}, {319, ""},  {336, ""}, {337, ""},    {426, ""}, {637, "d,d"},
  };
  for (const auto& [id, expected] : uses) {
    // A missing text would also have no conversions and so pass the next check where "" is
    // expected.
    EXPECT_FALSE(lib.text(id).empty()) << id;
    EXPECT_EQ(format_conversions(lib.text(id, 1023)), expected) << id;
  }
}

}  // namespace
}  // namespace kest::console
